// Answers of the operations whose adapter work has not landed: each keeps its profiler bracket,
// says so in the debug log and answers "not applicable" (NULL or 0 where the operation returns a
// list or a byte), leaving the caller's buffers as they were. The boot-from-SAN mode and the
// reboot question need no adapter and are answered fully.
#include "FCHelper/FCPendingOperations.h"

#include "FCHelper/FCOperation.h"
#include "CoreLog.h"

namespace {

constexpr uint8_t kBfsModeLegacy = 1;
constexpr uint8_t kBfsModeUefi = 2;
constexpr uint8_t kBfsModeUefiNVMe = 4;

uint32_t FCNotLanded(const char* operation)
{
    FCOperationScope scope(operation);
    ZLOG_DEBUG("%s: not available in this build", operation);
    return kStatusNotApplicable;
}

}  // namespace

uint32_t FC_IsRebootRequired(uint8_t* required)
{
    FCOperationScope scope("FC_IsRebootRequired");
    if (required == nullptr)
        return kStatusInvalidParameter;
    *required = GetNVRAMActivatedFlag() == 0 ? 1 : 0;
    return kStatusSuccess;
}

uint8_t FC_GetBfsConfigMode()
{
    FCOperationScope scope("FC_GetBfsConfigMode");
    return GetBfsConfigMode();
}

uint32_t FC_SetBfsConfigMode(int32_t mode)
{
    FCOperationScope scope("FC_SetBfsConfigMode");
    const uint8_t low = static_cast<uint8_t>(mode & 0xFF);
    if (low != kBfsModeLegacy && low != kBfsModeUefi && low != kBfsModeUefiNVMe)
        return kStatusInvalidParameter;
    SetBfsConfigMode(low);
    return kStatusSuccess;
}

uint32_t FC_doOptionROMUpdate(ZELTAHXLDevice*, const char*, int32_t)
{
    return FCNotLanded("FC_doOptionROMUpdate");
}

uint32_t FC_UpdateAdapterNVRAMFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterNVRAMFromFile");
}

uint32_t FC_UpdateAdapterFirmwareTableFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterFirmwareTableFromFile");
}

uint32_t FC_UpdateSpecificFlashRegionFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateSpecificFlashRegionFromFile");
}

uint32_t FC_UpdateAdapterMpiCfgFromDatFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterMpiCfgFromDatFile");
}

uint32_t FC_UpdateAdapterPEPCfgFromFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_UpdateAdapterPEPCfgFromFile");
}

uint32_t FC_SaveAdapterSerdesRegionToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveAdapterSerdesRegionToFile");
}

uint32_t FC_SaveAdapterFirmwareTableToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveAdapterFirmwareTableToFile");
}

uint32_t FC_SaveAdapterMpiCfgToDatFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveAdapterMpiCfgToDatFile");
}

uint32_t FC_SaveSingleAdapterNVRAMToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveSingleAdapterNVRAMToFile");
}

uint32_t FC_RestoreDefaultNVRAM(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_RestoreDefaultNVRAM");
}

uint32_t FC_GetHBAParamsInfo(ZELTAHXLDevice*, ZELTA_HBA_PARAMS*, uint64_t, int32_t)
{
    return FCNotLanded("FC_GetHBAParamsInfo");
}

uint32_t FC_UpdateHBAParameters(ZELTAHXLDevice*, const ZELTA_HBA_PARAMS*)
{
    return FCNotLanded("FC_UpdateHBAParameters");
}

uint32_t FC_GetBootDeviceInfo(ZELTAHXLDevice*, ZELTA_HBA_PARAMS*, int32_t)
{
    return FCNotLanded("FC_GetBootDeviceInfo");
}

uint32_t FC_SetBootDeviceInfo(ZELTAHXLDevice*, const ZELTA_HBA_PARAMS*)
{
    return FCNotLanded("FC_SetBootDeviceInfo");
}

uint32_t FC_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice*, int32_t)
{
    return FCNotLanded("FC_LoadHBAParametersFromTemplateFile");
}

uint32_t FC_PostVerifyHBAParameter(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_PostVerifyHBAParameter");
}

uint32_t FC_DoGlobalNVRAMUpdateAll(const char*)
{
    return FCNotLanded("FC_DoGlobalNVRAMUpdateAll");
}

