// The image status records of the two-set adapters, the active-set queries built on them, and
// the NVRAM writer that keeps the auxiliary record in step.
#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/CoreChip.h"
#include "CoreLog.h"
#include "core/OSServices.h"
#include "core/ToolIdentity.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdateSteps.h"

namespace {

constexpr uint32_t kActiveRegionsTries = 8;
constexpr uint32_t kActiveRegionsWaitSeconds = 8;
constexpr uint32_t kDriverWithoutActiveRegions = 0xFFFFFFFFu;
constexpr int32_t kNoDevice = -53;
constexpr int32_t kWrongChip = -52;
constexpr int32_t kNoMemory = -17;
constexpr int32_t kRegionUnreadable = -20;
constexpr uint8_t kActiveBit = 0x01;
constexpr uint32_t kImageStatusRecordUnaccepted = 35;

uint32_t StatusSignature(const HXLDevice* device)
{
    return CoreGetRNXType(device) == kChipTypeTuro ? kImageStatusSignatureTuro : kImageStatusSignatureTamso;
}

bool PortDisabled(const HXLDevice* device)
{
    return HXGetHbaPortDisableInfo(device->DeviceHandle, 0) == HX_STATUS_PORT_DISABLED;
}

// One record of a pair as the readers see it: an invalid record is inactive with generation 0.
struct RecordState {
    bool Valid = false;
    bool Active = false;
    uint16_t Generation = 0;
};

RecordState StateOf(const SImageStatus* record, uint32_t signature)
{
    RecordState s;
    s.Valid = CoreIsImageStatusRegionValid(record, signature);
    if (s.Valid) {
        s.Active = (CoreGetImageStatusMask(record) & kActiveBit) != 0;
        s.Generation = CoreGetImageStatusGenerationNumber(record);
    }
    return s;
}

// The two regions of a record pair, each 64 KB, freed with the object.
class RecordPair {
public:
    ~RecordPair()
    {
        FreeFlashBuffer(first_);
        FreeFlashBuffer(second_);
    }
    // 0, kNoMemory, or kRegionUnreadable. The whole region is written back beside its record, so
    // each is read twice and the reads must agree: a damaged read would change bytes nobody meant
    // to write.
    int32_t read(HXLDevice* device, uint32_t firstRegion, uint32_t secondRegion, const char* caller)
    {
        first_ = static_cast<uint8_t*>(CoreMalloc(kImageStatusRegionSize));
        second_ = static_cast<uint8_t*>(CoreMalloc(kImageStatusRegionSize));
        if (first_ == nullptr || second_ == nullptr)
            return kNoMemory;
        if (ReadRegionSteadily(device, firstRegion, first_, kImageStatusRegionSize) != 0 ||
            ReadRegionSteadily(device, secondRegion, second_, kImageStatusRegionSize) != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: image status regions 0x%x, 0x%x not read steadily", caller,
                            firstRegion, secondRegion);
            return kRegionUnreadable;
        }
        return 0;
    }
    uint8_t* region(int set) { return set == 1 ? first_ : second_; }
    SImageStatus* record(int set) { return reinterpret_cast<SImageStatus*>(region(set)); }

private:
    uint8_t* first_ = nullptr;
    uint8_t* second_ = nullptr;
};

uint16_t NextGeneration(uint16_t one, uint16_t two)
{
    const uint32_t next = uint32_t{one > two ? one : two} + 1;
    return next >= 0xFFFF ? 1 : static_cast<uint16_t>(next);
}

