#include "core/Predicates.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DebugLog.h"

namespace {

constexpr uint16_t kMakerVendor = 0xF72A;

using Ids = std::initializer_list<uint16_t>;

struct ChipRow {
    uint32_t chipType;
    Ids deviceIds;
};

// Differs from the library's table: 0xC1A6, 0xC6A6 and 0xC6A7 are unlisted here (type 12).
const ChipRow kChipTypes[] = {
    {0, {0xC953}}, {1, {0xC553}}, {2, {0xC053}}, {3, {0xC073}}, {4, {0xC078}}, {5, {0xC098}},
    {6, {0xE078}}, {7, {0xE098}}, {8, {0xD398}}, {9, {0xD368}}, {10, {0xC398}}, {11, {0xC368}},
    {13, {0xB368}}, {14, {0xB753}}, {15, {0xB756}}, {16, {0xB793}}, {17, {0xB796}}, {18, {0xB798}},
    {19, {0xB799}}, {20, {0xB763}}, {21, {0xB766, 0xB166}}, {22, {0xB768}}, {23, {0xB769}},
    {24, {0xC766, 0xC166}},
    {25, {0xC706, 0xC726, 0xC926, 0xC506, 0xC526, 0xC026, 0xC126, 0xC626, 0xC206, 0xCE06}},
    {26, {0xB786, 0xB785}},
    {27, {0xC7A6, 0xC7A7, 0xC9A6, 0xC9A7, 0xC5A6, 0xC5A7, 0xC0A6, 0xC0A7}},
};
constexpr uint32_t kChipTypeUnlisted = 12;

const Ids kTuroIds = {0xC7A6, 0xC7A7, 0xC9A6, 0xC9A7, 0xC5A6, 0xC5A7, 0xC0A6, 0xC0A7};
const Ids kTamsoCoreIds = {0xC726, 0xC926, 0xC526, 0xC026, 0xC126, 0xC626};

bool In(uint16_t value, Ids ids) { return std::find(ids.begin(), ids.end(), value) != ids.end(); }

uint16_t Vendor(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.VendorId; }
uint16_t Device(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.DeviceId; }
uint16_t SubVendor(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.SubVendorId; }
uint16_t SubSystem(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.SubSystemId; }

bool DeviceIn(const ZELTAHXLDevice* d, Ids ids) { return d && In(Device(d), ids); }
bool Subsystem(const ZELTAHXLDevice* d, uint16_t subVendor, Ids subSystems) {
    return d && SubVendor(d) == subVendor && In(SubSystem(d), subSystems);
}

struct SubsystemRow {
    uint16_t subVendor;
    Ids subSystems;
};

const SubsystemRow kMezzanines[] = {
    {0xF72A, {0x011A, 0x011B, 0x011C, 0x0135, 0x0136, 0x0139, 0x0144, 0x014C, 0x014D, 0x0152, 0x0153, 0x015B,
              0x0165, 0x0166, 0x0167, 0x0168, 0x0175, 0x0176, 0x017F, 0x0191, 0x0211, 0x0216, 0x0234, 0x0240,
              0x0255, 0x0259, 0x025D, 0x0261, 0x028B, 0x0297, 0x02B4, 0x02B7, 0x02B8, 0x02B9, 0x02BE}},
    {0xF813, {0x022D, 0x02BC}},
    {0xF66F, {0x100D}},
    {0xF791, {0x0170, 0x018A, 0x045F, 0x1F64}},
    {0xF96A, {0x0069, 0x0075}},
    {0x9C76, {0x0102, 0x0105, 0x0109}},
    {0xF76D, {0x1329, 0x1705, 0x1939, 0x3261, 0x336F, 0x3377, 0x337D, 0x337E, 0x338E}},
};

struct DeviceSubsystemRow {
    uint16_t deviceId;
    uint16_t subVendor;
    Ids subSystems;
};

const DeviceSubsystemRow kWendric16G[] = {
    {0xC506, 0xF72A, {0x029B, 0x029C, 0x02A7, 0x02A8, 0x02AE, 0x02AF, 0x02B0, 0x02B1, 0x02B4, 0x02B5, 0x02B7,
                      0x02B8, 0x02C4, 0x02C5, 0x02C7, 0x02CA, 0x02CB, 0x02DE, 0x02DF, 0x02E7, 0x02F9, 0x02FA,
                      0x0302, 0x0303, 0x0307, 0x0308}},
    {0xC506, 0xF813, {0x00F9, 0x00FA, 0x02BC}},
    {0xC506, 0xF66F, {0x100D}},
    {0xC506, 0xF6B0, {0xDF23}},
    {0xC706, 0xF72A, {0x02BF}},
    {0xCE06, 0xF72A, {0x02D7}},
};

const DeviceSubsystemRow kEncryption[] = {
    {0xC7A7, 0xF72A, {0x02E8, 0x02EA, 0x02EC, 0x0308}},
    {0xC5A7, 0xF72A, {0x02E9, 0x02EB, 0x02ED, 0x02EF, 0x02F1}},
    {0xC7A7, 0xF775, {0x06C6}},
    {0xC5A7, 0xF775, {0x06C5}},
    {0xC1A7, 0xF72A, {0x0312}},
};

template <std::size_t N>
bool InDeviceSubsystems(const ZELTAHXLDevice* d, const DeviceSubsystemRow (&rows)[N]) {
    if (!d) return false;
    for (const auto& row : rows)
        if (Device(d) == row.deviceId && SubVendor(d) == row.subVendor && In(SubSystem(d), row.subSystems))
            return true;
    return false;
}

// Splits a copy of a version text at '.' and blanks.
// The fields of a version text split at '.', spaces and tabs (empty fields dropped): the first
// few as views of the text, all of them counted. Several of these run per listed port, so
// nothing is allocated.
struct VersionFields {
    static constexpr std::size_t kKept = 4;
    std::string_view part[kKept];
    std::size_t count = 0;
};

VersionFields VersionParts(std::string_view text) {
    VersionFields fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.' && text[i] != ' ' && text[i] != '\t') continue;
        if (i > start) {
            if (fields.count < VersionFields::kKept) fields.part[fields.count] = text.substr(start, i - start);
            ++fields.count;
        }
        start = i + 1;
    }
    return fields;
}

