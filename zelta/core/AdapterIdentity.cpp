// Adapter identification tables. Each test is one table of subsystem or device IDs.
#include "core/AdapterIdentity.h"

#include <cstring>
#include <initializer_list>

#include "core/CoreChip.h"
#include "core/PortModelText.h"
#include "CoreLog.h"

namespace {

constexpr uint16_t kMakerSSVID = 0xF72A;

struct Range {
    uint16_t low;
    uint16_t high;
    constexpr Range(uint16_t id) : low(id), high(id) {}
    constexpr Range(uint16_t l, uint16_t h) : low(l), high(h) {}
};

bool In(uint16_t value, std::initializer_list<Range> ranges)
{
    for (const Range& r : ranges)
        if (value >= r.low && value <= r.high)
            return true;
    return false;
}

uint16_t Device(const HXLDevice* d) { return d->DeviceChipProperty.DeviceId; }
uint16_t Ssvid(const HXLDevice* d) { return d->DeviceChipProperty.SubVendorId; }
uint16_t Ssdid(const HXLDevice* d) { return d->DeviceChipProperty.SubSystemId; }

void Detected(const char* format, const HXLDevice* d)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, format, unsigned{Ssvid(d)}, unsigned{Ssdid(d)});
}

// One row of a subsystem table: the vendor, its device IDs and what a match reports.
struct SubsystemRow {
    uint16_t ssvid;
    std::initializer_list<Range> ssdids;
    uint32_t result;
    const char* line;
};

uint32_t MatchRows(const HXLDevice* d, std::initializer_list<SubsystemRow> rows)
{
    for (const SubsystemRow& row : rows) {
        if (Ssvid(d) == row.ssvid && In(Ssdid(d), row.ssdids)) {
            if (row.line != nullptr)
                Detected(row.line, d);
            return row.result;
        }
    }
    return 0;
}

constexpr const char* kMezz16 = "16G Mezzanine CNA/HBA detected (SSVID/SSDID = 0x%04x/0x%04x)";
constexpr const char* kMezz8 = "8G Mezzanine CNA/HBA detected (SSVID/SSDID = 0x%04x/0x%04x)";
constexpr const char* kMezzFibreDown = "Mezzanine HBA/FibreDown detected (SSVID/SSDID = 0x%04x/0x%04x)";

bool IsTamsoFcDevice(uint16_t device) { return In(device, {0xC726, 0xC926, 0xC526, 0xC026, 0xC126, 0xC626}); }

}  // namespace

uint32_t IsGlasswingAdapter(const HXLDevice* d)
{
    if (d == nullptr)
        return 8;
    if (In(Device(d), {0xE078, 0xE098})) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Adapter is a VNAC75/VNAC95");
        return 1;
    }
    if (In(Device(d), {0xD398, 0xD368})) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Adapter is a VNEC95/VNEC55");
        return 2;
    }
    return 0;
}

uint32_t IsDoreonStrataframeHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x0135, 0x0136, 0x014C, 0x014D, 0x0176, 0x017F, 0x027D, 0x02FB}, 1,
                          "DXW Strataframe HBA detected (SSVID/SSDID = 0x%04x/0x%04x)"}});
}

uint32_t IsMezzHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(
        d, {
               {kMakerSSVID, {0x0234, 0x0240, 0x0255, 0x0261, 0x028B, 0x0297, 0x02B4, {0x02B7, 0x02B9}, 0x02BE}, 1, kMezz16},
               {0xF813, {0x022D, 0x02BC}, 1, kMezz16},
               {kMakerSSVID, {{0x0165, 0x0168}, 0x0175, 0x0176, 0x017F, 0x0191, 0x0211, 0x0216, 0x0259, 0x025D}, 1, kMezz8},
               {0xF96A, {0x0069, 0x0075}, 1, kMezz8},
               {0xF791, {0x0170, 0x018A, 0x045F}, 1, "Brix 8G Mezzanine CNA/HBA detected (SSVID/SSDID = 0x%04x/0x%04x)"},
               {kMakerSSVID, {0x0135, 0x0136, 0x0139, 0x0144, 0x014C, 0x014D, 0x0152, 0x0153, 0x015B}, 1, kMezzFibreDown},
               {0x9C76, {0x0102, 0x0105, 0x0109}, 1, kMezzFibreDown},
               {0xF76D, {0x1705, 0x1329}, 1, kMezzFibreDown},
               {kMakerSSVID, {{0x011A, 0x011C}}, 1,
                "Brix Marblecrest platform motherboard 2G (SSVID/SSDID = 0x%04x/0x%04x)"},
               {0xF791, {0x1F64}, 1, kMezz8},
               {0xF76D, {0x3261, 0x336F, 0x3377, 0x337D, 0x337E, 0x338E}, 1, kMezz8},
               {0xF66F, {0x100D}, 1, "16G FC Mezzanine HBA detected (SSVID/SSDID = 0x%04x/0x%04x)"},
               {0xF76D, {0x1939}, 1, kMezz16},
               {0xF6B0, {0xDF23}, 1, kMezz16},
           });
}