// Marks one record active with a generation and the other inactive, each sealed with its
// checksum. A record that was not valid gets its signature, so the switch is seen.
bool SealPair(SImageStatus* target, SImageStatus* other, uint16_t generation, uint32_t signature, const char* caller)
{
    for (SImageStatus* r : {target, other})
        if (!CoreIsImageStatusRegionValid(r, signature)) {
            const SImageStatus* peer = r == target ? other : target;
            const bool peerValid = CoreIsImageStatusRegionValid(peer, signature);
            std::memset(r, 0, sizeof(SImageStatus));
            r->VersionMajor = peerValid ? peer->VersionMajor : 1;
            r->VersionMinor = peerValid ? peer->VersionMinor : 0;
            r->Signature = signature;
        }
    target->Flags |= kActiveBit;
    target->GenerationNumber = generation;
    other->Flags &= static_cast<uint8_t>(~kActiveBit);
    CoreCalculateChecksum32(target, sizeof(SImageStatus), 8);
    CoreCalculateChecksum32(other, sizeof(SImageStatus), 8);
    if (CoreValidateChecksum32(target, sizeof(SImageStatus)) != 0 ||
        CoreValidateChecksum32(other, sizeof(SImageStatus)) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Checksum error!", caller);
        return false;
    }
    return true;
}

// A record written and, when asked, read back: 0, -1, or the read-back's status.
int32_t WriteRecordRegion(HXLDevice* device, const uint8_t* buffer, uint32_t region, bool readBack)
{
    uint32_t disableReset = 0;
    if (CoreUpdateOptionRomEx(device, buffer, region, kImageStatusRegionSize, &disableReset) != 0)
        return -1;
    if (!readBack)
        return 0;
    return static_cast<int32_t>(
        CoreCheckOptionRomData(device, region, kImageStatusRegionSize, buffer, kImageStatusRegionSize));
}

// The refusals and optional refresh both rewrites share.
int32_t PrepareRewrite(HXLDevice* device, HXLActiveRegions* active, int32_t refresh, uint32_t minimumChip)
{
    if (device == nullptr)
        return kNoDevice;
    if (CoreGetRNXType(device) < minimumChip)
        return kWrongChip;
    if (PortDisabled(device))
        return -1;
    if (refresh != 0) {
        HXLActiveRegions current{};
        if (const int32_t status = CoreGetActiveRegions(device, &current); status != 0)
            return status;
        if (active != nullptr)
            std::memcpy(active, &current, 6);
    }
    return active != nullptr ? 0 : -1;
}

uint8_t ComponentSet(uint8_t bits, int bit) { return (bits >> bit) & 1 ? 2 : 1; }

}  // namespace

uint32_t CoreGetImageStatusSignature(const SImageStatus* record)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusSignature: 0x%x", record ? record->Signature : 0u);
    return record != nullptr ? record->Signature : 0;
}

uint8_t CoreGetImageStatusMask(const SImageStatus* record)
{
    const uint8_t v = record != nullptr ? record->Flags & kActiveBit : 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusMask: 0x%x", unsigned{v});
    return v;
}

uint8_t CoreGetImageStatusComponentsBitMap(const SImageStatus* record)
{
    const uint8_t v = record != nullptr ? record->ComponentsBitMap : 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusComponentsBitMap: 0x%x", unsigned{v});
    return v;
}

uint16_t CoreGetImageStatusVersion(const SImageStatus* record)
{
    const uint16_t v = record != nullptr ? static_cast<uint16_t>(record->VersionMajor | record->VersionMinor << 8) : 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusVersion: 0x%x", unsigned{v});
    return v;
}

uint16_t CoreGetImageStatusGenerationNumber(const SImageStatus* record)
{
    const uint16_t v = record != nullptr ? record->GenerationNumber : 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusGenerationNumber: %u", unsigned{v});
    return v;
}

uint32_t CoreGetImageStatusCheckSum(const SImageStatus* record)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusCheckSum: 0x%x", record ? record->CheckSum : 0u);
    return record != nullptr ? record->CheckSum : 0;
}

uint8_t CoreGetImageStatusToolId(const SImageStatus* record)
{
    const uint8_t v = record != nullptr ? record->ToolId : 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetImageStatusToolId: 0x%x", unsigned{v});
    return v;
}

bool CoreIsImageStatusRegionValid(const SImageStatus* record, uint32_t expectedSignature)
{
    return record != nullptr && CoreGetImageStatusSignature(record) == expectedSignature &&
           CoreValidateChecksum32(record, sizeof(SImageStatus)) == 0;
}

