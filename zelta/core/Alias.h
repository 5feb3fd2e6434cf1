// Adapter and port aliases kept in the global alias file (shared with the maker's agent and
// command-line tool) and its local copy in the data directory.
#pragma once

#include <cstdint>

#include "Paths.h"
#include "core/HXLDevice.h"

constexpr int32_t kAliasKindAdapter = 0;
constexpr int32_t kAliasKindPort = 1;

constexpr int32_t kAliasStatusNoDevice = 8;
constexpr int32_t kAliasStatusRefused = 2;  // a value or key that would break the file's lines
constexpr int32_t kAliasStatusOpenFailed = 1;
constexpr int32_t kAliasStatusNotPresent = 2015;
constexpr uint32_t kAliasStatusBufferTooSmall = 0x20000072u;
constexpr int32_t kAliasStatusAdapterUpdateFailed = 251;
constexpr int32_t kAliasStatusPortUpdateFailed = 253;

extern char GlobalAliasFilePath[kPathSize];
extern char LocalAliasFilePath[kPathSize];
// 1 once the operation layer has asked for alias files: every alias operation sets up the paths.
extern int32_t AliasFileMode;

void SetAliasFileMode(int32_t mode);
void KCLISetAliasFilePaths();
const char* GetGlobalAliasFile();
const char* GetLocalAliasFile();

void SetupAliasFile();
int32_t SetupGlobalAliasFile(const char* dataDirectory);

// kind kAliasKindAdapter: the adapter's alias; any other kind: the port's.
int32_t GetAdapterAliasEx(HXLDevice* device, int32_t kind, int32_t size, char* buffer);
int32_t SetAdapterAlias(HXLDevice* device, const char* value, int32_t kind);
