// Adapter family predicates and text helpers of the provider: the provider's one place for
// adapter-family decisions. Every predicate reads the port's device view; a null view is false.
#pragma once

#include <cstdint>

#include "zelta.h"

uint32_t TSLY_FC_PRVDR_GetRNXType(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsTamsoHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsTuroHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_CoreIsTuro(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsTalvaneHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsFCoECNA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsPCIExpressHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsDornikHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_Is16GN4FCOnlyHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsMezz32GHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsMezz16GHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsVXM4GAdapter(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsWendric16GHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsWendric32GHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_GetWendricSpeedClass(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsTamso16GHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsTamso32GHBA(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtSupport(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_CoreIsDriverWithSanCongMgmtV2Support(const ZELTAHXLDevice* device);
uint8_t TSLY_FC_PRVDR_CoreGetSanCongMgmtFabricConnectionMode(const ZELTAHXLDevice* device);
// 0 when the port's adapter supports SAN congestion management, else -1.
int32_t TSLY_FC_PRVDR_CheckFeatureSupport(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsWindowsDriverWithSupportedSpeed(const char* version);
uint32_t TSLY_FC_PRVDR_IsDriverWithSupportedSpeed(const ZELTAHXLDevice* device);
uint32_t TSLY_FC_PRVDR_IsFirmwareWithFECSupport(const char* version);
uint32_t TSLY_FC_PRVDR_GetSupportedDataRateSetting(const ZELTAHXLDevice* device, uint32_t setting);

void TSLY_FC_PRVDR_GetRNXModelName(uint16_t deviceId, char* text, uint32_t size);
void TSLY_FC_PRVDR_GetAdapterChipVersion(uint16_t revision, uint32_t chipType, char* text, uint32_t size);
void TSLY_FC_PRVDR_GetDriverVersion(const ZELTAHXLDevice* device, uint32_t chipType, char* text, uint32_t size);

// Text rules shared by the lists.
// Carriage returns become blanks; the text ends before the first byte outside 0x20-0x7E.
void PrvdrPrintableCut(char* text, uint32_t size);
// Empty, or a leading part of "0.00", "00.00", "0.00.00" or "00.00.00": "N/A".
void PrvdrZeroVersionRule(char* text, uint32_t size);
// Copies at most size - 1 bytes of at most sourceSize bytes of source; always terminated.
void PrvdrCopyText(char* to, uint32_t size, const char* from, uint32_t fromSize);
