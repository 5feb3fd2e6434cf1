// The user operations on a port's firmware preload table, serdes table and FC board
// configuration: update from a .dat file and save as one. The entries behind the exports are in
// ConfigServices.h; these are their workers and the manufacturing path.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

constexpr uint32_t kFwAreaWrittenNeedsReboot = 201;
constexpr uint32_t kFwPreloadWriteFailed = 350;
constexpr uint32_t kFcBoardUpdateFailed = 360;
constexpr uint32_t kFwAreaSaveUnsupported = 20;
constexpr uint32_t kFwAreaRegionUnreadable = 36;

// The preload save without user messages: 0, 1, 7, 8, 115, 120, 121, 194, 353 or a reader's,
// writer's or region read's status.
uint32_t SaveFwAreaDataToFile(HXLDevice* device, const char* file);
// The serdes table or board configuration of region as a .dat file.
uint32_t SaveSerdesParametersToDatFile(HXLDevice* device, uint32_t region, const char* file);
// The serdes table or board configuration read from region (chip type 27: written into the other
// set, then made active) from a .dat file: 0 or a failure status.
uint32_t UpdateSerdesTableFromDatFile(HXLDevice* device, uint32_t region, const char* file);
// The manufacturing path: an FC board configuration of kind 3 (chip types 21, 24), 7 or 8 (25), 9
// (27) into region 0xBA as it stands: 0, 201 (written, reboot needed) or a failure status.
uint32_t VMFGUpdateFCBoardConfigFromFileToHBAPort(HXLDevice* device, const char* file, uint32_t kind);
uint32_t UpdateFCBoardCfgFromDatFile(HXLDevice* device, uint32_t region, const char* file);
