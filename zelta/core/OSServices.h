// What the library needs from Windows: host and OS identity, registry helpers, sleeping, the
// OS-services mutex and the registration of the SNIA HBA API vendor library.
#pragma once

#include <cstdint>

#include "OSSConsole.h"
#include "OSSRegistry.h"
#include "winplat/winplat.h"

#pragma pack(push, 1)
struct OSSHostInfo {
    char HostName[256];
    char OSName[256];
    char OSVersion[256];
    // OSSGetHostInfo puts the (empty) extra text and the OEM flag here; CoreGetHostInfo then
    // writes the device-management API's version and marks the record filled.
    char ApiVersion[64];
    uint32_t Filled;
};
#pragma pack(pop)
static_assert(sizeof(OSSHostInfo) == 836);

// Byte offsets of the system information record filled from the registry.
constexpr uint32_t kSysInfoComputerName = 0;
constexpr uint32_t kSysInfoProductName = 256;
constexpr uint32_t kSysInfoVersion = 512;
constexpr uint32_t kSysInfoProcessorId = 904;
constexpr uint32_t kSysInfoProcessorName = 968;
constexpr uint32_t kSysInfoSize = 1032;

uint32_t OSSInitialize(int32_t optionCount, char** options);
uint32_t OSSGetHostInfo(OSSHostInfo* info);
const char* OSSGetConfigurationPath();
uint32_t OSSResetInitialized();
int32_t OSSInitCriticalSection();
int32_t OSSDeleteCriticalSection();
int32_t OSSEnterCriticalSection();
int32_t OSSLeaveCriticalSection();
uint32_t OSSSleep(uint32_t seconds);

int32_t OSSRegGetCurrentSNIAHBAAPIPath();
int32_t OSSRegisterSNIAHBAAPILibrary();
int32_t OSSRegRestoreSNIAHBAAPIKey();
// 1 when the start-up re-pointed LibraryFile and no restore has run since.
int32_t OSSSNIARegistrationChanged();
int32_t IsSNIAKeyRestoreNeeded();
int32_t GetDriverVersion(const char* filePath, char* versionOut, uint32_t size);
int32_t IsSNIALibraryVersionCurrent(const char* version);

uint32_t OSSGetSystemInfoFromRegistry(uint8_t* record);
int32_t OSSGetOSDisplayString(char* osName, char* osVersion);
uint32_t OSSIsOEMSystem();
uint32_t CacheOSNameAndVersion();
int32_t OSNameContains(const char* text);
int32_t isWindownsPE();
int32_t CompareWWNAsHexText(const uint8_t* a, const uint8_t* b);

// The extended OS version record read at start-up (major/minor/build may come from WMI).
const WinOsVersionInfo* OSSGetVersionRecord();
