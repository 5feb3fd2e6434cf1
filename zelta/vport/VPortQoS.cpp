// Virtual-port names and QoS limits. The QoS lists, the user's virtual-port request and the
// creation flows need the adapter list, which this build does not have yet; their entries answer
// as the table says:
//
//   AddjustVirtualPortsQoS 0 (8 without device), DetectAndAdjustQoSInconsistenciesPerHBA 0,
//   GetQoSEnableState / GetQoSLockState 0 (off), GetNumberOfAvailableVports 0,
//   SetAdapterEntryVPortType 9 (no Hyper-V report made; the entry's VpType too), ParseVportParameters 282 (not parsed),
//   CreateVirtualPortHBA / DeleteVirtualPortHBA 7, HXGetFCoEParams 1,
//   HXGetTraceBuffer 0x20000066 (not supported).
#include <unistd.h>

#include <cstring>
#include <random>

#include "CoreLog.h"
#include "ServiceSeam.h"
#include "core/Devices.h"
#include "vport/NpivClasses.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kDefaultQoSVports = 15;
constexpr uint32_t kMaxQoSVports = 16;
constexpr uint32_t kFirstVPortByte = 4;
constexpr uint32_t kCandidateCount = 256 - kFirstVPortByte;

uint32_t VPortWWNArray[kVPortWWNArraySlots];
void* QoSLunList = nullptr;
void* UserVPortOption = nullptr;

int32_t isUniqueValInArray(int32_t index, uint32_t value, int32_t count)
{
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(kVPortWWNArraySlots); ++i)
        if (VPortWWNArray[i] == value)
            return (index >= 0 && i == index) ? 1 : 0;
    return 1;
}

int32_t updateVPortWWNArray(int32_t index, uint32_t value, int32_t count)
{
    if (index < 0 || index >= count || index >= static_cast<int32_t>(kVPortWWNArraySlots))
        return -1;
    VPortWWNArray[index] = value;
    return 0;
}

bool IsAcceptable(const uint8_t* wwpn, uint32_t value, int32_t slot, int32_t available)
{
    if (value < kFirstVPortByte || value > 255) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "populateVPortWWNArray: Found issues!");
        return false;
    }
    uint8_t wwn[8];
    std::memcpy(wwn, wwpn, 8);
    wwn[1] = static_cast<uint8_t>(value);
    if (!isUnusedVPortWWN(wwn) || isUniqueValInArray(slot, value, available) == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "populateVPortWWNArray: Found issues!");
        return false;
    }
    return true;
}

}  // namespace

uint32_t GetDeviceMaxQoSVports(HXLDevice* device)
{
    HXLDevice* record = device == nullptr ? nullptr : FindDeviceByInstance(device->DeviceNumber);
    if (record == nullptr)
        return kDefaultQoSVports;
    if (record->VPortDataRead == 0) {
        record->VpIndexSupported = IsVpIndexForVFCSupported(record->DeviceNumber);
        record->MaxVports = HXGetMaxVports(record->DeviceNumber);
        record->VPortDataRead = 1;
        device->VpIndexSupported = record->VpIndexSupported;
        device->MaxVports = record->MaxVports;
        device->VPortDataRead = 1;
    }
    if (record->VpIndexSupported == 0)
        return kDefaultQoSVports;
    uint32_t usable = record->MaxVports;
    if (isWindows2008R2OrLaterOS() == 1)
        usable /= 2;
    return usable < kMaxQoSVports ? usable : kMaxQoSVports;
}

uint32_t GetNumberOfAvailableVports(HXLDevice*) { return 0; }

void initVPortWWNArray()
{
    for (uint32_t& slot : VPortWWNArray)
        slot = kVPortWWNFree;
}

uint32_t* GetVPortWWNArray() { return VPortWWNArray; }

// Without an adapter list no listed port can carry the name.
bool isUnusedVPortWWN(const uint8_t*) { return true; }

int32_t populateVPortWWNArray(const uint8_t* wwpn, int32_t count, int32_t available, int32_t option)
{
    initVPortWWNArray();
    if (count <= 0 || wwpn == nullptr)
        return -1;
    int32_t result = -1;
    uint32_t counter = kFirstVPortByte - 1;
    std::minstd_rand draws(static_cast<uint32_t>(WinTime()) + static_cast<uint32_t>(getpid()));
    for (int32_t slot = 0; slot < count; ++slot) {
        bool found = false;
        if (option == 0) {
            for (uint32_t tried = 0; tried < kCandidateCount && !found;) {
                counter = (counter + 1) & 0xFFu;
                if (counter < kFirstVPortByte)
                    continue;
                ++tried;
                found = IsAcceptable(wwpn, counter, slot, available);
                if (found)
                    result = updateVPortWWNArray(slot, counter, available);
            }
        } else if (option == 1) {
            bool judged[256] = {};
            for (uint32_t judgedCount = 0; judgedCount < kCandidateCount && !found;) {
                auto value = static_cast<uint32_t>(draws() & 0xFFu);
                if (value >= kFirstVPortByte && !judged[value]) {
                    judged[value] = true;
                    ++judgedCount;
                }
                found = IsAcceptable(wwpn, value, slot, available);
                if (found)
                    result = updateVPortWWNArray(slot, value, available);
            }
        }
        // Option 2 takes the user's own byte, and there is no user request in this build.
        if (!found)
            return -1;
    }
    return result;
}

uint32_t AddjustVirtualPortsQoS(HXLDevice* device) { return device == nullptr ? 8 : 0; }
uint32_t DetectAndAdjustQoSInconsistenciesPerHBA(HXLDevice*) { return 0; }
void FreeQoSLunList()
{
    if (QoSLunList != nullptr)
        CoreFree(QoSLunList);
    QoSLunList = nullptr;
}
void FreeUserVportOptions()
{
    if (UserVPortOption != nullptr)
        CoreFree(UserVPortOption);
    UserVPortOption = nullptr;
}
uint32_t GetQoSEnableState(KCLIAdapterEntry*, char*, int32_t) { return 0; }
uint32_t GetQoSLockState(KCLIAdapterEntry*, char*, int32_t) { return 0; }
uint32_t SetAdapterEntryVPortType(HXLDevice*, KCLIAdapterEntry* entry)
{
    constexpr uint32_t kNoReport = 9;
    if (entry != nullptr)
        entry->VpType = kNoReport;
    return kNoReport;
}
uint32_t ParseVportParameters(int32_t, const char*) { return 282; }
uint32_t CreateVirtualPortHBA(HXLDevice*) { return 7; }
uint32_t DeleteVirtualPortHBA(HXLDevice*) { return 7; }
uint32_t HXGetFCoEParams(uint32_t instance, uint16_t vportIndex, uint32_t* vlanId, uint32_t* fipFlags, uint32_t* mac,
                         uint16_t* macLow, uint32_t* mpiVersion, uint16_t* mpiSub, uint32_t* phyVersion,
                         uint16_t* phySub)
{
    return ServiceAnswer<&HXGetFCoEParams>(1, instance, vportIndex, vlanId, fipFlags, mac, macLow, mpiVersion, mpiSub,
                                           phyVersion, phySub);
}
uint32_t HXGetTraceBuffer(uint32_t deviceHandle, char* buffer, uint32_t* size)
{
    return ServiceAnswer<&HXGetTraceBuffer>(HX_STATUS_NOT_SUPPORTED, deviceHandle, buffer, size);
}
