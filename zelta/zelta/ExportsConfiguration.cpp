// Exports of the flash update, configuration files, NVRAM parameters and boot settings.
#include "FCHelper/FCPendingOperations.h"
#include "zelta/ExportShape.h"
#include "zelta/Lifecycle.h"

extern "C" {

uint32_t ZELTA_doOptionROMUpdate(ZELTAHXLDevice* view, const char* imageFile, int32_t flag)
{
    constexpr const char* kName = "ZELTA_doOptionROMUpdate";
    ExportProfilerScope scope(kName);
    // Raised also for a missing file: whoever watches it sees every attempt.
    FlashUpdateInProgressFlag = 1;
    const uint32_t status =
        RunExportSteps(kName, "FC_doOptionROMUpdate", kExportFile | kExportBeforeAfter | kExportNoResultLine,
                       imageFile, [&] { return FC_doOptionROMUpdate(view, imageFile, flag); });
    FlashUpdateInProgressFlag = 0;
    return status;
}

uint32_t ZELTA_UpdateAdapterNVRAMFromFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_UpdateAdapterNVRAMFromFile", "FC_UpdateAdapterNVRAMFromFile", kExportFile | kExportBeforeAfter, file, [&] { return FC_UpdateAdapterNVRAMFromFile(view, file); });
}

uint32_t ZELTA_UpdateAdapterFirmwareTableFromFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_UpdateAdapterFirmwareTableFromFile", "FC_UpdateAdapterFirmwareTableFromFile", kExportFile | kExportBeforeAfter, file, [&] { return FC_UpdateAdapterFirmwareTableFromFile(view, file); });
}

uint32_t ZELTA_UpdateSpecificFlashRegionFromFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_UpdateSpecificFlashRegionFromFile", "FC_UpdateSpecificFlashRegionFromFile", kExportFile | kExportBeforeAfter, file, [&] { return FC_UpdateSpecificFlashRegionFromFile(view, file); });
}

uint32_t ZELTA_UpdateAdapterMpiCfgFromDatFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_UpdateAdapterMpiCfgFromDatFile", "FC_UpdateAdapterMpiCfgFromDatFile", kExportFile | kExportBeforeAfter, file, [&] { return FC_UpdateAdapterMpiCfgFromDatFile(view, file); });
}

uint32_t ZELTA_UpdateAdapterPEPCfgFromFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_UpdateAdapterPEPCfgFromFile", "FC_UpdateAdapterPEPCfgFromFile", kExportFile | kExportBeforeAfter, file, [&] { return FC_UpdateAdapterPEPCfgFromFile(view, file); });
}

uint32_t ZELTA_SaveAdapterSerdesRegionToFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_SaveAdapterSerdesRegionToFile", "FC_SaveAdapterSerdesRegionToFile", kExportPlain, nullptr, [&] { return FC_SaveAdapterSerdesRegionToFile(view, file); });
}

uint32_t ZELTA_SaveAdapterFirmwareTableToFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_SaveAdapterFirmwareTableToFile", "FC_SaveAdapterFirmwareTableToFile", kExportPlain, nullptr, [&] { return FC_SaveAdapterFirmwareTableToFile(view, file); });
}

uint32_t ZELTA_SaveAdapterMpiCfgToDatFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_SaveAdapterMpiCfgToDatFile", "FC_SaveAdapterMpiCfgToDatFile", kExportPlain, nullptr, [&] { return FC_SaveAdapterMpiCfgToDatFile(view, file); });
}

uint32_t ZELTA_SaveSingleAdapterNVRAMToFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_SaveSingleAdapterNVRAMToFile", "FC_SaveSingleAdapterNVRAMToFile", kExportPlain, nullptr, [&] { return FC_SaveSingleAdapterNVRAMToFile(view, file); });
}

uint32_t ZELTA_RestoreDefaultNVRAM(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_RestoreDefaultNVRAM", "FC_RestoreDefaultNVRAM", kExportBeforeAfter, nullptr, [&] { return FC_RestoreDefaultNVRAM(view); });
}

