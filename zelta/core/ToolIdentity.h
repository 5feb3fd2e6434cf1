// The calling tool's number and version text, as set through the exports; the flash records
// carry them.
#pragma once

#include <cstdint>

void CoreSetToolID(uint8_t toolId);
uint8_t CoreGetToolID();
// "%02hhu:%02hhu:%02hhu:%02hhu"; empty until a tool sets it.
void CoreSetToolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build);
const char* CoreGetToolVersion();
