// Device enumeration and the device records of every port and virtual port.
#include "core/Devices.h"
#include "core/SubsystemHooks.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "core/CoreGates.h"
#include "CoreLog.h"
#include "core/Events.h"
#include "core/Fabric.h"
#include "core/NamesKey.h"
#include "core/OSServices.h"
#include "core/PortStatusBits.h"
#include "core/Targets.h"
#include "Preferences.h"
#include "KCLIUtils.h"
#include "UserVsan.h"
#include "core/CoreLifecycle.h"
#include "core/PortModelText.h"

uint32_t g_ResourcesDeallocated = 0;

namespace {

constexpr uint32_t kMaxInstances = 256;
constexpr uint32_t kBusyRetries = 6;
constexpr uint32_t kBusyWaitSeconds = 5;

HXLDeviceListHeader g_DeviceList{};
HXLDeviceListHeader g_MyDeviceList{};

const char* ErrorText(uint32_t status) { return HXGetErrorString(status); }

// Every property read of a build is logged the same way.
bool Logged(const char* call, uint32_t status, int32_t failureLevel)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s() returned (0x%x) (%s)", call, status, ErrorText(status));
    if (status == 0)
        return true;
    if (failureLevel == LOG_LEVEL_DEBUG)
        ZLOG_DEBUG("%s failed (0x%x) (%s)", call, status, ErrorText(status));
    else
        ZLOG_INFO("%s failed (0x%x) (%s)", call, status, ErrorText(status));
    return false;
}

// The chip, node and port properties name the device (PCI identity, WWNN, WWPN): a busy device
// is asked again as the open asks it. The last status is returned.
template <typename Read>
uint32_t ReadIdentity(const char* call, uint32_t instance, Read read)
{
    uint32_t status = read();
    for (uint32_t retries = 0; status == HX_STATUS_INSTANCE_BUSY && retries < kBusyRetries; ++retries) {
        ZLOG_DEBUG("%s(%d, xx) failed (0x%x) (%s), Retrying after a sleep...", call, static_cast<int>(instance), status,
                   ErrorText(status));
        OSSSleep(kBusyWaitSeconds);
        status = read();
    }
    Logged(call, status, LOG_LEVEL_INFO);
    return status;
}

bool IsVirtualPortRecord(const HXLDevice* device)
{
    return device->DeviceNodeProperty.InterfaceType == kInterfaceNPIV;
}

void DiscoverSan(HXLDevice* device)
{
    RetrieveTargetSummaryForDevice(device);
    RetrievePortSummaryForDevice(device);
    uint32_t feature = 0;
    if (GetFeatures(device, &feature) == 0 && feature == 0)
        RetrieveTargetPersistForDevice(device);
    RetrieveLunDataForTargets(device);
    RetrieveTargetDataForTargets(device);
}

}  // namespace

HXLDevice* AllocHXLDevice() { return static_cast<HXLDevice*>(CoreMallocZero(sizeof(HXLDevice))); }

void InitDeviceList() { g_DeviceList = {}; }
HXLDeviceListHeader* GetDeviceList() { return &g_DeviceList; }
void InitKCLIDeviceList()
{
    g_MyDeviceList = {};
    ForgetMyDeviceIndex();
}
HXLDeviceListHeader* GetMyDeviceList() { return &g_MyDeviceList; }

HXLDevice* FindDeviceByPortName(const HXLDeviceListHeader* list, const uint8_t* wwpn)
{
    if (list == nullptr || wwpn == nullptr)
        return nullptr;
    for (HXLDevice* d = list->First; d != nullptr; d = d->Next)
        if (std::memcmp(d->DevicePortProperty.WWPN, wwpn, 8) == 0)
            return d;
    return nullptr;
}

HXLDevice* FindMyDeviceByWWPN(const uint8_t* wwpn) { return FindDeviceByPortName(&g_MyDeviceList, wwpn); }

