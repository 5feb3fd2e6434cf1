// The helpers the two-set and converged update procedures share: sequences, set copies,
// activation, firmware attributes, blob patching and component versions.
#include "flash/FlashUpdateSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "CoreLog.h"
#include "core/CoreChip.h"
#include "core/OSServices.h"
#include "core/SubsystemHooks.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "flash/ImageComponents.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "flash/ImageView.h"
#include "vnhxl.h"

void FillSequence(const char* name, uint32_t* list, uint32_t count, std::span<const uint32_t> codes, bool zeroFirst)
{
    if (list == nullptr)
        return;
    if (zeroFirst)
        std::memset(list, 0, sizeof(uint32_t) * count);
    for (uint32_t i = 0; i < codes.size() && i < count; ++i) {
        list[i] = codes[i];
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: [%u] = 0x%x", name, i, codes[i]);
    }
}

namespace {

// A set-1 code and its set-2 copy.
struct SetPair {
    uint32_t one, two;
};

uint32_t CopyInSet(std::span<const SetPair> pairs, uint32_t region, uint32_t* out, uint32_t set)
{
    uint32_t code = region;
    for (const SetPair& p : pairs)
        if (p.one == region)
            code = set == 2 ? p.two : p.one;
    if (out != nullptr)
        *out = code;
    return code;
}

constexpr SetPair kTamsoPairs[] = {{1, 2}, {7, 9}, {102, 103}, {158, 159}, {225, 229}};
constexpr SetPair kTuroPairs[] = {{1, 2},     {7, 9},     {17, 10},   {19, 263},  {158, 159}, {186, 267}, {207, 262},
                                  {209, 241}, {210, 261}, {211, 240}, {257, 264}, {258, 265}, {259, 266}};

constexpr uint32_t kActivateTries = 30;
constexpr uint32_t kActivateWaitSeconds = 20;

// A region of the adapter read whole; empty when it cannot be.
class RegionCopy {
public:
    RegionCopy(HXLDevice* device, uint32_t region)
    {
        status_ = ReadRegionIntoNewBuffer(device, region, &buffer_, &size_, kFlashRegionReadFailed);
    }
    ~RegionCopy() { FreeFlashBuffer(buffer_); }
    RegionCopy(const RegionCopy&) = delete;
    RegionCopy& operator=(const RegionCopy&) = delete;
    uint32_t status() const { return status_; }
    ImageView view() const { return status_ == 0 ? ImageView(buffer_, size_) : ImageView(); }

private:
    uint8_t* buffer_ = nullptr;
    uint32_t size_ = 0;
    uint32_t status_ = 0;
};

// Version bytes stored most significant first from `from` downwards.
void CopyDown(ImageView region, size_t from, uint8_t* dest, size_t count)
{
    if (!region.Contains(from + 1 - count, count))
        return;
    for (size_t i = 0; i < count; ++i)
        dest[i] = region.U8(from - i);
}

// The low byte of each big-endian version word at 16, 20 and 24.
void CopyHeaderWords(ImageView region, uint8_t* dest)
{
    if (!region.Contains(16, 12))
        return;
    for (size_t i = 0; i < 3; ++i)
        dest[i] = static_cast<uint8_t>(region.BE32(16 + 4 * i) & 0xFF);
}

// Trailer-versioned component: the magic word at `at`, the first `words` dwords summing to 0.
void CopyTrailerVersion(ImageView region, size_t at, uint32_t magic, uint32_t words, uint8_t* dest)
{
    if (region.Contains(at, 8) && region.LE32(at) == magic && HLPR_Sum32(region, words) == 0)
        region.Copy(at + 4, 3, dest, 3);
}

using ComponentReader = void (*)(ImageView region, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice* device);

void ReadBootCodes(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice* device)
{
    GetImageBootCodesVersion(r, v, device->DeviceChipProperty.DeviceId);
}
void ReadRisc(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyHeaderWords(r, v->RiscFwVersion); }
void ReadPreload(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 7, v->FwPreloadVersion, 4); }
// Below chip type 25 the configuration layer knows where each chip keeps the preload version.
// Its cached record is dropped before and after, so that no other adapter's version is taken.
void ReadOlderPreload(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice* device)
{
    const ConfigHooks& config = g_ConfigHooks;
    if (config.RetrieveFwPreloadVersion == nullptr || config.GetCachedFwPreloadBuffer == nullptr ||
        config.FreeCachedFwPreloadBuffer == nullptr)
        return;
    config.FreeCachedFwPreloadBuffer();
    const uint32_t status =
        config.RetrieveFwPreloadVersion(device, r.data(), static_cast<uint32_t>(r.size()), 0);
    if (const FwPreloadVersionInfo* record = config.GetCachedFwPreloadBuffer(); status == 0 && record != nullptr) {
        v->FwPreloadVersion[0] = record->HbaMajor;
        v->FwPreloadVersion[1] = record->HbaMinor;
        v->FwPreloadVersion[2] = record->HbaSubminor;
    } else {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterFlashComponentsVersion: no preload version (%u)", status);
    }
    config.FreeCachedFwPreloadBuffer();
}
void ReadFcBoard(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 7, v->FcBoardConfigVersion, 4); }
void ReadPepSoftRom(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 79, v->PepSoftRomVersion, 4); }
void ReadPepFw(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 79, v->PepFwVersion, 4); }
void ReadPepBoard(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 7, v->PepBoardConfigVersion, 4); }
void ReadMpiSoftRom(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 79, v->MpiSoftRomVersion, 3); }
void ReadMpiFw(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyHeaderWords(r, v->MpiFwVersion); }
void ReadSerdes(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*) { CopyDown(r, 7, v->PcieSerdesVersion, 4); }
void ReadCrbInit(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*)
{
    CopyTrailerVersion(r, 0x3FE0, 0x40400000, 4096, v->CrbInitVersion);
}
void ReadPegtune(ImageView r, ZELTA_FLASH_COMPONENT_VERSIONS* v, HXLDevice*)
{
    CopyTrailerVersion(r, 0x1FFE0, 0x40400001, 32768, v->PegtuneVersion);
}

