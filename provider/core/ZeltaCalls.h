// The library exports the lists call beyond the tree itself, typed with the provider's records
// where the interface declares them opaque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zelta.h"

#pragma pack(push, 1)
typedef ZELTA_LOCKDOWN_STATUS ZeltaLockdownStatus;

typedef ZELTA_FLASH_COMPONENT_VERSIONS ZeltaFlashComponentVersions;

struct ZeltaFlashMemoBlock {
    uint8_t Header[16];
    uint8_t FamilyFirmwareVersion[4]; /* 16 */
    uint8_t MultiBootVersion[3];      /* 20 */
    uint8_t Reserved1;                /* 23 */
    char BuildDate[8];                /* 24 */
    char ToolId[4];                   /* 32 */
    uint16_t Year;                    /* 36 */
    uint8_t Month, Day, Hour, Minute, Second; /* 38 */
    uint8_t Reserved2;                /* 43 */
    uint8_t ToolVersion[4];           /* 44 */
};
static_assert(sizeof(ZeltaFlashMemoBlock) == 48 && offsetof(ZeltaFlashMemoBlock, ToolVersion) == 44);

struct ZeltaBoardTemperature {
    int16_t Board;
    uint8_t Reserved[62];
};
static_assert(sizeof(ZeltaBoardTemperature) == 64);
#pragma pack(pop)

namespace zelta_call {

uint32_t GetFCAdapterDecription(ZELTAHXLDevice* view, char* text, uint32_t size);
uint32_t GetFlashComponentVersion(ZELTAHXLDevice* view, ZeltaFlashComponentVersions* versions);
uint32_t GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, ZeltaFlashMemoBlock* block);
uint32_t GetLockdownStatus(ZELTAHXLDevice* view, ZeltaLockdownStatus* status);
uint32_t GetFCAdapterAlias(ZELTAHXLDevice* view, uint8_t type, uint32_t size, char* buffer);
uint32_t SetFCAdapterAlias(ZELTAHXLDevice* view, uint8_t type, const char* text);
uint32_t GetPortIndex(ZELTAHXLDevice* view, uint32_t* index);
uint32_t FCGetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* support, uint8_t* configuredScn);
uint32_t GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZeltaBoardTemperature* temperature);
uint32_t FCIsConfigureToBootFromSAN(ZELTAHXLDevice* view, uint8_t* configured);
uint32_t GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, uint32_t* length);
void FreeMem(void* pointer);
uint32_t FCGetFECSupportInfo(ZELTAHXLDevice* view, uint32_t* value);
uint32_t IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance);
uint32_t IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled);
uint32_t UpdatePortProperty(ZELTAHXLDevice* view);
uint32_t UpdateDiscTargetProperty(ZELTAHXLDevice* view, uint16_t index);

}  // namespace zelta_call
