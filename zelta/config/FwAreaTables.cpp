#include "config/FwAreaTables.h"

#include <cstring>
#include <iterator>
#include <limits>

#include "CoreLog.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "config/BoardConfigRegion.h"
#include "config/FwAreaReaders.h"
#include "config/TemplateFiles.h"

namespace {

constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();

struct SignatureTest {
    const char* Name;
    uint32_t Value;
    bool DoubleEquals = false;  // the serdes test logs "Signature==", the others "Signature="
};
constexpr SignatureTest kPreloadFC = {"isFirmwarePreloadFCImage", 0xCABA3821};
constexpr SignatureTest kPreloadFCoE = {"isFirmwarePreloadFCoEImage", 0xCABA4821};
constexpr SignatureTest kPreloadTorva = {"isTorvaFirmwarePreloadImage", 0xCABAB763};
constexpr SignatureTest kPreloadTamso = {"isTamsoFirmwarePreloadImage", 0x5441564C};
constexpr SignatureTest kPreloadTuro = {"isTuroFirmwarePreloadImage", 0x444F564A};
constexpr SignatureTest kSerdes = {"isSerdesImage", 0x53434656, true};
constexpr SignatureTest kSerdesTamso = {"isTamsoSerdesImage", 0xC4534C55};
constexpr SignatureTest kSerdesTuro = {"isTuroSerdesImage", 0xC1534C55};

uint32_t Test(const SignatureTest& test, uint32_t signature)
{
    if (test.DoubleEquals)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Signature==0x%x", test.Name, signature);
    else
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Signature=0x%x", test.Name, signature);
    return signature == test.Value ? 1 : 0;
}

// Where the version bytes of a table lie, by chip type; ids or entries: -1 none.
struct VersionFields {
    uint32_t FirstChip, LastChip;
    uint32_t MajorAt, MinorAt, SubminorAt;
    int32_t ExtraAt;  // preload: SSVID (SSDID 2 later); serdes: the entry count
};
constexpr uint32_t kLastChip = std::numeric_limits<uint32_t>::max();
constexpr VersionFields kPreloadFields[] = {
    {12, 12, 26, 25, 24, -1},
    {15, 15, 50, 49, 48, -1},
    {21, 21, 7, 6, 5, 10744},
    {24, 24, 7, 6, 5, 10744},
    {25, kLastChip, 7, 6, 5, 16},
};
constexpr VersionFields kSerdesFields[] = {
    {12, 12, 5, 4, 4, 8},
    {15, 15, 5, 4, 4, 8},
    {21, 21, 7, 6, 5, 2058},
    {24, 24, 7, 6, 5, 2058},
    {0, kLastChip, 7, 6, 5, 4630},
};

const VersionFields* FieldsOf(const VersionFields* rows, size_t count, uint32_t chip)
{
    for (size_t i = 0; i < count; ++i)
        if (chip >= rows[i].FirstChip && chip <= rows[i].LastChip)
            return &rows[i];
    return nullptr;
}

bool Within(uint32_t size, uint32_t at, uint32_t width) { return size == kUnbounded || uint64_t(at) + width <= size; }

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

FwPreloadVersionInfo* PreloadRecord = nullptr;
SerdesVersionInfo* SerdesRecord = nullptr;
uint8_t* FwAreaRegionBuffer = nullptr;
uint8_t* FwAreaFileBuffer = nullptr;

template <typename T>
T* Record(T*& record)
{
    if (record == nullptr)
        record = static_cast<T*>(CoreMallocZero(sizeof(T)));
    return record;
}

template <typename T>
void Release(T*& block)
{
    if (block != nullptr)
        CoreFree(block);
    block = nullptr;
}

// The gate of the adapter reads: 0 when the adapter may be read.
uint32_t AdapterReadGate(const HXLDevice* device)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    if (!HasFwAreaTables(CoreGetRNXType(device)))
        return kFwAreaChipUnsupported;
    return IsDeviceWithWindows2008InboxDriver(device) ? kFwAreaInboxDriver : 0;
}

