// Operations of the layer whose adapter work lives in the flash, configuration, diagnostics and
// adapter-feature code: each one's shape is fixed here so the exports can call it; the bodies
// come with that code (FCPendingOperations.cpp holds their answers until then).
#pragma once

#include <cstdint>

#include "config/ConfigServices.h"
#include "diag/DiagServices.h"
#include "zelta.h"

struct SFlashMemoBlock;
struct ZELTA_FLASH_COMPONENT_VERSIONS;
struct VNFUFlashVersions;

// Flash update front end.
uint32_t FC_doOptionROMUpdate(ZELTAHXLDevice* view, const char* imageFile, int32_t flag);

// Configuration files, NVRAM and boot.
uint32_t FC_UpdateAdapterNVRAMFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_UpdateAdapterFirmwareTableFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_UpdateSpecificFlashRegionFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_UpdateAdapterMpiCfgFromDatFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_UpdateAdapterPEPCfgFromFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SaveAdapterSerdesRegionToFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SaveAdapterFirmwareTableToFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SaveAdapterMpiCfgToDatFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SaveSingleAdapterNVRAMToFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_RestoreDefaultNVRAM(ZELTAHXLDevice* view);
uint32_t FC_GetHBAParamsInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, uint64_t second, int32_t copySelector);
uint32_t FC_UpdateHBAParameters(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params);
uint32_t FC_GetBootDeviceInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, int32_t selector);
uint32_t FC_SetBootDeviceInfo(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params);
uint32_t FC_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice* view, int32_t templateKind);
uint32_t FC_PostVerifyHBAParameter(ZELTAHXLDevice* view);
uint32_t FC_DoGlobalNVRAMUpdateAll(const char* nvramFile);
uint32_t FC_IsRebootRequired(uint8_t* required);
uint8_t FC_GetBfsConfigMode();
uint32_t FC_SetBfsConfigMode(int32_t mode);
uint32_t FC_IsBootFromSANConfigured(ZELTAHXLDevice* view, uint8_t* configured);
uint32_t FC_GetNVMeBootDeviceEntries(ZELTAHXLDevice* view, FcNVMeBootParams* entries);
uint32_t FC_SetNVMeBootDeviceEntries(ZELTAHXLDevice* view, const FcNVMeBootParams* entries);

// Dumps, trace, statistics, SFP and link status.
uint32_t FC_SDGetFwDump2(uint32_t deviceHandle, uint16_t reserved, uint8_t** buffer, uint32_t* size);
uint32_t FC_SDGetTraceBuffer(uint32_t deviceHandle, char** buffer, uint32_t* size);
uint32_t FC_ResetDeviceStats(ZELTAHXLDevice* view);
uint32_t FC_GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, SFlashMemoBlock* memo);
uint32_t FC_GetSFPData(ZELTAHXLDevice* view, ZELTA_SFP_DATA* data);
uint32_t FC_GetPortStatisticsFC(uint32_t deviceHandle, uint16_t index, void* statistics, void* targetStatistics);
ZELTA_LINK_STATUS_RESULT* FC_GetLinkStatus(ZELTAHXLDevice* view);
uint32_t FC_GetFWPrivateStats(ZELTAHXLDevice* view, ZELTA_FW_PRIVATE_STATS** stats, uint32_t* count);
uint32_t FC_ResetFECCounters(ZELTAHXLDevice* view);
uint32_t FC_SaveSFPDataToFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SaveSFPDataToTextFile(ZELTAHXLDevice* view, const char* file);
uint32_t FC_SfpModuleFirmwareUpdate(ZELTAHXLDevice* view, const char* firmwareFile, int32_t mode);
uint32_t FC_IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance);