uint32_t GetOEMPortOrderType(const HXLDevice* d)
{
    if (d == nullptr)
        return 8;
    return MatchRows(d, {
                            {0xF487, {0x0102}, 1, nullptr},
                            {0x9C76, {0x0109}, 3, nullptr},
                            {kMakerSSVID, {{0x0134, 0x0136}, 0x0138, 0x0139, {0x013B, 0x013D}, {0x0140, 0x0148}}, 3, nullptr},
                            {0xF791, {0x0170}, 2, nullptr},
                            {0xF775, {0x027D, 0x02FB}, 1, nullptr},
                            {0xF76D, {0x12D7, 0x1705, 0x7041}, 3, nullptr},
                            {0xB7A2, {0x34A0, 0x34BA}, 1, nullptr},
                            {0xB7A2, {0x34BC}, 2, nullptr},
                        });
}

uint32_t IsTalvaneHBA(const HXLDevice* d)
{
    return d != nullptr && Device(d) == 0xB368 && Ssvid(d) == kMakerSSVID && Ssdid(d) == 0x010E ? 1 : 0;
}

uint32_t IsZYRAdapter(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {
                            {kMakerSSVID,
                             {{0x0106, 0x0108}, 0x010A, 0x010B, 0x011C, 0x0132, 0x0140, 0x0141, 0x0143, 0x0149, 0x014B, 0x014E},
                             1, "ZYR 2G/4G adapter detected (SSVID/SSDID = 0x%04x/0x%04x)"},
                            {kMakerSSVID, {0x0170, 0x0171, {0x0181, 0x0184}, {0x0189, 0x018C}}, 2,
                             "ZYR 8G adapter (HBA/CNA) detected (SSVID/SSDID = 0x%04x/0x%04x)"},
                        });
}

uint32_t IsFCoEPort(const HXLDevice* d) { return d != nullptr && d->DeviceNodeProperty.InterfaceType == kInterfaceFCoE ? 1 : 0; }

uint32_t IsFCoECNA(const HXLDevice* d)
{
    return d != nullptr && In(Device(d), {0xB753, 0xB756, 0xB796, 0xB766, 0xB786, 0xB785}) ? 1 : 0;
}

uint32_t isEDCUpdateSupported(const HXLDevice* d)
{
    if (d == nullptr || Ssvid(d) != kMakerSSVID)
        return 0;
    const uint32_t chip = CoreGetRNXType(d);
    return In(Ssdid(d), {{0x017B, 0x017E}, {0x0189, 0x018C}, 0x020D, 0x020E}) && (chip == 14 || chip == 15) ? 1 : 0;
}

uint16_t GetChipRevision(const HXLDevice* d) { return d != nullptr ? d->DeviceChipProperty.ChipRevision : 0; }

uint32_t IsVirtualPort(const HXLDevice* d) { return d != nullptr && d->DeviceNodeProperty.InterfaceType == kInterfaceNPIV ? 1 : 0; }

uint32_t IsArvenorHBA(const HXLDevice* d) { return d != nullptr && In(Device(d), {0xB753, 0xB756}) ? 1 : 0; }
uint32_t IsT5RHBA(const HXLDevice* d) { return d != nullptr && In(Device(d), {{0xB793, 0xB799}}) ? 1 : 0; }
uint32_t IsTorvaCNAHBA(const HXLDevice* d) { return d != nullptr && In(Device(d), {{0xB763, 0xB769}, 0xB166}) ? 1 : 0; }
uint32_t IsOmbraHBA(const HXLDevice* d) { return d != nullptr && In(Device(d), {0xB786, 0xB785}) ? 1 : 0; }

uint32_t IsVMIC818Adapter(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x0175}, 1,
                          "VMIC818 Vantor Dual Port FC 8G Blade adapter detected (SSVID/SSDID = 0x%04x/0x%04x)"}});
}

uint32_t IsDornikHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{0xF76D, {0x8002}, 1, "VHMCAA8 16Gb 2P FC HBA detected (SSVID/SSDID = 0x%04x/0x%04x)"}});
}

uint32_t isRNXC366(const HXLDevice* d) { return d != nullptr && Device(d) == 0xC366 ? 1 : 0; }
uint32_t IsRNXC706HBA(const HXLDevice* d) { return d != nullptr && Device(d) == 0xC706 ? 1 : 0; }