uint32_t ReadIntoRegionBuffer(HXLDevice* device, uint32_t region, uint32_t* size)
{
    return ReadFwAreaRegion(device, region, size);
}

}  // namespace

uint32_t ReadFwAreaRegion(HXLDevice* device, uint32_t region, uint32_t* size)
{
    FreeFwAreaRegionBuffer();
    if (const uint32_t status = GetOptionROMRegionSize(device, region, size); status != 0)
        return status;
    FwAreaRegionBuffer = static_cast<uint8_t*>(CoreMallocZero(*size != 0 ? *size : 1));
    if (FwAreaRegionBuffer == nullptr)
        return kFwAreaNoMemory;
    return GetOptionROMRegionData(device, FwAreaRegionBuffer, *size, region, size);
}

uint8_t* GetFwAreaRegionBuffer() { return FwAreaRegionBuffer; }

uint32_t PopulateFwPreloadTableBufferReadFromFile(HXLDevice* device, uint32_t region, uint32_t size, const char* file)
{
    if (size == 0)
        return kFwAreaZeroSize;
    uint8_t* scratch = static_cast<uint8_t*>(CoreMallocZero(size));
    if (scratch == nullptr)
        return kFwAreaNoMemory;
    uint32_t status = ValidateFirmwareDataFile(device, region, file, scratch, size);
    if (status == 0) {
        // A buffer left by an earlier read may be of another size: this one is made at this size.
        FreeFwAreaFileBuffer();
        FwAreaFileBuffer = static_cast<uint8_t*>(CoreMallocZero(size));
        if (FwAreaFileBuffer == nullptr)
            status = kFwAreaNoMemory;
        else
            std::memcpy(FwAreaFileBuffer, scratch, size);
    }
    CoreFree(scratch);
    return status;
}

uint32_t GetFwPreloadVersionFromFile(HXLDevice* device, const char* file)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    std::FILE* probe = file != nullptr ? OpenTemplateFile(file) : nullptr;
    if (probe == nullptr)
        return kFwAreaNoFile;
    std::fclose(probe);
    const uint32_t chip = CoreGetRNXType(device);
    if (chip < 12)
        return kFwAreaChipUnsupported;
    if (IsFirstFwAreaChip(chip) && IsDeviceWithWindows2008InboxDriver(device))
        return kFwAreaInboxDriver;
    const uint32_t size = FwPreloadFileSize(chip);
    uint32_t status = PopulateFwPreloadTableBufferReadFromFile(device, kFwPreloadRegion, size, file);
    if (status != 0)
        return status;
    if (FwAreaFileBuffer == nullptr)
        return kFwPreloadNoRecordAfterFileRead;
    status = RetrieveFwPreloadVersionWithin(device, FwAreaFileBuffer, size, 1);
    if (status == 0)
        status = RetrieveFwPreloadSignature(device, FwAreaFileBuffer, 1);
    if (status == 0 && PreloadRecord == nullptr)
        status = kFwPreloadNoRecordAfterFileRead;
    if (status == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetFwPreloadVersionFromFile: File Fw Preload version=%x.%x.%x",
                        PreloadRecord->FileMajor, PreloadRecord->FileMinor, PreloadRecord->FileSubminor);
        DebugLogMessage(LOG_LEVEL_DEBUG, "GetFwPreloadVersionFromFile: File Signature ID=0x%x", PreloadRecord->Signature);
    }
    FreeFwAreaFileBuffer();
    return status;
}