// Which chip types read a region: from minChip up (or only onlyChip), and whether its read
// decides the status.
struct ComponentRow {
    uint32_t region;
    uint32_t minChip;
    uint32_t onlyChip;  // 0: any from minChip
    bool decidesStatus;
    bool activeCopyFromTamso;  // chip types 25 and up read the active set's copy
    ComponentReader read;
    bool (*applies)(uint32_t chip) = nullptr;  // a further condition on the chip type
};

// The older chips that keep firmware-area tables.
bool HasOlderPreload(uint32_t chip) { return chip < kChipTypeTamso && HasFwAreaTables(chip); }

constexpr ComponentRow kComponentRows[] = {
    {7, 0, 0, false, true, ReadBootCodes},
    {1, 0, 0, false, true, ReadRisc},
    {19, kChipTypeTamso, 0, false, false, ReadPreload},
    {19, 0, 0, false, false, ReadOlderPreload, HasOlderPreload},
    {186, 0, 0, true, false, ReadFcBoard},
    {210, kChipTypeTamso, 0, false, true, ReadPepSoftRom},
    {209, kChipTypeTamso, 0, false, false, ReadPepFw},
    {207, kChipTypeTamso, 0, true, false, ReadPepBoard},
    {257, 0, kChipTypeTuro, true, false, ReadMpiSoftRom},
    {211, kChipTypeTorvaFC, 0, true, false, ReadMpiFw},
    {258, 0, kChipTypeTuro, true, false, ReadSerdes},
    {112, 0, kChipTypeTorvaFCoE, false, false, ReadCrbInit},
    {115, 0, kChipTypeTorvaFCoE, true, false, ReadPegtune},
};

