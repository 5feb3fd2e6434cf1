// Exports of adapter features, converged adapters, versions and congestion management.
#include "FCHelper/FCCongestionOperations.h"
#include "FCHelper/FCConvergedOperations.h"
#include "FCHelper/FCFeatureOperations.h"
#include "FCHelper/FCImageVersions.h"
#include "FCHelper/FCPendingOperations.h"
#include "zelta/ExportShape.h"

extern "C" {

uint8_t ZELTA_CheckTorvaPersonalityChangeOption(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_CheckTorvaPersonalityChangeOption", "FC_CheckTorvaPersonalityChangeOption", kExportPlain, nullptr, [&] { return FC_CheckTorvaPersonalityChangeOption(view); });
}

uint32_t ZELTA_GetPersonalityType(ZELTAHXLDevice* view, uint8_t* type)
{
    return RunExport("ZELTA_GetPersonalityType", "FC_GetPersonalityType", kExportPlain, nullptr, [&] { return FC_GetPersonalityType(view, type); });
}

uint32_t ZELTA_ChangePersonalityType(ZELTAHXLDevice* view, int32_t type)
{
    return RunExport("ZELTA_ChangePersonalityType", "FC_ChangePersonalityType", kExportPlain, nullptr, [&] { return FC_ChangePersonalityType(view, type); });
}

uint32_t ZELTA_GetMpiConfigTableParams(ZELTAHXLDevice* view, uint8_t* table)
{
    return RunExport("ZELTA_GetMpiConfigTableParams", "FC_GetMpiConfigTableParams", kExportPlain, nullptr, [&] { return FC_GetMpiConfigTableParams(view, table); });
}

uint32_t ZELTA_GetDCEStatistics(ZELTAHXLDevice* view, ZELTA_DCE_STATISTICS** table, int32_t* count)
{
    return RunExport("ZELTA_GetDCEStatistics", "FC_GetDCEStatistics", kExportPlain, nullptr, [&] { return FC_GetDCEStatistics(view, table, count); });
}

uint32_t ZELTA_GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, int32_t* length)
{
    return RunExport("ZELTA_GetFwPreloadTablesVersion", "FC_GetFwPreloadTablesVersion", kExportReadOnly, nullptr, [&] { return FC_GetFwPreloadTablesVersion(view, text, length); });
}

uint32_t ZELTA_UpdateAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t state)
{
    return RunExport("ZELTA_UpdateAdapterBeaconStatus", "FC_UpdateAdapterBeaconStatus", kExportPlain, nullptr, [&] { return FC_UpdateAdapterBeaconStatus(view, state); });
}

uint32_t ZELTA_GetAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t* state)
{
    return RunExport("ZELTA_GetAdapterBeaconStatus", "FC_GetAdapterBeaconStatus", kExportPlain, nullptr, [&] { return FC_GetAdapterBeaconStatus(view, state); });
}

uint32_t ZELTA_GetUUIDFromI2CVPD(ZELTAHXLDevice* view, char** text, uint32_t* length)
{
    return RunExport("ZELTA_GetUUIDFromI2CVPD", "FC_GetUUIDFromI2CVPD", kExportPlain, nullptr, [&] { return FC_GetUUIDFromI2CVPD(view, text, length); });
}

uint32_t ZELTA_GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZELTA_BOARD_TEMPERATURE* temperature)
{
    return RunExport("ZELTA_GetAdapterAsicBoardTemperature", "FC_GetAdapterAsicBoardTemperature", kExportReadOnly, nullptr, [&] { return FC_GetAdapterAsicBoardTemperature(view, temperature); });
}

uint32_t ZELTA_GetEDCChipsetVersion(ZELTAHXLDevice* view, uint16_t deviceAddress, char** firstText, int32_t* firstLength, char** secondText, int32_t* secondLength)
{
    return RunExport("ZELTA_GetEDCChipsetVersion", "FC_GetEDCChipsetVersion", kExportPlain, nullptr, [&] { return FC_GetEDCChipsetVersion(view, deviceAddress, firstText, firstLength, secondText, secondLength); });
}

