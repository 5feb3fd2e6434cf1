#include "core/Startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/DebugLog.h"
#include "core/DiagnosticTests.h"
#include "core/OnExit.h"
#include "core/TextHelpers.h"
#include "winplat/winplat.h"

namespace {

constexpr const char* kPersistFile = "%ProgramData%\\TSLY_FC_WMIProviderPersist.dat";
constexpr uint8_t kToolId = 13;
constexpr uint32_t kFlagsWithLog = 31;

std::recursive_mutex g_loadLock;
std::recursive_mutex g_lock;
std::once_flag g_LockInitialized;

bool g_LibraryInitialized = false;
uint32_t g_LocalHostHandle = 0;
std::map<uint32_t, std::unique_ptr<VNTR_HOST_OBJECT>> g_HostMap;

struct VNTR_REMOTE_HOST {
    uint32_t HostHandle;
    std::string HostIP;  // at most 1023 characters
};
std::list<VNTR_REMOTE_HOST> g_RemoteHostList;

const TSLY_StartupCalls kLibraryCalls = {ZELTA_COMInitByAnotherModule, ZELTA_Initialize, ZELTA_SetToolID,
                                         ZELTA_SetToolVersion,         ZELTA_GetHostInfo, ZELTA_GetSystemInfo};
TSLY_StartupCalls g_Calls = kLibraryCalls;

void LogLock(const char* what) {
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: %s (process %d, thread %lu)", "TSLY_FC_PRVDR_LoadZeltaLibrary",
                             __LINE__, what, static_cast<int>(::getpid()),
                             static_cast<unsigned long>(::gettid()));
}

std::string PersistPath() {
    char expanded[1024];
    char mapped[4096];
    uint32_t n = WinExpandEnvironmentStrings(kPersistFile, expanded, sizeof expanded);
    if (n == 0 || n > sizeof expanded) return {};
    n = WinMapPath(expanded, mapped, sizeof mapped);
    if (n == 0 || n >= sizeof mapped) return {};
    return mapped;
}

FILE* OpenPersistFile(const char* mode) {
    const std::string path = PersistPath();
    return path.empty() ? nullptr : std::fopen(path.c_str(), mode);
}

uint32_t CountNewlines(FILE* file) {
    uint32_t lines = 0;
    for (int c; (c = std::fgetc(file)) != EOF;)
        if (c == '\n') ++lines;
    return lines;
}

// Connects each remembered host; every one is a remote request and so ends up unconnected.
void AddRememberedHosts() {
    uint32_t count = 0;
    VNTR_PERSISTED_HOST** hosts = RetrievePersistHost(&count);
    if (!hosts) return;
    const TSLY_OnExit freeHosts([&] { FreePersistHosts(hosts, count); });
    for (uint32_t i = 0; i < count; ++i) {
        if (!hosts[i]) continue;
        VNTR_HOST_CONNECT_INFO request{};
        TSLY_FC_PRVDR_FormatString(request.HostNameOrIP, sizeof request.HostNameOrIP, 63, "%s", hosts[i]->Host);
        TSLY_FC_PRVDR_FormatString(request.UserName, sizeof request.UserName, 127, "%s", hosts[i]->UserName);
        request.IsRemote = 1;
        uint32_t handle = 0;
        uint32_t status = TSLY_FC_PRVDR_ConnectHost(&request, &handle);
        if (status == 0) AddToRemoteHostsList(handle, request.HostNameOrIP);
        else
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: remembered host %u not added, status %u", __func__,
                                     __LINE__, i, status);
    }
}