// The chip types by device ID, the first row naming an ID winning: a binary search for the
// look-up every port's texts make several times.
struct ChipTypeIndex {
    std::vector<std::pair<uint16_t, uint32_t>> ids;
    ChipTypeIndex() {
        for (const ChipRow& row : kChipTypes)
            for (uint16_t id : row.deviceIds) {
                auto at = std::lower_bound(ids.begin(), ids.end(), id,
                                           [](const auto& entry, uint16_t key) { return entry.first < key; });
                if (at == ids.end() || at->first != id) ids.insert(at, {id, row.chipType});
            }
    }
    uint32_t find(uint16_t id) const {
        auto at = std::lower_bound(ids.begin(), ids.end(), id,
                                   [](const auto& entry, uint16_t key) { return entry.first < key; });
        return at != ids.end() && at->first == id ? at->second : kChipTypeUnlisted;
    }
};

std::string_view FixedText(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

}  // namespace

uint32_t TSLY_FC_PRVDR_GetRNXType(const ZELTAHXLDevice* device) {
    if (!device) return 0;
    static const ChipTypeIndex index;
    return index.find(Device(device));
}

int TSLY_FC_PRVDR_IsTamsoHBA(const ZELTAHXLDevice* d) {
    return d && Vendor(d) == kMakerVendor && In(Device(d), {0xC726, 0xC526, 0xC126, 0xC626});
}
int TSLY_FC_PRVDR_IsTuroHBA(const ZELTAHXLDevice* d) { return d && Vendor(d) == kMakerVendor && In(Device(d), kTuroIds); }
int TSLY_FC_PRVDR_CoreIsTuro(const ZELTAHXLDevice* d) { return DeviceIn(d, kTuroIds); }
int TSLY_FC_PRVDR_CoreIsTorva(const ZELTAHXLDevice* d) { return DeviceIn(d, {0xC766, 0xC166, 0xB766, 0xB166}); }
int TSLY_FC_PRVDR_CoreIsWendric(const ZELTAHXLDevice* d) { return DeviceIn(d, {0xC706, 0xC506, 0xC206, 0xCE06}); }
int TSLY_FC_PRVDR_CoreIsTamso(const ZELTAHXLDevice* d) {
    return DeviceIn(d, kTamsoCoreIds) || TSLY_FC_PRVDR_CoreIsWendric(d);
}
int TSLY_FC_PRVDR_IsArvenorHBA(const ZELTAHXLDevice* d) { return DeviceIn(d, {0xB753, 0xB756}); }
int TSLY_FC_PRVDR_IsT5RHBA(const ZELTAHXLDevice* d) { return DeviceIn(d, {0xB793, 0xB796, 0xB798, 0xB799}); }
int TSLY_FC_PRVDR_IsFCoECNA(const ZELTAHXLDevice* d) {
    return DeviceIn(d, {0xB753, 0xB756, 0xB796, 0xB766, 0xB786, 0xB785});
}
int TSLY_FC_PRVDR_IsFCOeHBA(const ZELTAHXLDevice* d) { return d && d->DeviceNodeProperty.InterfaceType == 4; }
int TSLY_FC_PRVDR_IsPCIExpressHBA(const ZELTAHXLDevice* d) {
    return DeviceIn(d, {0xC766, 0xC706, 0xC726, 0xC7A6, 0xC7A7, 0xC926, 0xC9A6, 0xC9A7, 0xC506, 0xC526,
                        0xC5A6, 0xC5A7, 0xC026, 0xC0A6, 0xC366, 0xC368, 0xC868, 0xC869, 0xC126, 0xC626,
                        0xC206, 0xCE06, 0xD368, 0xB756, 0xB796, 0xB766, 0xB786, 0xB785, 0xB368});
}
int TSLY_FC_PRVDR_IsGlasswingAdapter(const ZELTAHXLDevice* d) {
    if (DeviceIn(d, {0xE078, 0xE098})) return 1;
    if (DeviceIn(d, {0xD398, 0xD368})) return 2;
    return 0;
}
int TSLY_FC_PRVDR_IsCNAWithLROptionEnable(const ZELTAHXLDevice* d) {
    if (!d) return 0;
    uint32_t type = TSLY_FC_PRVDR_GetRNXType(d);
    return type == 12 || type == 15 || type == 21 || type > 23;
}