uint32_t GetSerdesVersionFromFile(HXLDevice* device, const char* file)
{
    if (const uint32_t refused = AdapterReadGate(device); refused != 0)
        return refused;
    const uint32_t chip = CoreGetRNXType(device);
    const bool torva = chip == kChipTypeTorvaFCoE || chip == kChipTypeTorvaFC;
    const bool board = torva || chip == kChipTypeTamso || chip == kChipTypeTuro;
    const uint32_t region = board ? kFcBoardConfigRegion : kSerdesRegion;
    const uint32_t size = torva ? 0x3000 : board ? 0x20000 : 0x8000;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetSerdesVersionFromFile: ispType=%d RegionNo=0x%x, RegionSize=0x%x",
                    static_cast<int>(chip), region, size);
    if (file == nullptr || file[0] == '\0')
        return 0;
    uint32_t status = PopulateFwPreloadTableBufferReadFromFile(device, region, size, file);
    if (status == 0) {
        status = FwAreaFileBuffer == nullptr ? kSerdesNoRecordAfterFileRead
                                             : RetrieveSerdesVersionWithin(device, FwAreaFileBuffer, size, 1);
        if (status == 0 && SerdesRecord == nullptr)
            status = kSerdesNoRecordAfterFileRead;
        FreeFwAreaFileBuffer();
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetSerdesVersionFromFile: return %d", static_cast<int>(status));
    return status;
}

uint32_t isFirmwarePreloadFCImage(uint32_t signature) { return Test(kPreloadFC, signature); }
uint32_t isFirmwarePreloadFCoEImage(uint32_t signature) { return Test(kPreloadFCoE, signature); }
uint32_t isTorvaFirmwarePreloadImage(uint32_t signature) { return Test(kPreloadTorva, signature); }
uint32_t isTamsoFirmwarePreloadImage(uint32_t signature) { return Test(kPreloadTamso, signature); }
uint32_t isTuroFirmwarePreloadImage(uint32_t signature) { return Test(kPreloadTuro, signature); }
uint32_t isSerdesImage(uint32_t signature) { return Test(kSerdes, signature); }
uint32_t isTamsoSerdesImage(uint32_t signature) { return Test(kSerdesTamso, signature); }
uint32_t isTuroSerdesImage(uint32_t signature) { return Test(kSerdesTuro, signature); }

uint32_t Compute32BitsChecksum(const uint8_t* buffer, uint32_t n, uint32_t bufferSize)
{
    uint32_t sum = 0;
    for (uint32_t at = 0; buffer != nullptr && at < n; at += 4) {
        uint8_t word[4] = {};
        for (uint32_t i = 0; i < 4 && at + i < bufferSize; ++i)
            word[i] = buffer[at + i];
        sum += Le32(word);
    }
    const uint32_t checksum = 0u - sum;
    CoreConsolePrint(LOG_LEVEL_DEBUG, "Compute32BitsChecksum: checksum=0x%X (%d)..\n", checksum,
                     static_cast<int32_t>(checksum));
    return checksum;
}

uint32_t Compute32BitsChecksum(const uint8_t* buffer, uint32_t n) { return Compute32BitsChecksum(buffer, n, n); }

bool KnownFwPreloadRegionOf(HXLDevice* device, uint32_t* region)
{
    if (CoreGetRNXType(device) < kChipTypeTuro) {
        *region = kFwPreloadRegion;
        return true;
    }
    HXLActiveRegions active{};
    if (!ReadKnownActiveRegions(device, &active))
        return false;
    *region = active.ActiveGlobalRegions == 1 ? kFwPreloadRegion : kFwPreloadRegionSet2;
    return true;
}

uint32_t FwPreloadRegionOf(HXLDevice* device)
{
    uint32_t region = kFwPreloadRegionSet2;
    KnownFwPreloadRegionOf(device, &region);
    return region;
}

FwPreloadVersionInfo* GetCachedFwPreloadBuffer() { return PreloadRecord; }
void FreeCachedFwPreloadBuffer() { Release(PreloadRecord); }
SerdesVersionInfo* GetCachedSerdesVersionBuffer() { return SerdesRecord; }
void FreeCachedSerdesVersionBuffer() { Release(SerdesRecord); }
uint8_t* GetFwAreaFileBuffer() { return FwAreaFileBuffer; }
void FreeFwAreaFileBuffer() { Release(FwAreaFileBuffer); }
void FreeFwAreaRegionBuffer() { Release(FwAreaRegionBuffer); }