uint32_t StartLibraryAndHosts() {
    g_HostMap.clear();
    g_Calls.COMInitByAnotherModule();
    uint32_t status = g_Calls.Initialize(TSLY_FC_PRVDR_IsLogEnabled() ? kFlagsWithLog : 0, nullptr);
    if (status != 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: ZELTA_Initialize failed with status %d !!!",
                                 "TSLY_FC_PRVDR_LoadZeltaLibrary", __LINE__, static_cast<int>(status));
        return status;
    }
    g_Calls.SetToolID(kToolId);
    g_Calls.SetToolVersion(2, 2, 7, 0);

    VNTR_HOST_CONNECT_INFO local{};
    TSLY_FC_PRVDR_FormatString(local.HostNameOrIP, sizeof local.HostNameOrIP, 63, "%s", "localhost");
    local.IsLocal = 1;
    local.IsValid = 1;
    status = TSLY_FC_PRVDR_ConnectHost(&local, &g_LocalHostHandle);
    if (status != 0) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: TSLY_FC_PRVDR_ConnectHost failed with status %d",
                                 "TSLY_FC_PRVDR_LoadZeltaLibrary", __LINE__, static_cast<int>(status));
        return status;
    }
    AddRememberedHosts();
    // An abort request, which does not wait for the request lock, finds its port by these.
    TSLY_FC_PRVDR_SnapshotPortNames();
    return 0;
}

}  // namespace

std::recursive_mutex& TSLY_FC_PRVDR_RequestLock() { return g_lock; }

void TSLY_FC_PRVDR_SetStartupCalls(const TSLY_StartupCalls& calls) { g_Calls = calls; }
const TSLY_StartupCalls& TSLY_FC_PRVDR_LibraryStartupCalls() { return kLibraryCalls; }

uint32_t TSLY_FC_PRVDR_LoadZeltaLibrary() {
    TSLY_LOG_ENTER();
    std::call_once(g_LockInitialized, [] { LogLock("Created g_loadLock and g_lock"); });
    std::lock_guard load(g_loadLock);
    LogLock("Took g_loadLock");
    std::lock_guard request(g_lock);
    LogLock("Took g_lock");
    uint32_t status = 0;
    if (!g_LibraryInitialized) {
        status = StartLibraryAndHosts();
        if (status == 0) g_LibraryInitialized = true;
    }
    LogLock("Releasing g_lock and g_loadLock");
    TSLY_LOG_EXIT();
    return status;
}

int32_t TSLY_FC_PRVDR_GetHosts(uint32_t* count, uint32_t** handles) {
    if (!g_LibraryInitialized || !count || !handles) return -1;
    const std::size_t n = g_RemoteHostList.size() + 1;
    *handles = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    *count = 0;
    if (!*handles) return 0;
    std::size_t i = 0;
    for (const auto& entry : g_RemoteHostList) (*handles)[i++] = entry.HostHandle;
    (*handles)[i] = g_LocalHostHandle;
    *count = static_cast<uint32_t>(n);
    return 0;
}

uint32_t TSLY_FC_PRVDR_LocalHostHandle() { return g_LocalHostHandle; }

uint32_t TSLY_FC_PRVDR_ConnectHost(const VNTR_HOST_CONNECT_INFO* request, uint32_t* host) {
    if (!host) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Exit, Null hostID parameter", __func__, __LINE__);
        return 2;
    }
    *host = 0;
    auto object = std::unique_ptr<VNTR_HOST_OBJECT>(new (std::nothrow) VNTR_HOST_OBJECT{});
    if (!object) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory", __func__, __LINE__);
        return 40;
    }
    if (!request || !request->IsLocal || !request->IsValid) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: No Connection, Free up Mem for Host Object", __func__,
                                 __LINE__);
        return 0;
    }
    ZELTA_HOST_INFO info{};
    info.Leading = 1;
    VNTR_HOST_OBJECT* target = object.get();
    const bool haveHost = g_Calls.GetHostInfo(&info) == 0;
    if (haveHost) {
        if (auto it = g_HostMap.find(info.HostHandle); it != g_HostMap.end()) target = it->second.get();
        target->HostInfo = info;
        target->HostInfoValid = 1;
        target->HostHandle = info.HostHandle;
        *host = info.HostHandle;
    } else {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Exit, Unable to connect to local Host", __func__, __LINE__);
    }
    uint32_t result = 0;
    ZELTA_SYSTEM_INFO system{};
    if (g_Calls.GetSystemInfo(&system) == 0) {
        target->IsAdmin = system.isAdmin;
        target->OperatingSystem = system.OperatingSystem;
        target->Architecture = system.Architecture;
        target->MajorVersion = system.MajorVersion;
        target->MinorVersion = system.MinorVersion;
        target->BuildNumber = system.BuildNumber;
        target->PlatformId = system.PlatformId;
        target->ServicePackMajor = system.ServicePackMajor;
        target->ServicePackMinor = system.ServicePackMinor;
        target->SuiteMask = system.SuiteMask;
        target->ProductType = system.ProductType;
        target->SystemInfoValid = 1;
    } else {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Exit, Unable to connect to local Host", __func__, __LINE__);
        result = 0xFFFFFFFFu;
    }
    // The system record alone, without a host handle, cannot be keyed: only a host read counts.
    if (haveHost) {
        if (target == object.get()) g_HostMap[info.HostHandle] = std::move(object);
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: Handles loaded", __func__, __LINE__);
    } else if (result == 0) {
        result = 0xFFFFFFFFu;
    }
    return result;
}