int TSLY_FC_PRVDR_IsTalvaneHBA(const ZELTAHXLDevice* d) {
    return d && Device(d) == 0xB368 && Subsystem(d, 0xF72A, {0x010E});
}
int TSLY_FC_PRVDR_IsDornikHBA(const ZELTAHXLDevice* d) { return Subsystem(d, 0xF76D, {0x8002}); }
int TSLY_FC_PRVDR_IsKetrovaAdapter(const ZELTAHXLDevice* d) {
    return d && SubVendor(d) == 0x9C76 && SubSystem(d) >= 0x0103 && SubSystem(d) <= 0x0105;
}
int TSLY_FC_PRVDR_Is16GN4FCOnlyHBA(const ZELTAHXLDevice* d) {
    return Subsystem(d, 0xF72A, {0x0255}) || Subsystem(d, 0xF76D, {0x1939});
}
int TSLY_FC_PRVDR_IsPellionHBA(const ZELTAHXLDevice* d) { return Subsystem(d, 0xF76D, {0x1939}); }
int TSLY_FC_PRVDR_IsMezz32GHBA(const ZELTAHXLDevice* d) { return Subsystem(d, 0xF72A, {0x02B9}); }
int TSLY_FC_PRVDR_IsMezz16GHBA(const ZELTAHXLDevice* d) { return Subsystem(d, 0xF72A, {0x02B8}); }
int TSLY_FC_PRVDR_IsVXM4GAdapter(const ZELTAHXLDevice* d) { return Subsystem(d, 0xF72A, {0x0139}); }
int TSLY_FC_PRVDR_IsDoreonStrataframeHBA(const ZELTAHXLDevice* d) {
    return Subsystem(d, 0xF72A, {0x0135, 0x0136, 0x014C, 0x014D, 0x0176, 0x017F, 0x027D, 0x02FB});
}
int TSLY_FC_PRVDR_IsMezzHBA(const ZELTAHXLDevice* d) {
    for (const auto& row : kMezzanines)
        if (Subsystem(d, row.subVendor, row.subSystems)) return 1;
    return 0;
}

