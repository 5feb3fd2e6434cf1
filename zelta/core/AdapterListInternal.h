// What the adapter list's source files share.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

constexpr uint32_t kNotFound = 8;
constexpr uint32_t kVPortWWPNSize = 8;

inline const uint8_t* NodeName(const HXLDevice* d) { return d->DeviceNodeProperty.WWNN; }
inline const uint8_t* PortName(const HXLDevice* d) { return d->DevicePortProperty.WWPN; }

struct KCLIAdapterEntry;
// The entry's model as the node property gives it; only the ZYR adapters give up two characters
// to "-S".
void SetEntryModel(const HXLDevice* d, KCLIAdapterEntry* entry);
