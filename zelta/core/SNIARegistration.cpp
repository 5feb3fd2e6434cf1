// Registration of the maker's SNIA HBA API vendor library with the SNIA wrapper library: at
// start-up LibraryFile is pointed at a current copy; the next re-initialisation puts it back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "CoreLog.h"
#include "core/OSServices.h"
#include "core/OSSState.h"

namespace {

constexpr uint32_t kPathSize = 260;
// Set when the start-up wrote LibraryFile; the restore clears it.
uint32_t g_SniaRegistrationChanged = 0;

// The directory part of a path: everything before its last separator.
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ExecutableDirectory()
{
    char path[kPathSize] = {};
    if (WinGetModuleFileName(nullptr, path, sizeof path) == 0)
        return {};
    return DirectoryOf(path);
}

std::string MapPath(const std::string& windowsPath)
{
    const uint32_t need = WinMapPath(windowsPath.c_str(), nullptr, 0);
    if (need == 0)
        return {};
    std::string out(need, '\0');
    WinMapPath(windowsPath.c_str(), out.data(), need);
    out.resize(need - 1);
    return out;
}

// A copy of the vendor library in a folder of the Windows directory ("system32", "sysWOW64").
bool WindowsFolderCopy(const char* folder, std::string* path)
{
    char windows[kPathSize] = {};
    const uint32_t length = WinGetWindowsDirectory(windows, sizeof windows);
    if (length == 0 || length >= sizeof windows)
        return false;
    *path = MapPath(std::string(windows) + "\\" + folder + "\\" + kSniaLibraryFile);
    return !path->empty();
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string RegisteredLibrary()
{
    return OSSGetRegistryString(kSniaVendorKey, WIN_HKEY_LOCAL_MACHINE, kSniaLibraryValue);
}

int32_t WriteLibraryFile(const std::string& path)
{
    const int32_t result = OSSWriteRegistryString(kSniaVendorKey, WIN_HKEY_LOCAL_MACHINE, kSniaLibraryValue,
                                                  path.c_str(), static_cast<uint32_t>(path.size() + 1));
    if (result == 0)
        g_SniaRegistrationChanged = 1;
    return result;
}

int32_t WriteCandidate(const std::string& candidate)
{
    if (WriteLibraryFile(candidate) == 0)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to set the current SNIA registry key to the application folder:  0x%x.\n",
                    WinGetLastError());
    return -1;
}

void LogSubKeys(WinHKey key)
{
    char name[kPathSize];
    for (uint32_t i = 0;; ++i) {
        uint32_t size = sizeof name;
        if (WinRegEnumKey(key, i, name, &size) != WIN_ERROR_SUCCESS)
            break;
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegGetCurrentSNIAHBAAPIPath: SubKey=%s.", name);
    }
}

int32_t RestoreOriginalPath()
{
    const char* path = g_OSS.SNIALibraryPath;
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: Restoring original SNIA HBA API registry path (%s)",
                    path);
    if (OSSWriteRegistryString(kSniaVendorKey, WIN_HKEY_LOCAL_MACHINE, kSniaLibraryValue, path,
                               static_cast<uint32_t>(std::strlen(path) + 1)) == 0)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG,
                    "OSSRegRestoreSNIAHBAAPIKey: Unable to restore original SNIA HBA API registry path (0x%x)",
                    WinGetLastError());
    return -1;
}

