// Start-up, refresh, backup tree and shut-down of the library, under its named mutex.
#include "zelta/Lifecycle.h"

#include <cstdio>
#include <cstring>

#include "FCHelper/AdapterTree.h"
#include "FCHelper/FCOperation.h"
#include "Preferences.h"
#include "CoreLog.h"
#include "core/Devices.h"
#include "core/AliasFileMemo.h"
#include "core/CoreLifecycle.h"
#include "core/Events.h"
#include "core/OSServices.h"
#include "core/ToolIdentity.h"
#include "vport/VPortServices.h"

uint32_t RefreshInProgressFlag = 0;
uint32_t FlashUpdateInProgressFlag = 0;
AdapterEntryList* gpAdapterList = nullptr;
AdapterEntryList* gpBackupAdapterList = nullptr;
char ModuleDirectory[256] = "";
char SavedDataDirectory[256] = "";

namespace {

WinHandle LibraryMutex = nullptr;

// The operation layer reaches the tree it refreshes after a flash update through this.
const bool kTreeSourceRegistered = [] {
    SetExportedTreeSource([] { return gpAdapterList; });
    return true;
}();

// Holds the library mutex for one export. A wait that fails does not own the mutex: the
// export is refused rather than run unserialised, and nothing is released that was not taken.
class LibraryLock {
public:
    LibraryLock()
    {
        WinHandle mutex = GetLibraryMutex();
        if (mutex == nullptr)
            return;
        uint32_t wait = WinWaitForSingleObject(mutex, WIN_INFINITE);
        if (wait == WIN_WAIT_OBJECT_0 || wait == WIN_WAIT_ABANDONED)
            held_ = mutex;
    }
    ~LibraryLock()
    {
        if (held_ != nullptr)
            WinReleaseMutex(held_);
    }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    bool held() const { return held_ != nullptr; }

private:
    WinHandle held_ = nullptr;
};

constexpr uint32_t kLockRefused = 0xFFFFFFFFu;

void ReadModuleDirectory()
{
    WinGetModuleFileName(WinModuleFromAddress(reinterpret_cast<const void*>(&ReadModuleDirectory)), ModuleDirectory,
                         sizeof ModuleDirectory);
    DebugLogMessage(LOG_LEVEL_DEBUG, "GetModuleFileName() Returned: %s", ModuleDirectory);
    // Walk back to the last separator (cleared) or a drive colon (kept).
    for (size_t i = std::strlen(ModuleDirectory); i > 0; --i) {
        char& c = ModuleDirectory[i - 1];
        if (c == ':')
            break;
        const bool separator = c == '\\' || c == '/';
        c = '\0';
        if (separator)
            break;
    }
}

void UseDataDirectory(const char* directory)
{
    SetDataDirectory(directory, static_cast<int32_t>(std::strlen(directory)));
    SetPreferenceFilePath();
}

void FreeExportedTree(AdapterEntryList*& tree)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "Before core_FreeAdapterList() call");
    core_FreeAdapterList(tree);
    tree = nullptr;
    DebugLogMessage(LOG_LEVEL_DEBUG, "After core_FreeAdapterList() call");
}

AdapterEntryList* BuildExportedTree()
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "Before core_CreateAdapterEntryList() call");
    AdapterEntryList* tree = core_CreateAdapterEntryList();
    DebugLogMessage(LOG_LEVEL_DEBUG, "After core_CreateAdapterEntryList() call");
    BuildAdapterInfoForFC(tree);
    DebugLogMessage(LOG_LEVEL_DEBUG, "After BuildAdapterInfoForFC()");
    return tree;
}

void ReinitializeDevices()
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "Before KCLIReinitializeDevices()");
    KCLIReinitializeDevices();
    DebugLogMessage(LOG_LEVEL_DEBUG, "After KCLIReinitializeDevices()");
    CoreHandlePortStateChange();
}

// The debug-log walk of a freshly built tree.
void LogTree(const AdapterEntryList* tree)
{
    for (const AdapterEntry* adapter = tree->First; adapter != nullptr; adapter = adapter->Next) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Begin Adapter = %s", adapter->SerialNumber);
        DebugLogMessage(LOG_LEVEL_DEBUG, "FlashBIOSVersion = %s", adapter->FlashBIOSVersion);
        DebugLogMessage(LOG_LEVEL_DEBUG, "FCodeVersion = %s", adapter->FCodeVersion);
        DebugLogMessage(LOG_LEVEL_DEBUG, "EFIVersion = %s", adapter->EFIVersion);
        DebugLogMessage(LOG_LEVEL_DEBUG, "FlashFirmwareVersion = %s", adapter->FlashFirmwareVersion);
        DebugLogMessage(LOG_LEVEL_DEBUG, "FlashMultiBootVersion = %s, pAdapterEntry = %u", adapter->FlashMultiBootVersion,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(adapter)));
        const PhyPortList* ports = adapter->PhyPorts;
        for (const PhyPortEntry* port = ports != nullptr ? ports->First : nullptr; port != nullptr; port = port->Next) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "Begin PhysicalPort Entry = %d", int{port->PortNumber});
            const ProtocolList* protocols = port->Protocols;
            for (const ProtocolEntry* p = protocols != nullptr ? protocols->First : nullptr; p != nullptr; p = p->Next) {
                char wwpn[24], wwnn[24];
                FCFormatWWN(p->WWPN, wwpn);
                FCFormatWWN(p->WWNN, wwnn);
                DebugLogMessage(LOG_LEVEL_DEBUG, "FC Protocol Entry Type WWPN = %s, WWNN = %s", wwpn, wwnn);
            }
            DebugLogMessage(LOG_LEVEL_DEBUG, "End PhysicalPort Entry = %d", int{port->PortNumber});
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "End Adapter = %s", adapter->SerialNumber);
    }
}