namespace {

// MyDeviceList by WWNN and WWPN: the first record of each pair of names. It stands for the list
// it was built from (same first and last record, same count) until the list is freed.
struct MyDeviceIndex {
    bool built = false;
    HXLDeviceListHeader list{};
    std::unordered_map<NamesKey, HXLDevice*, NamesHash> byNames;
    std::unordered_map<uint32_t, HXLDevice*> byHandle;
};
MyDeviceIndex g_myDeviceIndex;

bool HasNames(const HXLDevice* device, const NamesKey& key)
{
    return KeyOf(device->DeviceNodeProperty.WWNN, device->DevicePortProperty.WWPN) == key;
}

MyDeviceIndex& CurrentMyDeviceIndex()
{
    MyDeviceIndex& index = g_myDeviceIndex;
    const HXLDeviceListHeader& list = g_MyDeviceList;
    if (!index.built || index.list.First != list.First || index.list.Last != list.Last ||
        index.list.Count != list.Count) {
        index.byNames.clear();
        index.byHandle.clear();
        for (HXLDevice* d = list.First; d != nullptr; d = d->Next) {
            index.byNames.emplace(KeyOf(d->DeviceNodeProperty.WWNN, d->DevicePortProperty.WWPN), d);
            index.byHandle.emplace(d->DeviceHandle, d);
        }
        index.list = list;
        index.built = true;
    }
    return index;
}

}  // namespace

namespace {
std::atomic<uint64_t> g_adapterSettingsGeneration{1};
}  // namespace

void ForgetMyDeviceIndex()
{
    g_myDeviceIndex = {};
    ForgetAdapterSettingsReads();
}

uint64_t AdapterSettingsGeneration() { return g_adapterSettingsGeneration.load(std::memory_order_acquire); }
void ForgetAdapterSettingsReads() { g_adapterSettingsGeneration.fetch_add(1, std::memory_order_acq_rel); }

HXLDevice* FindMyDeviceByNames(const uint8_t* wwnn, const uint8_t* wwpn)
{
    const NamesKey key = KeyOf(wwnn, wwpn);
    const MyDeviceIndex& index = CurrentMyDeviceIndex();
    const HXLDeviceListHeader& list = g_MyDeviceList;
    auto found = index.byNames.find(key);
    if (found != index.byNames.end() && HasNames(found->second, key))
        return found->second;
    // A record whose names changed since the index was built is found the long way.
    for (HXLDevice* d = list.First; d != nullptr; d = d->Next)
        if (HasNames(d, key))
            return d;
    return nullptr;
}

HXLDevice* FindMyDeviceByHandle(uint32_t handle)
{
    const MyDeviceIndex& index = CurrentMyDeviceIndex();
    auto found = index.byHandle.find(handle);
    if (found != index.byHandle.end() && found->second->DeviceHandle == handle)
        return found->second;
    for (HXLDevice* d = g_MyDeviceList.First; d != nullptr; d = d->Next)
        if (d->DeviceHandle == handle)
            return d;
    return nullptr;
}

HXLDevice* FindDeviceInDeviceList(const HXLDevice* device)
{
    if (device == nullptr)
        return nullptr;
    for (HXLDevice* d = g_DeviceList.First; d != nullptr; d = d->Next) {
        if (std::memcmp(d->DeviceNodeProperty.WWNN, device->DeviceNodeProperty.WWNN, 8) == 0 &&
            std::memcmp(d->DevicePortProperty.WWPN, device->DevicePortProperty.WWPN, 8) == 0 &&
            std::memcmp(d->DevicePortProperty.PortId, device->DevicePortProperty.PortId, 3) == 0)
            return d;
    }
    return nullptr;
}

uint32_t AddDeviceToDeviceList(HXLDevice* device)
{
    if (device == nullptr || FindDeviceInDeviceList(device) != nullptr)
        return 0xFFFFFFFFu;
    device->Next = nullptr;
    device->Prev = g_DeviceList.Last;
    if (g_DeviceList.Last != nullptr)
        g_DeviceList.Last->Next = device;
    else
        g_DeviceList.First = device;
    g_DeviceList.Last = device;
    ++g_DeviceList.Count;
    return 0;
}