uint32_t ZELTA_GetHBAParamsInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, uint64_t second, int32_t copySelector)
{
    return RunExport("ZELTA_GetHBAParamsInfo", "FC_GetHBAParamsInfo", kExportBeforeAfter, nullptr, [&] { return FC_GetHBAParamsInfo(view, params, second, copySelector); });
}

uint32_t ZELTA_UpdateHBAParameters(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params)
{
    return RunExport("ZELTA_UpdateHBAParameters", "FC_UpdateHBAParameters", kExportBeforeAfter, nullptr, [&] { return FC_UpdateHBAParameters(view, params); });
}

uint32_t ZELTA_GetBootDeviceInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, int32_t selector)
{
    return RunExport("ZELTA_GetBootDeviceInfo", "FC_GetBootDeviceInfo", kExportBeforeAfter, nullptr, [&] { return FC_GetBootDeviceInfo(view, params, selector); });
}

uint32_t ZELTA_SetBootDeviceInfo(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params)
{
    return RunExport("ZELTA_SetBootDeviceInfo", "FC_SetBootDeviceInfo", kExportBeforeAfter, nullptr, [&] { return FC_SetBootDeviceInfo(view, params); });
}

uint32_t ZELTA_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice* view, int32_t templateKind)
{
    return RunExport("ZELTA_LoadHBAParametersFromTemplateFile", "FC_LoadHBAParametersFromTemplateFile", kExportBeforeAfter, nullptr, [&] { return FC_LoadHBAParametersFromTemplateFile(view, templateKind); });
}

uint32_t ZELTA_PostVerifyHBAParameter(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_PostVerifyHBAParameter", "FC_PostVerifyHBAParameter", kExportBeforeAfter, nullptr, [&] { return FC_PostVerifyHBAParameter(view); });
}

uint32_t ZELTA_DoGlobalNVRAMUpdateAll(const char* nvramFile)
{
    return RunExport("ZELTA_DoGlobalNVRAMUpdateAll", "FC_DoGlobalNVRAMUpdateAll", kExportFile, nvramFile, [&] { return FC_DoGlobalNVRAMUpdateAll(nvramFile); });
}

uint32_t ZELTA_IsRebootRequired(uint8_t* required)
{
    return RunExport("ZELTA_IsRebootRequired", "FC_IsRebootRequired", kExportPlain, nullptr, [&] { return FC_IsRebootRequired(required); });
}

uint8_t ZELTA_GetBfsConfigMode(void)
{
    return RunExport("ZELTA_GetBfsConfigMode", "FC_GetBfsConfigMode", kExportPlain, nullptr, [&] { return FC_GetBfsConfigMode(); });
}

uint32_t ZELTA_SetBfsConfigMode(int32_t mode)
{
    return RunExport("ZELTA_SetBfsConfigMode", "FC_SetBfsConfigMode", kExportPlain, nullptr, [&] { return FC_SetBfsConfigMode(mode); });
}

uint32_t ZELTA_FCIsConfigureToBootFromSAN(ZELTAHXLDevice* view, uint8_t* configured)
{
    return RunExport("ZELTA_FCIsConfigureToBootFromSAN", "FC_IsBootFromSANConfigured", kExportReadOnly, nullptr, [&] { return FC_IsBootFromSANConfigured(view, configured); });
}

uint32_t ZELTA_GetNVMeBootDeviceEntries(ZELTAHXLDevice* view, FcNVMeBootParams* entries)
{
    return RunExport("ZELTA_GetNVMeBootDeviceEntries", "FC_GetNVMeBootDeviceEntries", kExportPlain, nullptr, [&] { return FC_GetNVMeBootDeviceEntries(view, entries); });
}

uint32_t ZELTA_SetNVMeBootDeviceEntries(ZELTAHXLDevice* view, const FcNVMeBootParams* entries)
{
    return RunExport("ZELTA_SetNVMeBootDeviceEntries", "FC_SetNVMeBootDeviceEntries", kExportPlain, nullptr, [&] { return FC_SetNVMeBootDeviceEntries(view, entries); });
}

}  // extern "C"
