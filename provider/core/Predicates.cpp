#include "Predicates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr uint16_t kMakerVendor = 0xF72A;

bool OneOf(uint16_t value, std::initializer_list<uint16_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

uint16_t DeviceId(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.DeviceId; }
uint16_t SubVendor(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.SubVendorId; }
uint16_t SubSystem(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.SubSystemId; }
bool MakerVendor(const ZELTAHXLDevice* d) { return d->DeviceChipProperty.VendorId == kMakerVendor; }

const std::initializer_list<uint16_t> kTuroIds = {0xC7A6, 0xC7A7, 0xC9A6, 0xC9A7, 0xC5A6, 0xC5A7, 0xC0A6, 0xC0A7};

struct ChipRow {
    uint32_t type;
    std::initializer_list<uint16_t> ids;
};

const ChipRow kChipTable[] = {
    {0, {0xC953}}, {1, {0xC553}}, {2, {0xC053}}, {3, {0xC073}}, {4, {0xC078}}, {5, {0xC098}},
    {6, {0xE078}}, {7, {0xE098}}, {8, {0xD398}}, {9, {0xD368}}, {10, {0xC398}}, {11, {0xC368}},
    {13, {0xB368}}, {14, {0xB753}}, {15, {0xB756}}, {16, {0xB793}}, {17, {0xB796}}, {18, {0xB798}},
    {19, {0xB799}}, {20, {0xB763}}, {21, {0xB766, 0xB166}}, {22, {0xB768}}, {23, {0xB769}},
    {24, {0xC766, 0xC166}},
    {25, {0xC706, 0xC726, 0xC926, 0xC506, 0xC526, 0xC026, 0xC126, 0xC626, 0xC206, 0xCE06}},
    {26, {0xB786, 0xB785}},
    {27, kTuroIds},
};

}  // namespace

uint32_t TSLY_FC_PRVDR_GetRNXType(const ZELTAHXLDevice* device)
{
    if (device == nullptr)
        return 0;
    for (const ChipRow& row : kChipTable)
        if (OneOf(DeviceId(device), row.ids))
            return row.type;
    return 12;
}

uint32_t TSLY_FC_PRVDR_IsTamsoHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && MakerVendor(d) && OneOf(DeviceId(d), {0xC726, 0xC526, 0xC126, 0xC626});
}

uint32_t TSLY_FC_PRVDR_IsTuroHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && MakerVendor(d) && OneOf(DeviceId(d), kTuroIds);
}

uint32_t TSLY_FC_PRVDR_CoreIsTuro(const ZELTAHXLDevice* d) { return d != nullptr && OneOf(DeviceId(d), kTuroIds); }

uint32_t TSLY_FC_PRVDR_IsTalvaneHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && DeviceId(d) == 0xB368 && SubVendor(d) == kMakerVendor && SubSystem(d) == 0x010E;
}

uint32_t TSLY_FC_PRVDR_IsFCoECNA(const ZELTAHXLDevice* d)
{
    return d != nullptr && OneOf(DeviceId(d), {0xB753, 0xB756, 0xB796, 0xB766, 0xB786, 0xB785});
}

uint32_t TSLY_FC_PRVDR_IsPCIExpressHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr &&
           OneOf(DeviceId(d), {0xC766, 0xC706, 0xC726, 0xC7A6, 0xC7A7, 0xC926, 0xC9A6, 0xC9A7, 0xC506, 0xC526,
                               0xC5A6, 0xC5A7, 0xC026, 0xC0A6, 0xC366, 0xC368, 0xC868, 0xC869, 0xC126, 0xC626,
                               0xC206, 0xCE06, 0xD368, 0xB756, 0xB796, 0xB766, 0xB786, 0xB785, 0xB368});
}

uint32_t TSLY_FC_PRVDR_IsDornikHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && SubVendor(d) == 0xF76D && SubSystem(d) == 0x8002;
}

uint32_t TSLY_FC_PRVDR_Is16GN4FCOnlyHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && ((SubVendor(d) == kMakerVendor && SubSystem(d) == 0x0255) ||
                            (SubVendor(d) == 0xF76D && SubSystem(d) == 0x1939));
}

