// The library's one option-ROM request record.
#pragma once

void freeUserOptionROMReq();
