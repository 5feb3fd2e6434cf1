// The library exports the lists call, with the provider's own spelling of the records that the
// interface leaves opaque.
#include "core/ZeltaCalls.h"

namespace zelta_call {

uint32_t GetFCAdapterDecription(ZELTAHXLDevice* view, char* text, uint32_t size)
{
    return ZELTA_GetFCAdapterDecription(view, text, static_cast<int32_t>(size));
}

uint32_t GetFlashComponentVersion(ZELTAHXLDevice* view, ZeltaFlashComponentVersions* versions)
{
    return ZELTA_GetFlashComponentVersion(view, reinterpret_cast<ZELTA_FLASH_COMPONENT_VERSIONS*>(versions));
}

uint32_t GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, ZeltaFlashMemoBlock* block)
{
    return ZELTA_GetAdapterFlashMemoBlock(view, reinterpret_cast<SFlashMemoBlock*>(block));
}

uint32_t GetLockdownStatus(ZELTAHXLDevice* view, ZeltaLockdownStatus* status)
{
    return ZELTA_GetLockdownStatus(view, status);
}

uint32_t GetFCAdapterAlias(ZELTAHXLDevice* view, uint8_t type, uint32_t size, char* buffer)
{
    return ZELTA_GetFCAdapterAlias(view, type, static_cast<int32_t>(size), buffer);
}

uint32_t SetFCAdapterAlias(ZELTAHXLDevice* view, uint8_t type, const char* text)
{
    return ZELTA_SetFCAdapterAlias(view, type, text);
}

uint32_t GetPortIndex(ZELTAHXLDevice* view, uint32_t* index) { return ZELTA_GetPortIndex(view, index); }

uint32_t FCGetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* support, uint8_t* configuredScn)
{
    return ZELTA_FCGetBBCSupportInfo(view, support, configuredScn);
}

uint32_t GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZeltaBoardTemperature* temperature)
{
    return ZELTA_GetAdapterAsicBoardTemperature(view, reinterpret_cast<ZELTA_BOARD_TEMPERATURE*>(temperature));
}

uint32_t FCIsConfigureToBootFromSAN(ZELTAHXLDevice* view, uint8_t* configured)
{
    return ZELTA_FCIsConfigureToBootFromSAN(view, configured);
}

uint32_t GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, uint32_t* length)
{
    int32_t size = 0;
    const uint32_t status = ZELTA_GetFwPreloadTablesVersion(view, text, &size);
    *length = size > 0 ? static_cast<uint32_t>(size) : 0;
    return status;
}

void FreeMem(void* pointer) { ZELTA_FreeMem(pointer); }

uint32_t FCGetFECSupportInfo(ZELTAHXLDevice* view, uint32_t* value)
{
    int32_t option = 0;
    const uint32_t status = ZELTA_FCGetFECSupportInfo(view, &option);
    *value = static_cast<uint32_t>(option);
    return status;
}

uint32_t IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance)
{
    return ZELTA_IsPortInMaintenanceMode(view, inMaintenance);
}

uint32_t IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled) { return ZELTA_IsUSCMFeatureEnabled(view, enabled); }

uint32_t UpdatePortProperty(ZELTAHXLDevice* view) { return ZELTA_UpdatePortProperty(view); }

uint32_t UpdateDiscTargetProperty(ZELTAHXLDevice* view, uint16_t index)
{
    return ZELTA_UpdateDiscTargetProperty(view, index);
}

}  // namespace zelta_call
