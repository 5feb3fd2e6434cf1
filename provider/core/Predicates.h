// The provider's one place for adapter-family decisions: the chip-type table and the predicates
// over a port's device view. Nothing else in the provider tests a PCI ID.
#pragma once

#include <cstdint>

#include "zelta.h"

// The provider's chip type (0 to 27) by device ID; 12 for unlisted IDs, 0 for no record.
uint32_t TSLY_FC_PRVDR_GetRNXType(const ZELTAHXLDevice* device);

// Families by device ID (and vendor where the name says HBA of the maker).
int TSLY_FC_PRVDR_IsTamsoHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsTuroHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreIsTuro(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreIsTorva(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreIsWendric(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreIsTamso(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsArvenorHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsT5RHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsFCoECNA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsFCOeHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsPCIExpressHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsGlasswingAdapter(const ZELTAHXLDevice* device);  // 1, 2 or 0
int TSLY_FC_PRVDR_IsCNAWithLROptionEnable(const ZELTAHXLDevice* device);

// By subsystem IDs.
int TSLY_FC_PRVDR_IsTalvaneHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsDornikHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsKetrovaAdapter(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_Is16GN4FCOnlyHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsPellionHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsMezz32GHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsMezz16GHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsVXM4GAdapter(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsDoreonStrataframeHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsMezzHBA(const ZELTAHXLDevice* device);

// Loopback types 0 (10-bit internal) and 3 (FCoE echo of 252 bytes).
int TSLY_FC_PRVDR_Supports10BitLoopback(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_SupportsFCoEEchoLoopback(const ZELTAHXLDevice* device);

// Speed classes of the 16 and 32 Gb families.
int TSLY_FC_PRVDR_IsWendric16GHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsWendric32GHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_GetWendricSpeedClass(const ZELTAHXLDevice* device);  // 1 16 Gb, 2 32 Gb, else 0
int TSLY_FC_PRVDR_IsTamso16GHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsTamso32GHBA(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreIsAdapterWithEncryption(const ZELTAHXLDevice* device);

// Driver capabilities.
int TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CoreGetSanCongMgmtFabricConnectionMode(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_CheckFeatureSupport(const ZELTAHXLDevice* device);  // 0 supported, -1 not
uint32_t TSLY_FC_PRVDR_GetDeviceFamilyCode(const ZELTAHXLDevice* device);

// Version gates.
int TSLY_FC_PRVDR_IsWindowsDriverWithSupportedSpeed(const char* driverVersion);
int TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(const ZELTAHXLDevice* device);
int TSLY_FC_PRVDR_IsFirmwareWithFECSupport(const char* firmwareVersion);
int TSLY_FC_PRVDR_IsFcodeVersion(const char* version);

// Speeds.
uint32_t TSLY_FC_PRVDR_GetAdapterMaxSupportedSpeed(const ZELTAHXLDevice* device);  // Gb/s
int TSLY_FC_PRVDR_GetSupportedDataRateSetting(const ZELTAHXLDevice* device, uint32_t setting);