void CreateNewHXLDevice(uint32_t deviceHandle, uint32_t instance)
{
    HXLDevice* device = AllocHXLDevice();
    if (device == nullptr) {
        // Skipped, but its handle is not left open.
        HXCloseDevice(deviceHandle);
        return;
    }
    device->DeviceHandle = deviceHandle;
    device->DeviceNumber = instance;
    device->Marker = kHXLDeviceMarker;

    Logged("HXGetHbaDeviceDriverProperty", HXGetHbaDeviceDriverProperty(deviceHandle, &device->DeviceDriverProperty),
           LOG_LEVEL_DEBUG);
    const uint32_t extAttributes = device->DeviceDriverProperty.ExtAttributes;
    ZLOG_DEBUG("Driver ExtAttributes=0x%x", extAttributes);
    bool restricted = false;
    if ((extAttributes & 0x4u) != 0) {
        const uint32_t statusFlags = device->DeviceDriverProperty.StatusFlags;
        ZLOG_DEBUG("Driver Status Flags=0x%x", statusFlags);
        restricted = statusFlags != 0;
    }

    const struct {
        const char* call;
        std::function<uint32_t()> read;
    } identity[] = {
        {"HXGetHbaDeviceChipProperty", [&] { return HXGetHbaDeviceChipProperty(deviceHandle, &device->DeviceChipProperty); }},
        {"HXGetHbaDeviceNodeProperty", [&] { return HXGetHbaDeviceNodeProperty(deviceHandle, &device->DeviceNodeProperty); }},
        {"HXGetHbaDevicePortProperty",
         [&] { return HXGetHbaDevicePortProperty(deviceHandle, 0, &device->DevicePortProperty); }},
    };
    for (const auto& read : identity) {
        const uint32_t status = ReadIdentity(read.call, instance, read.read);
        if (status != 0) {
            // A record without its PCI identity or names would show zeros as the device's own.
            ZLOG_WARNING("CreateNewHXLDevice: HBA instance (%d) left out: %s failed (0x%x) (%s)",
                         static_cast<int>(instance), read.call, status, ErrorText(status));
            CloseAndFreeHXLDevice(device);
            return;
        }
    }
    const uint8_t* wwpn = device->DevicePortProperty.WWPN;
    const uint8_t* portId = device->DevicePortProperty.PortId;
    ZLOG_DEBUG("CreateNewHXLDevice WWPN: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID: %02x:%02x:%02x", wwpn[0],
               wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7], portId[0], portId[1], portId[2]);

    if (!restricted) {
        uint32_t beacon[8] = {};
        uint32_t status = HXGetBeaconControl(deviceHandle, beacon);
        DebugLogMessage(LOG_LEVEL_DEBUG, "HXGetBeaconControl() returned (0x%x) (%s)", status, ErrorText(status));
        if (status == 0)
            device->BeaconState = beacon[0];
        else if (std::strstr(PortModelText(device).Text, "C0") != nullptr)
            ZLOG_INFO("HXGetBeaconControl failed (0x%x) (%s)", status, ErrorText(status));
        Logged("HXGetStatistics", HXGetStatistics(deviceHandle, 0, &device->DeviceStatistics), LOG_LEVEL_INFO);
        HXLNVMeHostInfo nvme{};
        if (Logged("HXGetNVMeHostInfo", HXGetNVMeHostInfo(deviceHandle, 0, &nvme), LOG_LEVEL_INFO))
            device->NVMeHostInfo = nvme;
    }

    device->DeviceFlashSequenceNumber = 0;
    device->DeviceFlashSequenceNumber2 = 0;
    Logged("HXGetNVRam",
           HXGetNVRam(deviceHandle, 0, HX_NVRAM_INITIAL, device->DeviceInitialNVRAM, sizeof device->DeviceInitialNVRAM),
           LOG_LEVEL_INFO);
    uint32_t status =
        HXGetNVRam(deviceHandle, 0, HX_NVRAM_CURRENT, device->DeviceCurrentNVRAM, sizeof device->DeviceCurrentNVRAM);
    if (status != 0)
        Logged("HXGetNVRam", status, LOG_LEVEL_INFO);

    if (!restricted)
        DiscoverSan(device);

    if (AddDeviceToDeviceList(device) != 0) {
        ZLOG_WARNING("Duplicate device found: Instance = (%d)", static_cast<int>(instance));
        CloseAndFreeHXLDevice(device);
        return;
    }
    if (restricted)
        return;
    if (Logged("HXEnableAen", HXEnableAen(deviceHandle), LOG_LEVEL_INFO))
        device->DeviceFlags |= kDeviceFlagEventsEnabled;
    else
        device->DeviceFlags &= ~kDeviceFlagEventsEnabled;
}