uint32_t RetrieveFwPreloadVersionWithin(HXLDevice* device, const uint8_t* buffer, uint32_t size, int32_t fromFile)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    FwPreloadVersionInfo* record = Record(PreloadRecord);
    if (record == nullptr)
        return kFwAreaNoMemory;
    const uint32_t chip = CoreGetRNXType(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "RetrieveFwPreloadVersion: Adapter chip rev=0x%x", chip);
    const VersionFields* f = FieldsOf(kPreloadFields, std::size(kPreloadFields), chip);
    if (f == nullptr || buffer == nullptr || !Within(size, f->MajorAt, 1) || !Within(size, f->SubminorAt, 1))
        return 0;
    if (fromFile == 0) {
        record->HbaMajor = buffer[f->MajorAt];
        record->HbaMinor = buffer[f->MinorAt];
        record->HbaSubminor = buffer[f->SubminorAt];
        if (f->ExtraAt >= 0 && Within(size, static_cast<uint32_t>(f->ExtraAt), 4)) {
            record->SSVID = Le16(buffer + f->ExtraAt);
            record->SSDID = Le16(buffer + f->ExtraAt + 2);
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "RetrieveFwPreloadVersion: HBA Version=%x.%x.%x", record->HbaMajor,
                        record->HbaMinor, record->HbaSubminor);
    } else {
        record->FileMajor = buffer[f->MajorAt];
        record->FileMinor = buffer[f->MinorAt];
        record->FileSubminor = buffer[f->SubminorAt];
        DebugLogMessage(LOG_LEVEL_DEBUG, "RetrieveFwPreloadVersion: File Version=%x.%x.%x", record->FileMajor,
                        record->FileMinor, record->FileSubminor);
    }
    return 0;
}

uint32_t RetrieveFwPreloadVersion(HXLDevice* device, const uint8_t* buffer, int32_t fromFile)
{
    return RetrieveFwPreloadVersionWithin(device, buffer, kUnbounded, fromFile);
}

uint32_t RetrieveFwPreloadSignature(HXLDevice* device, const uint8_t* buffer, int32_t fromFile)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    FwPreloadVersionInfo* record = Record(PreloadRecord);
    if (record == nullptr)
        return kFwAreaNoMemory;
    if (buffer != nullptr && (fromFile == 0 || fromFile == 1))
        record->Signature = Le32(buffer);
    return 0;
}

uint32_t GetFwPreloadVersionFromAdapter(HXLDevice* device)
{
    if (const uint32_t refused = AdapterReadGate(device); refused != 0)
        return refused;
    const uint32_t region = FwPreloadRegionOf(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetFwPreloadVersionFromAdapter: RegionNo=0x%x", region);
    uint32_t size = 0;
    uint32_t status = ReadIntoRegionBuffer(device, region, &size);
    if (status == 0) {
        status = RetrieveFwPreloadVersionWithin(device, FwAreaRegionBuffer, size, 0);
        if (status == 0 && PreloadRecord == nullptr)
            status = kFwPreloadNoRecordAfterAdapterRead;
        if (status == 0)
            DebugLogMessage(LOG_LEVEL_DEBUG, "GetFwPreloadVersionFromAdapter: HBA Fw Preload version=%x.%x.%x",
                            PreloadRecord->HbaMajor, PreloadRecord->HbaMinor, PreloadRecord->HbaSubminor);
    }
    // The region copy is released on every road, a failed read too.
    FreeFwAreaRegionBuffer();
    return status;
}

int32_t CompareFwPreloadVersion()
{
    const FwPreloadVersionInfo* r = PreloadRecord;
    if (r == nullptr)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "CompareFwPreloadVersion: Existing version=%x.%x.%x", r->HbaMajor, r->HbaMinor,
                    r->HbaSubminor);
    DebugLogMessage(LOG_LEVEL_DEBUG, "CompareFwPreloadVersion: New version=%x.%x.%x", r->FileMajor, r->FileMinor,
                    r->FileSubminor);
    // By number: a text comparison would put 10.0.0 below 9.0.0.
    const uint32_t existing = uint32_t(r->HbaMajor) << 16 | uint32_t(r->HbaMinor) << 8 | r->HbaSubminor;
    const uint32_t incoming = uint32_t(r->FileMajor) << 16 | uint32_t(r->FileMinor) << 8 | r->FileSubminor;
    return existing < incoming ? -1 : existing > incoming ? 1 : 0;
}

