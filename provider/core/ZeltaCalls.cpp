#include "core/ZeltaCalls.h"

#include "winplat/winplat.h"

namespace {

// The library is linked, so it is loaded whenever this code runs; exports never change while
// the process lives, so each is looked up once.
template <typename Fn>
Fn* Export(const char* name)
{
    WinHModule library = WinGetModuleHandle("zelta.dll");
    return library == nullptr ? nullptr : reinterpret_cast<Fn*>(WinGetProcAddress(library, name));
}

#define ZELTA_EXPORT(name, ...)   \
    using Fn = __VA_ARGS__;           \
    static Fn* const fn = Export<Fn>("ZELTA_" #name)

}  // namespace

namespace zelta_call {

uint32_t GetFCAdapterDecription(ZELTAHXLDevice* view, char* text, uint32_t size)
{
    ZELTA_EXPORT(GetFCAdapterDecription, uint32_t(ZELTAHXLDevice*, char*, uint32_t));
    return fn != nullptr ? fn(view, text, size) : kExportMissing;
}

uint32_t GetFlashComponentVersion(ZELTAHXLDevice* view, ZeltaFlashComponentVersions* versions)
{
    ZELTA_EXPORT(GetFlashComponentVersion, uint32_t(ZELTAHXLDevice*, ZeltaFlashComponentVersions*));
    return fn != nullptr ? fn(view, versions) : kExportMissing;
}

uint32_t GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, ZeltaFlashMemoBlock* block)
{
    ZELTA_EXPORT(GetAdapterFlashMemoBlock, uint32_t(ZELTAHXLDevice*, ZeltaFlashMemoBlock*));
    return fn != nullptr ? fn(view, block) : kExportMissing;
}

uint32_t GetLockdownStatus(ZELTAHXLDevice* view, ZeltaLockdownStatus* status)
{
    ZELTA_EXPORT(GetLockdownStatus, uint32_t(ZELTAHXLDevice*, ZeltaLockdownStatus*));
    return fn != nullptr ? fn(view, status) : kExportMissing;
}

uint32_t GetFCAdapterAlias(ZELTAHXLDevice* view, uint8_t type, uint32_t size, char* buffer)
{
    ZELTA_EXPORT(GetFCAdapterAlias, uint32_t(ZELTAHXLDevice*, uint8_t, uint32_t, char*));
    return fn != nullptr ? fn(view, type, size, buffer) : kExportMissing;
}

uint32_t SetFCAdapterAlias(ZELTAHXLDevice* view, uint8_t type, const char* text)
{
    ZELTA_EXPORT(SetFCAdapterAlias, uint32_t(ZELTAHXLDevice*, uint8_t, const char*));
    return fn != nullptr ? fn(view, type, text) : kExportMissing;
}

uint32_t GetPortIndex(ZELTAHXLDevice* view, uint32_t* index)
{
    ZELTA_EXPORT(GetPortIndex, uint32_t(ZELTAHXLDevice*, uint32_t*));
    return fn != nullptr ? fn(view, index) : kExportMissing;
}

uint32_t FCGetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* support, uint8_t* configuredScn)
{
    ZELTA_EXPORT(FCGetBBCSupportInfo, uint32_t(ZELTAHXLDevice*, uint8_t*, uint8_t*));
    return fn != nullptr ? fn(view, support, configuredScn) : kExportMissing;
}

uint32_t GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZeltaBoardTemperature* temperature)
{
    ZELTA_EXPORT(GetAdapterAsicBoardTemperature, uint32_t(ZELTAHXLDevice*, ZeltaBoardTemperature*));
    return fn != nullptr ? fn(view, temperature) : kExportMissing;
}

uint32_t FCIsConfigureToBootFromSAN(ZELTAHXLDevice* view, uint8_t* configured)
{
    ZELTA_EXPORT(FCIsConfigureToBootFromSAN, uint32_t(ZELTAHXLDevice*, uint8_t*));
    return fn != nullptr ? fn(view, configured) : kExportMissing;
}

uint32_t GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, uint32_t* length)
{
    ZELTA_EXPORT(GetFwPreloadTablesVersion, uint32_t(ZELTAHXLDevice*, char**, uint32_t*));
    return fn != nullptr ? fn(view, text, length) : kExportMissing;
}

void FreeMem(void* pointer)
{
    ZELTA_EXPORT(FreeMem, void(void*));
    if (fn != nullptr)
        fn(pointer);
}

uint32_t FCGetFECSupportInfo(ZELTAHXLDevice* view, uint32_t* value)
{
    ZELTA_EXPORT(FCGetFECSupportInfo, uint32_t(ZELTAHXLDevice*, uint32_t*));
    return fn != nullptr ? fn(view, value) : kExportMissing;
}

uint32_t IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance)
{
    ZELTA_EXPORT(IsPortInMaintenanceMode, uint32_t(ZELTAHXLDevice*, uint8_t*));
    return fn != nullptr ? fn(view, inMaintenance) : kExportMissing;
}

uint32_t IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled)
{
    ZELTA_EXPORT(IsUSCMFeatureEnabled, uint32_t(ZELTAHXLDevice*, uint8_t*));
    return fn != nullptr ? fn(view, enabled) : kExportMissing;
}

uint32_t UpdatePortProperty(ZELTAHXLDevice* view)
{
    ZELTA_EXPORT(UpdatePortProperty, uint32_t(ZELTAHXLDevice*));
    return fn != nullptr ? fn(view) : kExportMissing;
}

uint32_t UpdateDiscTargetProperty(ZELTAHXLDevice* view, uint16_t index)
{
    ZELTA_EXPORT(UpdateDiscTargetProperty, uint32_t(ZELTAHXLDevice*, uint16_t));
    return fn != nullptr ? fn(view, index) : kExportMissing;
}

}  // namespace zelta_call
