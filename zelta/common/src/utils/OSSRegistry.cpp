// Registry helpers of the OS services.
#include <cstdio>
#include <cstring>
#include <string>

#include "OSSRegistry.h"

#include "CoreLog.h"

namespace {

constexpr uint32_t kRegistryTextSize = 256;
constexpr size_t kKeyPathSize = 260;

char g_RegistryText[kRegistryTextSize];

// Opens root\subKey, creating it when it does not exist.
bool CreateKey(WinHKey root, const char* subKey, WinHKey* key)
{
    uint32_t disposition = 0;
    return subKey != nullptr && WinRegCreateKey(root, subKey, key, &disposition) == WIN_ERROR_SUCCESS;
}

int32_t DelnodeRecurse(WinHKey root, const std::string& subKey)
{
    if (WinRegDeleteKey(root, subKey.c_str()) == WIN_ERROR_SUCCESS)
        return 1;
    WinHKey key = 0;
    const WinStatus opened = WinRegOpenKey(root, subKey.c_str(), &key);
    if (opened == WIN_ERROR_FILE_NOT_FOUND) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegDelnodeRecurse: Key not found.");
        return 1;
    }
    if (opened != WIN_ERROR_SUCCESS) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegDelnodeRecurse: Error opening key.");
        return 0;
    }
    std::string prefix = subKey;
    if (prefix.empty() || prefix.back() != '\\')
        prefix += '\\';
    for (;;) {
        char name[kKeyPathSize];
        uint32_t size = sizeof name;
        if (WinRegEnumKey(key, 0, name, &size) != WIN_ERROR_SUCCESS)
            break;
        const std::string child = prefix + name;
        // A path too long for the key buffer is not cut short: it fails instead.
        if (child.size() >= kKeyPathSize || DelnodeRecurse(root, child) == 0)
            break;
    }
    WinRegCloseKey(key);
    return WinRegDeleteKey(root, subKey.c_str()) == WIN_ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

const char* OSSGetRegistryString(const char* subKey, WinHKey rootKey, const char* valueName)
{
    g_RegistryText[0] = '\0';
    WinHKey key = 0;
    if (subKey == nullptr || WinRegOpenKey(rootKey, subKey, &key) != WIN_ERROR_SUCCESS)
        return g_RegistryText;
    uint32_t type = 0;
    uint32_t size = sizeof g_RegistryText;
    if (WinRegQueryValue(key, valueName, &type, g_RegistryText, &size) != WIN_ERROR_SUCCESS ||
        (type != WIN_REG_SZ && type != WIN_REG_EXPAND_SZ))
        g_RegistryText[0] = '\0';
    g_RegistryText[sizeof g_RegistryText - 1] = '\0';
    WinRegCloseKey(key);
    return g_RegistryText;
}

int32_t OSSWriteRegistryString(const char* subKey, WinHKey rootKey, const char* valueName, const char* text,
                               uint32_t byteCount)
{
    WinHKey key = 0;
    if (text == nullptr || !CreateKey(rootKey, subKey, &key))
        return -1;
    // The stored text ends at its terminator or at the byte count, whichever comes first.
    const std::string value(text, ::strnlen(text, byteCount));
    const WinStatus status =
        WinRegSetValue(key, valueName, WIN_REG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
    WinRegCloseKey(key);
    if (status != WIN_ERROR_SUCCESS) {
        WinSetLastError(status);
        return -1;
    }
    return 0;
}

uint32_t WriteRegistryBinaryValue(const char* subKey, WinHKey rootKey, const char* valueName, const void* data,
                                  uint32_t byteCount)
{
    WinHKey key = 0;
    if ((data == nullptr && byteCount != 0) || !CreateKey(rootKey, subKey, &key))
        return 0;
    const WinStatus status = WinRegSetValue(key, valueName, WIN_REG_BINARY, data, byteCount);
    WinRegCloseKey(key);
    return status == WIN_ERROR_SUCCESS ? byteCount : 0;
}

int32_t DeleteRegistryValue(const char* subKey, WinHKey rootKey, const char* valueName)
{
    WinHKey key = 0;
    if (subKey == nullptr || WinRegOpenKey(rootKey, subKey, &key) != WIN_ERROR_SUCCESS)
        return 0;
    const WinStatus status = WinRegDeleteValue(key, valueName);
    WinRegCloseKey(key);
    return status == WIN_ERROR_SUCCESS ? 1 : 0;
}

int32_t OSSDeleteRegistryValue(WinHKey rootKey, const char* subKey, const char* valueName)
{
    if (valueName == nullptr)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSDeleteRegistryValue: SubKey=%s ValueName=%s", subKey ? subKey : "",
                    valueName);
    return DeleteRegistryValue(subKey, rootKey, valueName);
}

uint32_t OSSRegQueryKey(WinHKey key, const char* text, int32_t* found)
{
    if (found != nullptr)
        *found = 0;
    uint32_t subKeys = 0, values = 0;
    if (WinRegQueryInfoKey(key, &subKeys, nullptr, &values, nullptr, nullptr) != WIN_ERROR_SUCCESS)
        return 0;
    char name[kKeyPathSize];
    for (uint32_t i = 0; i < subKeys; ++i) {
        uint32_t size = sizeof name;
        if (WinRegEnumKey(key, i, name, &size) != WIN_ERROR_SUCCESS)
            break;
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegQueryKey: (%u) %s", i + 1, name);
        if (text != nullptr && found != nullptr && std::strstr(name, text) != nullptr)
            *found = 1;
    }
    for (uint32_t i = 0; i < values; ++i) {
        uint32_t size = sizeof name;
        if (WinRegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr) != WIN_ERROR_SUCCESS)
            break;
        DebugLogMessage(LOG_LEVEL_DEBUG, "OSSRegQueryKey: (%u) %s", i + 1, name);
    }
    return subKeys;
}

int32_t OSSRegDelnode(WinHKey rootKey, const char* subKey)
{
    if (subKey == nullptr || ::strnlen(subKey, kKeyPathSize) >= kKeyPathSize)
        return 0;
    return DelnodeRecurse(rootKey, subKey);
}
