// The library's status codes, their texts, and the tables that turn inner routine results and
// device-management API results into them. One table each; the operations only pick rows.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "zelta.h"

constexpr uint32_t kStatusSuccess = ZELTA_SUCCESS;
constexpr uint32_t kStatusSyncError = 1;
constexpr uint32_t kStatusInvalidParameter = 2;  // also "port or entry not found"
constexpr uint32_t kStatusFileMissing = 3;
constexpr uint32_t kStatusBufferTooSmall = 4;
constexpr uint32_t kStatusParameterError = 12;
constexpr uint32_t kStatusNotForVirtualPort = 29;
constexpr uint32_t kStatusNotApplicable = ZELTA_FUNCTION_NOT_APPLICABLE;
constexpr uint32_t kStatusNotSupported = 38;
constexpr uint32_t kStatusOutOfMemory = 40;
constexpr uint32_t kStatusOptionDisabledOnVirtualPort = 100;
constexpr uint32_t kStatusOptionUnsupported = 113;
constexpr uint32_t kStatusNoAdapter = 114;
constexpr uint32_t kStatusDriverUnsupported = 118;
constexpr uint32_t kStatusUnsupportedAdapter = 121;
constexpr uint32_t kStatusAdapterNotReady = 122;
constexpr uint32_t kStatusDumpDisabled = 123;
constexpr uint32_t kStatusNoDump = 124;
constexpr uint32_t kStatusUnsupportedFirmware = 134;
constexpr uint32_t kStatusTargetNotFound = 139;
constexpr uint32_t kStatusMaintenanceMode = 150;
constexpr uint32_t kStatusLinkStatusResetFailed = 151;
constexpr uint32_t kStatusEdcNotPresent = 434;
constexpr uint32_t kStatusEdcErrorCount = 435;
constexpr uint32_t kStatusEdcVersionReadFailed = 439;
constexpr uint32_t kStatusEdcStatusReadFailed = 440;
constexpr uint32_t kStatusUnspecified = 0xFFFFFFFFu;

// Inner results of the configuration, diagnostics and virtual-port routines.
constexpr uint32_t kInnerOutOfMemory = 115;
constexpr uint32_t kInnerMaintenanceMode = 66;

// Device-management API results the common table names.
constexpr uint32_t kApiNotFound = 0x20000065u;
constexpr uint32_t kApiBufferTooSmall = 0x20000072u;
constexpr uint32_t kApiOutOfMemory = 0x20000074u;

struct FCStatusRow {
    uint32_t From;
    uint32_t To;
};

// The text of a status; device-management API results (0x2000xxxx) pass through with one text.
const char* FCStatusText(uint32_t status);
bool FCIsApiResult(uint32_t status);

// Inner result -> status through the common vocabulary. rows: the inner results the operation
// lists (12 maps only where it is listed); 0 stays 0; anything else gives fallback.
uint32_t FCTranslateInnerResult(uint32_t inner, std::initializer_list<uint32_t> rows, uint32_t fallback);
// Every row of the common vocabulary except the "where listed" one.
uint32_t FCTranslateInnerResultAll(uint32_t inner, uint32_t fallback);

// One operation's own table: the row of the result, else fallback. Nothing is implied, not even
// 0 -> 0.
uint32_t FCTranslateRows(uint32_t result, std::initializer_list<FCStatusRow> rows, uint32_t fallback);

// API result -> status: 0, not found 2, no memory 40, the operation's own rows, else 0xFFFFFFFF.
uint32_t FCTranslateApiResult(uint32_t api, std::initializer_list<FCStatusRow> extra = {});
constexpr FCStatusRow kApiBufferTooSmallRow{kApiBufferTooSmall, kStatusBufferTooSmall};
