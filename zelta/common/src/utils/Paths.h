// Where the library's files live: program data, program files, the alias files and the install
// folders of the maker's agent and command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Separator the library puts between a folder and a name; the machine's paths use '/'.
constexpr char kPathSeparator = '/';
constexpr uint32_t kPathSize = 260;
constexpr int32_t kPathStatusBadArgument = 135;

constexpr const char* kAliasFileName = "agent.properties";
constexpr const char* kPreferenceFileName = "kfcli_cna_provider.properties";
constexpr const char* kSubSystemListFileName = "adapters_cna_provider.properties";

// The machine path of a path the library builds itself (a Windows path, "%windir%" expanded,
// or one of the machine's own).
std::string MapLibraryPath(const char* path);
// The machine path of a file path a caller gave: a drive path is mapped, nothing is expanded,
// as a file call of the machine names the file.
std::string MapCallerPath(const char* path);
// How many paths MapLibraryPath and MapCallerPath mapped: every file look-up of the library maps its path (tests).
uint64_t LibraryPathsMapped();
// folder + separator + name into out (no separator doubled); false when it does not fit.
bool JoinLibraryPath(const char* folder, const char* name, char* out, int32_t size);

int32_t GetRootDrivePath(char* buffer, int32_t size);
int32_t GetProgramDataDirPath(char* buffer, int32_t size);
int32_t GetDefaultProgramDataDirPath(char* buffer, int32_t size);
int32_t GetProgramFilesDirPath(char* buffer, int32_t size);
int32_t GetDefaultProgramFilesDirPath(char* buffer, int32_t size);
int32_t GetGlobalAliasFilePath(char* directory, int32_t directorySize, char* file, int32_t fileSize);
int32_t GetLocalAliasFilePath(const char* directory, char* buffer, int32_t size);
int32_t GetAgentInstalledDirectory(char* buffer, int32_t size);
int32_t GetOBVCliInstallDirectory(char* buffer, int32_t size);
int32_t GetOBVCliDefaultInstallDirectory(char* buffer, int32_t size);
int32_t GetFarlinkAliasFilePath(char* buffer, int32_t size);
int32_t GetOBVCliAliasFilePath(char* buffer, int32_t size);
int32_t GetSrcAliasFilePath(const char* dataDirectory, char* buffer, int32_t size, int32_t* fromInstall);
// The folders whose content decides what GetSrcAliasFilePath finds, as the registry names them
// now: the agent's, the command-line tool's registered and default ones, the data directory.
std::vector<std::string> SrcAliasFileFolders(const char* dataDirectory);
