/* The library's exported interface. Records that cross to callers are byte-packed. */
#ifndef ZELTA_H
#define ZELTA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTA_SUCCESS 0u
#define ZELTA_FUNCTION_NOT_APPLICABLE 36u

#pragma pack(push, 1)

/* Header of the exported adapter tree and of its port lists. */
typedef struct ZELTAEntryListHeader {
    int32_t Count;
    void* First;
    void* Last;
} AdapterEntryList;

typedef struct ZELTA_HOST_INFO {
    uint64_t Leading;
    char HostName[256];
    char HostVersion[256];
    char SystemGUID[256];
    uint8_t Reserved1[128];
    uint32_t HostHandle;
    uint32_t OSType;
    uint32_t Platform;
    uint32_t Reserved2;
} ZELTA_HOST_INFO;

typedef struct ZELTA_SYSTEM_INFO {
    uint8_t isAdmin;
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
    uint8_t Reserved[132];
} ZELTA_SYSTEM_INFO;

#pragma pack(pop)

/* An alarm callback: device instance, 0, the port's notification status word, 0. */
typedef void (*ZELTA_ALARM_CALLBACK)(uint32_t instance, uint32_t reserved, uint32_t status, uint64_t reserved64);


uint32_t ZELTA_Initialize(uint32_t flags, const char* dataDirectory);
uint32_t ZELTA_Uninitialize(void);
uint32_t ZELTA_RefreshData(void);
uint32_t ZELTA_UpdateBackupAdapterList(void);
uint32_t ZELTA_SwapBackupToMainAdapterList(void);
void ZELTA_COMInitByAnotherModule(void);
uint32_t ZELTA_SetToolID(uint8_t toolId);
uint32_t ZELTA_SetToolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build);
uint32_t ZELTA_GetHostInfo(ZELTA_HOST_INFO* hostInfo);
uint32_t ZELTA_GetSystemInfo(ZELTA_SYSTEM_INFO* systemInfo);
uint32_t ZELTA_DidConfigChange(void);
uint32_t ZELTA_ResetConfigChange(void);
uint32_t ZELTA_GetAdapterCount(void);
AdapterEntryList* ZELTA_GetAdapterList(void);
uint32_t ZELTA_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);
uint32_t ZELTA_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(AdapterEntryList) == 20);
static_assert(sizeof(ZELTA_HOST_INFO) == 920);
static_assert(offsetof(ZELTA_HOST_INFO, HostName) == 8 && offsetof(ZELTA_HOST_INFO, HostVersion) == 264);
static_assert(offsetof(ZELTA_HOST_INFO, HostHandle) == 904 && offsetof(ZELTA_HOST_INFO, OSType) == 908);
static_assert(sizeof(ZELTA_SYSTEM_INFO) == 160);
static_assert(offsetof(ZELTA_SYSTEM_INFO, Architecture) == 3 && offsetof(ZELTA_SYSTEM_INFO, MajorVersion) == 5);
static_assert(offsetof(ZELTA_SYSTEM_INFO, SuiteMask) == 25 && offsetof(ZELTA_SYSTEM_INFO, ProductType) == 27);
#endif

#endif