// A version printed as "%d.%02d.%02d" or "%d.%02d.%02d.%02d", or two parts "%d.%02d".
struct VersionText {
    char text[24] = {};
    VersionText(const uint8_t* bytes, size_t count)
    {
        if (count == 2)
            std::snprintf(text, sizeof text, "%d.%02d", bytes[0], bytes[1]);
        else if (count == 3)
            std::snprintf(text, sizeof text, "%d.%02d.%02d", bytes[0], bytes[1], bytes[2]);
        else
            std::snprintf(text, sizeof text, "%d.%02d.%02d.%02d", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
};

int32_t CompareBytes(const uint8_t* adapter, size_t adapterCount, const uint8_t* image, size_t imageCount)
{
    return VersionCompare(VersionText(adapter, adapterCount).text, VersionText(image, imageCount).text);
}

// Boot codes: BIOS first, then FCode and EFI while equal.
int32_t CompareChain(std::span<const uint8_t* const> adapter, std::span<const uint8_t* const> image, size_t adapterCount,
                     size_t imageCount)
{
    int32_t result = 0;
    for (size_t i = 0; i < adapter.size() && result == 0; ++i)
        result = CompareBytes(adapter[i], adapterCount, image[i], imageCount);
    return result;
}

const char* ComponentName(uint32_t component)
{
    switch (component) {
    case kComponentBootCodes: return "Boot Code";
    case kComponentExpBootCodes: return "Expansion Boot Code";
    case kComponentMpiSoftRom: return "MPI SoftROM";
    case kComponentPcieSerdes: return "PCIe Serdes";
    case kComponentPepBoardConfig: return "PEP Board Config";
    case kComponentFcBoardConfig: return "FC Board Config";
    case kComponentFwPreload: return "FW Preload";
    case kComponentFcSoftRom: return "FC SoftROM";
    case kComponentPepSoftRom: return "PEP SoftROM";
    case kComponentPepFirmware: return "PEP Firmware";
    case kComponentMpiFirmware: return "MPI Firmware";
    case kComponentRiscFirmware: return "FC RISC Firmware";
    case kComponentCrbInit: return "CRBINIT";
    case kComponentPegtune: return "Pegtune";
    default: return "Unknown";
    }
}

// The patch of one blob: signature, optional word-sum test, IDs, checksum over its length word.
struct BlobRule {
    size_t base;
    uint32_t signature;
    bool sumTested;
    size_t secondIds;  // SSDID, SSVID again at this offset (0: none)
    const char* failure;
};

bool PatchBlob(MutableImageView blob, const BlobRule& rule, const ImagePatchIdentity& identity)
{
    const MutableImageView b = blob.From(rule.base);
    if (!b.Contains(0, 20) || b.LE32(0) != rule.signature) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", rule.failure);
        return false;
    }
    const uint64_t bytes = uint64_t{b.LE32(12)} * 4;
    if (bytes < std::max<uint64_t>(20, rule.secondIds + 4) || !b.Contains(0, bytes) || (rule.sumTested && HLPR_Sum32(b, static_cast<uint32_t>(bytes / 4)) != 0)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", rule.failure);
        return false;
    }
    b.PutLE16(16, static_cast<uint16_t>(identity.SSVID));
    b.PutLE16(18, static_cast<uint16_t>(identity.SSDID));
    if (rule.secondIds != 0) {
        b.PutLE16(rule.secondIds, static_cast<uint16_t>(identity.SSDID));
        b.PutLE16(rule.secondIds + 2, static_cast<uint16_t>(identity.SSVID));
    }
    b.PutLE32(8, 0);
    b.PutLE32(8, 0u - HLPR_Sum32(b, static_cast<uint32_t>(bytes / 4)));
    return true;
}

uint8_t PatchBlobs(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity, std::span<const BlobRule> rules,
                   uint8_t withoutIdentity)
{
    if (blob == nullptr)
        return kBlobPatched;
    if (identity == nullptr)
        return withoutIdentity;
    for (const BlobRule& rule : rules)
        if (!PatchBlob(MutableImageView(blob, size), rule, *identity))
            return kBlobInvalid;
    return kBlobPatched;
}

}  // namespace

void InitImageStatusFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t, uint32_t set)
{
    static constexpr uint32_t kOne[] = {149, 150}, kTwo[] = {150, 149};
    FillSequence("InitImageStatusFlashUpdateSequence", list, count, set == 1 ? std::span(kOne) : std::span(kTwo), true);
}

