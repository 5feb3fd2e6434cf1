// Start-up of the OS services and the state they keep: host and OS identity, the OS-services
// mutex, sleeping and the cached OS texts.
#include "core/OSServices.h"

#include <hbaapi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "CoreLog.h"
#include "core/CoreGates.h"
#include "core/CoreLifecycle.h"
#include "core/Devices.h"
#include "core/SubsystemHooks.h"
#include "core/OSSState.h"

OSSState g_OSS = {};

namespace {

constexpr const char* kUnknownOS = "Unknown Microsoft OS";
constexpr const char* kUnknownVersion = "Unknown Version";
constexpr const char* kUnknownHost = "<unknown>";
constexpr const char* kOEMKey = "SOFTWARE\\Brix\\Storage Consolidation";
constexpr const char* kWinPEKey = "SOFTWARE\\Microsoft\\WindowsNT\\CurrentVersion\\WinPE";
// Callers of the OS version read hand it more room than the record needs.
constexpr uint32_t kOSVersionRecordSize = 1300;
static_assert(sizeof(OSVersionRecord) <= kOSVersionRecordSize);

char g_CachedOSName[256] = "";
char g_CachedOSVersion[256] = "";
int32_t g_IsWindowsPE = 0;

template <size_t N>
void CopyText(char (&field)[N], const char* text)
{
    OSSFormatText(field, N, "%s", text != nullptr ? text : "");
}

// The OS version text of WMI, "major.minor.build"; false when it cannot be read.
bool ReadWmiOSVersion(uint32_t* major, uint32_t* minor, uint32_t* build)
{
    alignas(OSVersionRecord) uint8_t buffer[kOSVersionRecordSize] = {};
    auto* record = reinterpret_cast<OSVersionRecord*>(buffer);
    if (g_VPortHooks.HXGetOSVersionString(record) != 0)
        return false;
    char text[sizeof record->Version];
    std::memcpy(text, record->Version, sizeof text);
    text[sizeof text - 1] = '\0';
    uint32_t parts[3] = {};
    int count = 0;
    char* save = nullptr;
    for (char* token = strtok_r(text, ".", &save); token != nullptr && count < 3; token = strtok_r(nullptr, ".", &save))
        parts[count++] = static_cast<uint32_t>(std::strtoul(token, nullptr, 10));
    if (count < 3)
        return false;
    *major = parts[0];
    *minor = parts[1];
    *build = parts[2];
    return true;
}

void ReadHostName()
{
    char name[kOSSHostNameSize] = {};
    uint32_t size = sizeof name;
    CopyText(g_OSS.HostName, WinGetComputerName(name, &size) ? name : kUnknownHost);
}

void LoadSniaLibrary(bool loadHbaLibrary)
{
    if (!loadHbaLibrary)
        return;
    if (OSSRegGetCurrentSNIAHBAAPIPath() != 0)
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to query the current registry path of HBAAPI.");
    if (OSSRegisterSNIAHBAAPILibrary() != 0)
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to determine if the old HBAAPI is being used.");
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSInitialize: fabricScanningEnable=%d", g_coreFabricScanningEnable);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Loading HBAAPI library...");
    if (HBA_LoadLibrary() != HBA_STATUS_OK)
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to load the HBAAPI library, may already be loaded.");
}

bool ParseOptions(int32_t optionCount, char** options)
{
    bool loadHbaLibrary = true;
    for (int32_t i = 1; options != nullptr && i < optionCount; ++i) {
        if (options[i] == nullptr)
            continue;
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSInitialize: Cmd line option %s\n", options[i]);
        if (strcasecmp(options[i], "-z") == 0 || strcasecmp(options[i], "/z") == 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "OSSInitialize: Not loading HBA library...");
            loadHbaLibrary = false;
        }
    }
    return loadHbaLibrary;
}

}  // namespace

bool OSSReadVersionRecord(WinOsVersionInfo* version)
{
    if (!WinGetVersionEx(version))
        return false;
    uint32_t major = 0, minor = 0, build = 0;
    if (ReadWmiOSVersion(&major, &minor, &build)) {
        version->MajorVersion = major;
        version->MinorVersion = minor;
        version->BuildNumber = build;
    }
    return true;
}