uint32_t GetAdapterImageStatusMask(HXLDevice* device, uint32_t set, uint8_t* mask)
{
    if (device == nullptr)
        return kFlashNoDevice;
    if (CoreGetRNXType(device) < kChipTypeTamso)
        return 7;
    if (mask == nullptr)
        return kFlashNoMemory;
    *mask = 0;
    const uint32_t region = set == 2 ? kRegionImageStatus2 : kRegionImageStatus1;
    uint32_t size = 0;
    uint8_t* buffer = nullptr;
    uint32_t result = ReadRegionIntoNewBuffer(device, region, &buffer, &size, kFlashRegionReadFailed);
    const auto* record = reinterpret_cast<const SImageStatus*>(buffer);
    if (result == 0 && size < sizeof(SImageStatus))
        result = kFlashRegionReadFailed;
    if (result == 0 && !CoreIsImageStatusRegionValid(record, StatusSignature(device)))
        result = 22;
    if (result == 0)
        *mask = CoreGetImageStatusMask(record);
    FreeFlashBuffer(buffer);
    return result;
}

int32_t CoreGetAdapterFlashActiveRegions(HXLDevice* device, CoreFlashActiveRegions* out)
{
    if (device == nullptr)
        return 203;
    if (PortDisabled(device) || CoreGetRNXType(device) < kChipTypeTamso || out == nullptr)
        return -1;
    RecordPair pair;
    if (const int32_t status = pair.read(device, kRegionImageStatus1, kRegionImageStatus2,
                                         "CoreGetAdapterFlashActiveRegions");
        status != 0)
        return status;
    const uint32_t signature = StatusSignature(device);
    const RecordState one = StateOf(pair.record(1), signature), two = StateOf(pair.record(2), signature);
    uint8_t set;
    if (one.Active != two.Active)
        set = one.Active ? 1 : 2;
    else
        set = two.Generation > one.Generation ? 2 : 1;
    out->ActiveGlobalRegions = set;
    out->ActiveGenerationNumber = set == 1 ? one.Generation : two.Generation;
    if (CoreGetRNXType(device) != kChipTypeTuro)
        return 0;

    RecordPair aux;
    if (const int32_t status = aux.read(device, kRegionAuxImageStatus1, kRegionAuxImageStatus2,
                                        "CoreGetAdapterFlashActiveRegions");
        status != 0)
        return status;
    const RecordState a1 = StateOf(aux.record(1), kAuxImageStatusSignature);
    const RecordState a2 = StateOf(aux.record(2), kAuxImageStatusSignature);
    uint8_t bits;
    const SImageStatus* source;
    if (a1.Active != a2.Active) {
        source = aux.record(a1.Active ? 1 : 2);
        bits = CoreGetImageStatusComponentsBitMap(source);
    } else {
        const bool setTwo = one.Active == two.Active && two.Generation > one.Generation;
        source = aux.record(setTwo ? 2 : 1);
        bits = setTwo ? 0x1F : 0x00;
    }
    out->ToolId = CoreGetImageStatusToolId(source);
    out->ActiveBoardConfig = ComponentSet(bits, 0);
    out->ActiveVpdNvram = ComponentSet(bits, 1);
    out->ActiveNpivConfig01 = ComponentSet(bits, 2);
    out->ActiveNpivConfig23 = ComponentSet(bits, 3);
    out->ActiveNVMeParameters = ComponentSet(bits, 4);
    return 0;
}