void InitTamsoVpdUpdateSequence(uint32_t* list, uint32_t count, uint16_t, uint32_t set)
{
    static constexpr uint32_t kSets[] = {20, 22, 212, 214}, kOther[] = {80, 82, 216, 218};
    FillSequence("InitTamsoVpdUpdateSequence", list, count, set == 1 || set == 2 ? std::span(kSets) : std::span(kOther),
                 false);
}

void InitTamsoFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t)
{
    // The trunking PEP entry is the image type 102 that the combination and the writer handle.
    static constexpr uint32_t kCodes[] = {158, 7, 225, 211, 209, 102, 210, 1, 20, 22, 212, 214};
    FillSequence("InitTamsoFlashUpdateSequence", list, count, kCodes, true);
}

void InitTamsoSecuredOnlineFlashUpdateSequence(uint32_t* list, uint32_t count, uint16_t, uint32_t set)
{
    static constexpr uint32_t kOne[] = {158, 7, 211, 225, 209, 103, 210, 1, 149, 150, 20, 22, 212, 214};
    static constexpr uint32_t kTwo[] = {159, 9, 211, 229, 209, 104, 210, 2, 149, 150, 80, 82, 216, 218};
    FillSequence("InitTamsoSecuredOnlineFlashUpdateSequence", list, count,
                 set == 1 ? std::span(kOne) : set == 2 ? std::span(kTwo) : std::span<const uint32_t>(), true);
}

void InitOnlineFlashUpdateSequenceForTuroAdapter(uint32_t* list, uint32_t count, uint16_t, uint32_t set)
{
    static constexpr uint32_t kOne[] = {158, 7, 17, 210, 209, 207, 19, 257, 211, 258, 259, 186, 1, 223, 149, 293};
    static constexpr uint32_t kTwo[] = {159, 9, 10, 261, 241, 262, 263, 264, 240, 265, 266, 267, 2, 292, 150, 294};
    FillSequence("InitOnlineFlashUpdateSequenceForTuroAdapter", list, count,
                 set == 1 ? std::span(kOne) : set == 2 ? std::span(kTwo) : std::span<const uint32_t>(), true);
}

uint32_t GetActualRegionToUpdate(uint32_t region, uint32_t* out, uint32_t set)
{
    return CopyInSet(kTamsoPairs, region, out, set);
}

uint32_t GetActiveRegionNumber(uint32_t region, uint32_t* out, uint32_t set)
{
    return CopyInSet(kTuroPairs, region, out, set);
}

uint32_t GetActiveRegionNumberFromHBA(HXLDevice* device, uint32_t region, uint32_t* activeRegion)
{
    if (device == nullptr)
        return kFlashNoDevice;
    uint8_t mask = 0;
    if (GetAdapterImageStatusMask(device, 1, &mask) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetActiveRegionNumberFromHBA: image status unreadable");
        return kFlashRegionReadFailed;
    }
    GetActiveRegionNumber(region, activeRegion, (mask & 1) != 0 ? 1 : 2);
    return 0;
}

uint32_t AppActivateOnlineFlashUpdate(HXLDevice* device)
{
    if (device == nullptr)
        return HX_STATUS_NO_DEVICE;
    uint32_t status = HX_STATUS_FAILED;
    for (uint32_t tries = 1; tries <= kActivateTries; ++tries) {
        status = HXOnlineActivateFlashUpdate(device->DeviceHandle, 0);
        if (status != HX_STATUS_MPI_RESET_IN_PROGRESS && status != HX_STATUS_CHIP_RESET_IN_PROGRESS)
            return status;
        if (tries == kActivateTries)
            break;
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        status == HX_STATUS_MPI_RESET_IN_PROGRESS
                            ? "AppActivateOnlineFlashUpdate: Cnt=%d Waiting for reset (0x%x - %s)\n"
                            : "AppActivateOnlineFlashUpdate: Cnt=%d Waiting for RNX reset (0x%x - %s)\n",
                        static_cast<int32_t>(tries), status, HXGetErrorString(status));
        OSSSleep(kActivateWaitSeconds);
    }
    return status;
}