uint32_t ZELTA_GetAdapterEDCChipsetStatus(ZELTAHXLDevice* view, uint16_t deviceAddress, uint8_t** status, int32_t* length)
{
    return RunExport("ZELTA_GetAdapterEDCChipsetStatus", "FC_GetAdapterEDCChipsetStatus", kExportPlain, nullptr, [&] { return FC_GetAdapterEDCChipsetStatus(view, deviceAddress, status, length); });
}

uint32_t ZELTA_GetAdapterEDCSettings(ZELTAHXLDevice* view, void* settings)
{
    return RunExport("ZELTA_GetAdapterEDCSettings", "FC_GetAdapterEDCSettings", kExportPlain, nullptr, [&] { return FC_GetAdapterEDCSettings(view, settings); });
}

uint32_t ZELTA_GetMBIVersionString(ZELTAHXLDevice* view, char** text, int32_t* length)
{
    return RunExport("ZELTA_GetMBIVersionString", "FC_GetMBIVersionString", kExportPlain, nullptr, [&] { return FC_GetMBIVersionString(view, text, length); });
}

uint32_t ZELTA_GetFCFPrimVLANConfig(ZELTAHXLDevice* view, uint32_t* vlanId, uint8_t* flags)
{
    return RunExport("ZELTA_GetFCFPrimVLANConfig", "FC_GetFCFPrimVLANConfig", kExportPlain, nullptr, [&] { return FC_GetFCFPrimVLANConfig(view, vlanId, flags); });
}

uint32_t ZELTA_SetFCFPrimVLANConfig(ZELTAHXLDevice* view, int32_t vlanId, int32_t flags)
{
    return RunExport("ZELTA_SetFCFPrimVLANConfig", "FC_SetFCFPrimVLANConfig", kExportPlain, nullptr, [&] { return FC_SetFCFPrimVLANConfig(view, vlanId, flags); });
}

uint32_t ZELTA_FCGetFECSupportInfo(ZELTAHXLDevice* view, int32_t* option)
{
    return RunExport("ZELTA_FCGetFECSupportInfo", "FC_GetFECSupportInfo", kExportReadOnly, nullptr, [&] { return FC_GetFECSupportInfo(view, option); });
}

uint32_t ZELTA_FCSetFECSupportInfo(ZELTAHXLDevice* view, int32_t option)
{
    return RunExport("ZELTA_FCSetFECSupportInfo", "FC_SetFECSupportInfo", kExportPlain, nullptr, [&] { return FC_SetFECSupportInfo(view, option); });
}

uint32_t ZELTA_FCGetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured)
{
    return RunExport("ZELTA_FCGetBBCSupportInfo", "FC_GetBBCSupportInfo", kExportReadOnly, nullptr, [&] { return FC_GetBBCSupportInfo(view, option, configured); });
}

uint32_t ZELTA_FCGetBBCSupportInfoEx(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured, uint8_t* status, uint8_t* negotiatedScn, char* text, int32_t size)
{
    return RunExport("ZELTA_FCGetBBCSupportInfoEx", "FC_GetBBCSupportInfoEx", kExportPlain, nullptr, [&] { return FC_GetBBCSupportInfoEx(view, option, configured, status, negotiatedScn, text, size); });
}

uint32_t ZELTA_FCSetBBCSupportInfo(ZELTAHXLDevice* view, int32_t option, int32_t configured)
{
    return RunExport("ZELTA_FCSetBBCSupportInfo", "FC_SetBBCSupportInfo", kExportPlain, nullptr, [&] { return FC_SetBBCSupportInfo(view, option, configured); });
}

uint32_t ZELTA_GetFCoEGeneralInfo(ZELTAHXLDevice* view, ZELTA_FCOE_GENERAL_INFO* info)
{
    return RunExport("ZELTA_GetFCoEGeneralInfo", "FC_GetFCoEGeneralInfo", kExportPlain, nullptr, [&] { return FC_GetFCoEGeneralInfo(view, info); });
}