uint32_t CoreInitializeDevices()
{
    uint32_t retries = 0;
    for (uint32_t instance = 0; instance < kMaxInstances;) {
        uint32_t handle = 0;
        uint32_t status = HXOpenDevice(instance, &handle);
        if (status == 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "Found Vantor HBA - instance (%d)", static_cast<int>(instance));
            CreateNewHXLDevice(handle, instance);
            retries = 0;
            ++instance;
        } else if (status == HX_STATUS_INSTANCE_BUSY && retries < kBusyRetries) {
            ZLOG_DEBUG("HXOpenDevice(%d, xx) failed (0x%x) (%s), Retrying after a sleep...",
                       static_cast<int>(instance), status, ErrorText(status));
            OSSSleep(kBusyWaitSeconds);
            ++retries;
        } else if (status == HX_STATUS_INSTANCE_BUSY) {
            ZLOG_INFO("Found *UNSUPPORTED* Vantor HBA - instance (%d) -- Please check the README file for supported "
                      "adapters and driver versions.",
                      static_cast<int>(instance));
            ++instance;
        } else if (status == HX_STATUS_NO_SUCH_INSTANCE) {
            break;
        } else {
            ZLOG_ERROR("HXOpenDevice(%d, xx) failed (0x%x) (%s) skipping", static_cast<int>(instance), status,
                       ErrorText(status));
            ++instance;
        }
    }

    uint32_t result = g_VPortHooks.VNWmiGetVPortInfo();
    if (result != 0)
        ZLOG_DEBUG("VNWmiGetVPortInfo returned %d.\n", static_cast<int>(result));
    result = g_VPortHooks.VNWmiGetVSANInfo();
    if (result != 0)
        ZLOG_DEBUG("VNWmiGetVSANInfo returned %d.\n", static_cast<int>(result));

    for (HXLDevice* d = g_DeviceList.First; d != nullptr; d = d->Next) {
        if ((d->DeviceDriverProperty.ExtAttributes & 0x1u) != 0)
            RetrieveRemotePortInfoForTargets(d);
        else
            RetrieveSecureInfoForTargets(d);
    }
    CoreUpdateLunOSDeviceName();
    return 0;
}

int32_t CloseAndFreeHXLDevice(HXLDevice* device)
{
    if (device == nullptr)
        return -1;
    if (IsVirtualPortRecord(device)) {
        // Its targets, built from the LUN mappings, are its own; the handle and slots are the
        // physical port's.
        FreeDeviceTargetList(device);
        CoreFree(device);
        return 0;
    }
    FreeDeviceTargetList(device);
    if ((device->DeviceFlags & kDeviceFlagEventsEnabled) != 0) {
        uint32_t status = HXDisableAen(device->DeviceHandle);
        if (status != 0)
            ZLOG_ERROR("HXDisableAen: Failed on device[%d]: (0x%x) (%s)", static_cast<int>(device->DeviceNumber),
                       status, ErrorText(status));
    }
    for (uint32_t slot = 0, slots = VirtualPortSlotCount(device); slot < slots; ++slot) {
        if (device->VPortSlots[slot] != nullptr) {
            CoreFree(device->VPortSlots[slot]);
            device->VPortSlots[slot] = nullptr;
        }
    }
    uint32_t status = HXCloseDevice(device->DeviceHandle);
    if (status != 0)
        ZLOG_ERROR("HXCloseDevice: Unable to close device[%d]: (0x%x) (%s)", static_cast<int>(device->DeviceNumber),
                   status, ErrorText(status));
    CoreFree(device);
    return 0;
}

uint32_t RemoveAllDevicesFromDeviceList()
{
    HXLDevice* device = g_DeviceList.First;
    while (device != nullptr) {
        HXLDevice* next = device->Next;
        CloseAndFreeHXLDevice(device);
        g_DeviceList.First = next;
        device = next;
    }
    InitDeviceList();
    return 0;
}

uint32_t RemoveAllDevicesFromMyDeviceList()
{
    ForgetMyDeviceIndex();
    HXLDevice* device = g_MyDeviceList.First;
    while (device != nullptr) {
        HXLDevice* next = device->Next;
        CoreFree(device);
        device = next;
    }
    return 0;
}

HXLDevice* CloneFreeKCLIDeviceList(HXLDevice* first)
{
    while (first != nullptr) {
        HXLDevice* next = first->Next;
        DebugLogMessage(LOG_LEVEL_DEBUG, "CloneFreeKCLIDeviceList: Deallocating HBA port %d...",
                        static_cast<int>(first->DeviceNumber));
        CoreFree(first);
        first = next;
    }
    return nullptr;
}

