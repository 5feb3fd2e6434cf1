// Adapter and port aliases.
#include "core/Alias.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KCLIUtils.h"
#include "Preferences.h"
#include "core/AdapterList.h"
#include "CoreLog.h"
#include "core/AliasFileMemo.h"
#include "winplat/winplat.h"

char GlobalAliasFilePath[kPathSize] = "";
char LocalAliasFilePath[kPathSize] = "";
int32_t AliasFileMode = 0;

namespace {

constexpr size_t kAliasKeySize = 128;

std::string AliasKey(HXLDevice& device, int32_t kind)
{
    char key[kAliasKeySize];
    if (kind == kAliasKindAdapter) {
        // The adapter's serial number as the adapter list knows it (the VPD one where there is
        // one), so the agent and the command-line tool find the same key.
        char serial[32];
        GetDeviceSerialNo(&device, serial);
        std::snprintf(key, sizeof key, "host.%s.hba.alias", serial);
    } else {
        const uint8_t* n = device.DeviceNodeProperty.WWNN;
        const uint8_t* p = device.DevicePortProperty.WWPN;
        std::snprintf(key, sizeof key,
                      "adapter.wwnn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X.wwpn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-"
                      "%02X.name",
                      n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    }
    return key;
}

// A line break would end the line early and a '=' would start another token: either would
// write keys of its own into the shared file.
bool FitsOnePropertyLine(const char* text)
{
    return std::strpbrk(text, "\r\n=") == nullptr;
}

void SetPathsIfAsked()
{
    if (AliasFileMode != 0)
        KCLISetAliasFilePaths();
}

}  // namespace

void SetAliasFileMode(int32_t mode)
{
    AliasFileMode = mode;
}

void KCLISetAliasFilePaths()
{
    if (GlobalAliasFilePath[0] != '\0' && LocalAliasFilePath[0] != '\0')
        return;
    char directory[kPathSize];
    char file[kPathSize];
    if (GetGlobalAliasFilePath(directory, sizeof directory, file, sizeof file) == 0 && FileExists(file) == 1)
        std::snprintf(GlobalAliasFilePath, sizeof GlobalAliasFilePath, "%s", file);
    else
        JoinLibraryPath(DataDirectory, kAliasFileName, GlobalAliasFilePath, sizeof GlobalAliasFilePath);
    JoinLibraryPath(DataDirectory, kAliasFileName, LocalAliasFilePath, sizeof LocalAliasFilePath);
}

const char* GetGlobalAliasFile()
{
    return GlobalAliasFilePath;
}

const char* GetLocalAliasFile()
{
    return LocalAliasFilePath;
}

void SetupAliasFile()
{
    int32_t status = SetupGlobalAliasFile(DataDirectory);
    if (status != 0)
        DebugLogMessage(LOG_LEVEL_ERROR, "%s: SetupGlobalAliasFile failed. | ret[%d].", __func__, status);
}

int32_t SetupGlobalAliasFile(const char* dataDirectory)
{
    char directory[kPathSize];
    char global[kPathSize];
    int32_t status = GetGlobalAliasFilePath(directory, sizeof directory, global, sizeof global);
    if (status != 0)
        return status;
    if (FileExists(global) == 1) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Global alias file[%s] already exist.", __func__, global);
        return 0;
    }
    char source[kPathSize];
    int32_t fromInstall = 0;
    status = GetSrcAliasFilePath(dataDirectory, source, sizeof source, &fromInstall);
    if (status != 0)
        return status;
    if (CopyFileR(source, global, 0) != 0)
        return -1;
    char local[kPathSize];
    if (fromInstall != 0 && dataDirectory != nullptr &&
        GetLocalAliasFilePath(dataDirectory, local, sizeof local) == 0 && CopyFileR(source, local, 0) != 0)
        return -1;
    return 0;
}