uint32_t TSLY_FC_PRVDR_IsMezz32GHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && SubVendor(d) == kMakerVendor && SubSystem(d) == 0x02B9;
}

uint32_t TSLY_FC_PRVDR_IsMezz16GHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && SubVendor(d) == kMakerVendor && SubSystem(d) == 0x02B8;
}

uint32_t TSLY_FC_PRVDR_IsVXM4GAdapter(const ZELTAHXLDevice* d)
{
    return d != nullptr && SubVendor(d) == kMakerVendor && SubSystem(d) == 0x0139;
}

uint32_t TSLY_FC_PRVDR_IsWendric16GHBA(const ZELTAHXLDevice* d)
{
    if (d == nullptr)
        return 0;
    const uint16_t id = DeviceId(d), sv = SubVendor(d), ss = SubSystem(d);
    if (id == 0xC506)
        return (sv == kMakerVendor &&
                OneOf(ss, {0x029B, 0x029C, 0x02A7, 0x02A8, 0x02AE, 0x02AF, 0x02B0, 0x02B1, 0x02B4, 0x02B5, 0x02B7,
                           0x02B8, 0x02C4, 0x02C5, 0x02C7, 0x02CA, 0x02CB, 0x02DE, 0x02DF, 0x02E7, 0x02F9, 0x02FA,
                           0x0302, 0x0303, 0x0307, 0x0308})) ||
               (sv == 0xF813 && OneOf(ss, {0x00F9, 0x00FA, 0x02BC})) || (sv == 0xF66F && ss == 0x100D) ||
               (sv == 0xF6B0 && ss == 0xDF23);
    if (id == 0xC706)
        return sv == kMakerVendor && ss == 0x02BF;
    return id == 0xCE06 && sv == kMakerVendor && ss == 0x02D7;
}

uint32_t TSLY_FC_PRVDR_IsWendric32GHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && TSLY_FC_PRVDR_GetRNXType(d) == 25 && OneOf(DeviceId(d), {0xC706, 0xC506, 0xC206}) &&
           !TSLY_FC_PRVDR_IsWendric16GHBA(d);
}

uint32_t TSLY_FC_PRVDR_GetWendricSpeedClass(const ZELTAHXLDevice* d)
{
    if (TSLY_FC_PRVDR_IsWendric16GHBA(d))
        return 1;
    return TSLY_FC_PRVDR_IsWendric32GHBA(d) ? 2 : 0;
}

uint32_t TSLY_FC_PRVDR_IsTamso16GHBA(const ZELTAHXLDevice* d)
{
    if (d == nullptr || !OneOf(DeviceId(d), {0xC726, 0xC926, 0xC526, 0xC026, 0xC626}) || SubVendor(d) != kMakerVendor)
        return 0;
    const uint16_t ss = SubSystem(d);
    if (OneOf(ss, {0x0292, 0x0294, 0x0295, 0x0297, 0x02A2, 0x02A3, 0x02A4, 0x02A5, 0x02A7, 0x02A8, 0x02C3, 0x02C6,
                   0x02C8, 0x02D2, 0x02DC, 0x02E5, 0x0993, 0x0995}))
        return 1;
    return DeviceId(d) == 0xC626 && OneOf(ss, {0x0296, 0x0298, 0x029D, 0x029F, 0x02A9, 0x02AA, 0x02D5, 0x02D6});
}

uint32_t TSLY_FC_PRVDR_IsTamso32GHBA(const ZELTAHXLDevice* d)
{
    return d != nullptr && TSLY_FC_PRVDR_GetRNXType(d) == 25 &&
           OneOf(DeviceId(d), {0xC726, 0xC926, 0xC526, 0xC026, 0xC126, 0xC626}) && !TSLY_FC_PRVDR_IsTamso16GHBA(d);
}

uint32_t TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(const ZELTAHXLDevice* d)
{
    return d != nullptr && (d->DeviceDriverProperty.DriverAttributes & (1u << 23)) != 0;
}

uint32_t TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(const ZELTAHXLDevice* d)
{
    return d != nullptr && (d->DeviceDriverProperty.DriverAttributes & (1u << 26)) != 0;
}

