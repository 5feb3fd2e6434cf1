// The node record's model field need not end in a NUL: a terminated copy for "%s" and C-string use.
#pragma once

#include <cstring>

#include "core/HXLDevice.h"

struct PortModelText {
    explicit PortModelText(const HXLDevice* device)
    {
        std::memcpy(Text, device->DeviceNodeProperty.Model, sizeof device->DeviceNodeProperty.Model);
    }
    char Text[sizeof(HXLNodeProperty::Model) + 1] = {};
};
