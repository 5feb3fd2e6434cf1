// The state text, data rates and feature support of an adapter list port.
#include "core/AdapterList.h"

#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"

namespace {

// The state text of a port that reports a link problem (bit 0x1 set, port state 3).
const char* DownStateText(HXLDevice* d, uint32_t chip, uint16_t linkState1, uint16_t linkState2, uint16_t linkState3)
{
    const bool old = chip < 8;
    switch (linkState2) {
    case 0:
        switch (linkState1) {
        case 0: return CoreIsAdapterPortInMaintenanceMode(d) != 0 ? "Maintenance Mode" : "Configuration Wait";
        case 1: return "Waiting for Link Up";
        case 2: return "Waiting for Login";
        case 4: return "Loss of Sync";
        default: return "Link Down";
        }
    case 1: return old ? "Loop Down" : "SFP not present";
    case 2:
    case 3: return old ? "Loop Down" : "Link Down";
    case 4: return "SFP mismatched (4Gb)";
    case 5: return "SFP mismatched (8Gb)";
    case 6:
        if ((linkState3 & 0x1u) != 0)
            return "Unsupported SFP Vendor";
        return (linkState3 & 0x2u) != 0 ? "Invalid SFP Speed" : "Link Down";
    default: return "Link Down";
    }
}

const char* StatusText(HXLDevice* d, const HXLPortProperty& port)
{
    const uint32_t status = d->DeviceStatus;
    const uint32_t chip = CoreGetRNXType(d);
    const bool linkNaming = IsTalvaneHBA(d) != 0 || IsFCoECNA(d) != 0;
    const uint16_t linkState1 = port.LinkState1;
    const uint16_t linkState2 = port.LinkState2;
    const uint16_t linkState3 = port.LinkState3;
    if (status == 0) {
        switch (port.PortState) {
        case 1:
            return chip > 23 && isFirmwareWithFECSupport(d->DeviceNodeProperty.FirmwareVersion) != 0 &&
                           (linkState3 & 0x8000u) != 0
                       ? "Online (FEC)"
                       : "Online";
        case 2: return linkNaming ? "Link Down" : "Loop Down";
        case 3: return chip < 8 ? "Loop Down" : "Link Down";
        default: return "Unknown";
        }
    }
    if ((status & 0x200u) != 0)
        return "Diag Port";
    if ((status & 0x1u) == 0) {
        switch (status) {
        case 0x2: return "System Error";
        case 0x4: return "Lip occurred";
        case 0x8: return chip < 8 ? "Loop Up" : "Link Up";
        case 0x10: return "Port update";
        case 0x1000: return chip < 8 ? "Send loop down update" : "Send link down update";
        case 0x2000: return "Alt WWN sctive";
        case 0x4000: return "Disable";
        case 0x8000: return "Currently Up";
        default: return "Unknown";
        }
    }
    if (port.PortState == 2)
        return linkNaming ? "Link Down" : "Loop Down";
    if (port.PortState == 3)
        return DownStateText(d, chip, linkState1, linkState2, linkState3);
    return "Unknown";
}

}  // namespace

uint32_t GetAdapterStatus(HXLDevice* device, char* buffer, uint32_t size)
{
    if (device == nullptr || buffer == nullptr)
        return 1;
    std::memset(buffer, 0, size);
    HXLPortProperty port{};
    if (HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &port) != 0)
        return 1;
    if (IsVirtualPort(device) == 0)
        device->DevicePortProperty = port;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterStatus: HBA %d DeviceStatus=0x%x LinkState1=0x%x LinkState2=0x%x "
                    "LinkState3=0x%x PortState=0x%x",
                    static_cast<int>(device->DeviceNumber), device->DeviceStatus, unsigned{port.LinkState1},
                    unsigned{port.LinkState2}, unsigned{port.LinkState3}, unsigned{port.PortState});
    if (size > 0)
        std::snprintf(buffer, size, "%s", StatusText(device, port));
    return device->DeviceStatus;
}

uint32_t GetSupportedDataRate(const HXLDevice* device, uint32_t rate)
{
    if (device == nullptr)
        return 0;
    if (IsMinimumSpeedOverrideAdapter(device) != 0 && rate < 4) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetSupportedDataRate: Override min speed");
        return 0;
    }
    const uint32_t bit = rate & 31u;
    const uint8_t speeds = device->DevicePortProperty.SupportedSpeeds;
    return bit < 8 ? (speeds >> bit) & 1u : 0;
}

uint32_t CheckFeatureSupport(const HXLDevice* device, uint32_t feature)
{
    if (device == nullptr)
        return 0;
    const uint32_t chip = CoreGetRNXType(device);
    const bool torvaOrNewer = chip == 21 || chip >= 24;
    struct Row {
        bool supported;
        const char* text;
    };
    const Row rows[] = {
        {chip == 21 || chip == 24, "CheckFeatureSupport: Personality change supported"},
        {torvaOrNewer, "CheckFeatureSupport: Diagnostics Port supported"},
        {torvaOrNewer, "CheckFeatureSupport: FC Ping supported"},
        {chip >= 24, "CheckFeatureSupport: RDP supported"},
        {chip >= 24, "CheckFeatureSupport: FEC supported"},
        {torvaOrNewer, "CheckFeatureSupport: BBCR supported"},
        {chip >= 25, "CheckFeatureSupport: Congestion Mgmt supported with C42x/C1xx"},
        {chip == 27, "CheckFeatureSupport: Virtual Lane supported with C1xx"},
        {chip >= 25, "CheckFeatureSupport: I/O Throttling supported with C4xx/C1xx"},
        {CoreIsAdapterWithEncryption(device) != 0, "CheckFeatureSupport: EDif Mgmt supported"},
    };
    const uint32_t index = feature & 0xFFu;
    if (index < sizeof rows / sizeof rows[0] && rows[index].supported) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", rows[index].text);
        return 1;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "CheckFeatureSupport: Feature=%d Support=%d", static_cast<int>(index), 0);
    return 0;
}

uint32_t ConvertPortSpeedToDecimal(uint32_t speed)
{
    uint32_t decimal = speed;
    switch (speed) {
    case 0x10: decimal = 10; break;
    case 0x16: decimal = 16; break;
    case 0x20: decimal = 20; break;
    case 0x32: decimal = 32; break;
    case 0x64: decimal = 64; break;
    case 0x128: decimal = 128; break;
    default: break;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "ConvertPortSpeedToDecimal: PortSpeedInDecimal = %d", static_cast<int>(decimal));
    return decimal;
}