int32_t CoreGetActiveRegions(HXLDevice* device, HXLActiveRegions* out)
{
    if (device == nullptr || out == nullptr || PortDisabled(device) || CoreGetRNXType(device) < kChipTypeTamso)
        return -1;
    HXLActiveRegions record{};
    uint32_t status = HX_STATUS_FAILED;
    for (uint32_t attempt = 1; attempt <= kActiveRegionsTries; ++attempt) {
        status = HXGetActiveRegions(device->DeviceHandle, 0, &record);
        if (status == HX_STATUS_SUCCESS || status == HX_STATUS_NOT_SUPPORTED || status == HX_STATUS_PORT_DISABLED ||
            status == kDriverWithoutActiveRegions)
            break;
        if (attempt < kActiveRegionsTries)
            OSSSleep(kActiveRegionsWaitSeconds);
    }
    if (status != HX_STATUS_SUCCESS)
        std::memset(&record, 0, sizeof record);
    if (status != HX_STATUS_SUCCESS || record.ActiveGlobalRegions == 0) {
        if (status == HX_STATUS_SUCCESS)
            DebugLogMessage(LOG_LEVEL_DEBUG, "CoreGetActiveRegions: Detected invalid active image status");
        CoreFlashActiveRegions derived{};
        if (CoreGetAdapterFlashActiveRegions(device, &derived) == 0) {
            record.ActiveGlobalRegions = derived.ActiveGlobalRegions;
            record.ActiveBoardConfig = derived.ActiveBoardConfig;
            record.ActiveVpdNvram = derived.ActiveVpdNvram;
            record.ActiveNpivConfig01 = derived.ActiveNpivConfig01;
            record.ActiveNpivConfig23 = derived.ActiveNpivConfig23;
            record.ActiveNVMeParameters = derived.ActiveNVMeParameters;
        }
    }
    std::memcpy(out, &record, 6);
    return 0;
}

int32_t CoreGetActiveRegion(HXLDevice* device, uint32_t region)
{
    if (device == nullptr)
        return 0;
    if (PortDisabled(device))
        return -1;
    const bool tamso = CoreGetRNXType(device) == kChipTypeTamso;
    if (CoreGetRNXType(device) <= kChipTypeTorvaFC)
        return static_cast<int32_t>(region);
    HXLActiveRegions active{};
    CoreGetActiveRegions(device, &active);

    enum Selector : uint8_t { Global, Vpd, Npiv01, Npiv23, Board, NVMe };
    enum TamsoRule : uint8_t { None, SetOneOnTamso, GivenSetOneStaysOnTamso, OnlySetOneGiven };
    struct Row {
        uint32_t one, two;
        Selector by;
        TamsoRule rule;
        uint32_t alsoA = 0, alsoB = 0;  // more codes that map the same way
    };
    static constexpr Row kRows[] = {
        {1, 2, Global, None},
        {7, 9, Global, None, 10, 17},
        {19, 263, Global, SetOneOnTamso},
        {210, 261, Global, SetOneOnTamso},
        {223, 292, Global, SetOneOnTamso},
        {20, 268, Vpd, GivenSetOneStaysOnTamso},
        {22, 270, Vpd, GivenSetOneStaysOnTamso},
        {212, 272, Vpd, GivenSetOneStaysOnTamso},
        {214, 274, Vpd, GivenSetOneStaysOnTamso},
        {21, 269, Vpd, None},
        {23, 271, Vpd, None},
        {213, 273, Vpd, None},
        {215, 275, Vpd, None},
        {41, 286, Npiv01, None},
        {42, 287, Npiv01, None},
        {80, 277, Npiv01, None},
        {81, 278, Npiv01, None},
        {82, 279, Npiv01, None},
        {83, 280, Npiv01, None},
        {216, 281, Npiv01, None},
        {217, 282, Npiv01, None},
        {218, 283, Npiv01, None},
        {219, 284, Npiv01, None},
        {94, 288, Npiv23, None},
        {95, 289, Npiv23, None},
        {149, 150, Global, None},
        {293, 294, Global, None},
        {186, 267, Board, GivenSetOneStaysOnTamso},
        {207, 262, Global, OnlySetOneGiven},
        {209, 241, Global, None},
        {257, 264, Global, None},
        {258, 265, Global, None},
        {259, 266, Global, None},
        {211, 240, Global, GivenSetOneStaysOnTamso},
        {334, 377, NVMe, None},
    };
    const uint8_t bytes[] = {active.ActiveGlobalRegions, active.ActiveVpdNvram,    active.ActiveNpivConfig01,
                             active.ActiveNpivConfig23,  active.ActiveBoardConfig, active.ActiveNVMeParameters};
    for (const Row& row : kRows) {
        const bool given = region == row.one || (row.rule != OnlySetOneGiven && region == row.two) ||
                           (row.alsoA != 0 && (region == row.alsoA || region == row.alsoB));
        if (!given)
            continue;
        if (tamso && row.rule == SetOneOnTamso)
            return static_cast<int32_t>(row.one);
        if (tamso && row.rule == GivenSetOneStaysOnTamso && region == row.one)
            return static_cast<int32_t>(region);
        return static_cast<int32_t>(bytes[row.by] == 1 ? row.one : row.two);
    }
    return static_cast<int32_t>(region);
}

