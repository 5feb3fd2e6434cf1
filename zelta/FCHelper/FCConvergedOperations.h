// Converged-adapter operations and the board's I2C devices: MPI and DCB tables, DCE statistics,
// FCoE parameters, FCF VLAN, EDC settings and chip, multi-boot version and UUID.
#pragma once

#include <cstdint>

#include "zelta.h"

// Answers from the view's cache once a read succeeded.
uint32_t FC_GetMpiConfigTableParams(ZELTAHXLDevice* view, uint8_t* table);
uint32_t FC_GetDCEStatistics(ZELTAHXLDevice* view, ZELTA_DCE_STATISTICS** table, int32_t* count);
uint32_t FC_GetFCoEGeneralInfo(ZELTAHXLDevice* view, ZELTA_FCOE_GENERAL_INFO* info);
uint32_t FC_GetFCFPrimVLANConfig(ZELTAHXLDevice* view, uint32_t* vlanId, uint8_t* flags);
uint32_t FC_SetFCFPrimVLANConfig(ZELTAHXLDevice* view, int32_t vlanId, int32_t flags);
uint32_t FC_GetAdapterEDCSettings(ZELTAHXLDevice* view, void* settings);
// Texts and buffers handed out are freed with ZELTA_FreeMem; none is handed out on a failure.
uint32_t FC_GetEDCChipsetVersion(ZELTAHXLDevice* view, uint16_t deviceAddress, char** firstText, int32_t* firstLength,
                                 char** secondText, int32_t* secondLength);
uint32_t FC_GetAdapterEDCChipsetStatus(ZELTAHXLDevice* view, uint16_t deviceAddress, uint8_t** status, int32_t* length);
uint32_t FC_GetMBIVersionString(ZELTAHXLDevice* view, char** text, int32_t* length);
uint32_t FC_GetUUIDFromI2CVPD(ZELTAHXLDevice* view, char** text, uint32_t* length);