uint32_t RetrieveSerdesVersionWithin(HXLDevice* device, const uint8_t* buffer, uint32_t size, int32_t fromFile)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    const uint32_t chip = CoreGetRNXType(device);
    if (chip < 12)
        return kFwAreaChipTooOld;
    SerdesVersionInfo* record = Record(SerdesRecord);
    if (record == nullptr)
        return kFwAreaNoMemory;
    const VersionFields* f = FieldsOf(kSerdesFields, std::size(kSerdesFields), chip);
    if (buffer == nullptr || !Within(size, 0, 4) || !Within(size, static_cast<uint32_t>(f->ExtraAt), 2) ||
        !Within(size, f->MajorAt, 1))
        return 0;
    const uint32_t signature = Le32(buffer);
    const uint16_t entries = Le16(buffer + f->ExtraAt);
    DebugLogMessage(LOG_LEVEL_DEBUG, "RetrieveSerdesVersion: SignatureId=0x%x", signature);
    if (fromFile == 0) {
        record->HbaSignature = signature;
        record->HbaMajor = buffer[f->MajorAt];
        record->HbaMinor = buffer[f->MinorAt];
        record->HbaSubminor = buffer[f->SubminorAt];
        DebugLogMessage(LOG_LEVEL_DEBUG, "RetrieveSerdesVersion: HBA Version=%x.%x.%x No Entries=%x", record->HbaMajor,
                        record->HbaMinor, record->HbaSubminor, entries);
    } else {
        record->FileSignature = signature;
        record->FileMajor = buffer[f->MajorAt];
        record->FileMinor = buffer[f->MinorAt];
        record->FileSubminor = buffer[f->SubminorAt];
        DebugLogMessage(LOG_LEVEL_DEBUG, "RetrieveSerdesVersion: File Version=%x.%x.%x No Entries=%x",
                        record->FileMajor, record->FileMinor, record->FileSubminor, entries);
    }
    record->Entries = entries;
    return 0;
}

uint32_t RetrieveSerdesVersion(HXLDevice* device, const uint8_t* buffer, int32_t fromFile)
{
    return RetrieveSerdesVersionWithin(device, buffer, kUnbounded, fromFile);
}

namespace {

enum class BoardSet { First, Running };

uint32_t ReadAdapterSerdesVersion(HXLDevice* device, BoardSet set)
{
    if (const uint32_t refused = AdapterReadGate(device); refused != 0)
        return refused;
    const uint32_t chip = CoreGetRNXType(device);
    const bool board = chip == kChipTypeTorvaFCoE || chip == kChipTypeTorvaFC || chip == kChipTypeTamso ||
                       chip == kChipTypeTuro;
    uint32_t region = board ? kFcBoardConfigRegion : kSerdesRegion;
    if (set == BoardSet::Running && chip == kChipTypeTuro)
        region = ChooseBoardConfigRegions(device).Read;
    uint32_t size = 0;
    uint32_t status = ReadIntoRegionBuffer(device, region, &size);
    if (status == 0) {
        status = RetrieveSerdesVersionWithin(device, FwAreaRegionBuffer, size, 0);
        if (status == 0 && SerdesRecord == nullptr)
            status = kSerdesNoRecordAfterAdapterRead;
    }
    FreeFwAreaRegionBuffer();
    return status;
}

}  // namespace

uint32_t GetSerdesVersionFromAdapter(HXLDevice* device) { return ReadAdapterSerdesVersion(device, BoardSet::First); }

uint32_t GetRunningSerdesVersionFromAdapter(HXLDevice* device)
{
    return ReadAdapterSerdesVersion(device, BoardSet::Running);
}
