// User messages about a port: its instance number and model text (the record's field need not
// be terminated) in a 256-character line.
#pragma once

#include <cstdio>
#include <cstring>

#include "Messages.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/HXLDevice.h"
#include "core/PortModelText.h"

// format takes "%lu" and "%s" in that order.
inline void FormatPortMessage(char* text, const char* format, const HXLDevice* device)
{
    const PortModelText model(device);
    std::snprintf(text, kUserMessageSize, format, static_cast<unsigned long>(device->DeviceNumber), model.Text);
}

// The message for a port, handed to the user-message sink.
inline void TellAboutPort(const char* format, const HXLDevice* device)
{
    char text[kUserMessageSize];
    FormatPortMessage(text, format, device);
    PrintMessage(text);
}

// "Option not supported with NPIV port (WWPN ...)!" and its like: the port name's eight bytes.
inline void TellAboutPortName(const char* format, const HXLDevice* device)
{
    const uint8_t* w = device->DevicePortProperty.WWPN;
    char text[kUserMessageSize];
    std::snprintf(text, sizeof text, format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    PrintMessage(text);
}

constexpr uint32_t kPortInMaintenance = 66;
constexpr uint32_t kPortVirtual = 286;

// The refusals of port requests that neither a port in maintenance mode nor a virtual port may
// make, each with its message (virtualFormat takes the port name's eight bytes): 66, 286, or 0
// when the request goes on.
inline uint32_t RefuseMaintenanceOrVirtualPort(
    HXLDevice* device,
    const char* virtualFormat = "Option not supported with NPIV port (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!")
{
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        TellAboutPort("Command not supported when adapter port in maintenance mode (HBA %lu - %s)!", device);
        return kPortInMaintenance;
    }
    if (IsVirtualPort(device) != 0) {
        TellAboutPortName(virtualFormat, device);
        return kPortVirtual;
    }
    return 0;
}
