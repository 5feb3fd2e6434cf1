// The LUNs behind a target: REPORT LUNS, INQUIRY and READ CAPACITY per LUN, the virtual ports'
// LUN query, and the operating-system disk name of every LUN.
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "CoreLog.h"
#include "core/Devices.h"
#include "core/SubsystemHooks.h"
#include "core/OSServices.h"
#include "core/ScsiCommands.h"
#include "core/Targets.h"
#include "core/TargetsInternal.h"

namespace {

constexpr uint32_t kCommandAttempts = 3;
constexpr uint32_t kReadCapacity10Size = 8;
constexpr uint32_t kReportLunsHeader = 8;
constexpr uint32_t kReportLunsEntry = 8;
constexpr uint16_t kLunAddressMask = 0xBFFF;
constexpr uint8_t kQualifierNotConnected = 64;
constexpr uint32_t kLastLba10Large = 0xFFFFFFFFu;
constexpr uint8_t kKeyUnitAttention = 6;

const char* Text(uint32_t status) { return HXGetErrorString(status); }

uint64_t Be(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

struct Capacity {
    uint32_t Status;
    uint64_t LastLba;
    uint32_t BlockSize;
};

// READ CAPACITY(10), and (16) at once when the (10) form cannot tell; unit attentions are retried.
Capacity ReadCapacity(const HXLDevice* device, const TargetRecord* target, uint16_t lun, uint8_t* sense)
{
    HXLDeviceAddress address = TargetAddress(target, lun);
    uint8_t reply10[kReadCapacity10Size] = {};
    uint8_t reply16[kReadCapacity16Size] = {};
    bool large = false;
    uint32_t status = 0;
    for (uint32_t attempt = 0; attempt < kCommandAttempts;) {
        if (!large) {
            status = HXSendScsiReadCapacityCmdFC(device->DeviceHandle, &address, reply10, sizeof reply10, sense,
                                                 kSenseSize);
            large = status == 0 && Be(reply10, 4) == kLastLba10Large;
        }
        if (large)
            status = HXSendScsiReadCapacityLargeCmdFC(device->DeviceHandle, &address, reply16, sizeof reply16, sense,
                                                      kSenseSize);
        if (status == kScsiCheckCondition && ReadSense(sense).Key == kKeyUnitAttention) {
            OSSSleep(1);
            ++attempt;
            continue;
        }
        break;
    }
    if (large)
        return {status, Be(reply16, 8), static_cast<uint32_t>(Be(reply16 + 8, 4))};
    return {status, Be(reply10, 4), static_cast<uint32_t>(Be(reply10 + 4, 4))};
}

// Megabytes of a capacity; 0 when the block size is 0 or the result does not fit 32 bits.
uint32_t SizeInMegabytes(uint64_t lastLba, uint32_t blockSize)
{
    if (blockSize == 0)
        return 0;
    if (blockSize <= 0xFFFF) {
        const uint64_t mb = lastLba / ((1u << 20) / blockSize);
        return mb > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(mb);
    }
    // Checked before multiplying: a wrapped product would pass for a small size.
    const uint32_t perBlock = blockSize >> 20;
    if (perBlock != 0 && lastLba > 0xFFFFFFFFu / perBlock)
        return 0;
    return static_cast<uint32_t>(lastLba * perBlock);
}

void SetUnknownCapacity(LunRecord* lun)
{
    lun->LunLastLba = kUnknownCapacity;
    lun->LunBlockSize = kUnknownCapacity;
}

void LogSense(const char* caller, const uint8_t* sense)
{
    const SenseTriple s = ReadSense(sense);
    CoreLogMessage(LOG_LEVEL_DEBUG, "%s: Sense key:  0x%x, asc:  0x%x, ascq:  0x%x", caller, s.Key, s.Asc, s.Ascq);
}

// REPORT LUNS with up to three tries for busy and unit-attention answers.
uint32_t SendReportLuns(const HXLDevice* device, const TargetRecord* target, uint16_t lun, uint8_t* buffer,
                        uint32_t size)
{
    HXLDeviceAddress address = TargetAddress(target, lun);
    uint8_t sense[kSenseSize] = {};
    uint32_t status = 0;
    for (uint32_t attempt = 0; attempt < kCommandAttempts; ++attempt) {
        status = HXSendScsiReportLunsCmdFC(device->DeviceHandle, &address, buffer, size, sense, kSenseSize);
        if (status == kScsiDeviceBusy) {
            CoreLogMessage(LOG_LEVEL_DEBUG,
                           "RetrieveLunsForTarget: Target returns SCSI status [Device Busy]: Retrying RLC (Zzz)...");
            OSSSleep(1);
            continue;
        }
        if (status == kScsiCheckCondition) {
            const SenseTriple s = ReadSense(sense);
            CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveLunsForTarget: Target returns SCSI check [Attention]: SenseData[2]=0x%x",
                           s.Key);
            if (s.Key == kKeyUnitAttention) {
                CoreLogMessage(LOG_LEVEL_DEBUG,
                               "RetrieveLunsForTarget: Target returns SCSI check [Attention]: Retrying RLC (Zzz)...");
                OSSSleep(1);
                continue;
            }
        }
        break;
    }
    return status;
}

bool IsAcceptedReportLuns(uint32_t status) { return status == 0 || status == kScsiLunsReported; }

void ReadNamespaceId(const HXLDevice* device, const TargetRecord* target, LunRecord* lun)
{
    auto* info = static_cast<HXLNVMeNamespaceInfo*>(CoreMallocZero(sizeof(HXLNVMeNamespaceInfo)));
    if (info == nullptr)
        return;
    HXLDeviceAddress address = TargetAddress(target, lun->LunID);
    const uint32_t status = HXGetNVMeNSInfo(device->DeviceHandle, &address, info);
    if (status == 0)
        lun->NvmeNamespaceId = info->NamespaceId;
    else
        CoreLogMessage(LOG_LEVEL_DEBUG, "HXGetNVMeNSInfo() returns 0x%x (%s)", status, Text(status));
    CoreFree(info);
}

// One REPORT LUNS entry that passed its checks becomes a record; NULL when it is left out.
LunRecord* QueryLun(HXLDevice* device, TargetRecord* target, uint16_t lunNumber, int32_t* result)
{
    uint32_t passive = 0;
    if (CheckLunReady(device, target, lunNumber, &passive) != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Continuing with the next LUN...LUN %d skipped", lunNumber);
        return nullptr;
    }
    if (passive != 0)
        CoreLogMessage(LOG_LEVEL_DEBUG, "Found a passive path for LUN %d...", lunNumber);
    target->CurrentLun = lunNumber;
    uint8_t inquiry[kInquirySize] = {};
    uint8_t sense[kSenseSize] = {};
    HXLDeviceAddress address = TargetAddress(target, lunNumber);
    const uint32_t status = HXSendScsiInquiryCmdFC(device->DeviceHandle, &address, inquiry, sizeof inquiry, sense,
                                                   kSenseSize);
    if (status != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Lun (%d) - Unable to issue Inquiry Command (0x%x) (%s)", lunNumber, status,
                       Text(status));
        if (status == kScsiCheckCondition)
            LogSense("RetrieveLunsForTarget", sense);
        return nullptr;
    }
    if (inquiry[0] >= kQualifierNotConnected)
        return nullptr;
    target->TargetType = inquiry[0] & 0x1F;