uint32_t isSwitchFeatureUnSupportedAdapters(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x0240, 0x0255, 0x0261, 0x0297}, 1,
                          "Feature unsupported adapter detected (SSVID/SSDID = 0x%04x/0x%04x)"},
                         {0xF76D, {0x1939}, 1, "Feature unsupported adapter detected (SSVID/SSDID = 0x%04x/0x%04x)"}});
}

uint32_t isMezz16GHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x02B8}, 1, kMezz16}});
}

uint32_t isMezz32GHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x02B9}, 1, "32G Mezzanine HBA detected (SSVID/SSDID = 0x%04x/0x%04x)"}});
}

uint32_t is64GbAdapter(const HXLDevice* d)
{
    if (d == nullptr || CoreGetRNXType(d) != 27)
        return 0;
    const bool model64 = std::strstr(PortModelText(d).Text, "64") != nullptr;
    return model64 && (d->DevicePortProperty.SupportedSpeeds & 0x80u) != 0 ? 1 : 0;
}

uint32_t isTamso16GHBA(const HXLDevice* d)
{
    if (d == nullptr || !IsTamsoFcDevice(Device(d)) || Ssvid(d) != kMakerSSVID)
        return 0;
    bool match = In(Ssdid(d), {0x0292, 0x0294, 0x0295, 0x0297, {0x02A2, 0x02A5}, 0x02A7, 0x02A8, 0x02C3, 0x02C6,
                               0x02C8, 0x02D2, 0x02DC, 0x02E5, 0x0993, 0x0995});
    if (!match && In(Device(d), {0xC126, 0xC626}))
        match = In(Ssdid(d), {0x0296, 0x0298, 0x029D, 0x029F, 0x02A9, 0x02AA, 0x02D5, 0x02D6});
    if (match)
        Detected("Tamso 16G HBA detected (SSVID/SSDID = 0x%04x/0x%04x)", d);
    return match ? 1 : 0;
}

uint32_t isTamso32GHBA(const HXLDevice* d)
{
    return d != nullptr && CoreGetRNXType(d) == 25 && IsTamsoFcDevice(Device(d)) && isTamso16GHBA(d) == 0 ? 1 : 0;
}

uint32_t isWendric16GHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    const uint16_t device = Device(d);
    const uint16_t ssvid = Ssvid(d);
    const uint16_t ssdid = Ssdid(d);
    if (device == 0xC506) {
        if (ssvid == kMakerSSVID &&
            In(ssdid, {0x029B, 0x029C, 0x02A7, 0x02A8, {0x02AE, 0x02B1}, 0x02B4, 0x02B5, 0x02B7, 0x02B8, 0x02C4, 0x02C5,
                       0x02C7, 0x02CA, 0x02CB, 0x02DE, 0x02DF, 0x02E7, 0x02F9, 0x02FA, 0x0302, 0x0303, 0x0307, 0x0308}))
            return 1;
        return (ssvid == 0xF813 && In(ssdid, {0x00F9, 0x00FA, 0x02BC})) || (ssvid == 0xF66F && ssdid == 0x100D) ||
                       (ssvid == 0xF6B0 && ssdid == 0xDF23)
                   ? 1
                   : 0;
    }
    if (ssvid == kMakerSSVID && ((device == 0xC706 && ssdid == 0x02BF) || (device == 0xCE06 && ssdid == 0x02D7)))
        return 1;
    return 0;
}

uint32_t isWendric32GHBA(const HXLDevice* d)
{
    return d != nullptr && CoreGetRNXType(d) == 25 && In(Device(d), {0xC706, 0xC506, 0xC206}) &&
                   isWendric16GHBA(d) == 0
               ? 1
               : 0;
}

uint32_t GetOEMAdapterKind(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    if (Ssdid(d) == 0x0165)
        return 1;
    return MatchRows(d, {{kMakerSSVID, {0x0166}, 2, nullptr},
                         {kMakerSSVID, {0x0168}, 3, nullptr},
                         {kMakerSSVID, {0x0176}, 4, nullptr},
                         {kMakerSSVID, {0x017F}, 5, nullptr},
                         {0xF775, {0x03AF}, 6, nullptr},
                         {kMakerSSVID, {0x0175}, 7, nullptr}});
}

uint32_t IsSubsystem0176Adapter(const HXLDevice* d)
{
    return d != nullptr && Ssvid(d) == kMakerSSVID && Ssdid(d) == 0x0176 ? 1 : 0;
}

uint32_t IsEdcImageAdapter(const HXLDevice* d)
{
    return CoreGetRNXType(d) == kChipTypeUnknown && IsSubsystem0176Adapter(d) != 0 ? 1 : 0;
}

