#include "FCHelper/DeviceView.h"

#include <cstring>

#include "FCHelper/TreeLists.h"
#include "CoreLog.h"
#include "core/Targets.h"

namespace {

// Field by field: the live record is naturally aligned, the copy is packed.
#define ZCOPY(to, from, field)                                        \
    static_assert(sizeof((to)->field) == sizeof((from)->field));       \
    std::memcpy(&(to)->field, &(from)->field, sizeof((to)->field))

// Of the remote-port record, the status word keeps only its low six bits, and two reserved
// stretches are not exported.
constexpr uint32_t kRemotePortStatusOffset = 4;
constexpr uint32_t kRemotePortStatusMask = 0x3F;
constexpr uint32_t kRemotePortHiddenA = 24, kRemotePortHiddenASize = 8;
constexpr uint32_t kRemotePortHiddenB = 44, kRemotePortHiddenBSize = 20;

void CopyRemotePortInfo(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, sizeof(TargetRecord::RemotePortInfo));
    uint32_t status = 0;
    std::memcpy(&status, from + kRemotePortStatusOffset, sizeof(status));
    status &= kRemotePortStatusMask;
    std::memcpy(to + kRemotePortStatusOffset, &status, sizeof(status));
    std::memset(to + kRemotePortHiddenA, 0, kRemotePortHiddenASize);
    std::memset(to + kRemotePortHiddenB, 0, kRemotePortHiddenBSize);
}

ZELTALunRecord* CopyLun(const LunRecord* from)
{
    auto* to = static_cast<ZELTALunRecord*>(CoreMallocZero(sizeof(ZELTALunRecord)));
    if (to == nullptr)
        return nullptr;
    ZCOPY(to, from, LunID);
    ZCOPY(to, from, LunFoData);
    // The three state bytes, one field each in the library's record.
    static_assert(sizeof(to->LunState) == 3);
    to->LunState[0] = from->LunOSBus;
    to->LunState[1] = from->LunOSTarget;
    to->LunState[2] = from->LunOSLun;
    ZCOPY(to, from, LunInquiryData);
    ZCOPY(to, from, LunFlag);
    ZCOPY(to, from, LunWwuln);
    ZCOPY(to, from, LunWwulnLength);
    ZCOPY(to, from, LunLastLba);
    ZCOPY(to, from, LunBlockSize);
    ZCOPY(to, from, LunSizeWord1);
    ZCOPY(to, from, LunOSDeviceName);
    ZCOPY(to, from, LunSizeWord2);
    ZCOPY(to, from, LunSizeWord3);
    ZCOPY(to, from, LunPassivePath);
    ZCOPY(to, from, LunFlags);
    ZCOPY(to, from, NvmeLunRevision);
    return to;
}

void FreeLunList(ZELTALunList* list)
{
    ZELTALunRecord* lun = list->First;
    while (lun != nullptr) {
        ZELTALunRecord* next = lun->Next;
        CoreFree(lun);
        lun = next;
    }
    *list = ZELTALunList{};
}

// Copies a linked list record by record; the count is what was linked, so a short copy (no
// memory) still reads consistently. False when a copy could not be made.
template <typename List, typename Source, typename Copy>
bool CopyLinked(List* to, const Source* first, Copy copy)
{
    for (const Source* from = first; from != nullptr; from = from->Next) {
        auto* record = copy(from);
        if (record == nullptr)
            return false;
        AppendToList(to, record);
    }
    return true;
}

ZELTATargetRecord* CopyTarget(const TargetRecord* from)
{
    auto* to = static_cast<ZELTATargetRecord*>(CoreMallocZero(sizeof(ZELTATargetRecord)));
    if (to == nullptr)
        return nullptr;
    ZCOPY(to, from, DiscTargetProperty);
    ZCOPY(to, from, TargetInquiryHead);
    ZCOPY(to, from, TargetVendorId);
    ZCOPY(to, from, TargetProductId);
    ZCOPY(to, from, TargetRevision);
    ZCOPY(to, from, TargetDataByte);
    ZCOPY(to, from, TargetDataByte2);
    ZCOPY(to, from, TargetAgentFlags);
    ZCOPY(to, from, TargetFlags);
    ZCOPY(to, from, Reserved1);
    ZCOPY(to, from, TargetLoopID);
    ZCOPY(to, from, TargetSummaryWord);
    ZCOPY(to, from, TargetAbilityFlags);
    ZCOPY(to, from, WwulnOffset);
    ZCOPY(to, from, CurrentLun);
    ZCOPY(to, from, TargetType);
    ZCOPY(to, from, TargetBeacon);
    ZCOPY(to, from, SerialOffset);
    ZCOPY(to, from, TargetSerialNumber);
    ZCOPY(to, from, TargetSerialLength);
    ZCOPY(to, from, SecurePortInfo);
    CopyRemotePortInfo(to->RemotePortInfo, from->RemotePortInfo);
    ZCOPY(to, from, NvmeTargetInfo);
    CopyLinked(&to->LunList, from->LunList.Head, CopyLun);
    return to;
}

}  // namespace

void FreeZELTATargetList(ZELTAHXLDevice* view)
{
    if (view == nullptr)
        return;
    ZELTATargetList list{};
    std::memcpy(&list, &view->TargetList, sizeof(list));
    ZELTATargetRecord* target = list.First;
    while (target != nullptr) {
        ZELTATargetRecord* next = target->Next;
        FreeLunList(&target->LunList);
        CoreFree(target);
        target = next;
    }
    std::memset(&view->TargetList, 0, sizeof(view->TargetList));
}

void CopyToZELTAHXLDevice(const HXLDevice* device, ZELTAHXLDevice* view)
{
    if (device == nullptr || view == nullptr)
        return;
    std::memset(view, 0, sizeof(*view));
    ZCOPY(view, device, DeviceStatus);
    ZCOPY(view, device, DeviceHandle);
    ZCOPY(view, device, DeviceNumber);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DeviceChipProperty copy");
    ZCOPY(view, device, DeviceChipProperty);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DeviceDriverProperty copy");
    ZCOPY(view, device, DeviceDriverProperty);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DeviceNodeProperty copy");
    ZCOPY(view, device, DeviceNodeProperty);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DevicePortProperty copy");
    ZCOPY(view, device, DevicePortProperty);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DeviceStatistics copy");
    ZCOPY(view, device, DeviceStatistics);
    ZCOPY(view, device, DeviceFlashSequenceNumber);
    ZCOPY(view, device, DeviceFlashSequenceNumber2);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DeviceInitialNVRAM copy");
    ZCOPY(view, device, DeviceInitialNVRAM);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->DeviceCurrentNVRAM copy");
    ZCOPY(view, device, DeviceCurrentNVRAM);
    ZCOPY(view, device, DeviceFlags);
    ZCOPY(view, device, BeaconState);
    ZCOPY(view, device, QoSValue);
    ZCOPY(view, device, QoSType);
    ZCOPY(view, device, Marker);
    ZCOPY(view, device, Reserved8);
    ZCOPY(view, device, Reserved64);
    ZCOPY(view, device, Reserved32);
    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before pTo->NVMeHostInfo copy");
    ZCOPY(view, device, NVMeHostInfo);

    ZLOG_DEBUG("CopyToZELTAHXLDevice() Before target list copy, %u targets", device->TargetCount);
    ZELTATargetList targets{};
    if (!CopyLinked(&targets, device->TargetHead, CopyTarget))
        ZLOG_ERROR("CopyToZELTAHXLDevice() out of memory copying the targets");
    std::memcpy(&view->TargetList, &targets, sizeof(targets));
}