namespace {

// SetupAliasFile, without its copy attempt where that attempt cannot succeed: the global file
// is missing, so is the file it would be made from, and the folder the copy would create is
// there. Its lines are written only when a log takes them, so with a log the set-up runs as is.
// Gives the stamps it took of the global and source files.
void SetupAliasFileIfItCanChange(int64_t now, std::string* global, AliasFileStamp* globalStamp, std::string* source,
                                 AliasFileStamp* sourceStamp)
{
    char directory[kPathSize];
    char file[kPathSize];
    AliasSetupMemo& setup = TheAliasSetupMemo();
    if (LogFileTakesLines() || GetGlobalAliasFilePath(directory, sizeof directory, file, sizeof file) != 0) {
        setup = {};
        SetupAliasFile();
        return;
    }
    *global = file;
    // One look at the folder stands for the missing file and the folder both.
    AliasFileStamp folder;
    bool knownMissing = false;
    if (setup.valid && setup.global == file) {
        folder = StampOfLibraryPath(directory);
        knownMissing = folder == setup.folderStamp && !IsStampRecent(folder, now);
    }
    if (!knownMissing) {
        setup = {};
        *globalStamp = StampOfLibraryPath(file);
        if (globalStamp->exists)
            return;
    }
    char from[kPathSize];
    int32_t fromInstall = 0;
    if (GetSrcAliasFilePath(DataDirectory, from, sizeof from, &fromInstall) != 0)
        return;  // what SetupGlobalAliasFile would log and return
    *source = from;
    *sourceStamp = StampOfLibraryPath(from);
    if (!sourceStamp->exists) {
        if (!knownMissing)
            folder = StampOfLibraryPath(directory);
        if (folder.directory) {
            // The file is checked again after the folder's stamp: a file made in between changed it.
            if (!knownMissing && !IsStampRecent(folder, now) && NothingAtLibraryPath(file))
                setup = {true, file, folder};
            return;
        }
    }
    setup = {};
    SetupAliasFile();
    *globalStamp = StampOfLibraryPath(file);
    *sourceStamp = StampOfLibraryPath(from);
}

// A stamp already taken of the same path, else a fresh one.
AliasFileStamp StampReusing(const char* path, const std::string& known, const AliasFileStamp& knownStamp,
                            const std::string& other, const AliasFileStamp& otherStamp)
{
    if (!known.empty() && known == path)
        return knownStamp;
    if (!other.empty() && other == path)
        return otherStamp;
    return StampOfLibraryPath(path);
}

// The whole of a file opened for reading.
bool ReadWhole(FILE* file, std::string* content)
{
    content->clear();
    char block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        content->append(block, n);
    const bool ok = std::ferror(file) == 0;
    std::rewind(file);
    return ok;
}

int32_t AliasFromFile(FILE* file, HXLDevice* device, int32_t kind, int32_t size, char* buffer)
{
    std::string key = AliasKey(*device, kind);
    const char* value = PrefGetProperty(file, key.c_str());
    if (value == nullptr)
        return kAliasStatusNotPresent;
    if (std::strlen(value) >= static_cast<size_t>(size)) {
        DebugLogMessage(LOG_LEVEL_ERROR,
                        "%s: Input buffer size[%d] is insufficient to hold Alias Name[%s] of length[%d]. Required "
                        "input buffer size[%d].",
                        "GetAdapterAliasEx", size, value, static_cast<int32_t>(std::strlen(value)),
                        static_cast<int32_t>(std::strlen(value) + 1));
        return static_cast<int32_t>(kAliasStatusBufferTooSmall);
    }
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, value, std::strlen(value));
    return 0;
}

// The answer from the bytes the last read took, while both files are as they were then.
bool AnswerFromMemo(const AliasReadMemo& memo, HXLDevice* device, int32_t kind, int32_t size, char* buffer,
                    int32_t* status)
{
    if (!memo.opened) {
        *status = kAliasStatusOpenFailed;
        return true;
    }
    FILE* file = ::fmemopen(const_cast<char*>(memo.content.data()), memo.content.size(), "r");
    if (memo.content.empty() || file == nullptr) {
        if (file != nullptr)
            std::fclose(file);
        return false;
    }
    *status = AliasFromFile(file, device, kind, size, buffer);
    std::fclose(file);
    return true;
}

// The folders whose content decides a read's answer, watched before the full read looks at them.
void ArmWatchesBeforeFullRead()
{
    // Taken before the look at the registry: an install registered after it makes a new one.
    const uint64_t generation = WinRegGeneration();
    char directory[kPathSize];
    char file[kPathSize];
    if (GetGlobalAliasFilePath(directory, sizeof directory, file, sizeof file) != 0) {
        DropAliasFolderWatches();
        return;
    }
    std::vector<std::string> folders = SrcAliasFileFolders(DataDirectory);
    folders.emplace_back(directory);
    for (const char* path : {GlobalAliasFilePath, LocalAliasFilePath})
        if (path[0] != '\0')
            folders.push_back(AliasFolderOf(path));
    ArmAliasFolderWatches(folders, generation, DataDirectory);
}

// The answer from the memo while no watched folder changed: one wait, no look at the files.
bool AnswerWhileWatched(HXLDevice* device, int32_t kind, int32_t size, char* buffer, int32_t* status)
{
    // Paths still to be set are set after the set-up, which may make the global file first.
    if (AliasFileMode != 0 && (GlobalAliasFilePath[0] == '\0' || LocalAliasFilePath[0] == '\0'))
        return false;
    const AliasReadMemo& memo = TheAliasReadMemo();
    return memo.valid && memo.globalPath == GlobalAliasFilePath && memo.localPath == LocalAliasFilePath &&
           AliasFoldersUnchanged(WinRegGeneration(), DataDirectory) &&
           AnswerFromMemo(memo, device, kind, size, buffer, status);
}

}  // namespace