    Capacity capacity{0, kUnknownCapacity, kUnknownCapacity};
    bool known = false;
    if (inquiry[0] == 0) {
        capacity = ReadCapacity(device, target, lunNumber, sense);
        switch (capacity.Status) {
        case kScsiReservationConflict:
            CoreLogMessage(LOG_LEVEL_DEBUG, "SCSI RESERVATION with Lun (%d)", lunNumber);
            break;
        case kScsiCheckCondition:
            CoreLogMessage(LOG_LEVEL_DEBUG, "SCSI RC Check Condition with LUN (%d) allowing LUN to be created.",
                           lunNumber);
            break;
        case 0:
        case kScsiDataOverrun:
        case kScsiDataUnderrun:
            known = true;
            CoreLogMessage(LOG_LEVEL_DEBUG, "LUN size is (0x%x, %d) MBs",
                           SizeInMegabytes(capacity.LastLba, capacity.BlockSize),
                           static_cast<int>(SizeInMegabytes(capacity.LastLba, capacity.BlockSize)));
            break;
        default:
            CoreLogMessage(LOG_LEVEL_DEBUG, "Skipping Lun (%d) - RC failed (0x%x) (%s)", lunNumber, capacity.Status,
                           Text(capacity.Status));
            return nullptr;
        }
    } else {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Coming inside validation for non-disk lun...");
    }

