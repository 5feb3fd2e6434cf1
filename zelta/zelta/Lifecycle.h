// The library's life cycle: start-up, refresh, backup tree, shut-down, and its saved state.
#pragma once

#include <cstdint>

#include "core/CoreLifecycle.h"
#include "winplat/winplat.h"
#include "zelta.h"

extern uint32_t RefreshInProgressFlag;
extern uint32_t FlashUpdateInProgressFlag;
extern uint32_t ComInitializedByHost;
extern AdapterEntryList* gpAdapterList;
extern AdapterEntryList* gpBackupAdapterList;
extern char ModuleDirectory[256];
extern char SavedDataDirectory[256];

WinHandle GetLibraryMutex();
uint8_t GetToolID();
const char* GetToolVersion();
uint32_t CheckStructureSizes();
uint32_t CheckFCStructureSizes();
// CRC-32 of the host name as the host handle: register starts at 0, result complemented.
uint32_t HostNameChecksum(const char* hostName);