uint32_t IsStdBiosExcludedAdapter(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x0131}, 1,
                          "Maker 2 Gb OEM adapter takes no standard BIOS update (SSVID/SSDID = 0x%04x/0x%04x)"},
                         {0xF76D, {0x12BA}, 1,
                          "OEM 2 Gb mezzanine adapter takes no standard BIOS update (SSVID/SSDID = 0x%04x/0x%04x)"}});
}

uint32_t IsUpdateAllPortsAdapter(const HXLDevice* d)
{
    return d != nullptr && Ssvid(d) == 0xF96A && Ssdid(d) == 0x004A ? 1 : 0;
}

bool IsSuffixedBootImageIdentity(uint16_t ssvid, uint16_t ssdid) { return ssvid == 0xF791 && ssdid == 0x0170; }

uint32_t GetTamsoHBASpeedType(const HXLDevice* d)
{
    if (isTamso16GHBA(d) != 0)
        return 1;
    return isTamso32GHBA(d) != 0 ? 2 : 0;
}

uint32_t GetOEMBiosFixClass(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{0xF487, {0x0102}, 12, nullptr},
                         {0xF791, {0x0170, 0x018A}, 12, nullptr},
                         {0xF775, {0x027D, 0x02FB}, 12, nullptr},
                         {0xF465, {0x1051}, 12, nullptr},
                         {0xB7A2, {0x34BA}, 12, nullptr}});
}

uint32_t IsDXWModelAdapter(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{0xF775, {0x027D, 0x02FB, 0x1051, 0x34BA}, 1, nullptr}});
}

uint32_t IsTargetModeEPAdapter(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    return MatchRows(d, {{kMakerSSVID, {0x02F9, 0x02FA, 0x0300, 0x0301, {0x030D, 0x030F}}, 1, nullptr}});
}

bool IsT5RDeviceId(uint16_t deviceId) { return In(deviceId, {{0xB793, 0xB799}}); }
bool IsTorvaFamilyDeviceId(uint16_t deviceId) { return In(deviceId, {0xC766, 0xC166, {0xB763, 0xB769}, 0xB166}); }

bool IsQoSCapableDevice(uint16_t deviceId)
{
    return In(deviceId, {0xC868, 0xB756, 0xC766, 0xB766, 0xB786, 0xB785, 0xC726, 0xC926, 0xC526, 0xC026, 0xC126,
                         0xC626, 0xC706, 0xC506, 0xC498, 0xC7A6, 0xC9A6, 0xC5A6, 0xC0A6, 0xC7A7, 0xC9A7, 0xC5A7,
                         0xC0A7, 0xC1A6, 0xC1A7, 0xC6A7});
}

uint32_t Get4GbAdapterType(const HXLDevice* d)
{
    if (d == nullptr)
        return 0;
    switch (Device(d)) {
    case 0xC398:
    case 0xC368: return 1;
    case 0xD398:
    case 0xD368: return 2;
    default: return 0;
    }
}

int32_t Is4GbOrNewerHBA(const HXLDevice* d)
{
    if (d == nullptr)
        return -1;
    switch (CoreGetRNXType(d)) {
    case 12: return GetOEMAdapterKind(d) == 1 ? 1 : 4;
    case 15: return 5;
    case 17: return 6;
    case 21: return 7;
    case 24: return 8;
    case 25: return 9;
    case 26: return 10;
    case 27: return 11;
    default: break;
    }
    const uint32_t type = Get4GbAdapterType(d);
    if (type == 0 && Device(d) == 0xB368)
        return 3;
    return static_cast<int32_t>(type);
}

uint32_t IsDXWRenamedModelAdapter(const HXLDevice* d)
{
    return IsDXWModelAdapter(d) != 0 && Ssdid(d) == 0x027D ? 1 : 0;
}

uint32_t IsBiosVersionFromFunction1Adapter(const HXLDevice* d)
{
    return GetOEMBiosFixClass(d) == 12 && Ssvid(d) == 0xF791 && Ssdid(d) == 0x0170 ? 1 : 0;
}

uint32_t IsMinimumSpeedOverrideAdapter(const HXLDevice* d) { return d != nullptr && Ssdid(d) == 0x069E ? 1 : 0; }

int32_t IsValidWWN(const uint8_t* wwn)
{
    for (uint8_t filler : {uint8_t{'0'}, uint8_t{0x00}, uint8_t{0xFF}}) {
        bool all = true;
        for (int i = 0; i < 8 && all; ++i)
            all = wwn[i] == filler;
        if (all)
            return 0;
    }
    return 1;
}