// Undoes what a start-up from the temporary folder created, key by key.
int32_t RestoreAfterTemporaryRun()
{
    const OSSSniaFlags& f = g_OSS.Snia;
    int32_t result = 0;
    if (f.SNIAKeyPresent == 0) {
        result = OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, kSniaVendorKey);
        if (f.OtherVendorKeysPresent == 0 && result == 1) {
            result = OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, kSniaHbaKey);
            if (result == 1)
                result = OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, kSniaKey);
        }
    } else if (f.HBAKeyPresent == 0) {
        result = OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, kSniaVendorKey);
        if (f.OtherVendorKeysPresent == 0 && result == 1)
            result = OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, kSniaHbaKey);
    } else if (f.VendorKeyPresent == 0) {
        result = OSSRegDelnode(WIN_HKEY_LOCAL_MACHINE, kSniaVendorKey);
    } else if (f.VendorValuePresent == 0) {
        result = DeleteRegistryValue(kSniaVendorKey, WIN_HKEY_LOCAL_MACHINE, kSniaLibraryValue);
    } else {
        std::string wow64;
        if (WindowsFolderCopy("sysWOW64", &wow64) && FileExists(wow64) &&
            std::strstr(wow64.c_str(), MapPath(g_OSS.SNIALibraryPath).c_str()) == nullptr) {
            result = OSSWriteRegistryString(kSniaVendorKey, WIN_HKEY_LOCAL_MACHINE, kSniaLibraryValue, wow64.c_str(),
                                            static_cast<uint32_t>(wow64.size() + 1));
            if (result != 0) {
                DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: Unable to restore SNIA registry path (0x%x)",
                                WinGetLastError());
                result = -1;
            }
        } else {
            result = RestoreOriginalPath();
        }
    }
    return result;
}

}  // namespace

int32_t OSSSNIARegistrationChanged() { return g_SniaRegistrationChanged != 0 ? 1 : 0; }

int32_t OSSRegGetCurrentSNIAHBAAPIPath()
{
    OSSSniaFlags& f = g_OSS.Snia;
    f = OSSSniaFlags{};
    WinHKey key = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kSniaKey, &key) == WIN_ERROR_SUCCESS) {
        f.SNIAKeyPresent = 1;
        LogSubKeys(key);
        WinRegCloseKey(key);
    }
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kSniaHbaKey, &key) == WIN_ERROR_SUCCESS) {
        f.HBAKeyPresent = 1;
        int32_t found = 0;
        const uint32_t count = OSSRegQueryKey(key, kSniaVendorName, &found);
        if (count > 0) {
            f.VendorKeyPresent = found != 0 ? 1 : 0;
            f.OtherVendorKeysPresent = found == 0 || count > 1 ? 1 : 0;
        }
        WinRegCloseKey(key);
    }
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kSniaVendorKey, &key) == WIN_ERROR_SUCCESS) {
        f.VendorKeyPresent = 1;
        OSSRegQueryKey(key, nullptr, nullptr);
        WinRegCloseKey(key);
    }

    const std::string application = ExecutableDirectory();
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegGetCurrentSNIAHBAAPIPath: Application path=%s.", application.c_str());
    char temp[kPathSize] = {};
    const uint32_t tempLength = WinGetTempPath(sizeof temp, temp);
    if (tempLength >= sizeof temp)
        temp[0] = '\0';
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegGetCurrentSNIAHBAAPIPath: Full Temp path=%s.", temp);
    if (!application.empty() && std::strstr(temp, application.c_str()) != nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegGetCurrentSNIAHBAAPIPath: Running from temporary directory...");
        f.RunFromTempDir = 1;
    }

    const std::string registered = RegisteredLibrary();
    if (!registered.empty()) {
        std::snprintf(g_OSS.SNIALibraryPath, sizeof g_OSS.SNIALibraryPath, "%s", registered.c_str());
        f.VendorValuePresent = 1;
    } else {
        std::snprintf(g_OSS.SNIALibraryPath, sizeof g_OSS.SNIALibraryPath, "%s/%s", application.c_str(),
                      kSniaLibraryFile);
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegGetCurrentSNIAHBAAPIPath: Registry SNIA HBA API path: %s",
                    g_OSS.SNIALibraryPath);
    return 0;
}

