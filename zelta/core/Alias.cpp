// Adapter and port aliases.
#include "core/Alias.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KCLIUtils.h"
#include "Preferences.h"
#include "core/AdapterList.h"
#include "CoreLog.h"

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

int32_t GetAdapterAliasEx(HXLDevice* device, int32_t kind, int32_t size, char* buffer)
{
    if (device == nullptr || buffer == nullptr || size <= 0)
        return kPathStatusBadArgument;
    SetupAliasFile();
    SetPathsIfAsked();
    FILE* file = nullptr;
    int32_t handle = -1;
    const char* chosen = GlobalAliasFilePath;
    int32_t status = KCLIOpenSharedFile(GlobalAliasFilePath, PREF_MODE_READ, &file, &handle);
    if (status == 0)
        CloseSharedFile(file);
    else if (status != kSharedFileTimedOut)
        chosen = LocalAliasFilePath;
    if (KCLIOpenSharedFile(chosen, PREF_MODE_READ, &file, &handle) != 0) {
        DebugLogMessage(LOG_LEVEL_ERROR, "%s: KCLIOpenSharedFile failed. | pAliasFileName[%s].", __func__, chosen);
        return kAliasStatusOpenFailed;
    }
    std::string key = AliasKey(*device, kind);
    const char* value = PrefGetProperty(file, key.c_str());
    if (value == nullptr)
        status = kAliasStatusNotPresent;
    else if (std::strlen(value) >= static_cast<size_t>(size)) {
        DebugLogMessage(LOG_LEVEL_ERROR,
                        "%s: Input buffer size[%d] is insufficient to hold Alias Name[%s] of length[%d]. Required "
                        "input buffer size[%d].",
                        __func__, size, value, static_cast<int32_t>(std::strlen(value)),
                        static_cast<int32_t>(std::strlen(value) + 1));
        status = static_cast<int32_t>(kAliasStatusBufferTooSmall);
    } else {
        std::memset(buffer, 0, static_cast<size_t>(size));
        std::memcpy(buffer, value, std::strlen(value));
        status = 0;
    }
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
