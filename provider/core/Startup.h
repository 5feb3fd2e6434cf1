// Start-up of the provider core (once per process, under its two locks) and the host registry:
// the local host read from the library, and remote-host entries that are never contacted.
#pragma once

#include <cstdint>
#include <mutex>

#include "zelta.h"

// A request to connect a host; only the local one is ever connected.
struct VNTR_HOST_CONNECT_INFO {
    char HostNameOrIP[64];
    uint32_t IsLocal;
    uint32_t IsRemote;
    uint32_t IsValid;
    char UserName[128];
    char Password[128];  // passed through a request only; never kept or written
};

struct VNTR_HOST_OBJECT {
    uint32_t HostHandle;
    uint32_t HostInfoValid;
    uint32_t SystemInfoValid;
    ZELTA_HOST_INFO HostInfo;
    uint8_t IsAdmin;
    uint16_t OperatingSystem;
    uint16_t Architecture;
    uint32_t MajorVersion;
    uint32_t MinorVersion;
    uint32_t BuildNumber;
    uint32_t PlatformId;
    uint16_t ServicePackMajor;
    uint16_t ServicePackMinor;
    uint16_t SuiteMask;
    uint8_t ProductType;
};

// One remembered remote host. Lines of the persistence file are counted, never parsed, and no
// credential is kept with an entry.
struct VNTR_PERSISTED_HOST {
    char Host[64];
    char UserName[128];
};

// The serialising lock of every class handler; the start-up takes g_loadLock before it.
std::recursive_mutex& TSLY_FC_PRVDR_RequestLock();

uint32_t TSLY_FC_PRVDR_LoadZeltaLibrary();
// 0 with a new array (freed with std::free): one handle per remote entry, the local host last.
int32_t TSLY_FC_PRVDR_GetHosts(uint32_t* count, uint32_t** handles);
uint32_t TSLY_FC_PRVDR_GetHostInfo(uint32_t host, ZELTA_HOST_INFO* info);
uint32_t TSLY_FC_PRVDR_GetSystemInfo(uint32_t host, ZELTA_SYSTEM_INFO* info);
uint32_t TSLY_FC_PRVDR_GetHostInfoFromHostHandle(uint32_t host, ZELTA_HOST_INFO* info);
uint32_t TSLY_FC_PRVDR_GetSystemInfoFromHostHandle(uint32_t host, ZELTA_SYSTEM_INFO* info);
uint32_t TSLY_FC_PRVDR_ConnectHost(const VNTR_HOST_CONNECT_INFO* request, uint32_t* host);
uint32_t TSLY_FC_PRVDR_FindHostObject(uint32_t host, VNTR_HOST_OBJECT** object);
uint32_t TSLY_FC_PRVDR_RemoveHostObject(uint32_t host);
void TSLY_FC_PRVDR_DisconnectHost(uint32_t host);
uint32_t TSLY_FC_PRVDR_LocalHostHandle();

int32_t AddToRemoteHostsList(uint32_t host, const char* text);
int32_t RemoveFromRemoteHostsList(uint32_t host);
int32_t TSLY_FC_PRVDR_GetHostIP(uint32_t host, char text[64]);
uint32_t TSLY_FC_PRVDR_GetHostHandle(const char* text);

// The persistence file "TSLY_FC_WMIProviderPersist.dat" in the program-data folder.
VNTR_PERSISTED_HOST** RetrievePersistHost(uint32_t* count);
void FreePersistHosts(VNTR_PERSISTED_HOST** hosts, uint32_t count);
void PersistHost();
int32_t RemovePersistedHost(const char* text);
std::size_t DeleteLine(char* buffer, std::size_t length, const char* text);

// The library calls of the start-up; tests replace them to drive the failure paths.
struct TSLY_StartupCalls {
    void (*COMInitByAnotherModule)();
    uint32_t (*Initialize)(uint32_t flags, const char* dataDirectory);
    uint32_t (*SetToolID)(uint8_t id);
    uint32_t (*SetToolVersion)(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build);
    uint32_t (*GetHostInfo)(ZELTA_HOST_INFO* info);
    uint32_t (*GetSystemInfo)(ZELTA_SYSTEM_INFO* info);
};
void TSLY_FC_PRVDR_SetStartupCalls(const TSLY_StartupCalls& calls);
const TSLY_StartupCalls& TSLY_FC_PRVDR_LibraryStartupCalls();