uint32_t GetFirmwareAttribute(const uint8_t* component, uint32_t componentSize, uint32_t support, uint64_t* attributes)
{
    uint8_t header[kFirmwareHeaderSize] = {};
    if (component == nullptr || !GetFirmwareHeader(ImageView(component, componentSize), header, sizeof header))
        return 520;
    const ImageView h(header, sizeof header);
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "GetFirmwareAttribute: start 0x%x length 0x%x version %u.%u.%u attribute 0x%x support 0x%x "
                    "extended 0x%x",
                    h.BE32(8), h.BE32(12), h.BE32(16), h.BE32(20), h.BE32(24), h.BE32(28), h.BE32(32), h.BE32(36));
    if (h.BE32(32) == support && attributes != nullptr)
        *attributes = uint64_t{h.BE32(36)} << 32 | h.BE32(28);
    return 0;
}

uint8_t UpdateFWAPreloadBuffer(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity)
{
    static constexpr BlobRule kRules[] = {
        {0, 0x444F564A, false, 0, "UpdateFWAPreloadBuffer: FWA preload validation failed!"}};
    return PatchBlobs(blob, size, identity, kRules, kBlobNoIdentity);
}

uint8_t UpdateFBCBuffer(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity)
{
    // The serdes table is checked after the board config itself was patched.
    static constexpr BlobRule kRules[] = {{0, 0xC1464243, false, 0, "UpdateFBCBuffer: FBC validation failed!"},
                                          {0x1200, 0xC1534C55, false, 0, "UpdateFBCBuffer: FC Serdes validation failed!"}};
    return PatchBlobs(blob, size, identity, kRules, kBlobNoIdentity);
}

uint8_t UpdatePEPBrdCfgBuffer(uint8_t* blob, uint32_t size, const ImagePatchIdentity* identity)
{
    static constexpr BlobRule kRules[] = {{0, 0x444F5649, true, 264, "UpdatePEPBrdCfgBuffer: validation failed!"}};
    return PatchBlobs(blob, size, identity, kRules, kBlobPatched);
}

uint32_t GetAdapterFlashComponentsVersion(HXLDevice* device, ZELTA_FLASH_COMPONENT_VERSIONS* versions,
                                          bool* everyRegionRead)
{
    if (everyRegionRead != nullptr)
        *everyRegionRead = false;
    if (device == nullptr || versions == nullptr)
        return kFlashNoDevice;
    bool allRead = true;
    const uint32_t chip = CoreGetRNXType(device);
    uint32_t status = 0;
    for (const ComponentRow& row : kComponentRows) {
        if (row.onlyChip != 0 ? chip != row.onlyChip : chip < row.minChip)
            continue;
        if (row.applies != nullptr && !row.applies(chip))
            continue;
        uint32_t region = row.region;
        if (chip >= kChipTypeTamso && (row.activeCopyFromTamso || chip == kChipTypeTuro)) {
            const int32_t active = CoreGetActiveRegion(device, region);
            if (active > 0)
                region = static_cast<uint32_t>(active);
        }
        RegionCopy copy(device, region);
        if (copy.status() == 0) {
            row.read(copy.view(), versions, device);
        } else {
            allRead = false;
            DebugLogMessage(LOG_LEVEL_DEBUG, "GetAdapterFlashComponentsVersion: region 0x%x unreadable (%u)", region,
                            copy.status());
        }
        if (row.decidesStatus)
            status = copy.status();
    }
    if (everyRegionRead != nullptr)
        *everyRegionRead = allRead;
    return status;
}

int32_t VersionCompare(const char* version1, const char* version2)
{
    if (version1 == nullptr || version2 == nullptr)
        return -2;
    struct Parts {
        uint32_t value[4] = {};
        uint32_t count = 0;
        explicit Parts(const char* text)
        {
            const char* p = text;
            while (*p != '\0' && count < 4) {
                if (std::strchr("-:.", *p) != nullptr) {
                    ++p;
                    continue;
                }
                char* end = nullptr;
                value[count++] = static_cast<uint32_t>(std::strtoul(p, &end, 10));
                if (end == p)
                    break;
                p = end;
            }
        }
    };
    const Parts one(version1), two(version2);
    if (two.count == 0)
        return -2;
    for (uint32_t i = 0; i < two.count; ++i) {
        if (one.value[i] > two.value[i])
            return 1;
        if (one.value[i] < two.value[i])
            return -1;
    }
    return 0;
}