uint32_t ZELTA_FCGetFlashImageVersion(VNFUFlashVersions* versions, const char* imageFile, int32_t kind)
{
    return RunExport("ZELTA_FCGetFlashImageVersion", "FC_GetFlashImageVersion", kExportPlain, nullptr, [&] { return FC_GetFlashImageVersion(versions, imageFile, kind); });
}

uint32_t ZELTA_FCGetAdapterVersions(ZELTAHXLDevice* view, VNFUFlashVersions* versions)
{
    return RunExport("ZELTA_FCGetAdapterVersions", "FC_GetAdapterVersions", kExportPlain, nullptr, [&] { return FC_GetAdapterVersions(view, versions); });
}

uint32_t ZELTA_IsMezzAdapter(ZELTAHXLDevice* view, uint8_t* mezzanine)
{
    return RunExport("ZELTA_IsMezzAdapter", "FC_IsMezzAdapter", kExportPlain, nullptr, [&] { return FC_IsMezzAdapter(view, mezzanine); });
}

uint32_t ZELTA_GetFlashComponentVersion(ZELTAHXLDevice* view, ZELTA_FLASH_COMPONENT_VERSIONS* versions)
{
    return RunExport("ZELTA_GetFlashComponentVersion", "FC_GetFlashComponentVersion", kExportReadOnly, nullptr, [&] { return FC_GetFlashComponentVersion(view, versions); });
}

uint32_t ZELTA_GetLockdownStatus(ZELTAHXLDevice* view, ZELTA_LOCKDOWN_STATUS* status)
{
    return RunExport("ZELTA_GetLockdownStatus", "FC_GetLockdownStatus", kExportReadOnly, nullptr, [&] { return FC_GetLockdownStatus(view, status); });
}

uint32_t ZELTA_GetSCMRStatisticsList(ZELTAHXLDevice* view, ZELTA_SCMR_STATS** list)
{
    return RunExport("ZELTA_GetSCMRStatisticsList", "FC_GetSCMRStatisticsList", kExportPlain, nullptr, [&] { return FC_GetSCMRStatisticsList(view, list); });
}

uint32_t ZELTA_FreeSCMRStatisticsList(ZELTA_SCMR_STATS* list)
{
    return RunExport("ZELTA_FreeSCMRStatisticsList", "FC_FreeSCMRStatisticsList", kExportPlain, nullptr, [&] { return FC_FreeSCMRStatisticsList(list); });
}

uint32_t ZELTA_SANCongMgmtResetStatistics(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_SANCongMgmtResetStatistics", "FC_SANCongMgmtResetStatistics", kExportPlain, nullptr, [&] { return FC_SANCongMgmtResetStatistics(view); });
}

uint32_t ZELTA_GetSCMRProfile(ZELTAHXLDevice* view, uint8_t* profile)
{
    return RunExport("ZELTA_GetSCMRProfile", "FC_GetSCMRProfile", kExportPlain, nullptr, [&] { return FC_GetSCMRProfile(view, profile); });
}

uint32_t ZELTA_SetSCMRProfile(ZELTAHXLDevice* view, const uint8_t* profile)
{
    return RunExport("ZELTA_SetSCMRProfile", "FC_SetSCMRProfile", kExportPlain, nullptr, [&] { return FC_SetSCMRProfile(view, profile); });
}

uint8_t ZELTA_IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled)
{
    return static_cast<uint8_t>(RunExport("ZELTA_IsUSCMFeatureEnabled", "FC_IsUSCMFeatureEnabled", kExportReadOnly, nullptr, [&] { return FC_IsUSCMFeatureEnabled(view, enabled); }));
}

uint8_t ZELTA_IsBiosAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available)
{
    return static_cast<uint8_t>(RunExport("ZELTA_IsBiosAvailableWithAdapter", "FC_IsBiosAvailableWithAdapter", kExportPlain, nullptr, [&] { return FC_IsBiosAvailableWithAdapter(view, available); }));
}

uint8_t ZELTA_IsEfiAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available)
{
    return static_cast<uint8_t>(RunExport("ZELTA_IsEfiAvailableWithAdapter", "FC_IsEfiAvailableWithAdapter", kExportPlain, nullptr, [&] { return FC_IsEfiAvailableWithAdapter(view, available); }));
}

}  // extern "C"