uint32_t FC_IsBootFromSANConfigured(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsBootFromSANConfigured");
}

uint32_t FC_GetNVMeBootDeviceEntries(ZELTAHXLDevice*, FcNVMeBootParams*)
{
    return FCNotLanded("FC_GetNVMeBootDeviceEntries");
}

uint32_t FC_SetNVMeBootDeviceEntries(ZELTAHXLDevice*, const FcNVMeBootParams*)
{
    return FCNotLanded("FC_SetNVMeBootDeviceEntries");
}

uint32_t FC_SDGetFwDump2(uint32_t, uint16_t, uint8_t**, uint32_t*)
{
    return FCNotLanded("FC_SDGetFwDump2");
}

uint32_t FC_SDGetTraceBuffer(uint32_t, char**, uint32_t*)
{
    return FCNotLanded("FC_SDGetTraceBuffer");
}

uint32_t FC_ResetDeviceStats(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_ResetDeviceStats");
}

uint32_t FC_GetSFPData(ZELTAHXLDevice*, ZELTA_SFP_DATA*)
{
    return FCNotLanded("FC_GetSFPData");
}

uint32_t FC_GetPortStatisticsFC(uint32_t, uint16_t, void*, void*)
{
    return FCNotLanded("FC_GetPortStatisticsFC");
}

ZELTA_LINK_STATUS_RESULT* FC_GetLinkStatus(ZELTAHXLDevice*)
{
    FCNotLanded("FC_GetLinkStatus");
    return nullptr;
}

uint32_t FC_GetFWPrivateStats(ZELTAHXLDevice*, ZELTA_FW_PRIVATE_STATS**, uint32_t*)
{
    return FCNotLanded("FC_GetFWPrivateStats");
}

uint32_t FC_ResetFECCounters(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_ResetFECCounters");
}

uint32_t FC_SaveSFPDataToFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveSFPDataToFile");
}

uint32_t FC_SaveSFPDataToTextFile(ZELTAHXLDevice*, const char*)
{
    return FCNotLanded("FC_SaveSFPDataToTextFile");
}

uint32_t FC_SfpModuleFirmwareUpdate(ZELTAHXLDevice*, const char*, int32_t)
{
    return FCNotLanded("FC_SfpModuleFirmwareUpdate");
}

uint32_t FC_IsPortInMaintenanceMode(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsPortInMaintenanceMode");
}

uint8_t FC_CheckTorvaPersonalityChangeOption(ZELTAHXLDevice*)
{
    FCNotLanded("FC_CheckTorvaPersonalityChangeOption");
    return 0;
}

uint32_t FC_GetPersonalityType(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_GetPersonalityType");
}

uint32_t FC_ChangePersonalityType(ZELTAHXLDevice*, int32_t)
{
    return FCNotLanded("FC_ChangePersonalityType");
}

uint32_t FC_GetMpiConfigTableParams(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_GetMpiConfigTableParams");
}

uint32_t FC_GetDCEStatistics(ZELTAHXLDevice*, ZELTA_DCE_STATISTICS**, int32_t*)
{
    return FCNotLanded("FC_GetDCEStatistics");
}

uint32_t FC_GetFwPreloadTablesVersion(ZELTAHXLDevice*, char**, int32_t*)
{
    return FCNotLanded("FC_GetFwPreloadTablesVersion");
}

uint32_t FC_UpdateAdapterBeaconStatus(ZELTAHXLDevice*, int32_t)
{
    return FCNotLanded("FC_UpdateAdapterBeaconStatus");
}

uint32_t FC_GetAdapterBeaconStatus(ZELTAHXLDevice*, int32_t*)
{
    return FCNotLanded("FC_GetAdapterBeaconStatus");
}

uint32_t FC_GetUUIDFromI2CVPD(ZELTAHXLDevice*, char**, uint32_t*)
{
    return FCNotLanded("FC_GetUUIDFromI2CVPD");
}

uint32_t FC_GetAdapterAsicBoardTemperature(ZELTAHXLDevice*, ZELTA_BOARD_TEMPERATURE*)
{
    return FCNotLanded("FC_GetAdapterAsicBoardTemperature");
}

uint32_t FC_GetEDCChipsetVersion(ZELTAHXLDevice*, uint16_t, char**, int32_t*, char**, int32_t*)
{
    return FCNotLanded("FC_GetEDCChipsetVersion");
}

