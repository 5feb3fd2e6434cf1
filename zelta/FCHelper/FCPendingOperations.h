// Operations of the layer whose adapter work lives in the flash, configuration, diagnostics and
// adapter-feature code: each one's shape is fixed here so the exports can call it.
#pragma once

#include <cstdint>

#include "config/ConfigServices.h"
#include "diag/DiagServices.h"
#include "zelta.h"

// Declared by name only, which is enough because the prototypes below take pointers. Code that
// reads a member or needs the size, such as a zero-fill check or a copy by value, must include the
// full definition.
struct SFlashMemoBlock;
struct ZELTA_FLASH_COMPONENT_VERSIONS;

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
// The parameters are const here and writable in FC_GetHBAParamsInfo, so the direction of the data
// shows in the signature.
uint32_t FC_UpdateHBAParameters(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params);
uint32_t FC_GetBootDeviceInfo(ZELTAHXLDevice* view, ZELTA_HBA_PARAMS* params, int32_t selector);
uint32_t FC_SetBootDeviceInfo(ZELTAHXLDevice* view, const ZELTA_HBA_PARAMS* params);
uint32_t FC_LoadHBAParametersFromTemplateFile(ZELTAHXLDevice* view, int32_t templateKind);
uint32_t FC_PostVerifyHBAParameter(ZELTAHXLDevice* view);
// Takes a file but no view, so a caller cannot single out one port through it.
uint32_t FC_DoGlobalNVRAMUpdateAll(const char* nvramFile);
uint32_t FC_IsRebootRequired(uint8_t* required);
// The byte is itself the return value, so there is no status in which to report a failure;
// FC_SetBfsConfigMode does return one.
uint8_t FC_GetBfsConfigMode();
uint32_t FC_SetBfsConfigMode(int32_t mode);
uint32_t FC_IsBootFromSANConfigured(ZELTAHXLDevice* view, uint8_t* configured);
// No count or size travels with the pointer, so the extent of the entries is an agreement between
// caller and callee that the signature does not show. The same holds for
// FC_SetNVMeBootDeviceEntries.
uint32_t FC_GetNVMeBootDeviceEntries(ZELTAHXLDevice* view, FcNVMeBootParams* entries);
uint32_t FC_SetNVMeBootDeviceEntries(ZELTAHXLDevice* view, const FcNVMeBootParams* entries);

// Flash memo block and versions.
uint32_t FC_GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, SFlashMemoBlock* memo);
uint32_t FC_GetFlashComponentVersion(ZELTAHXLDevice* view, ZELTA_FLASH_COMPONENT_VERSIONS* versions);