    LunRecord* lun = AllocLunRecord();
    if (lun == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "RetrieveLunsForTarget: Unable to allocate memory for Lun");
        *result = -1;
        return nullptr;
    }
    lun->LunID = lunNumber;
    std::memcpy(lun->LunInquiryData, inquiry, sizeof lun->LunInquiryData);
    if (known) {
        lun->LunLastLba = capacity.LastLba;
        lun->LunBlockSize = capacity.BlockSize;
    } else {
        SetUnknownCapacity(lun);
    }
    lun->LunSizeWord1 = kUnknownCapacity;
    lun->LunSizeWord2 = kUnknownCapacity;
    lun->LunSizeWord3 = kUnknownCapacity;
    lun->LunPassivePath = passive;
    RetrieveWWULunNumberForLun(device, target, lun);
    if (target->LunList.Count == 0)
        RetrieveTargetSerialNumber(device, target, lun);
    const uint8_t* w = lun->LunWwuln;
    char wwuln[40];
    std::snprintf(wwuln, sizeof wwuln, "%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1],
                  w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
    if (known)
        CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveLunsForTarget: Adding Lun (%d) [%s] [WWULN=%s] [%u MBs]", lunNumber,
                       ScsiDeviceTypeName(inquiry[0] & 0x1F), wwuln, SizeInMegabytes(capacity.LastLba, capacity.BlockSize));
    else
        CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveLunsForTarget: Adding Lun (%d) [%s]", lunNumber,
                       ScsiDeviceTypeName(inquiry[0] & 0x1F));
    if (IsNvmeTarget(target)) {
        MarkNvmeLun(target, lun);
        if (inquiry[0] != 0)
            lun->NvmeNamespaceId = lun->LunID;
        ReadNamespaceId(device, target, lun);
    }
    return lun;
}

// Key of a disk's SCSI address.
struct DiskAddress {
    uint32_t Port, Bus, Target, Lun;
    bool operator==(const DiskAddress&) const = default;
};

struct DiskAddressHash {
    size_t operator()(const DiskAddress& a) const
    {
        const uint64_t high = uint64_t{a.Port} << 32 | a.Bus, low = uint64_t{a.Target} << 32 | a.Lun;
        return std::hash<uint64_t>{}(high * 0x9E3779B97F4A7C15ull ^ low);
    }
};

uint32_t ScsiPortOf(const HXLDevice* port)
{
    char name[sizeof port->DevicePortProperty.PortName + 1] = {};
    std::memcpy(name, port->DevicePortProperty.PortName, sizeof port->DevicePortProperty.PortName);
    unsigned long number = 0;
    if (std::sscanf(name, "\\Device\\ScsiPort%lu", &number) != 1)
        return 0;
    return static_cast<uint32_t>(number);
}

DiskAddress AddressOf(const HXLDevice* port, const TargetRecord* target, uint16_t lun)
{
    return {ScsiPortOf(port), target->DiscTargetProperty.BusNumber, target->DiscTargetProperty.TargetId, lun};
}

void CopyDiskName(const DiskDriveInfo* disk, char* name)
{
    constexpr size_t kNameSize = sizeof(LunRecord::LunOSDeviceName);
    static_assert(sizeof disk->Name == kNameSize);
    std::memcpy(name, disk->Name, kNameSize - 1);
    name[kNameSize - 1] = '\0';
}

}  // namespace

void MarkNvmeLun(const TargetRecord* target, LunRecord* lun)
{
    lun->LunFlags |= kLunFlagNvme;
    std::memcpy(lun->NvmeLunRevision, target->NvmeTargetInfo + offsetof(HXLNVMeTargetInfo, FirmwareRevision),
                sizeof lun->NvmeLunRevision);
}