uint32_t g_CrcTable[256];
bool g_CrcTableReady = false;

}  // namespace

WinHandle GetLibraryMutex()
{
    // Owner-only on this platform: another user's process can neither open nor hold it.
    if (LibraryMutex == nullptr)
        LibraryMutex = WinCreateMutex("ZELTAMutexKey", 0);
    return LibraryMutex;
}

uint8_t GetToolID() { return CoreGetToolID(); }
const char* GetToolVersion() { return CoreGetToolVersion(); }

uint32_t HostNameChecksum(const char* hostName)
{
    if (!g_CrcTableReady) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            g_CrcTable[i] = c;
        }
        g_CrcTableReady = true;
    }
    uint32_t reg = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(hostName); *p != 0; ++p)
        reg = g_CrcTable[(reg ^ *p) & 0xFFu] ^ (reg >> 8);
    return ~reg;
}

uint32_t CheckFCStructureSizes() { return 0; }
uint32_t CheckStructureSizes() { return CheckFCStructureSizes(); }

extern "C" {

uint32_t ZELTA_Initialize(uint32_t flags, const char* dataDirectory)
{
    ProfilerEnter("ZELTA_Initialize");
    LibraryLock lock;
    if (!lock.held()) {
        ProfilerExit("ZELTA_Initialize");
        return kLockRefused;
    }
    // A refresh passes SavedDataDirectory itself, which step 3 empties.
    char given[sizeof SavedDataDirectory] = "";
    const bool haveDirectory = dataDirectory != nullptr;
    if (haveDirectory)
        std::snprintf(given, sizeof given, "%s", dataDirectory);

    CoreConfigureLogsForInitialize(flags, RefreshInProgressFlag != 0);

    ReadModuleDirectory();
    UseDataDirectory(ModuleDirectory);
    SavedDataDirectory[0] = '\0';

    if (OSSInitialize(0, nullptr) == 0xFFFFFFFFu) {
        ProfilerExit("ZELTA_Initialize");
        return 0xFFFFFFFFu;
    }
    if (haveDirectory) {
        UseDataDirectory(given);
        std::snprintf(SavedDataDirectory, sizeof SavedDataDirectory, "%s", given);
    }
    CheckStructureSizes();
    FreeExportedTree(gpAdapterList);
    ReinitializeDevices();
    gpAdapterList = BuildExportedTree();
    ConfigChangedFlag = 0;
    if (gpAdapterList != nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Iterating through gpAdapterList");
        LogTree(gpAdapterList);
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "returning ZELTA_SUCCESS");
    ProfilerExit("ZELTA_Initialize");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_Uninitialize(void)
{
    ProfilerEnter("ZELTA_Uninitialize");
    LibraryLock lock;
    if (!lock.held()) {
        ProfilerExit("ZELTA_Uninitialize");
        return kLockRefused;
    }
    ProfilerEnter("OSSDeleteCriticalSection()");
    OSSDeleteCriticalSection();
    ProfilerExit("OSSDeleteCriticalSection()");
    DebugLogMessage(LOG_LEVEL_DEBUG, "Before RemoveAllDevicesFromDeviceList() call");
    RemoveAllDevicesFromDeviceList();
    FreeMyDeviceList(0);
    DebugLogMessage(LOG_LEVEL_DEBUG, "After RemoveAllDevicesFromDeviceList() call");
    FreeExportedTree(gpAdapterList);
    // The alias memos and folder watches are process state of the initialised library.
    ForgetAliasFileMemos();
    ProfilerExit("ZELTA_Uninitialize");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_RefreshData(void)
{
    ProfilerEnter("ZELTA_RefreshData");
    LibraryLock lock;
    if (!lock.held()) {
        ProfilerExit("ZELTA_RefreshData");
        return kLockRefused;
    }
    RefreshInProgressFlag = 1;
    ZELTA_Uninitialize();
    char saved[sizeof SavedDataDirectory];
    std::snprintf(saved, sizeof saved, "%s", SavedDataDirectory);
    ZELTA_Initialize(InitFlags, saved[0] != '\0' ? saved : nullptr);
    ConfigChangedFlag = 0;
    RefreshInProgressFlag = 0;
    ProfilerExit("ZELTA_RefreshData");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_UpdateBackupAdapterList(void)
{
    ProfilerEnter("ZELTA_UpdateBackupAdapterList");
    LibraryLock lock;
    if (!lock.held()) {
        ProfilerExit("ZELTA_UpdateBackupAdapterList");
        return kLockRefused;
    }
    FreeExportedTree(gpBackupAdapterList);
    ReinitializeDevices();
    gpBackupAdapterList = BuildExportedTree();
    if (gpBackupAdapterList != nullptr)
        LogTree(gpBackupAdapterList);
    ProfilerExit("ZELTA_UpdateBackupAdapterList");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_SwapBackupToMainAdapterList(void)
{
    ProfilerEnter("ZELTA_SwapBackupToMainAdapterList");
    FreeExportedTree(gpAdapterList);
    gpAdapterList = gpBackupAdapterList;
    gpBackupAdapterList = nullptr;
    ProfilerExit("ZELTA_SwapBackupToMainAdapterList");
    return ZELTA_SUCCESS;
}

void ZELTA_COMInitByAnotherModule(void) { ComInitializedByHost = 1; }

uint32_t ZELTA_SetToolID(uint8_t toolId)
{
    ProfilerEnter("ZELTA_SetToolID");
    CoreSetToolID(toolId);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Got ToolID=0x%X, set g_AuxToolId=0x%X", unsigned{toolId}, unsigned{CoreGetToolID()});
    DebugLogMessage(LOG_LEVEL_DEBUG, "returning ZELTA_SUCCESS");
    ProfilerExit("ZELTA_SetToolID");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_SetToolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build)
{
    ProfilerEnter("ZELTA_SetToolVersion");
    CoreSetToolVersion(major, minor, patch, build);
    ProfilerExit("ZELTA_SetToolVersion");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_GetHostInfo(ZELTA_HOST_INFO* hostInfo)
{
    ProfilerEnter("ZELTA_GetHostInfo");
    if (hostInfo != nullptr) {
        OSSHostInfo host{};
        OSSGetHostInfo(&host);
        std::snprintf(hostInfo->HostName, sizeof hostInfo->HostName, "%s", host.HostName);
        std::snprintf(hostInfo->HostVersion, sizeof hostInfo->HostVersion, "%s", host.OSVersion);
        hostInfo->HostHandle = HostNameChecksum(hostInfo->HostName);
        hostInfo->OSType = 0;
    }
    ProfilerExit("ZELTA_GetHostInfo");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_GetSystemInfo(ZELTA_SYSTEM_INFO* systemInfo)
{
    ProfilerEnter("ZELTA_GetSystemInfo");
    if (systemInfo != nullptr) {
        const WinOsVersionInfo* version = OSSGetVersionRecord();
        WinSystemInfo system{};
        WinGetNativeSystemInfo(&system);
        systemInfo->OperatingSystem = 0;
        systemInfo->Architecture = system.ProcessorArchitecture;
        if (version != nullptr) {
            systemInfo->MajorVersion = version->MajorVersion;
            systemInfo->MinorVersion = version->MinorVersion;
            systemInfo->BuildNumber = version->BuildNumber;
            systemInfo->PlatformId = version->PlatformId;
            systemInfo->ServicePackMajor = version->ServicePackMajor;
            systemInfo->ServicePackMinor = version->ServicePackMinor;
            systemInfo->SuiteMask = version->SuiteMask;
            systemInfo->ProductType = version->ProductType;
        }
        DebugLogMessage(LOG_LEVEL_DEBUG, "ZELTA_GetSystemInfo: OS=%u Arch=%u Version=%u.%u.%u Platform=%u SP=%u.%u "
                        "Suite=0x%x ProductType=%u",
                        unsigned{systemInfo->OperatingSystem}, unsigned{systemInfo->Architecture},
                        unsigned{systemInfo->MajorVersion}, unsigned{systemInfo->MinorVersion},
                        unsigned{systemInfo->BuildNumber}, unsigned{systemInfo->PlatformId},
                        unsigned{systemInfo->ServicePackMajor}, unsigned{systemInfo->ServicePackMinor},
                        unsigned{systemInfo->SuiteMask}, unsigned{systemInfo->ProductType});
    }
    ProfilerExit("ZELTA_GetSystemInfo");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_DidConfigChange(void)
{
    if (RefreshInProgressFlag != 0 || FlashUpdateInProgressFlag != 0)
        return 0;
    FC_CorePollForAEN();
    return ConfigChangedFlag;
}

uint32_t ZELTA_ResetConfigChange(void)
{
    ProfilerEnter("ZELTA_ResetConfigChange");
    ConfigChangedFlag = 0;
    ProfilerExit("ZELTA_ResetConfigChange");
    return ZELTA_SUCCESS;
}

uint32_t ZELTA_GetAdapterCount(void)
{
    ProfilerEnter("ZELTA_GetAdapterCount");
    uint32_t count = gpAdapterList != nullptr ? static_cast<uint32_t>(gpAdapterList->Count) : 0;
    ProfilerExit("ZELTA_GetAdapterCount");
    return count;
}

AdapterEntryList* ZELTA_GetAdapterList(void)
{
    ProfilerEnter("ZELTA_GetAdapterList");
    AdapterEntryList* tree = gpAdapterList;
    ProfilerExit("ZELTA_GetAdapterList");
    return tree;
}

}  // extern "C"
