// Questions about the host, answered from the OS services' host record.
#include <cstring>

#include "core/CoreChip.h"
#include "CoreLog.h"

OSSHostInfo* AllocHostInfo() { return static_cast<OSSHostInfo*>(CoreMallocZero(sizeof(OSSHostInfo))); }

int32_t CoreGetHostInfo(OSSHostInfo* info)
{
    if (info == nullptr)
        return -1;
    OSSGetHostInfo(info);
    char version[128] = {};
    HXGetVersion(version, sizeof version);
    const size_t length = ::strnlen(version, sizeof info->ApiVersion - 1);
    std::memcpy(info->ApiVersion, version, length);
    info->ApiVersion[length] = '\0';
    info->Filled = 1;
    return 0;
}

uint32_t CoreIsHostOSNameContaining(const char* text)
{
    OSSHostInfo* info = AllocHostInfo();
    if (info == nullptr)
        return 0;
    uint32_t result = 0;
    if (CoreGetHostInfo(info) == 0 && text != nullptr)
        result = std::strstr(info->OSName, text) != nullptr ? 1 : 0;
    CoreFreeChecked(info);
    return result;
}

uint32_t IsItaniumOrMacOSHost()
{
    return CoreIsHostOSNameContaining("IA64") | CoreIsHostOSNameContaining("ia64") |
           CoreIsHostOSNameContaining("Mac OS X i386");
}