int32_t RetrieveLunsForTarget(HXLDevice* device, TargetRecord* target)
{
    if (device == nullptr || target == nullptr)
        return -1;
    FreeLunList(target);
    target->CurrentLun = 0;
    uint32_t limit = device->DeviceDriverProperty.LunsPerTarget;
    if (limit == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Unimplemented IOCTL - LunsPerTarget is zero, setting to 256");
        limit = kLunsPerTargetDefault;
    }
    const uint32_t size = limit * kReportLunsEntry + kReportLunsHeader;
    auto* buffer = static_cast<uint8_t*>(CoreMallocZero(size));
    if (buffer == nullptr) {
        CoreLogMessage(LOG_LEVEL_ERROR, "RetrieveLunsForTarget: Unable to allocate memory for Lun list");
        return -1;
    }
    const uint32_t status = SendReportLuns(device, target, 0, buffer, size);
    CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveLunsForTarget: HXSendScsiReportLunsCmdFC() returns 0x%x (%s)", status,
                   Text(status));
    if (!IsAcceptedReportLuns(status)) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "RetrieveLunsForTarget: Unable to send SCSI Report Luns Command (0x%x) (%s)",
                       status, Text(status));
        CoreFree(buffer);
        return -1;
    }
    uint8_t inquiry[kInquirySize] = {};
    if (SendTargetInquiry(device, target, inquiry) != 0 || inquiry[0] >= kQualifierNotConnected)
        target->TargetType = kUnknownTargetType;
    else
        target->TargetType = inquiry[0] & 0x1F;
    target->DiscTargetProperty.PortType = target->DiscTargetProperty.TargetProtocolType == 2 ? 1 : 0;

    // Duplicates are told by a bitmap over the LUN numbers the walk accepts, not by a list scan.
    std::vector<bool> listed(limit, false);
    const uint32_t count = static_cast<uint32_t>(Be(buffer, 4) / kReportLunsEntry);
    int32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i >= limit) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "Leaving early *Not* adding Lun (%d) no Memory", static_cast<int>(i));
            break;
        }
        const uint8_t* entry = buffer + kReportLunsHeader + i * kReportLunsEntry;
        const auto lunNumber = static_cast<uint16_t>(Be(entry, 2) & kLunAddressMask);
        if (lunNumber >= limit) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "Invalid LUN number, skipping...");
            continue;
        }
        LunRecord* lun = QueryLun(device, target, lunNumber, &result);
        if (lun == nullptr)
            continue;
        if (listed[lunNumber]) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "*Not* adding duplicate Lun (%d)", lunNumber);
            CoreFree(lun);
            continue;
        }
        listed[lunNumber] = true;
        AppendLun(target, lun);
        result = 0;
    }
    CoreFree(buffer);
    return target->LunList.Count == 0 ? -1 : result;
}

int32_t QueryLunsForNPIVTarget(HXLDevice* device, TargetRecord* target)
{
    if (device == nullptr || target == nullptr)
        return -1;
    target->CurrentLun = 0;
    const uint32_t limit = device->DeviceDriverProperty.LunsPerTarget;
    if (limit == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "QueryLunsForNPIVTarget: current driver is missing supported IOCTLS.");
        return -1;
    }
    if (target->LunList.Head == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "QueryLunsForNPIVTarget: Target has not LUN.");
        return 0;
    }
    const uint32_t size = limit * kReportLunsEntry + kReportLunsHeader;
    auto* buffer = static_cast<uint8_t*>(CoreMallocZero(size));
    if (buffer == nullptr)
        return -1;
    int32_t result = 0;
    for (LunRecord* lun = target->LunList.Head; lun != nullptr; lun = lun->Next) {
        const uint32_t status = SendReportLuns(device, target, lun->LunID, buffer, size);
        if (!IsAcceptedReportLuns(status)) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "QueryLunsForNPIVTarget: Lun (%d) - Unable to issue Inquiry Command (0x%x) (%s)",
                           lun->LunID, status, Text(status));
            result = -1;
            continue;
        }
        uint8_t sense[kSenseSize] = {};
        HXLDeviceAddress address = TargetAddress(target, lun->LunID);
        HXSendScsiInquiryCmdFC(device->DeviceHandle, &address, lun->LunInquiryData, sizeof lun->LunInquiryData, sense,
                               kSenseSize);
        if (IsNvmeTarget(target))
            MarkNvmeLun(target, lun);
        uint32_t passive = 0;
        if (CheckLunReady(device, target, lun->LunID, &passive) != 0)
            continue;
        lun->LunPassivePath = passive;
        target->CurrentLun = lun->LunID;
        RetrieveWWULunNumberForLun(device, target, lun);
        if (lun == target->LunList.Head)
            RetrieveTargetSerialNumber(device, target, lun);
        const Capacity capacity = ReadCapacity(device, target, lun->LunID, sense);
        if (capacity.Status == 0) {
            lun->LunLastLba = capacity.LastLba;
            lun->LunBlockSize = capacity.BlockSize;
            continue;
        }
        SetUnknownCapacity(lun);
        if (capacity.Status == kScsiReservationConflict) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "SCSI RESERVATION with Lun (%d)", lun->LunID);
        } else if (capacity.Status == kScsiCheckCondition || capacity.Status == kScsiDataOverrun ||
                   capacity.Status == kScsiDataUnderrun) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "QueryLunsForNPIVTarget: Lun (%d) READ CAPACITY returns 0x%x (%s)",
                           lun->LunID, capacity.Status, Text(capacity.Status));
            LogSense("QueryLunsForNPIVTarget", sense);
        }
    }
    CoreFree(buffer);
    return result;
}

