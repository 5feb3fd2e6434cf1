// The port state, current data rate and supported speed texts.
#include <cstdio>
#include <cstring>

#include "core/DebugLog.h"
#include "core/ListText.h"
#include "core/Predicates.h"
#include "core/ProviderLists.h"
#include "core/TreeWalk.h"
#include "core/ZeltaCalls.h"

namespace {

const char* DownText(const ZELTAHXLDevice* view)
{
    return TSLY_FC_PRVDR_IsTalvaneHBA(view) || TSLY_FC_PRVDR_IsFCoECNA(view) ? "Link Down" : "Loop Down";
}

const char* LoopOr(uint32_t type, const char* loopText, const char* linkText) { return type < 8 ? loopText : linkText; }

const char* StateText(ZELTAHXLDevice* view)
{
    // The firmware text is cleaned in a copy: the view may be the library's own record.
    char firmware[sizeof(view->DeviceNodeProperty.FirmwareVersion) + 1] = {};
    std::memcpy(firmware, view->DeviceNodeProperty.FirmwareVersion, sizeof(view->DeviceNodeProperty.FirmwareVersion));
    PrvdrPrintableCut(firmware, sizeof(firmware));
    const bool fecFirmware = TSLY_FC_PRVDR_IsFirmwareWithFECSupport(firmware) != 0;
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(view);
    const HXLPortProperty& port = view->DevicePortProperty;
    const uint8_t state = port.PortState;
    const uint16_t linkState1 = port.LinkState1, linkState2 = port.LinkState2, linkState3 = port.LinkState3;
    const uint32_t status = view->DeviceStatus;
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG,
                             "%s() <%d>: uLinkState1 = 0x%X, uLinkState2 = 0x%X, uLinkState3 = 0x%X, portState = 0x%X, "
                             "pDevice->DeviceStatus = 0x%X",
                             "GetPortStatus", __LINE__, linkState1, linkState2, linkState3, state, status);

    if (status == 0) {
        switch (state) {
        case 1: return type >= 24 && fecFirmware && (linkState3 & 0x8000) != 0 ? "Online (FEC)" : "Online";
        case 2: return DownText(view);
        case 3: return LoopOr(type, "Loop Down", "Link Down");
        default: return "Unknown";
        }
    }
    if ((status & 0x200) != 0)
        return "Diag Port";
    if (status == 1) {
        if (state == 2)
            return DownText(view);
        if (state != 3)
            return "Unknown";
        switch (linkState2) {
        case 0:
            switch (linkState1) {
            case 0: {
                uint8_t maintenance = 0;
                zelta_call::IsPortInMaintenanceMode(view, &maintenance);
                return maintenance == 1 ? "Maintenance Mode" : "Configuration Wait";
            }
            case 1: return "Waiting for Link Up";
            case 2: return "Waiting for Login";
            case 4: return "Loss of Sync";
            default: return "Link Down";
            }
        case 1: return LoopOr(type, "Loop Down", "SFP not present");
        case 2:
        case 3: return LoopOr(type, "Loop Down", "Link Down");
        case 4: return "SFP mismatched (4Gb)";
        case 5: return "SFP mismatched (8Gb)";
        case 6:
            switch (linkState3 & 3) {
            case 3: return "SFP Acess Failure";
            case 1: return "Unsupported SFP Vendor";
            case 2: return "Invalid SFP Speed";
            default: return "Link Down";
            }
        default: return "Link Down";
        }
    }
    switch (status) {
    case 2: return "System Error";
    case 4: return "Lip occurred";
    case 8: return LoopOr(type, "Loop Up", "Link Up");
    case 0x10: return "Port update";
    case 0x1000: return LoopOr(type, "Send loop down update", "Send link down update");
    case 0x2000: return "Alt WWN sctive";
    case 0x4000: return "Disable";
    case 0x8000: return "Currently Up";
    default: return "Unknown";
    }
}

}  // namespace

uint32_t GetPortStatus(ZELTAHXLDevice* view, char* text, uint32_t size)
{
    if (view == nullptr || text == nullptr || size == 0)
        return 0;
    PrvdrPutText(text, size, StateText(view));
    return 0;
}

uint32_t TSLY_FC_PRVDR_GetPortStatus(uint32_t, uint32_t portHandle, char* text, uint32_t size)
{
    // Callers hand the low word of the handle only: the first port with that word answers.
    ProtocolEntry* entry = nullptr;
    PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
        if (static_cast<uint32_t>(TSLY_FC_PRVDR_PortHandleOf(&e->Device)) == portHandle)
            entry = e;
        return entry != nullptr;
    });
    if (entry == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: no port has handle 0x%X, status %u", __func__, __LINE__,
                                 portHandle, kPrvdrNoHBA);
        return kPrvdrNoHBA;
    }
    GetPortStatus(&entry->Device, text, size);
    return kPrvdrSuccess;
}