int32_t CompareTamsoFlashComponentsVersion(HXLDevice* device, const ZELTA_FLASH_COMPONENT_VERSIONS* adapter,
                                           const SImageComponentVersions* image, uint32_t component)
{
    if (device == nullptr || adapter == nullptr || image == nullptr || CoreGetRNXType(device) < kChipTypeTamso)
        return -1;
    int32_t result = -1;
    switch (component) {
    case kComponentBootCodes: {
        const uint8_t* a[] = {adapter->BiosVersion, adapter->FCodeVersion, adapter->EfiVersion};
        const uint8_t* i[] = {image->FcBiosVersion, image->FcFCodeVersion, image->FcEfiVersion};
        result = CompareChain(a, i, 2, 2);
        break;
    }
    case kComponentPepSoftRom: result = CompareBytes(adapter->PepSoftRomVersion, 4, image->BootloaderVersion, 3); break;
    case kComponentPepFirmware: result = CompareBytes(adapter->PepFwVersion, 4, image->EdcFwVersion, 3); break;
    case kComponentMpiFirmware: result = CompareBytes(adapter->MpiFwVersion, 3, image->MpiFwVersion, 3); break;
    case kComponentRiscFirmware: result = CompareBytes(adapter->RiscFwVersion, 3, image->RiscFwVersion, 3); break;
    default: return -1;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "CompareTamsoFlashComponentsVersion: %s Compare version return %d",
                    ComponentName(component), result);
    return result;
}

int32_t CompareFlashComponentsVersion(HXLDevice* device, const ZELTA_FLASH_COMPONENT_VERSIONS* adapter,
                                      const ZELTA_FLASH_COMPONENT_VERSIONS* image, uint32_t component)
{
    if (device == nullptr || adapter == nullptr || image == nullptr || CoreGetRNXType(device) < kChipTypeTamso)
        return -1;
    struct Row {
        uint32_t component;
        size_t offsets[3];
        size_t count;  // version bytes
        size_t fields;
    };
    static constexpr Row kRows[] = {
        {kComponentBootCodes, {78, 83, 88}, 3, 3},     {kComponentExpBootCodes, {93, 98, 103}, 3, 3},
        {kComponentMpiSoftRom, {55}, 3, 1},            {kComponentPcieSerdes, {61}, 4, 1},
        {kComponentPepBoardConfig, {31}, 4, 1},        {kComponentFcBoardConfig, {43}, 4, 1},
        {kComponentFwPreload, {37}, 4, 1},             {kComponentFcSoftRom, {67}, 4, 1},
        {kComponentPepSoftRom, {25}, 4, 1},            {kComponentPepFirmware, {19}, 4, 1},
        {kComponentMpiFirmware, {49}, 3, 1},           {kComponentRiscFirmware, {73}, 3, 1},
        {kComponentCrbInit, {113}, 3, 1},              {kComponentPegtune, {117}, 3, 1},
    };
    const auto* a = reinterpret_cast<const uint8_t*>(adapter);
    const auto* i = reinterpret_cast<const uint8_t*>(image);
    for (const Row& row : kRows) {
        if (row.component != component)
            continue;
        const uint8_t* av[3] = {};
        const uint8_t* iv[3] = {};
        for (size_t k = 0; k < row.fields; ++k) {
            av[k] = a + row.offsets[k];
            iv[k] = i + row.offsets[k];
        }
        const int32_t result = CompareChain(std::span(av, row.fields), std::span(iv, row.fields), row.count, row.count);
        DebugLogMessage(LOG_LEVEL_DEBUG, "CompareFlashComponentsVersion: %s Compare version return %d",
                        ComponentName(component), result);
        return result;
    }
    return -1;
}