int32_t GetAdapterAliasEx(HXLDevice* device, int32_t kind, int32_t size, char* buffer)
{
    if (device == nullptr || buffer == nullptr || size <= 0)
        return kPathStatusBadArgument;
    // With a log, every step runs and shows.
    const bool remember = !LogFileTakesLines();
    if (remember) {
        int32_t status = 0;
        if (AnswerWhileWatched(device, kind, size, buffer, &status))
            return status;
        ArmWatchesBeforeFullRead();
    } else {
        DropAliasFolderWatches();
    }
    const int64_t now = AliasMemoClockNs();
    std::string global, source;
    AliasFileStamp globalStamp, sourceStamp;
    SetupAliasFileIfItCanChange(now, &global, &globalStamp, &source, &sourceStamp);
    SetPathsIfAsked();

    // Stamps first: a change after them makes the next read look again.
    AliasReadMemo seen;
    if (remember) {
        seen.globalPath = GlobalAliasFilePath;
        seen.localPath = LocalAliasFilePath;
        seen.globalStamp = StampReusing(GlobalAliasFilePath, global, globalStamp, source, sourceStamp);
        seen.localStamp = seen.localPath == seen.globalPath
                              ? seen.globalStamp
                              : StampReusing(LocalAliasFilePath, global, globalStamp, source, sourceStamp);
        const AliasReadMemo& memo = TheAliasReadMemo();
        int32_t status = 0;
        if (memo.valid && memo.globalPath == seen.globalPath && memo.localPath == seen.localPath &&
            memo.globalStamp == seen.globalStamp && memo.localStamp == seen.localStamp &&
            AnswerFromMemo(memo, device, kind, size, buffer, &status)) {
            ConfirmAliasReadMemoWatched(true);
            return status;
        }
    }

    FILE* file = nullptr;
    int32_t handle = -1;
    const char* chosen = GlobalAliasFilePath;
    int32_t status = KCLIOpenSharedFile(GlobalAliasFilePath, PREF_MODE_READ, &file, &handle);
    if (status == 0)
        CloseSharedFile(file);
    else if (status != kSharedFileTimedOut)
        chosen = LocalAliasFilePath;
    const bool timedOut = status == kSharedFileTimedOut;
    if (KCLIOpenSharedFile(chosen, PREF_MODE_READ, &file, &handle) != 0) {
        DebugLogMessage(LOG_LEVEL_ERROR, "%s: KCLIOpenSharedFile failed. | pAliasFileName[%s].", __func__, chosen);
        // A held file is waited for at every read; only files that are not there are remembered.
        if (remember && !timedOut && !seen.globalStamp.exists && !seen.localStamp.exists) {
            seen.valid = true;
            TheAliasReadMemo() = std::move(seen);
            ConfirmAliasReadMemoWatched(true);
        }
        return kAliasStatusOpenFailed;
    }
    if (remember && !timedOut && !IsStampRecent(seen.globalStamp, now) && !IsStampRecent(seen.localStamp, now) &&
        ReadWhole(file, &seen.content)) {
        seen.opened = true;
        seen.valid = true;
        TheAliasReadMemo() = std::move(seen);
        ConfirmAliasReadMemoWatched(true);
    }
    status = AliasFromFile(file, device, kind, size, buffer);
    CloseSharedFile(file);
    return status;
}

int32_t SetAdapterAlias(HXLDevice* device, const char* value, int32_t kind)
{
    if (device == nullptr)
        return kAliasStatusNoDevice;
    std::string key = AliasKey(*device, kind);
    if (value == nullptr || !FitsOnePropertyLine(value) || !FitsOnePropertyLine(key.c_str())) {
        DebugLogMessage(LOG_LEVEL_ERROR, "%s: Alias refused: it would not stay one property line (HBA ID %u).",
                        __func__, device->DeviceNumber);
        return kAliasStatusRefused;
    }
    SetPathsIfAsked();
    // A rewrite within one time-stamp tick could keep the file's stamp.
    ForgetAliasFileMemos();
    bool port = kind != kAliasKindAdapter;
    const char* model = device->DeviceNodeProperty.Model;
    int modelLength = static_cast<int>(::strnlen(model, sizeof device->DeviceNodeProperty.Model));
    if (KCLIPrefSetProperty(GlobalAliasFilePath, key.c_str(), value, 1) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, port ? "Failed to update HBA Port alias (HBA ID %d-%.*s)!"
                                              : "Failed to update HBA Alias (HBA ID %d-%.*s)!",
                        static_cast<int32_t>(device->DeviceNumber), modelLength, model);
        return port ? kAliasStatusPortUpdateFailed : kAliasStatusAdapterUpdateFailed;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, port ? "HBA Port Alias successfully updated (HBA ID %d-%.*s)"
                                          : "HBA Alias successfully updated (HBA ID %d-%.*s)",
                    static_cast<int32_t>(device->DeviceNumber), modelLength, model);
    if (std::strcmp(LocalAliasFilePath, GlobalAliasFilePath) != 0 &&
        CopyFileR(GlobalAliasFilePath, LocalAliasFilePath, 0) != 0)
        DebugLogMessage(LOG_LEVEL_WARNING, "%s: Copy of [%s] to [%s] failed.", __func__, GlobalAliasFilePath,
                        LocalAliasFilePath);
    return 0;
}