int TSLY_FC_PRVDR_IsWendric16GHBA(const ZELTAHXLDevice* d) { return InDeviceSubsystems(d, kWendric16G); }
int TSLY_FC_PRVDR_IsWendric32GHBA(const ZELTAHXLDevice* d) {
    return TSLY_FC_PRVDR_GetRNXType(d) == 25 && DeviceIn(d, {0xC706, 0xC506, 0xC206}) &&
           !TSLY_FC_PRVDR_IsWendric16GHBA(d);
}
int TSLY_FC_PRVDR_GetWendricSpeedClass(const ZELTAHXLDevice* d) {
    if (TSLY_FC_PRVDR_IsWendric16GHBA(d)) return 1;
    if (TSLY_FC_PRVDR_IsWendric32GHBA(d)) return 2;
    return 0;
}
int TSLY_FC_PRVDR_IsTamso16GHBA(const ZELTAHXLDevice* d) {
    if (!DeviceIn(d, {0xC726, 0xC926, 0xC526, 0xC026, 0xC626}) || SubVendor(d) != kMakerVendor) return 0;
    if (In(SubSystem(d), {0x0292, 0x0294, 0x0295, 0x0297, 0x02A2, 0x02A3, 0x02A4, 0x02A5, 0x02A7, 0x02A8, 0x02C3,
                          0x02C6, 0x02C8, 0x02D2, 0x02DC, 0x02E5, 0x0993, 0x0995}))
        return 1;
    return Device(d) == 0xC626 &&
           In(SubSystem(d), {0x0296, 0x0298, 0x029D, 0x029F, 0x02A9, 0x02AA, 0x02D5, 0x02D6});
}
int TSLY_FC_PRVDR_IsTamso32GHBA(const ZELTAHXLDevice* d) {
    return TSLY_FC_PRVDR_GetRNXType(d) == 25 && DeviceIn(d, kTamsoCoreIds) && !TSLY_FC_PRVDR_IsTamso16GHBA(d);
}
int TSLY_FC_PRVDR_CoreIsAdapterWithEncryption(const ZELTAHXLDevice* d) {
    return d && Vendor(d) == kMakerVendor && InDeviceSubsystems(d, kEncryption);
}

int TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(const ZELTAHXLDevice* d) {
    return d && (d->DeviceDriverProperty.DriverAttributes >> 23 & 1u);
}
int TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(const ZELTAHXLDevice* d) {
    return d && (d->DeviceDriverProperty.DriverAttributes >> 26 & 1u);
}
int TSLY_FC_PRVDR_CoreGetSanCongMgmtFabricConnectionMode(const ZELTAHXLDevice* d) {
    return d ? d->DevicePortProperty.ScmFabricConnectionMode : 0;
}
int TSLY_FC_PRVDR_CheckFeatureSupport(const ZELTAHXLDevice* d) {
    if (!d) return -1;
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(d);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: chip type %u, maximum speed %u Gb/s", __func__, __LINE__,
                             type, TSLY_FC_PRVDR_GetAdapterMaxSupportedSpeed(d));
    if (type == 25 && (TSLY_FC_PRVDR_GetWendricSpeedClass(d) > 0 || TSLY_FC_PRVDR_IsTamsoHBA(d))) return 0;
    return type > 26 ? 0 : -1;
}
uint32_t TSLY_FC_PRVDR_GetDeviceFamilyCode(const ZELTAHXLDevice* d) {
    if (!d || Vendor(d) != kMakerVendor) return 0x1000;
    uint32_t code = Device(d) & 0xFF00u;
    if (In(Device(d), {0xC398, 0xC368, 0xD398, 0xD368})) code |= 1u;
    return code;
}