uint8_t TSLY_FC_PRVDR_CoreGetSanCongMgmtFabricConnectionMode(const ZELTAHXLDevice* d)
{
    return d == nullptr ? 0 : d->DevicePortProperty.ScmFabricConnectionMode;
}

int32_t TSLY_FC_PRVDR_CheckFeatureSupport(const ZELTAHXLDevice* d)
{
    const uint32_t type = TSLY_FC_PRVDR_GetRNXType(d);
    if (d != nullptr && type == 25 && (TSLY_FC_PRVDR_GetWendricSpeedClass(d) > 0 || TSLY_FC_PRVDR_IsTamsoHBA(d)))
        return 0;
    return d != nullptr && type > 26 ? 0 : -1;
}

uint32_t TSLY_FC_PRVDR_IsWindowsDriverWithSupportedSpeed(const char* version)
{
    if (version == nullptr)
        return 0;
    std::string parts[3];
    size_t count = 0;
    std::string current;
    for (const char* c = version;; ++c) {
        if (*c == '.' || *c == ' ' || *c == '\0') {
            if (!current.empty() && count < 3)
                parts[count++] = current;
            current.clear();
            if (*c == '\0')
                break;
        } else {
            current += *c;
        }
    }
    if (count < 2 || parts[0][0] == '8')
        return 0;
    if (parts[1][0] < '2')
        return 0;
    if (parts[1][0] >= '3')
        return 1;
    if (count < 3)
        return 0;
    return parts[2].size() >= 2 || parts[2][0] >= '4';
}

uint32_t TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(const ZELTAHXLDevice* d)
{
    if (d == nullptr)
        return 0;
    char version[sizeof(d->DeviceNodeProperty.DriverVersion) + 1] = {};
    std::memcpy(version, d->DeviceNodeProperty.DriverVersion, sizeof(d->DeviceNodeProperty.DriverVersion));
    return TSLY_FC_PRVDR_IsWindowsDriverWithSupportedSpeed(version);
}

uint32_t TSLY_FC_PRVDR_IsFirmwareWithFECSupport(const char* version)
{
    if (version == nullptr)
        return 0;
    unsigned long major = 0;
    for (const char* c = version; *c != '\0' && *c != '.' && *c != ' '; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        major = std::min(major * 10 + static_cast<unsigned long>(*c - '0'), 1000000ul);
    }
    return major > 7;
}

uint32_t TSLY_FC_PRVDR_GetSupportedDataRateSetting(const ZELTAHXLDevice* d, uint32_t setting)
{
    if (d == nullptr || setting > 7 || (SubSystem(d) == 0x069E && setting < 4))
        return 0;
    const uint8_t speeds = d->DevicePortProperty.SupportedSpeeds;
    return speeds != 0 && (speeds & (1u << setting)) != 0;
}