uint32_t TSLY_FC_PRVDR_FindHostObject(uint32_t host, VNTR_HOST_OBJECT** object) {
    auto it = g_HostMap.find(host);
    if (it == g_HostMap.end()) return 1;
    if (object) *object = it->second.get();
    return 0;
}

uint32_t TSLY_FC_PRVDR_RemoveHostObject(uint32_t host) {
    g_HostMap.erase(host);
    return 0;
}

void TSLY_FC_PRVDR_DisconnectHost(uint32_t host) {
    if (TSLY_FC_PRVDR_FindHostObject(host, nullptr) == 0) TSLY_FC_PRVDR_RemoveHostObject(host);
}

uint32_t TSLY_FC_PRVDR_GetHostInfoFromHostHandle(uint32_t host, ZELTA_HOST_INFO* info) {
    VNTR_HOST_OBJECT* object = nullptr;
    if (!info || TSLY_FC_PRVDR_FindHostObject(host, &object) != 0 || object->HostInfoValid != 1) return 0xFFFFFFFFu;
    *info = object->HostInfo;
    return 0;
}

uint32_t TSLY_FC_PRVDR_GetHostInfo(uint32_t /*host*/, ZELTA_HOST_INFO* info) {
    uint32_t status = TSLY_FC_PRVDR_GetHostInfoFromHostHandle(g_LocalHostHandle, info);
    if (status == 0)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO,
                                 "%s() <%d>: host %.255s, version %.255s, platform %u, OS type %u, system GUID %.255s",
                                 __func__, __LINE__, info->HostName, info->HostVersion, info->Platform, info->OSType,
                                 info->SystemGUID);
    return status;
}

uint32_t TSLY_FC_PRVDR_GetSystemInfoFromHostHandle(uint32_t host, ZELTA_SYSTEM_INFO* info) {
    VNTR_HOST_OBJECT* object = nullptr;
    if (!info || TSLY_FC_PRVDR_FindHostObject(host, &object) != 0 || object->SystemInfoValid != 1) return 0;
    info->isAdmin = object->IsAdmin;
    info->OperatingSystem = object->OperatingSystem;
    info->Architecture = object->Architecture;
    info->MajorVersion = object->MajorVersion;
    info->MinorVersion = object->MinorVersion;
    info->BuildNumber = object->BuildNumber;
    if (object->OperatingSystem == 0) {
        info->PlatformId = object->PlatformId;
        info->ServicePackMajor = object->ServicePackMajor;
        info->ServicePackMinor = object->ServicePackMinor;
        info->SuiteMask = object->SuiteMask;
        info->ProductType = object->ProductType;
    }
    return 0;
}

uint32_t TSLY_FC_PRVDR_GetSystemInfo(uint32_t host, ZELTA_SYSTEM_INFO* info) {
    TSLY_FC_PRVDR_GetSystemInfoFromHostHandle(host, info);
    if (info)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: architecture %u, admin %u, OS %u", __func__, __LINE__,
                                 unsigned{info->Architecture}, unsigned{info->isAdmin}, unsigned{info->OperatingSystem});
    return 0;
}