void OSSFormatText(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

const WinOsVersionInfo* OSSGetVersionRecord() { return &g_OSS.Version; }

uint32_t OSSInitialize(int32_t optionCount, char** options)
{
    g_OSS.HostName[0] = g_OSS.OSName[0] = g_OSS.OSVersion[0] = '\0';
    g_OSS.ExtraText[0] = g_OSS.ConfigurationPath[0] = g_OSS.SNIALibraryPath[0] = '\0';

    // The configuration file path is empty here, so its drive and directory are too.
    CorePreInitialize();
    ConsoleOutputOff = CoreGetConsoleMute();
    DebugLogMessage(LOG_LEVEL_DEBUG, "Configuration Path (%s)...", g_OSS.ConfigurationPath);

    const bool loadHbaLibrary = ParseOptions(optionCount, options);

    std::memset(&g_OSS.Version, 0, sizeof g_OSS.Version);
    if (!OSSReadVersionRecord(&g_OSS.Version))
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSInitialize: The GetVersionEx failed.");
    WinGetNativeSystemInfo(&g_OSS.SystemInfo);

    LoadSniaLibrary(loadHbaLibrary);

    CopyText(g_OSS.OSName, kUnknownOS);
    CopyText(g_OSS.OSVersion, kUnknownVersion);
    ReadHostName();

    if (OSSGetOSDisplayString(g_OSS.OSName, g_OSS.OSVersion) == 0)
        OSSNameLegacySystem(g_OSS.OSName, g_OSS.OSVersion);

    g_OSS.OEMFlag = OSSIsOEMSystem();

    if (OSSInitCriticalSection() != 0) {
        if (loadHbaLibrary)
            HBA_FreeLibrary();
        return 0xFFFFFFFFu;
    }
    g_OSS.Initialized = 1;
    return 0;
}

uint32_t OSSGetHostInfo(OSSHostInfo* info)
{
    if (info == nullptr)
        return 0xFFFFFFFFu;
    CopyText(info->HostName, g_OSS.HostName);
    CopyText(info->OSName, g_OSS.OSName);
    CopyText(info->OSVersion, g_OSS.OSVersion);
    CopyText(info->ApiVersion, g_OSS.ExtraText);
    info->Filled = g_OSS.OEMFlag;
    return 0;
}

const char* OSSGetConfigurationPath() { return g_OSS.ConfigurationPath; }

uint32_t OSSResetInitialized()
{
    g_OSS.Initialized = 0;
    return 0;
}

int32_t OSSInitCriticalSection()
{
    // A second start-up without a shut-down keeps the mutex it has.
    if (g_OSS.Mutex != nullptr)
        return 0;
    g_OSS.Mutex = WinCreateMutex(nullptr, 0);
    if (g_OSS.Mutex == nullptr) {
        DebugLogMessage(LOG_LEVEL_ERROR, "OSSInitCriticalSection: Failed with (%s)", WinErrorMessage(WinGetLastError()));
        return -1;
    }
    return 0;
}

int32_t OSSDeleteCriticalSection()
{
    int32_t result = 0;
    if (!WinCloseHandle(g_OSS.Mutex)) {
        DebugLogMessage(LOG_LEVEL_ERROR, "OSSDeleteCriticalSection: Failed with (%s)",
                        WinErrorMessage(WinGetLastError()));
        result = -1;
    }
    g_OSS.Mutex = nullptr;
    return result;
}

int32_t OSSEnterCriticalSection()
{
    switch (WinWaitForSingleObject(g_OSS.Mutex, WIN_INFINITE)) {
    case WIN_WAIT_OBJECT_0:
        return 0;
    case WIN_WAIT_ABANDONED:
        DebugLogMessage(LOG_LEVEL_ERROR,
                        "OSSEnterCriticalSection: Received ownership of the abandoned mutex object - SHOULD NOT HAPPEN!");
        return -1;
    case WIN_WAIT_TIMEOUT:
        DebugLogMessage(LOG_LEVEL_ERROR, "OSSEnterCriticalSection: Time-out interval has elapsed - SHOULD NOT HAPPEN!");
        return -1;
    default:
        DebugLogMessage(LOG_LEVEL_ERROR, "OSSEnterCriticalSection: Failed with (%s)", WinErrorMessage(WinGetLastError()));
        return -1;
    }
}

int32_t OSSLeaveCriticalSection()
{
    if (!WinReleaseMutex(g_OSS.Mutex)) {
        DebugLogMessage(LOG_LEVEL_ERROR, "OSSLeaveCriticalSection: Failed with (%s)", WinErrorMessage(WinGetLastError()));
        return -1;
    }
    return 0;
}

uint32_t OSSSleep(uint32_t seconds)
{
    // Whole seconds, sliced so that the millisecond count never wraps.
    uint64_t remaining = static_cast<uint64_t>(seconds) * 1000u;
    while (remaining > 0) {
        const uint32_t slice = remaining > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(remaining);
        WinSleep(slice);
        remaining -= slice;
    }
    return 0;
}

uint32_t OSSIsOEMSystem() { return WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, kOEMKey) ? 1 : 0; }

int32_t isWindownsPE()
{
    WinHKey key = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kWinPEKey, &key) != WIN_ERROR_SUCCESS)
        return 0;
    char name[256];
    for (uint32_t i = 0;; ++i) {
        uint32_t size = sizeof name;
        if (WinRegEnumKey(key, i, name, &size) != WIN_ERROR_SUCCESS)
            break;
        DebugLogMessage(LOG_LEVEL_DEBUG, "isWindownsPE: SubKey=%s.", name);
    }
    WinRegCloseKey(key);
    return 1;
}

uint32_t CacheOSNameAndVersion()
{
    g_CachedOSName[0] = g_CachedOSVersion[0] = '\0';
    uint32_t result = 0xFFFFFFFFu;
    if (auto* info = static_cast<OSSHostInfo*>(CoreMallocZero(sizeof(OSSHostInfo)))) {
        result = OSSGetHostInfo(info);
        CopyText(g_CachedOSName, info->OSName);
        CopyText(g_CachedOSVersion, info->OSVersion);
        CoreFree(info);
    }
    g_IsWindowsPE = isWindownsPE();
    return result;
}

int32_t OSNameContains(const char* text)
{
    return text != nullptr && std::strstr(g_CachedOSName, text) != nullptr ? 1 : 0;
}

int32_t CompareWWNAsHexText(const uint8_t* a, const uint8_t* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    // Two digits per byte, most significant first: the texts compare as the bytes do, so no text
    // is made (the adapter list's sort compares names for every pair it passes).
    const int order = std::memcmp(a, b, 8);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