int32_t CoreUpdateImageStatus(HXLDevice* device, HXLActiveRegions* active, int32_t refresh)
{
    constexpr const char* kName = "CoreUpdateImageStatus";
    if (const int32_t status = PrepareRewrite(device, active, refresh, kChipTypeTamso); status != 0)
        return status;
    const int target = active->ActiveGlobalRegions == 1 ? 2 : 1;
    const int other = target == 1 ? 2 : 1;
    RecordPair pair;
    if (const int32_t status = pair.read(device, kRegionImageStatus1, kRegionImageStatus2, kName); status != 0)
        return status == kNoMemory ? kNoMemory : -1;
    const uint32_t signature = StatusSignature(device);
    const uint16_t generation = NextGeneration(StateOf(pair.record(1), signature).Generation,
                                               StateOf(pair.record(2), signature).Generation);
    const SImageStatus original = *pair.record(other);
    if (!SealPair(pair.record(target), pair.record(other), generation, signature, kName))
        return -1;
    // The old set's record is cleared first and the new set's written active only then, so that
    // no step leaves both active. After a failure the flash decides: the new set recorded as the
    // only active one is the switch done (a damaged read-back); an old record left cleared with
    // nothing active is put back.
    const uint32_t regions[] = {0, kRegionImageStatus1, kRegionImageStatus2};
    int32_t failed = 0;
    for (int set : {other, target})
        if ((failed = WriteRecordRegion(device, pair.region(set), regions[set], true)) != 0)
            break;
    if (failed == 0)
        return 0;
    RecordPair now;
    if (now.read(device, kRegionImageStatus1, kRegionImageStatus2, kName) != 0)
        return failed;
    const RecordState t = StateOf(now.record(target), signature), o = StateOf(now.record(other), signature);
    if (t.Active && !o.Active) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: set %d recorded active after a failed check", kName, target);
        return 0;
    }
    if (!t.Active && !o.Active && StateOf(&original, signature).Active) {
        std::memcpy(pair.region(other), &original, sizeof original);
        if (WriteRecordRegion(device, pair.region(other), regions[other], true) != 0)
            DebugLogMessage(LOG_LEVEL_WARNING, "%s: the record of set %d could not be put back", kName, other);
    }
    return failed;
}

int32_t CoreUpdateAuxImageStatus(HXLDevice* device, HXLActiveRegions* active, int32_t refresh, uint32_t component)
{
    constexpr const char* kName = "CoreUpdateAuxImageStatus";
    if (const int32_t status = PrepareRewrite(device, active, refresh, kChipTypeTuro); status != 0)
        return status;
    int bit = 0;
    while (bit < 8 && (component & (1u << bit)) == 0)
        ++bit;
    if (bit == 8)
        bit = 0;
    RecordPair pair;
    if (const int32_t status = pair.read(device, kRegionAuxImageStatus1, kRegionAuxImageStatus2, kName); status != 0)
        return status == kNoMemory ? kNoMemory : -1;
    const RecordState one = StateOf(pair.record(1), kAuxImageStatusSignature);
    const RecordState two = StateOf(pair.record(2), kAuxImageStatusSignature);
    int target;
    if (one.Active != two.Active)
        target = one.Active ? 2 : 1;
    else
        target = one.Generation < two.Generation ? 1 : 2;
    const int other = target == 1 ? 2 : 1;
    SImageStatus* targetRecord = pair.record(target);
    const uint8_t components = static_cast<uint8_t>(
        (StateOf(pair.record(other), kAuxImageStatusSignature).Valid ? pair.record(other)->ComponentsBitMap : 0) ^
        (1u << bit));
    if (!SealPair(targetRecord, pair.record(other), NextGeneration(one.Generation, two.Generation),
                  kAuxImageStatusSignature, kName))
        return -1;
    targetRecord->ToolId = CoreGetToolID();
    targetRecord->ComponentsBitMap = components;
    CoreCalculateChecksum32(targetRecord, sizeof(SImageStatus), 8);
    if (CoreValidateChecksum32(targetRecord, sizeof(SImageStatus)) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Checksum error!", kName);
        return -1;
    }
    // The active auxiliary record always lands in region 293; set 1 as target is not read back.
    const bool readBack = target == 2;
    if (const int32_t status = WriteRecordRegion(device, pair.region(target), kRegionAuxImageStatus1, readBack);
        status != 0)
        return status;
    return WriteRecordRegion(device, pair.region(other), kRegionAuxImageStatus2, readBack);
}