uint32_t FC_GetAdapterEDCChipsetStatus(ZELTAHXLDevice*, uint16_t, uint8_t**, int32_t*)
{
    return FCNotLanded("FC_GetAdapterEDCChipsetStatus");
}

uint32_t FC_GetAdapterEDCSettings(ZELTAHXLDevice*, void*)
{
    return FCNotLanded("FC_GetAdapterEDCSettings");
}

uint32_t FC_GetMBIVersionString(ZELTAHXLDevice*, char**, int32_t*)
{
    return FCNotLanded("FC_GetMBIVersionString");
}

uint32_t FC_GetFCFPrimVLANConfig(ZELTAHXLDevice*, uint32_t*, uint8_t*)
{
    return FCNotLanded("FC_GetFCFPrimVLANConfig");
}

uint32_t FC_SetFCFPrimVLANConfig(ZELTAHXLDevice*, int32_t, int32_t)
{
    return FCNotLanded("FC_SetFCFPrimVLANConfig");
}

uint32_t FC_GetFECSupportInfo(ZELTAHXLDevice*, int32_t*)
{
    return FCNotLanded("FC_GetFECSupportInfo");
}

uint32_t FC_SetFECSupportInfo(ZELTAHXLDevice*, int32_t)
{
    return FCNotLanded("FC_SetFECSupportInfo");
}

uint32_t FC_GetBBCSupportInfo(ZELTAHXLDevice*, uint8_t*, uint8_t*)
{
    return FCNotLanded("FC_GetBBCSupportInfo");
}

uint32_t FC_GetBBCSupportInfoEx(ZELTAHXLDevice*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, char*, int32_t)
{
    return FCNotLanded("FC_GetBBCSupportInfoEx");
}

uint32_t FC_SetBBCSupportInfo(ZELTAHXLDevice*, int32_t, int32_t)
{
    return FCNotLanded("FC_SetBBCSupportInfo");
}

uint32_t FC_GetFCoEGeneralInfo(ZELTAHXLDevice*, ZELTA_FCOE_GENERAL_INFO*)
{
    return FCNotLanded("FC_GetFCoEGeneralInfo");
}

uint32_t FC_GetFlashImageVersion(VNFUFlashVersions*, const char*, int32_t)
{
    return FCNotLanded("FC_GetFlashImageVersion");
}

uint32_t FC_GetAdapterVersions(ZELTAHXLDevice*, VNFUFlashVersions*)
{
    return FCNotLanded("FC_GetAdapterVersions");
}

uint32_t FC_IsMezzAdapter(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsMezzAdapter");
}

uint32_t FC_GetFlashComponentVersion(ZELTAHXLDevice*, ZELTA_FLASH_COMPONENT_VERSIONS*)
{
    return FCNotLanded("FC_GetFlashComponentVersion");
}

uint32_t FC_GetLockdownStatus(ZELTAHXLDevice*, ZELTA_LOCKDOWN_STATUS*)
{
    return FCNotLanded("FC_GetLockdownStatus");
}

uint32_t FC_GetSCMRStatisticsList(ZELTAHXLDevice*, ZELTA_SCMR_STATS**)
{
    return FCNotLanded("FC_GetSCMRStatisticsList");
}

uint32_t FC_FreeSCMRStatisticsList(ZELTA_SCMR_STATS*)
{
    return FCNotLanded("FC_FreeSCMRStatisticsList");
}

uint32_t FC_SANCongMgmtResetStatistics(ZELTAHXLDevice*)
{
    return FCNotLanded("FC_SANCongMgmtResetStatistics");
}

uint32_t FC_GetSCMRProfile(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_GetSCMRProfile");
}

uint32_t FC_SetSCMRProfile(ZELTAHXLDevice*, const uint8_t*)
{
    return FCNotLanded("FC_SetSCMRProfile");
}

uint32_t FC_IsUSCMFeatureEnabled(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsUSCMFeatureEnabled");
}

uint32_t FC_IsBiosAvailableWithAdapter(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsBiosAvailableWithAdapter");
}

uint32_t FC_IsEfiAvailableWithAdapter(ZELTAHXLDevice*, uint8_t*)
{
    return FCNotLanded("FC_IsEfiAvailableWithAdapter");
}
