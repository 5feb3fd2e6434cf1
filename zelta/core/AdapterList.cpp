// The adapter list has not landed yet: no working copies are made.
#include "core/AdapterList.h"

void BuildKCLIDevices() {}
uint32_t RemoveAllAdaptersFromAdapterList() { return 0; }