int32_t AddToRemoteHostsList(uint32_t host, const char* text) {
    std::string ip = text ? std::string(text, strnlen(text, 1023)) : std::string();
    g_RemoteHostList.push_back(VNTR_REMOTE_HOST{host, std::move(ip)});
    return 0;
}

int32_t RemoveFromRemoteHostsList(uint32_t host) {
    for (auto it = g_RemoteHostList.begin(); it != g_RemoteHostList.end(); ++it)
        if (it->HostHandle == host) {
            g_RemoteHostList.erase(it);
            return 0;
        }
    return -1;
}

int32_t TSLY_FC_PRVDR_GetHostIP(uint32_t host, char text[64]) {
    if (!text) return -1;
    if (host == g_LocalHostHandle) {
        TSLY_FC_PRVDR_FormatString(text, 64, 63, "%s", "127.0.0.1");
        return 0;
    }
    for (const auto& entry : g_RemoteHostList)
        if (entry.HostHandle == host) {
            TSLY_FC_PRVDR_FormatString(text, 64, 63, "%s", entry.HostIP.c_str());
            return 0;
        }
    return -1;
}

uint32_t TSLY_FC_PRVDR_GetHostHandle(const char* text) {
    if (!text) return 0;
    for (const auto& entry : g_RemoteHostList)
        if (entry.HostIP == text) return entry.HostHandle;
    return 0;
}

VNTR_PERSISTED_HOST** RetrievePersistHost(uint32_t* count) {
    if (count) *count = 0;
    FILE* file = OpenPersistFile("a+");
    if (!file) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to open the file - Windows OS: "
                                 "TSLY_FC_WMIProviderPersist.dat !!! error_no = %d", __func__, __LINE__, errno);
        return nullptr;
    }
    std::rewind(file);
    const uint32_t lines = CountNewlines(file);
    std::fclose(file);
    if (lines == 0) return nullptr;
    auto** hosts = static_cast<VNTR_PERSISTED_HOST**>(std::calloc(lines, sizeof(VNTR_PERSISTED_HOST*)));
    if (!hosts) return nullptr;
    // The lines' contents are not read: each one stands for a host with empty texts.
    for (uint32_t i = 0; i < lines; ++i)
        hosts[i] = static_cast<VNTR_PERSISTED_HOST*>(std::calloc(1, sizeof(VNTR_PERSISTED_HOST)));
    if (count) *count = lines;
    return hosts;
}

void FreePersistHosts(VNTR_PERSISTED_HOST** hosts, uint32_t count) {
    if (!hosts) return;
    for (uint32_t i = 0; i < count; ++i) std::free(hosts[i]);
    std::free(hosts);
}

void PersistHost() {
    FILE* file = OpenPersistFile("a+");
    if (!file) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to open the file - Windows OS: "
                                 "TSLY_FC_WMIProviderPersist.dat !!! error_no = %d", __func__, __LINE__, errno);
        return;
    }
    std::fclose(file);
}

int32_t RemovePersistedHost(const char* text) {
    const std::string path = PersistPath();
    FILE* file = path.empty() || !text ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    std::vector<char> content;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.insert(content.end(), chunk, chunk + n);
    std::fclose(file);
    const std::size_t kept = DeleteLine(content.data(), content.size(), text);
    if (kept == content.size()) return -1;
    // Whole or not at all: the new content replaces the file by a rename.
    const std::string temp = path + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return -1;
    bool written = std::fwrite(content.data(), 1, kept, out) == kept;
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
    return -1;
}

std::size_t DeleteLine(char* buffer, std::size_t length, const char* text) {
    // An empty text would match at the start and cost the first line.
    if (!buffer || !text || !*text) return length;
    const std::size_t needle = std::strlen(text);
    if (needle > length) return length;
    for (std::size_t at = 0; at + needle <= length; ++at) {
        if (std::memcmp(buffer + at, text, needle) != 0) continue;
        std::size_t end = at;
        while (end < length && buffer[end] != '\n') ++end;
        if (end < length) ++end;  // the newline goes with the line
        std::memmove(buffer + at, buffer + end, length - end);
        return length - (end - at);
    }
    return length;
}