void FreeMyDeviceList(int32_t flag)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: enter...");
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling DeleteAllDeviceFromDisableDiagList()...");
    g_DiagHooks.DeleteAllDeviceFromDisableDiagList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling FreePersistentIdList()...");
    FreePersistentIdList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling FreeSetFeatureResultList()...");
    FreeSetFeatureResultList();
    FreeSetFeatureResultList2();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling FreeBeaconTargetList()...");
    FreeBeaconTargetList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling FreeHBAStatisticList()...");
    g_DiagHooks.FreeHBAStatisticList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling FreeLoopbackTestResult()...");
    g_DiagHooks.FreeLoopbackTestResult();
    g_DiagHooks.FreeRWBufferTestResults();
    g_DiagHooks.FreeLinkStatusResults();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling FreeHBABoardTempList()...");
    g_DiagHooks.FreeHBABoardTempList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling RemoveAllDevicesFromMyDeviceList()...");
    RemoveAllDevicesFromMyDeviceList();
    InitKCLIDeviceList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: Calling RemoveAllAdaptersFromAdapterList()...");
    RemoveAllAdaptersFromAdapterList();
    if (flag == 1)
        g_VPortHooks.FreeUserVportOptions();
    FreeUserVSANList();
    g_FlashHooks.freeUserOptionROMReq();
    g_VPortHooks.FreeQoSLunList();
    // The QoS working copy describes the adapter entries just released: the next build makes its own.
    g_VPortHooks.FreeQoSList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "FreeMyDeviceList: exit...");
}

uint8_t GetHBADevicePortStatus(HXLDevice* device)
{
    HXLPortProperty fresh{};
    uint32_t status = HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &fresh);
    const int instance = static_cast<int>(device->DeviceNumber);
    if (status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "HXGetHbaDevicePortProperty on HBA %d failed (%x - %s)", instance, status,
                        ErrorText(status));
        return 2;
    }
    if (!IsVirtualPortRecord(device))
        device->DevicePortProperty = fresh;
    const uint16_t linkState1 = fresh.LinkState1;
    const uint16_t linkState2 = fresh.LinkState2;
    const uint16_t linkState3 = fresh.LinkState3;
    const uint8_t portState = fresh.PortState;
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBADevicePortStatus: HBA instance %d DeviceStatus=0x%x", instance,
                    device->DeviceStatus);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBADevicePortStatus: HBA instance %d LinkState1 = 0x%x", instance, linkState1);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBADevicePortStatus: HBA instance %d LinkState2 = 0x%x", instance, linkState2);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBADevicePortStatus: HBA instance %d LinkState3 = 0x%x", instance, linkState3);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetHBADevicePortStatus: HBA instance %d Port State=0x%x", instance, portState);

    uint32_t& word = device->DeviceStatus;
    if (portState == 1) {
        word &= ~(kStatusLinkDown | kStatusLinkDownReported);
        word = WithoutOtherLinkStateBits(word, linkState2);
        if (linkState1 != 2)
            word &= ~kStatusDPort;
        if ((linkState3 & 0x8000u) != 0)
            word &= ~kStatusFecActive;
    } else if (portState == 2 || portState == 3) {
        word |= kStatusLinkDown;
        word = WithLinkStateBit(word, linkState2);
        word = linkState1 == 2 ? (word | kStatusDPort) : (word & ~kStatusDPort);
    }
    return portState;
}

uint32_t KCLIReinitializeDevices()
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: Enter...");
    if (g_ResourcesDeallocated == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: Shutting Down...");
        OSSResetInitialized();
        CoreUninitialize();
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: CoreUnintialize done...");
        FreeMyDeviceList(1);
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: FreeMyDeviceList done...");
        if (OSSSNIARegistrationChanged()) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Restoring SNIA registry key...");
            OSSRegRestoreSNIAHBAAPIKey();
        }
        // Each log line is its own open and close: no handle is kept to close here.
        g_ResourcesDeallocated = 1;
        DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: g_ResourcesDeallocated = %d",
                        static_cast<int>(g_ResourcesDeallocated));
    }
    if (g_VPortHooks.KeepWmiWalksForPass != nullptr)
        g_VPortHooks.KeepWmiWalksForPass(true);
    CorePreInitialize();
    CoreInitialize();
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: CoreInitialize completed.");
    CoreInitializeDevices();
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: CoreInitializeDevices completed.");
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: OSSPostInitializeDevices completed.");
    CacheOSNameAndVersion();
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: checking fabric scanning option...");
    KCLIGetFabricScanningOption();
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: BuildKCLIDevices started...");
    BuildKCLIDevices();
    DebugLogMessage(LOG_LEVEL_DEBUG, "KCLIReinitializeDevices: BuildKCLIDevices completed.");
    if (g_VPortHooks.KeepWmiWalksForPass != nullptr)
        g_VPortHooks.KeepWmiWalksForPass(false);
    CopyLunStatesForMyDeviceList();
    g_ResourcesDeallocated = 0;
    return 0;
}
