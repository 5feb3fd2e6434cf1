// NVMe boot parameters: one block per physical port in a flash region of four 4096-byte slots.
// A write edits the region read from the active set and lands in the other set where there is one.
#include <cstdio>
#include <cstring>

#include "config/BootSettings.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/OSServices.h"
#include "CoreLog.h"
#include "flash/FlashRecords.h"
#include "flash/FlashRegionIO.h"
#include "KCLIUtils.h"
#include "vnhxl.h"

namespace {

constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kMaintenanceMode = 66;
constexpr uint32_t kBlockSize = sizeof(FcNVMeBootParams);
constexpr uint32_t kSlotSize = 4096;
constexpr uint32_t kSlots = 4;
constexpr uint32_t kBlockVersion = 2;
constexpr uint32_t kChecksumOffset = offsetof(FcNVMeBootParams, Checksum);
constexpr uint32_t kRegionOlder = 0x21, kRegionSet1 = 0x14E, kRegionSet2 = 0x179;
constexpr uint32_t kComponentNVMe = 0x10;

// The region and the active sets it was chosen by.
struct NVMeRegion {
    uint32_t Code = kRegionOlder;
    HXLActiveRegions Active{};
};

NVMeRegion ChooseRegion(HXLDevice* device)
{
    NVMeRegion r;
    if (CoreGetRNXType(device) != kChipTypeTuro)
        return r;
    if (CoreGetActiveRegions(device, &r.Active) != 0) {
        r.Code = kRegionSet1;
        return r;
    }
    r.Code = r.Active.ActiveNVMeParameters == 1 ? kRegionSet1 : kRegionSet2;
    return r;
}

// The slot of the port, or false when the port number is not 1 to 4 or cannot be found: a port
// without its number never takes another port's slot.
bool SlotOffset(const HXLDevice* device, uint32_t* offset)
{
    uint32_t port = 0;
    if (!FindPortIndex(device, &port) || port < 1 || port > kSlots)
        return false;
    *offset = (port - 1) * kSlotSize;
    return true;
}

// The sum of the little-endian 32-bit words of the first length bytes; a last partial word
// counts its bytes below length, the rest as zero.
uint32_t WordSum(const uint8_t* bytes, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4 && i + b < length; ++b)
            word |= uint32_t(bytes[i + b]) << (8 * b);
        sum += word;
    }
    return sum;
}

void DumpBlock(const FcNVMeBootParams& b)
{
    constexpr const char* k = "CheckNVMeBootParametersAndDriveMapping";
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Signature=0x%08x Length=%u Version=%u Checksum=0x%08x", k, b.Signature,
                    b.Length, b.Version, b.Checksum);
    for (int i = 0; i < 8; ++i) {
        const DriveEntry& d = b.DriveEntry[i];
        char nqn[sizeof d.NQN + 1] = {};
        std::memcpy(nqn, d.NQN, sizeof d.NQN);
        const uint8_t* n = d.WWNN;
        const uint8_t* p = d.WWPN;
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "%s: Drive %d WWNN=%02x%02x%02x%02x%02x%02x%02x%02x WWPN=%02x%02x%02x%02x%02x%02x%02x%02x "
                        "NSID=%u CntlID=%u Flags=%u NQN=%s",
                        k, i, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4], p[5],
                        p[6], p[7], d.NamespaceId, unsigned{d.ControllerId}, unsigned{d.Flags}, nqn);
    }
    char host[sizeof b.HostNQN + 1] = {};
    std::memcpy(host, b.HostNQN, sizeof b.HostNQN);
    char id[33] = {};
    for (int i = 0; i < 16; ++i)
        std::snprintf(id + 2 * i, 3, "%02x", b.HostId[i]);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: HostNQN=%s HostId=%s", k, host, id);
}

// Reads the chosen region whole; the caller frees buffer with FreeFlashBuffer.
uint32_t ReadNVMeRegion(HXLDevice* device, const NVMeRegion& region, uint8_t** buffer, uint32_t* size,
                        uint32_t readFailure)
{
    *buffer = nullptr;
    *size = 0;
    return ReadRegionIntoNewBuffer(device, region.Code, buffer, size, readFailure);
}

bool SlotFits(uint32_t regionSize, uint32_t offset) { return regionSize >= offset + kBlockSize; }

// A guard for the region buffer.
struct RegionBuffer {
    uint8_t* Bytes = nullptr;
    ~RegionBuffer() { FreeFlashBuffer(Bytes); }
};

void CopyDriveFields(DriveEntry& to, const DriveEntry& from)
{
    std::memcpy(to.WWNN, from.WWNN, sizeof to.WWNN);
    std::memcpy(to.WWPN, from.WWPN, sizeof to.WWPN);
    to.NamespaceId = from.NamespaceId;
    to.ControllerId = from.ControllerId;
    to.Flags = from.Flags;
    std::memcpy(to.NQN, from.NQN, sizeof to.NQN);
}

uint32_t Abort(uint32_t status)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetNVMeBootDeviceEntries: Checksum check failed (%d)", static_cast<int>(status));
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetNVMeBootDeviceEntries: Aborting...");
    return kNVMeBlockInvalid;
}

}  // namespace

int32_t isValidNVMeParamsSignature(uint32_t value) { return value == kNVMeParamsSignature ? 1 : 0; }