namespace {
int DriverWithSupportedSpeed(std::string_view version) {
    const VersionFields fields = VersionParts(version);
    const std::string_view* parts = fields.part;
    if (fields.count < 2 || parts[0][0] == '8') return 0;
    const char minor = parts[1][0];
    if (minor < '2') return 0;
    if (minor >= '3') return 1;
    if (fields.count < 3) return 0;
    if (parts[2].size() >= 2) return 1;
    return parts[2][0] >= '4';
}
}  // namespace

int TSLY_FC_PRVDR_IsWindowsDriverWithSupportedSpeed(const char* version) {
    if (!version) return 0;
    return DriverWithSupportedSpeed(version);
}
int TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(const ZELTAHXLDevice* d) {
    if (!d) return 0;
    return DriverWithSupportedSpeed(
        FixedText(d->DeviceNodeProperty.DriverVersion, sizeof d->DeviceNodeProperty.DriverVersion));
}
int TSLY_FC_PRVDR_IsFirmwareWithFECSupport(const char* version) {
    if (!version) return 0;
    const VersionFields fields = VersionParts(version);
    return fields.count != 0 && std::strtol(std::string(fields.part[0]).c_str(), nullptr, 10) > 7;
}
int TSLY_FC_PRVDR_IsFcodeVersion(const char* version) {
    if (!version || strnlen(version, 32) > 31) return 0;
    int parts = 0;
    bool inPart = false;
    for (const char* p = version; *p; ++p) {
        if (*p == '.') inPart = false;
        else if (!inPart) inPart = true, ++parts;
    }
    return parts >= 3;
}

uint32_t TSLY_FC_PRVDR_GetAdapterMaxSupportedSpeed(const ZELTAHXLDevice* d) {
    if (!d) return 8;
    if (TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(d)) {
        static const uint32_t kBitSpeeds[] = {1, 2, 10, 4, 8, 16, 32, 64};
        uint32_t speed = 8;
        const uint8_t bits = d->DevicePortProperty.SupportedSpeeds;
        for (int bit = 0; bit < 8; ++bit)
            if (bits >> bit & 1u) speed = kBitSpeeds[bit];
        return speed;
    }
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(d);
    if (type == 2 || (type >= 4 && type <= 7)) return 2;
    if (type >= 8 && type <= 11) return 4;
    if (type == 24) return 16;
    if (type == 25) return TSLY_FC_PRVDR_IsWendric16GHBA(d) || TSLY_FC_PRVDR_IsTamso16GHBA(d) ? 16 : 32;
    if (type == 27) return 32;
    return 8;
}
int TSLY_FC_PRVDR_GetSupportedDataRateSetting(const ZELTAHXLDevice* d, uint32_t setting) {
    if (!d) return 0;
    if (SubSystem(d) == 0x069E && setting < 4) return 0;
    const uint8_t bits = d->DevicePortProperty.SupportedSpeeds;
    return bits != 0 && setting < 8 && (bits >> setting & 1u);
}

// Loopback types that only some of the maker's chips run.
int TSLY_FC_PRVDR_Supports10BitLoopback(const ZELTAHXLDevice* d) {
    return d && Vendor(d) == kMakerVendor && DeviceIn(d, {0xD398, 0xC368, 0xC398, 0xD368, 0xC868, 0xC869});
}
int TSLY_FC_PRVDR_SupportsFCoEEchoLoopback(const ZELTAHXLDevice* d) {
    return d && Vendor(d) == kMakerVendor && DeviceIn(d, {0xB766, 0xB166});
}
