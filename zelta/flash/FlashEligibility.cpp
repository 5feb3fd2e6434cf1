// How one port of a multi-port adapter takes an update of the adapter's shared flash.
#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "core/OSServices.h"
#include "flash/FlashUpdate.h"

namespace {

constexpr uint32_t kChipTypeFirstMultiPortRule = 8;

// The MyDeviceList record of the port: same serial number (any case), WWNN and WWPN.
HXLDevice* FindListedPort(HXLDevice* device)
{
    return FindAdapterPort(device, SerialCase::AnyCase, [&](const HXLDevice* d) { return IsSameNames(d, device); });
}

// Below chip type 8: the OEM port order decides which port of a pair writes.
uint32_t OemOrderKind(const HXLDevice* device)
{
    const uint32_t even = GetPortIndexOEM(device) % 2 == 0;
    switch (GetOEMPortOrderType(device)) {
    case 0: return kKindUpdate;
    case 1: return even ? kKindUpdate : kKindSecondPort;
    case 2: return even ? kKindSecondPort : kKindUpdate;
    default: return kKindNotAllowed;
    }
}

// Chip type 8 and above: by the port number.
uint32_t PortNumberKind(uint32_t port, bool all)
{
    if (port == 1)
        return kKindUpdate;
    if (port == 2)
        return all ? kKindSecondPortAll : kKindSecondPort;
    if (port % 2 == 1)
        return all ? kKindOddPortAll : kKindOddPort;
    return all ? kKindEvenPortAll : kKindEvenPort;
}

void LogKind(const char* routine, uint32_t kind, const HXLDevice* device)
{
    const uint8_t* w = device->DevicePortProperty.WWPN;
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: kind=%u WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", routine, kind, w[0],
                    w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

}  // namespace

uint32_t CheckPortUpdateOption(HXLDevice* device, uint32_t updateAll)
{
    if (device == nullptr)
        return kKindNotAllowed;
    if (IsUpdateAllPortsAdapter(device) != 0)
        updateAll = 1;
    if (CoreGetRNXType(device) >= kChipTypeFirstMultiPortRule && GetAdapterPortCount(device) == 1)
        return kKindUpdate;
    HXLDevice* listed = FindListedPort(device);
    if (listed == nullptr)
        return kKindNotAllowed;
    uint32_t kind;
    if (CoreGetRNXType(listed) < kChipTypeFirstMultiPortRule) {
        kind = OemOrderKind(listed);
        if (kind != kKindNotAllowed && IsItaniumFlashHost())
            kind = kKindItanium;
    } else {
        // Without its number the port could write as port 1.
        uint32_t port = 0;
        if (!FindPortIndex(listed, &port))
            return kKindNotAllowed;
        kind = PortNumberKind(port, updateAll != 0);
        // The odd-numbered ports answer without the kind line.
        if (port % 2 == 1)
            return kind;
    }
    LogKind("CheckPortUpdateOption", kind, device);
    return kind;
}

uint32_t CheckAdapterFlashUpdateStatus(HXLDevice* device, uint32_t updateAll)
{
    uint16_t chipType = 0;
    if (device == nullptr || isAdapterSupported(device, &chipType) == 0 || CoreIsAdapterPortInMaintenanceMode(device) == 1)
        return kKindNotAllowed;
    uint32_t kind;
    if (CoreGetRNXType(device) < kChipTypeFirstMultiPortRule)
        kind = CheckPortUpdateOption(device, updateAll);
    else if (IsFCoEPort(device) != 0)
        kind = kKindFCoE;
    else if (isRNXC366(device) != 0)
        kind = kKindNotAllowed;
    else
        kind = CheckPortUpdateOption(device, updateAll);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CheckAdapterFlashUpdateStatus: update kind %u", kind);
    return kind;
}
