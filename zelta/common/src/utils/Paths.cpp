// Program-data, program-files, alias-file and install-folder paths.
#include "Paths.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "KCLIUtils.h"
#include "CoreLog.h"
#include "OSSRegistry.h"
#include "winplat/winplat.h"

namespace {

constexpr const char* kGlobalAliasFolder = "Tessaly/Software";
constexpr const char* kAgentServiceKey = "SYSTEM\\CurrentControlSet\\Services\\VNManagementAgentJava";
constexpr const char* kCliKey = "SOFTWARE\\Tessaly\\OrbiviewCLI";
constexpr const char* kCliLegacyKey = "SOFTWARE\\Vantor Corporation\\Orbiview FC CLI";
constexpr const char* kCliDefaultFolder = "Vantor Coporation/OrbiviewCLI";
constexpr const char* kImagePathValue = "ImagePath";

bool BadBuffer(const char* routine, const char* buffer, int32_t size)
{
    if (buffer != nullptr && size > 0)
        return false;
    DebugLogMessage(LOG_LEVEL_ERROR, "%s: Invalid argument. | pBuffer[%s] | size[%d].", routine,
                    buffer != nullptr ? "set" : "<NULL>", size);
    return true;
}

bool CopyIfFits(const std::string& text, char* buffer, int32_t size)
{
    if (text.size() >= static_cast<size_t>(size))
        return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Expands one environment name; false when it is unknown or the result does not fit.
bool Expand(const char* name, char* buffer, int32_t size)
{
    uint32_t need = WinExpandEnvironmentStrings(name, buffer, static_cast<uint32_t>(size));
    return need != 0 && need <= static_cast<uint32_t>(size) && std::strchr(buffer, '%') == nullptr;
}

int32_t DefaultUnderRoot(const char* routine, const char* folder, char* buffer, int32_t size)
{
    if (BadBuffer(routine, buffer, size))
        return kPathStatusBadArgument;
    char drive[8];
    GetRootDrivePath(drive, sizeof drive);
    return JoinLibraryPath(drive, folder, buffer, size) ? 0 : kPathStatusBadArgument;
}

// What one expansion gave for one buffer size.
struct KeptExpansion {
    uint64_t generation = 0;
    int32_t size = 0;
    int32_t status = 0;
    std::string text;
};

// A registry generation that stands for the machine's folders: 0 and the unreadable registry's
// value stand for nothing.
bool UsableGeneration(uint64_t generation)
{
    return generation != 0 && generation != UINT64_MAX;
}

// The expansion of an environment name, else the folder under the root drive. Kept until the
// registry may have changed (another machine comes with a registry of its own): every alias read
// asks for the program-data and program-files folders.
int32_t ExpandedOrDefault(const char* routine, const char* variable, const char* folder, char* buffer, int32_t size)
{
    if (BadBuffer(routine, buffer, size))
        return kPathStatusBadArgument;
    static std::mutex mutex;
    static std::unordered_map<std::string, KeptExpansion> kept;
    const uint64_t generation = WinRegGeneration();
    if (UsableGeneration(generation)) {
        std::lock_guard lock(mutex);
        const auto it = kept.find(variable);
        if (it != kept.end() && it->second.generation == generation && it->second.size == size) {
            if (it->second.status == 0)
                std::memcpy(buffer, it->second.text.c_str(), it->second.text.size() + 1);
            return it->second.status;
        }
    }
    const int32_t status = Expand(variable, buffer, size) ? 0 : DefaultUnderRoot(routine, folder, buffer, size);
    if (UsableGeneration(generation)) {
        std::lock_guard lock(mutex);
        kept[variable] = {generation, size, status, status == 0 ? std::string(buffer) : std::string()};
    }
    return status;
}

// The drive and folder of an install's "ImagePath" (quotes removed, trailing separator kept).
std::string InstallFolderFromImagePath(const char* subKey)
{
    const char* value = OSSGetRegistryString(subKey, WIN_HKEY_LOCAL_MACHINE, kImagePathValue);
    std::string text;
    for (const char* p = value != nullptr ? value : ""; *p != '\0'; ++p)
        if (*p != '"')
            text.push_back(*p);
    size_t last = text.find_last_of("\\/");
    if (last != std::string::npos)
        return text.substr(0, last + 1);
    return text.size() >= 2 && text[1] == ':' ? text.substr(0, 2) : std::string();
}

// The install folders as the registry gives them, looked up again only when the registry may
// have changed (by this or another process): each alias read asks for them.
struct InstallFolders {
    uint64_t generation = 0;
    std::string agent;
    std::string cli;
};

InstallFolders CurrentInstallFolders()
{
    static std::mutex mutex;
    static InstallFolders known;
    const uint64_t generation = WinRegGeneration();
    std::lock_guard lock(mutex);
    if (generation == 0 || known.generation != generation) {
        known.agent = InstallFolderFromImagePath(kAgentServiceKey);
        known.cli = InstallFolderFromImagePath(kCliKey);
        if (known.cli.empty())
            known.cli = InstallFolderFromImagePath(kCliLegacyKey);
        // Looked up after the generation was taken: a write in between makes the next call look again.
        known.generation = generation;
    }
    return known;
}

// folder/agent.properties when that file exists.
int32_t AliasFileIn(const char* routine, const char* folder, char* buffer, int32_t size)
{
    char path[kPathSize * 2];
    if (!JoinLibraryPath(folder, kAliasFileName, path, sizeof path) || FileExists(path) != 1) {
        DebugLogMessage(LOG_LEVEL_WARNING, "%s: File[%s] not found.", routine, path);
        return -1;
    }
    return CopyIfFits(path, buffer, size) ? 0 : kPathStatusBadArgument;
}

}  // namespace

int32_t GetRootDrivePath(char* buffer, int32_t size)
{
    if (BadBuffer(__func__, buffer, size))
        return kPathStatusBadArgument;
    char windows[kPathSize * 2] = "";
    uint32_t n = WinGetWindowsDirectory(windows, sizeof windows);
    std::string drive = n > 0 && n < sizeof windows && windows[1] == ':' ? std::string(windows, 2) : "C:";
    if (!CopyIfFits(drive, buffer, size))
        return kPathStatusBadArgument;
    return 0;
}

int32_t GetDefaultProgramDataDirPath(char* buffer, int32_t size)
{
    return DefaultUnderRoot(__func__, "ProgramData", buffer, size);
}

int32_t GetProgramDataDirPath(char* buffer, int32_t size)
{
    return ExpandedOrDefault(__func__, "%ALLUSERSPROFILE%", "ProgramData", buffer, size);
}

int32_t GetDefaultProgramFilesDirPath(char* buffer, int32_t size)
{
    return DefaultUnderRoot(__func__, "ProgramFiles", buffer, size);
}

int32_t GetProgramFilesDirPath(char* buffer, int32_t size)
{
    return ExpandedOrDefault(__func__, "%ProgramFiles%", "ProgramFiles", buffer, size);
}

int32_t GetGlobalAliasFilePath(char* directory, int32_t directorySize, char* file, int32_t fileSize)
{
    if (BadBuffer(__func__, directory, directorySize) || BadBuffer(__func__, file, fileSize))
        return kPathStatusBadArgument;
    char programData[kPathSize];
    int32_t status = GetProgramDataDirPath(programData, sizeof programData);
    if (status != 0)
        return status;
    if (!JoinLibraryPath(programData, kGlobalAliasFolder, directory, directorySize) ||
        !JoinLibraryPath(directory, kAliasFileName, file, fileSize))
        return kPathStatusBadArgument;
    return 0;
}

int32_t GetLocalAliasFilePath(const char* directory, char* buffer, int32_t size)
{
    if (directory == nullptr || BadBuffer(__func__, buffer, size))
        return kPathStatusBadArgument;
    return JoinLibraryPath(directory, kAliasFileName, buffer, size) ? 0 : kPathStatusBadArgument;
}

namespace {

int32_t CopyInstallFolder(const char* routine, const std::string& folder, char* buffer, int32_t size)
{
    if (BadBuffer(routine, buffer, size))
        return kPathStatusBadArgument;
    // A folder that does not fit is no folder: the caller would build on an unfilled buffer.
    if (folder.empty() || !CopyIfFits(folder, buffer, size))
        return -1;
    return 0;
}

}  // namespace

int32_t GetAgentInstalledDirectory(char* buffer, int32_t size)
{
    return CopyInstallFolder(__func__, CurrentInstallFolders().agent, buffer, size);
}

int32_t GetOBVCliInstallDirectory(char* buffer, int32_t size)
{
    return CopyInstallFolder(__func__, CurrentInstallFolders().cli, buffer, size);
}

int32_t GetOBVCliDefaultInstallDirectory(char* buffer, int32_t size)
{
    if (BadBuffer(__func__, buffer, size))
        return kPathStatusBadArgument;
    char programFiles[kPathSize];
    int32_t status = GetProgramFilesDirPath(programFiles, sizeof programFiles);
    if (status != 0)
        return status;
    return JoinLibraryPath(programFiles, kCliDefaultFolder, buffer, size) ? 0 : kPathStatusBadArgument;
}

namespace {

int32_t FarlinkAliasFilePath(const InstallFolders& folders, char* buffer, int32_t size)
{
    if (BadBuffer("GetFarlinkAliasFilePath", buffer, size))
        return kPathStatusBadArgument;
    char folder[kPathSize];
    if (CopyInstallFolder("GetAgentInstalledDirectory", folders.agent, folder, sizeof folder) != 0)
        return -1;
    return AliasFileIn("GetFarlinkAliasFilePath", folder, buffer, size);
}

int32_t OBVCliAliasFilePath(const InstallFolders& folders, char* buffer, int32_t size)
{
    if (BadBuffer("GetOBVCliAliasFilePath", buffer, size))
        return kPathStatusBadArgument;
    char folder[kPathSize];
    if (CopyInstallFolder("GetOBVCliInstallDirectory", folders.cli, folder, sizeof folder) != 0 ||
        IsDirectory(folder) != 1) {
        int32_t status = GetOBVCliDefaultInstallDirectory(folder, sizeof folder);
        if (status != 0)
            return status;
    }
    return AliasFileIn("GetOBVCliAliasFilePath", folder, buffer, size);
}

}  // namespace

int32_t GetFarlinkAliasFilePath(char* buffer, int32_t size)
{
    return FarlinkAliasFilePath(CurrentInstallFolders(), buffer, size);
}

int32_t GetOBVCliAliasFilePath(char* buffer, int32_t size)
{
    return OBVCliAliasFilePath(CurrentInstallFolders(), buffer, size);
}

int32_t GetSrcAliasFilePath(const char* dataDirectory, char* buffer, int32_t size, int32_t* fromInstall)
{
    if (fromInstall == nullptr || BadBuffer(__func__, buffer, size))
        return kPathStatusBadArgument;
    // One look at the registry for both installs.
    const InstallFolders folders = CurrentInstallFolders();
    if (FarlinkAliasFilePath(folders, buffer, size) == 0 || OBVCliAliasFilePath(folders, buffer, size) == 0) {
        *fromInstall = 1;
        return 0;
    }
    *fromInstall = 0;
    if (dataDirectory == nullptr)
        return kPathStatusBadArgument;
    return GetLocalAliasFilePath(dataDirectory, buffer, size);
}

std::vector<std::string> SrcAliasFileFolders(const char* dataDirectory)
{
    const InstallFolders folders = CurrentInstallFolders();
    std::vector<std::string> out;
    if (!folders.agent.empty())
        out.push_back(folders.agent);
    // Which of the tool's folders is read depends on whether the registered one is a folder.
    if (!folders.cli.empty())
        out.push_back(folders.cli);
    char folder[kPathSize];
    if (GetOBVCliDefaultInstallDirectory(folder, sizeof folder) == 0)
        out.push_back(folder);
    if (dataDirectory != nullptr)
        out.emplace_back(dataDirectory);
    return out;
}