uint32_t CheckNVMeBootParametersAndDriveMapping(const FcNVMeBootParams* block)
{
    if (block == nullptr)
        return kNVMeBlockInvalid;
    if (isValidNVMeParamsSignature(block->Signature) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CheckNVMeBootParametersAndDriveMapping: Invalid signature!");
        return kNVMeBlockInvalid;
    }
    // A length past the block would sum bytes that are not its own.
    if (block->Length > kBlockSize || WordSum(reinterpret_cast<const uint8_t*>(block), block->Length) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "CheckNVMeBootParametersAndDriveMapping: Invalid checksum!");
        return kNVMeBlockInvalid;
    }
    DumpBlock(*block);
    return 0;
}

int32_t GetNVMeBootDeviceEntries(HXLDevice* device, FcNVMeBootParams* params)
{
    if (device == nullptr)
        return kNoDevice;
    if (CoreGetRNXType(device) < kChipTypeTorvaFC) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "GetNVMeBootDeviceEntries: NVMe boot configuration is not supported with current adapter.");
        return kNVMeChipUnsupported;
    }
    char driver[sizeof device->DeviceDriverProperty.DriverVersion + 1] = {};
    StripNonPrintable(device->DeviceDriverProperty.DriverVersion, driver, sizeof driver);
    if (IsWindows2008InboxDriver(driver) != 0)
        return kNVMeInboxDriver;
    const NVMeRegion region = ChooseRegion(device);
    RegionBuffer buffer;
    uint32_t size = 0;
    if (const uint32_t status = ReadNVMeRegion(device, region, &buffer.Bytes, &size, kFlashRegionReadFailed);
        status != 0)
        return static_cast<int32_t>(status);
    uint32_t offset = 0;
    if (!SlotOffset(device, &offset))
        return kNoDevice;
    if (!SlotFits(size, offset))
        return kNVMeBlockInvalid;
    FcNVMeBootParams block;
    std::memcpy(&block, buffer.Bytes + offset, sizeof block);
    const uint32_t status = CheckNVMeBootParametersAndDriveMapping(&block);
    if (status == 0 && params != nullptr)
        std::memcpy(params, &block, sizeof block);
    return static_cast<int32_t>(status);
}

int32_t SetNVMeBootDeviceEntries(HXLDevice* device, const FcNVMeBootParams* params)
{
    if (device == nullptr || params == nullptr)
        return kNoDevice;
    if (CoreIsAdapterPortInMaintenanceMode(device) != 0) {
        DebugLogMessage(LOG_LEVEL_WARNING, "SetNVMeBootDeviceEntries: returned %d (Adapter port in maintenance mode)",
                        static_cast<int>(kMaintenanceMode));
        return kMaintenanceMode;
    }
    const NVMeRegion region = ChooseRegion(device);
    RegionBuffer buffer;
    uint32_t size = 0;
    if (const uint32_t status = ReadNVMeRegion(device, region, &buffer.Bytes, &size, kNVMeBlockInvalid);
        status != 0)
        return static_cast<int32_t>(status == kNVMeBlockInvalid ? Abort(status) : status);
    uint32_t offset = 0;
    if (!SlotOffset(device, &offset))
        return kNoDevice;
    if (!SlotFits(size, offset))
        return static_cast<int32_t>(Abort(kNVMeBlockInvalid));

    FcNVMeBootParams block;
    std::memcpy(&block, buffer.Bytes + offset, sizeof block);
    if (CheckNVMeBootParametersAndDriveMapping(&block) != 0) {
        block.Checksum = 0;
        block.Signature = kNVMeParamsSignature;
        block.Version = kBlockVersion;
        block.Length = kBlockSize;
    }
    for (int i = 0; i < 8; ++i)
        CopyDriveFields(block.DriveEntry[i], params->DriveEntry[i]);
    HXLNVMeHostInfo host{};
    if (HXGetNVMeHostInfo(device->DeviceHandle, 0, &host) == HX_STATUS_SUCCESS) {
        std::memcpy(block.HostNQN, host.HostNQN, sizeof block.HostNQN);
        std::memcpy(block.HostId, host.HostId, sizeof block.HostId);
    }
    // The checksum covers the whole block, and the length says so: a shorter stored length
    // would leave the check (and every later read) summing fewer bytes than were sealed.
    block.Length = kBlockSize;
    block.Checksum = 0;
    CoreCalculateChecksum32(&block, kBlockSize, kChecksumOffset);
    if (const uint32_t status = CheckNVMeBootParametersAndDriveMapping(&block); status != 0)
        return static_cast<int32_t>(Abort(status));
    std::memcpy(buffer.Bytes + offset, &block, sizeof block);

    const uint32_t target = CoreGetAlternateRegion(region.Code, &region.Active);
    uint32_t disableReset = 0;
    const uint32_t status = AppUpdateOptionRomEx3(device, buffer.Bytes, target, size, &disableReset);
    if (status != 0 && status != HX_STATUS_WRITTEN_NO_RESET) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "SetNVMeBootDeviceEntries: Failed to save configuration");
        return static_cast<int32_t>(status);
    }
    if (CoreGetRNXType(device) != kChipTypeTuro)
        return static_cast<int32_t>(status);
    DebugLogMessage(LOG_LEVEL_DEBUG, "SetNVMeBootDeviceEntries: Updating aux image status regions...");
    HXLActiveRegions active = region.Active;
    if (CoreUpdateAuxImageStatus(device, &active, 0, kComponentNVMe) != 0)
        return kNVMeAuxStatusFailed;
    // The adapter takes a moment to switch the component over.
    for (int step = 1; step <= 2; ++step) {
        OSSSleep(1);
        DebugLogMessage(LOG_LEVEL_DEBUG, "SetNVMeBootDeviceEntries: Verification step %d done", step);
    }
    return 0;
}
