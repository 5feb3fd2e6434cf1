// SAN congestion management operations: statistics, their reset, the profile, the USCM feature.
#pragma once

#include <cstdint>

#include "zelta.h"

// The list is freed with FC_FreeSCMRStatisticsList.
uint32_t FC_GetSCMRStatisticsList(ZELTAHXLDevice* view, ZELTA_SCMR_STATS** list);
uint32_t FC_FreeSCMRStatisticsList(ZELTA_SCMR_STATS* list);
uint32_t FC_SANCongMgmtResetStatistics(ZELTAHXLDevice* view);
uint32_t FC_GetSCMRProfile(ZELTAHXLDevice* view, uint8_t* profile);
uint32_t FC_SetSCMRProfile(ZELTAHXLDevice* view, const uint8_t* profile);
uint32_t FC_IsUSCMFeatureEnabled(ZELTAHXLDevice* view, uint8_t* enabled);