// Adapter features, converged adapters and versions.
uint8_t FC_CheckTorvaPersonalityChangeOption(ZELTAHXLDevice* view);
uint32_t FC_GetPersonalityType(ZELTAHXLDevice* view, uint8_t* type);
uint32_t FC_ChangePersonalityType(ZELTAHXLDevice* view, int32_t type);
uint32_t FC_GetMpiConfigTableParams(ZELTAHXLDevice* view, uint8_t* table);
uint32_t FC_GetDCEStatistics(ZELTAHXLDevice* view, ZELTA_DCE_STATISTICS** table, int32_t* count);
uint32_t FC_GetFwPreloadTablesVersion(ZELTAHXLDevice* view, char** text, int32_t* length);
uint32_t FC_UpdateAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t state);
uint32_t FC_GetAdapterBeaconStatus(ZELTAHXLDevice* view, int32_t* state);
uint32_t FC_GetUUIDFromI2CVPD(ZELTAHXLDevice* view, char** text, uint32_t* length);
uint32_t FC_GetAdapterAsicBoardTemperature(ZELTAHXLDevice* view, ZELTA_BOARD_TEMPERATURE* temperature);
uint32_t FC_GetEDCChipsetVersion(ZELTAHXLDevice* view, uint16_t deviceAddress, char** firstText, int32_t* firstLength,
                                 char** secondText, int32_t* secondLength);
uint32_t FC_GetAdapterEDCChipsetStatus(ZELTAHXLDevice* view, uint16_t deviceAddress, uint8_t** status, int32_t* length);
uint32_t FC_GetAdapterEDCSettings(ZELTAHXLDevice* view, void* settings);
uint32_t FC_GetMBIVersionString(ZELTAHXLDevice* view, char** text, int32_t* length);
uint32_t FC_GetFCFPrimVLANConfig(ZELTAHXLDevice* view, uint32_t* vlanId, uint8_t* flags);
uint32_t FC_SetFCFPrimVLANConfig(ZELTAHXLDevice* view, int32_t vlanId, int32_t flags);
uint32_t FC_GetFECSupportInfo(ZELTAHXLDevice* view, int32_t* option);
uint32_t FC_SetFECSupportInfo(ZELTAHXLDevice* view, int32_t option);
uint32_t FC_GetBBCSupportInfo(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured);
uint32_t FC_GetBBCSupportInfoEx(ZELTAHXLDevice* view, uint8_t* option, uint8_t* configured, uint8_t* status,
                                uint8_t* negotiatedScn, char* text, int32_t size);
uint32_t FC_SetBBCSupportInfo(ZELTAHXLDevice* view, int32_t option, int32_t configured);
uint32_t FC_GetFCoEGeneralInfo(ZELTAHXLDevice* view, ZELTA_FCOE_GENERAL_INFO* info);
uint32_t FC_GetFlashImageVersion(VNFUFlashVersions* versions, const char* imageFile, int32_t kind);
uint32_t FC_GetAdapterVersions(ZELTAHXLDevice* view, VNFUFlashVersions* versions);
uint32_t FC_IsMezzAdapter(ZELTAHXLDevice* view, uint8_t* mezzanine);
uint32_t FC_GetFlashComponentVersion(ZELTAHXLDevice* view, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
uint32_t FC_GetLockdownStatus(ZELTAHXLDevice* view, ZELTA_LOCKDOWN_STATUS* status);
uint32_t FC_GetSCMRStatisticsList(ZELTAHXLDevice* view, ZELTA_SCMR_STATS** list);
uint32_t FC_FreeSCMRStatisticsList(ZELTA_SCMR_STATS* list);
uint32_t FC_SANCongMgmtResetStatistics(ZELTAHXLDevice* view);
uint32_t FC_GetSCMRProfile(ZELTAHXLDevice* view, uint8_t* profile);
uint32_t FC_SetSCMRProfile(ZELTAHXLDevice* view, const uint8_t* profile);
uint32_t FC_IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled);
uint32_t FC_IsBiosAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available);
uint32_t FC_IsEfiAvailableWithAdapter(ZELTAHXLDevice* view, uint8_t* available);