const char* TSLY_FC_PRVDR_SpeedCodeText(uint32_t code)
{
    switch (code) {
    case 0x1: return "1 Gbps";
    case 0x2: return "2 Gbps";
    case 0x3: return "Auto";
    case 0x4: return "4 Gbps";
    case 0x8: return "8 Gbps";
    case 0x10: return "10 Gbps";
    case 0x16: return "16 Gbps";
    case 0x20: return "20 Gbps";
    case 0x32: return "32 Gbps";
    case 0x64: return "64 Gbps";
    case 0x128: return "128 Gbps";
    case 0x256: return "256 Gbps";
    default: return "Unknown";
    }
}

uint32_t TSLY_FC_PRVDR_GetActualDataRate(const ZELTAHXLDevice* view, char* text, uint32_t size)
{
    if (view == nullptr || text == nullptr || size == 0)
        return 0;
    PrvdrPutText(text, size, TSLY_FC_PRVDR_SpeedCodeText(view->DevicePortProperty.PortSpeed));
    return 0;
}

namespace {

struct SpeedText {
    char* text;
    uint32_t size;
    uint32_t* speed;
    void Set(const char* value, uint32_t code)
    {
        PrvdrPutText(text, size - 1, value);
        *speed = code;
    }
    // Appends keep one byte more in hand than the first text.
    void Append(const char* value)
    {
        const size_t used = std::strlen(text);
        if (used + 2 < size)
            std::strncat(text, value, size - 2 - used);
    }
};

void BitList(const ZELTAHXLDevice* view, SpeedText& out)
{
    static const char* const kWords[8] = {"1 ", "2 ", "10 ", "4 ", "8 ", "16 ", "32 ", "64 "};
    static const uint32_t kCodes[8] = {0x1, 0x2, 0x10, 0x4, 0x8, 0x16, 0x32, 0x64};
    out.Set("", 0);
    for (int bit = 0; bit < 8; ++bit)
        if ((view->DevicePortProperty.SupportedSpeeds & (1u << bit)) != 0) {
            out.Append(kWords[bit]);
            *out.speed = kCodes[bit];
        }
    out.Append("Gbps");
}

}  // namespace

uint32_t TSLY_FC_PRVDR_GetSupportedSpeed(const ZELTAHXLDevice* view, uint32_t rnxType, char* text, uint32_t size,
                                         uint32_t* speed)
{
    if (speed == nullptr || text == nullptr || size < 2)
        return 0;
    *speed = 0;
    SpeedText out{text, size, speed};
    const bool driverSpeeds = TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(view) != 0;
    switch (rnxType) {
    case 0: out.Set("1 Gbps", 0x1); break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: out.Set("1 2 Gbps", 0x2); break;
    case 8: case 9: out.Set("2 Gbps", 0x2); break;
    case 10: case 11:
        if (TSLY_FC_PRVDR_IsVXM4GAdapter(view))
            out.Set("1 2 Gbps", 0x2);
        else
            out.Set("1 2 4 Gbps", 0x4);
        break;
    case 12: out.Set("2 4 8 Gbps", 0x8); break;
    case 13: out.Set("4 Gbps", 0x4); break;
    case 14: case 15: case 17: out.Set("10 Gbps", 0x10); break;
    case 16: case 18: case 19: case 20: case 21: break;
    case 24:
        out.Set("4 8 16 Gbps", 0x16);
        if (TSLY_FC_PRVDR_Is16GN4FCOnlyHBA(view))
            out.Set("8 16 Gbps", 0x16);
        if (TSLY_FC_PRVDR_IsDornikHBA(view))
            out.Set("16 Gbps", 0x16);
        break;
    case 25:
        if (driverSpeeds) {
            BitList(view, out);
            break;
        }
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: Current driver does not have supported speed info. Use default value!",
                                 __func__, __LINE__);
        out.Set("4 8 16 Gbps", 0x16);
        if (TSLY_FC_PRVDR_IsTamso32GHBA(view) || TSLY_FC_PRVDR_IsWendric32GHBA(view))
            out.Set("8 16 32 Gbps", 0x32);
        if (TSLY_FC_PRVDR_IsMezz32GHBA(view))
            out.Set(view->DeviceChipProperty.SubSystemId == 0x029B ? "32 Gbps" : "16 32 Gbps", 0x32);
        if (TSLY_FC_PRVDR_IsMezz16GHBA(view))
            out.Set("16 Gbps", 0x16);
        break;
    case 26:
        if (driverSpeeds)
            BitList(view, out);
        else
            out.Set("4 8 16 Gbps", 0x16);
        break;
    case 27:
        if (driverSpeeds) {
            BitList(view, out);
            break;
        }
        out.Set("4 8 16 Gbps", 0x16);
        if (TSLY_FC_PRVDR_CoreIsTuro(view))
            out.Set("16 32 64 Gbps", 0x64);
        break;
    default:
        if (!driverSpeeds) {
            out.Set("Unknown", 0);
            break;
        }
        out.Set("", 0);
        for (uint32_t setting = 4; setting <= 7; ++setting)
            if (TSLY_FC_PRVDR_GetSupportedDataRateSetting(view, setting)) {
                static const char* const kWords[4] = {"8 ", "16 ", "32 ", "64 "};
                static const uint32_t kCodes[4] = {0x8, 0x16, 0x32, 0x64};
                out.Append(kWords[setting - 4]);
                *speed = kCodes[setting - 4];
            }
        out.Append("Gbps");
        break;
    }
    return 0;
}