int32_t QueryNPIVTargetInformation(HXLDevice* device, TargetRecord* target)
{
    if (device == nullptr || target == nullptr)
        return -1;
    ZELTA_DISCTARGETPROPERTY& p = target->DiscTargetProperty;
    const WwnText port = FormatWwn(p.PortName);
    CoreLogMessage(LOG_LEVEL_DEBUG, "QueryNPIVTargetInformation: [Port=(%s)] [Port ID=(%02x:%02x:%02x)] [Loop ID=(0x%x)]",
                   port.Text, p.PortId[0], p.PortId[1], p.PortId[2], p.LoopId);
    target->TargetAgentFlags |= 0x2;
    target->TargetFlags &= ~kTargetFlagQueried;
    target->TargetAbilityFlags |= kAbilityDiscovered | kAbilityWwuln;
    if (CheckTargetReady(device, target) != 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "Unable to query target (%s) for inquiry/lun data", port.Text);
        return -1;
    }
    target->TargetFlags |= kTargetFlagQueried;
    target->TargetLoopID = p.LoopId;
    if ((target->TargetFlags & kTargetFlagNvme) != 0 || p.TargetProtocolType == 2 || p.PortType == 1) {
        if (ReadNvmeTargetInfo(device, target)) {
            target->TargetFlags |= kTargetFlagNvme;
            p.TargetProtocolType = 2;
            HXLNVMeTargetInfo info;
            std::memcpy(&info, target->NvmeTargetInfo, sizeof info);
            const WwnText guid = FormatWwn(info.Guid), guid2 = FormatWwn(info.Guid + 8);
            CoreLogMessage(LOG_LEVEL_DEBUG,
                           "NVMe target: VID 0x%04x SSVID 0x%04x SN %.20s MN %.40s FR %.8s GUID %s:%s IEEE "
                           "%02x%02x%02x CNTLID %u NQN %.256s",
                           info.VendorId, info.SubsystemVendorId, info.SerialNumber, info.Model, info.FirmwareRevision,
                           guid.Text, guid2.Text, info.Ieee[0], info.Ieee[1], info.Ieee[2], info.ControllerId, info.Nqn);
        }
    } else {
        p.TargetProtocolType = 1;
        target->TargetFlags &= ~kTargetFlagNvme;
    }
    CoreLogMessage(LOG_LEVEL_DEBUG, "Sending inquiry command to target loop id 0x%x...", target->TargetLoopID);
    uint8_t inquiry[kInquirySize] = {};
    if (SendTargetInquiry(device, target, inquiry) == 0)
        target->TargetType = inquiry[0] >= kQualifierNotConnected ? kUnknownTargetType : inquiry[0] & 0x1Fu;
    SetTargetWwulnAbility(target);
    QueryLunsForNPIVTarget(device, target);
    ReadTargetBeacon(device, target, "QueryNPIVTargetInformation: Unable to read persist target beacon",
                     LOG_LEVEL_DEBUG);
    return 0;
}

int32_t GetSingleTargetsOSMapping(const HXLDevice* port, const TargetRecord* target, uint16_t lun, char* name)
{
    if (port == nullptr || target == nullptr || name == nullptr)
        return -1;
    const DiskAddress want = AddressOf(port, target, lun);
    for (const DiskDriveInfo* disk = g_VPortHooks.OSSGetDiskDriveList(); disk != nullptr; disk = disk->Next) {
        if (DiskAddress{disk->SCSIPort, disk->SCSIBus, disk->SCSITargetId, disk->SCSILogicalUnit} == want) {
            CopyDiskName(disk, name);
            return 0;
        }
    }
    return -1;
}

uint32_t CoreUpdateLunOSDeviceName()
{
    // One pass over the disks; each LUN then finds its disk by address (the first disk wins).
    std::unordered_map<DiskAddress, const DiskDriveInfo*, DiskAddressHash> disks;
    for (const DiskDriveInfo* disk = g_VPortHooks.OSSGetDiskDriveList(); disk != nullptr; disk = disk->Next)
        disks.try_emplace(DiskAddress{disk->SCSIPort, disk->SCSIBus, disk->SCSITargetId, disk->SCSILogicalUnit}, disk);
    for (HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next) {
        if (d->TargetCount == 0)
            continue;
        CoreLogMessage(LOG_LEVEL_DEBUG, "HBA %d Target Count = %d", static_cast<int>(d->DeviceNumber),
                       static_cast<int>(d->TargetCount));
        uint32_t position = 0;
        for (TargetRecord* t = d->TargetHead; t != nullptr; t = t->Next, ++position) {
            if (position < d->DevicePortProperty.DiscoveredTargets)
                RefreshTargetAt(d, position, t);
            for (LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next) {
                auto found = disks.find(AddressOf(d, t, l->LunID));
                if (found != disks.end())
                    CopyDiskName(found->second, l->LunOSDeviceName);
                else
                    l->LunOSDeviceName[0] = '\0';
            }
        }
    }
    return 0;
}
