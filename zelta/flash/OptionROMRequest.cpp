// No flash request can be filed until the flash front end lands; nothing to free yet.
#include "flash/OptionROMRequest.h"

void freeUserOptionROMReq() {}