void TSLY_FC_PRVDR_GetRNXModelName(uint16_t deviceId, char* text, uint32_t size)
{
    struct Row {
        uint16_t id;
        const char* name;
    };
    static const Row kNames[] = {
        {0xC766, "RNXB095-based 16Gb Fibre Channel to PCI Express Adapter"},
        {0xC726, "RNXC475-based 16/32Gb Fibre Channel to PCIe Adapter"},
        {0xC7A6, "RNXC175-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
        {0xC7A7, "RNXC135-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
        {0xC953, "VNAC953 64-bit Fibre Channel Adapter"},
        {0xC553, "VNAC553 64-bit Fibre Channel Adapter"},
        {0xC506, "RNXC498-based 16/32Gb Fibre Channel to PCIe Adapter"},
        {0xC5A6, "RNXC178-based 64/32G Fibre Channel to PCIe Controller"},
        {0xC5A7, "RNXC138-based Dual Port 64Gb Fibre Channel to PCIe Adapter"},
        {0xC053, "VNAC053 64-bit Fibre Channel Adapter"},
        {0xC078, "RNXC078-based 2Gb Fibre Channel to PCI-X HBA"},
        {0xC098, "RNXC098-based 2Gb Fibre Channel to PCI-X HBA"},
        {0xC398, "RNXC398-based 4Gb Fibre Channel to PCI-X HBA"},
        {0xC368, "RNXC368-based 4Gb Fibre Channel to PCI Express HBA"},
        {0xC868, "RNXC868-based 8Gb Fibre Channel to PCI Express HBA"},
        {0xC1A6, "EPC125-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
        {0xC6A6, "EPC425-based Quad Port 32G Fibre Channel to PCIe Adapter"},
        {0xC6A7, "EPC425-based Quad Port 32G Fibre Channel to PCIe Adapter"},
        {0xE078, "RNXC79-based 2Gb Fibre Channel to PCI-X HBA"},
        {0xE098, "RNXC99-based 2Gb Fibre Channel to PCI-X HBA"},
        {0xB756, "10GbE Converged Network Adapter (FCoE)"},
        {0xB796, "B553 Series 10GbE Converged Network Adapter (FCoE)"},
        {0xB766, "B053 Series 10GbE Converged Network Adapter (FCoE)"},
        {0xB366, "B053 Series 10GbE Converged Network Adapter (FCoE VF)"},
    };
    if (text == nullptr || size == 0)
        return;
    for (const Row& row : kNames)
        if (row.id == deviceId) {
            std::snprintf(text, std::min<uint32_t>(size, 256), "%s", row.name);
            return;
        }
    std::snprintf(text, std::min<uint32_t>(size, 256), "RNX%04x PCI Express Adapter", deviceId);
}

void TSLY_FC_PRVDR_GetAdapterChipVersion(uint16_t revision, uint32_t chipType, char* text, uint32_t size)
{
    const char* suffix = "";
    if (revision == 1 && (chipType == 15 || chipType == 21 || chipType == 24 || chipType == 25 || chipType == 27))
        suffix = "(A0)";
    else if (revision == 2 && (chipType == 15 || chipType == 27))
        suffix = "(A1)";
    else if (revision == 2 && (chipType == 21 || chipType == 24 || chipType == 25))
        suffix = "(B0)";
    else if (revision == 0x54)
        suffix = "(B0)";
    else if (revision == 3 || revision == 0x55)
        suffix = "(B1)";
    else if (revision == 0x42)
        suffix = "(B2)";
    else if (revision == 0x50)
        suffix = "(A0)";
    else if (revision == 0x58)
        suffix = "(C0)";
    else if (revision == 0x5C)
        suffix = "(D0)";
    std::snprintf(text, size, "0x%x%s", revision, suffix);
}

void TSLY_FC_PRVDR_GetDriverVersion(const ZELTAHXLDevice* d, uint32_t chipType, char* text, uint32_t size)
{
    if (text == nullptr || size == 0)
        return;
    char version[sizeof(d->DeviceDriverProperty.DriverVersion) + 1] = {};
    if (d != nullptr)
        std::memcpy(version, d->DeviceDriverProperty.DriverVersion, sizeof(d->DeviceDriverProperty.DriverVersion));
    if (chipType == 2)
        std::snprintf(text, size, "%s", version);
    else
        std::snprintf(text, size, "%s %s", chipType == 0 ? "SCSI Miniport " : "STOR Miniport ", version);
}

void PrvdrPrintableCut(char* text, uint32_t size)
{
    for (uint32_t i = 0; i < size && text[i] != '\0'; ++i) {
        if (text[i] == '\r')
            text[i] = ' ';
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            text[i] = '\0';
            return;
        }
    }
    if (size > 0)
        text[size - 1] = '\0';
}

void PrvdrZeroVersionRule(char* text, uint32_t size)
{
    const size_t length = strnlen(text, size);
    bool zero = length == 0;
    for (const char* pattern : {"0.00", "00.00", "0.00.00", "00.00.00"})
        zero = zero || (length <= std::strlen(pattern) && std::strncmp(text, pattern, length) == 0);
    if (zero)
        std::snprintf(text, size, "N/A");
}

void PrvdrCopyText(char* to, uint32_t size, const char* from, uint32_t fromSize)
{
    if (size == 0)
        return;
    const size_t length = std::min<size_t>(strnlen(from, fromSize), size - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}
