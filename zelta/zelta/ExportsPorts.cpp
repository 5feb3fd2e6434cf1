// Exports of port and target properties, target link speeds, virtual ports and aliases.
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCPortOperations.h"
#include "zelta/ExportShape.h"

extern "C" {

uint32_t ZELTA_GetFCAdapterDecription(ZELTAHXLDevice* view, char* text, int32_t size)
{
    return RunExport("ZELTA_GetFCAdapterDecription", "FC_GetAdapterDecription", kExportNoResultLine | kExportReadOnly, nullptr, [&] { return FC_GetAdapterDecription(view, text, size); });
}

uint32_t ZELTA_UpdatePortProperty(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_UpdatePortProperty", "FC_UpdatePortProperty", kExportPlain, nullptr, [&] { return FC_UpdatePortProperty(view); });
}

uint32_t ZELTA_UpdateDiscTargetProperty(ZELTAHXLDevice* view, int32_t targetIndex)
{
    return RunExport("ZELTA_UpdateDiscTargetProperty", "FC_UpdateDiscTargetProperty", kExportPlain, nullptr, [&] { return FC_UpdateDiscTargetProperty(view, targetIndex); });
}

uint32_t ZELTA_GetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, uint32_t* speed)
{
    return RunExport("ZELTA_GetTargetLinkSpeed", "FC_GetTargetLinkSpeed", kExportPlain, nullptr, [&] { return FC_GetTargetLinkSpeed(view, targetIndex, speed); });
}

uint32_t ZELTA_SetTargetLinkSpeed(ZELTAHXLDevice* view, int32_t targetIndex, int32_t speed)
{
    return RunExport("ZELTA_SetTargetLinkSpeed", "FC_SetTargetLinkSpeed", kExportPlain, nullptr, [&] { return FC_SetTargetLinkSpeed(view, targetIndex, speed); });
}

uint32_t ZELTA_SetTargetLinkSpeedToAlltargets(ZELTAHXLDevice* view, int32_t speed, uint8_t* failedWwpn, int32_t size)
{
    return RunExport("ZELTA_SetTargetLinkSpeedToAlltargets", "FC_SetTargetLinkSpeedToAlltargets", kExportPlain, nullptr, [&] { return FC_SetTargetLinkSpeedToAlltargets(view, speed, failedWwpn, size); });
}

uint32_t ZELTA_GetPortIndex(ZELTAHXLDevice* view, uint32_t* index)
{
    return RunExport("ZELTA_GetPortIndex", "FC_GetPortIndex", kExportReadOnly, nullptr, [&] { return FC_GetPortIndex(view, index); });
}

uint32_t ZELTA_GetNumberofVirtualPortsSupported(ZELTAHXLDevice* view, int32_t* count)
{
    return RunExport("ZELTA_GetNumberofVirtualPortsSupported", "FC_GetNumberofVirtualPortsSupported", kExportPlain, nullptr, [&] { return FC_GetNumberofVirtualPortsSupported(view, count); });
}

uint32_t ZELTA_CreateVirtualPort(ZELTAHXLDevice* view, int32_t count)
{
    return RunExport("ZELTA_CreateVirtualPort", "FC_CreateVirtualPort", kExportPlain, nullptr, [&] { return FC_CreateVirtualPort(view, count); });
}

uint32_t ZELTA_DeleteVirtualPort(ZELTAHXLDevice* view, const char* wwpn)
{
    return RunExport("ZELTA_DeleteVirtualPort", "FC_DeleteVirtualPort", kExportPlain, nullptr, [&] { return FC_DeleteVirtualPort(view, wwpn); });
}

uint32_t ZELTA_GetFCAdapterAlias(ZELTAHXLDevice* view, int32_t kind, int32_t size, char* text)
{
    return RunExport("ZELTA_GetFCAdapterAlias", "FC_GetAdapterAlias", kExportReadOnly, nullptr, [&] { return FC_GetAdapterAlias(view, kind, size, text); });
}

uint32_t ZELTA_SetFCAdapterAlias(ZELTAHXLDevice* view, int32_t kind, const char* text)
{
    return RunExport("ZELTA_SetFCAdapterAlias", "FC_SetAdapterAlias", kExportPlain, nullptr, [&] { return FC_SetAdapterAlias(view, kind, text); });
}

}  // extern "C"