int32_t OSSRegisterSNIAHBAAPILibrary()
{
    std::string directory = ExecutableDirectory();
    if (const size_t jre = directory.find("/jre/bin"); jre != std::string::npos)
        directory.erase(jre);
    const std::string candidate = directory + "/" + kSniaLibraryFile;

    const std::string registered = RegisteredLibrary();
    if (registered.empty())
        return WriteCandidate(candidate);

    std::string systemCopy;
    if (!WindowsFolderCopy("system32", &systemCopy)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to get the System Path:  0x%x.\n", WinGetLastError());
        return -1;
    }
    int32_t result = 0;
    std::string tested = registered;
    bool testedIsSystemCopy = false;
    // A registered Windows path is compared in the machine's own form.
    if (std::strstr(systemCopy.c_str(), MapPath(registered).c_str()) == nullptr) {
        if (FileExists(systemCopy)) {
            tested = systemCopy;
            testedIsSystemCopy = true;
        } else {
            result = WriteCandidate(candidate);
        }
    }

    char version[kPathSize] = {};
    const bool current = GetDriverVersion(tested.c_str(), version, sizeof version) == 0 &&
                         IsSNIALibraryVersionCurrent(version) == 0;
    if (!current) {
        const int32_t written = WriteCandidate(candidate);
        return result != 0 ? -1 : written;
    }
    if (testedIsSystemCopy && WriteLibraryFile(systemCopy) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG,
                        "Unable to set the current SNIA registry key to the application folder:  0x%x.\n",
                        WinGetLastError());
        return -1;
    }
    return result;
}

int32_t OSSRegRestoreSNIAHBAAPIKey()
{
    const OSSSniaFlags& f = g_OSS.Snia;
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: Run From Temp Dir=%d", f.RunFromTempDir);
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: SNIA Key Present=%d", f.SNIAKeyPresent);
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: HBA Key Present=%d", f.HBAKeyPresent);
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: VNCX53 Key Present=%d", f.VendorKeyPresent);
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: VNCX53 Val Present=%d", f.VendorValuePresent);
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: Other Vendor Keys Present=%d",
                    f.OtherVendorKeysPresent);
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: SNIA HBA API registry path=%s", g_OSS.SNIALibraryPath);
    const int32_t result = f.RunFromTempDir != 0 ? RestoreAfterTemporaryRun() : RestoreOriginalPath();
    g_SniaRegistrationChanged = 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegRestoreSNIAHBAAPIKey: return %d", result);
    return result;
}

int32_t GetDriverVersion(const char* filePath, char* versionOut, uint32_t size)
{
    if (filePath == nullptr || versionOut == nullptr || size == 0)
        return -1;
    uint32_t handle = 0;
    const uint32_t blockSize = WinGetFileVersionInfoSize(filePath, &handle);
    if (blockSize == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Failed to get the GetFileVersionInfoSize:  0x%x.\n", WinGetLastError());
        return -1;
    }
    void* block = CoreMallocZero(blockSize);
    if (block == nullptr) {
        DebugLogMessage(LOG_LEVEL_ERROR, "GetDriverVersion: Unable to allocate memory for return status!");
        return -1;
    }
    void* value = nullptr;
    uint32_t length = 0;
    if (WinGetFileVersionInfo(filePath, handle, blockSize, block) &&
        WinVerQueryValue(block, "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        uint16_t translation[2];
        std::memcpy(translation, value, sizeof translation);
        char query[64];
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0],
                      translation[1]);
        if (WinVerQueryValue(block, query, &value, &length) && length > 0)
            std::snprintf(versionOut, size, "%.*s", static_cast<int>(length), static_cast<const char*>(value));
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Product Version is:  %s. cbBufSize = %d\n", versionOut,
                    static_cast<int>(blockSize));
    CoreFree(block);
    return 0;
}

int32_t IsSNIALibraryVersionCurrent(const char* version)
{
    if (version == nullptr)
        return -1;
    unsigned long parts[4] = {};
    const char* p = version;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        if (*p < '0' || *p > '9')
            return -1;
        parts[i] = std::strtoul(p, &end, 10);
        if (i < 3 && *end != '.')
            return -1;
        if (i == 3 && *end != '\0')
            return -1;
        p = end + 1;
    }
    // All four numbers count, most significant first: 2.2.0.5 is newer than the oldest current
    // library, 2.1.0.99, although its last number is lower.
    static constexpr unsigned long kOldestCurrent[4] = {2, 1, 0, 99};
    return std::lexicographical_compare(std::begin(parts), std::end(parts), std::begin(kOldestCurrent),
                                        std::end(kOldestCurrent))
               ? -1
               : 0;
}

int32_t IsSNIAKeyRestoreNeeded()
{
    return OSSSNIARegistrationChanged();
}