int32_t CoreUpdateNVRam(HXLDevice* device, const void* nvram, uint32_t size, int32_t activate)
{
    if (device == nullptr)
        return kNoDevice;
    // Both checks come before the write, so a refused image leaves the NVRAM as it was.
    if (!CoreIsValidNvramSignature(device, nvram, size)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreUpdateNVRam: NVRAM has invalid signature!");
        return -1;
    }
    if (!CoreIsValidNvram(device, nvram, size)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreUpdateNVRam: NVRAM data checksum failure");
        return -1;
    }
    const bool turo = CoreGetRNXType(device) == kChipTypeTuro;
    HXLActiveRegions active{};
    if (turo)
        if (const int32_t status = CoreGetActiveRegions(device, &active); status != 0)
            return status;
    if (HXUpdateNVRam(device->DeviceHandle, 1, 3, nvram, size) != HX_STATUS_SUCCESS)
        return -1;
    constexpr uint32_t kComponentNvramVpd = 2;
    if (turo && CoreUpdateAuxImageStatus(device, &active, 1, kComponentNvramVpd) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CoreUpdateNVRam: Failed to update aux image status region!");
        return -1;
    }
    if (activate == 0)
        return 50;
    const uint32_t reload = HXReloadNvramAndInitFw(device->DeviceHandle, 0);
    if (reload == HX_STATUS_SUCCESS)
        return 51;
    return reload == HX_STATUS_WRITTEN_NO_RESET ? 50 : -1;
}

uint32_t GetAdapterFlashActiveRegionInfo(HXLDevice* device, uint32_t region, uint8_t* active, uint16_t* generation)
{
    if (device == nullptr)
        return kFlashNoDevice;
    if (region != kRegionImageStatus1 && region != kRegionImageStatus2 && region != kRegionAuxImageStatus1 &&
        region != kRegionAuxImageStatus2)
        return kFlashRegionReadFailed;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    const uint32_t read = ReadRegionIntoNewBuffer(device, region, &buffer, &size, kFlashRegionReadFailed);
    const std::unique_ptr<uint8_t, decltype(&CoreFree)> owned(buffer, &CoreFree);
    if (read != 0 || size < sizeof(SImageStatus))
        return 0xFFFFFFFFu;
    const auto* record = reinterpret_cast<const SImageStatus*>(owned.get());
    const uint32_t signature =
        CoreGetRNXType(device) == kChipTypeTamso ? kImageStatusSignatureTamso : kImageStatusSignatureTuro;
    const uint32_t expected = region >= kRegionAuxImageStatus1 ? kAuxImageStatusSignature : signature;
    if (!CoreIsImageStatusRegionValid(record, expected))
        return kImageStatusRecordUnaccepted;
    if ((CoreGetImageStatusMask(record) & kActiveBit) != 0) {
        if (active != nullptr)
            *active = 1;
        if (generation != nullptr)
            *generation = CoreGetImageStatusGenerationNumber(record);
    }
    return 0;
}
