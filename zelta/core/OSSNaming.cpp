// Names of the Windows release and edition, and the system information kept in the registry.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "CoreLog.h"
#include "core/OSServices.h"
#include "core/OSSState.h"

namespace {

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatform9x = 1;
constexpr uint32_t kPlatformNT = 2;
constexpr uint8_t kWorkstation = 1;
constexpr uint16_t kArchX86 = 0;
constexpr uint16_t kArchIA64 = 6;
constexpr uint16_t kArchX64 = 9;

constexpr uint16_t kSuiteEnterprise = 0x2;
constexpr uint16_t kSuiteDatacenter = 0x80;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteWeb = 0x400;
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;

constexpr const char* kProductOptionsKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
constexpr const char* kProcessorKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

struct Release {
    uint32_t minor;
    const char* workstation;
    const char* server;
    const char* legacyWorkstation;
    const char* legacyServer;
};

// The releases of major version 6, with the names of the display and of the legacy naming.
constexpr Release kReleases6[] = {
    {3, "Windows 8 ", "Windows Server 2012 R2 ", "Microsoft Windows 8", "Microsoft Windows Server 2012 R2"},
    {2, "Windows 8 ", "Windows Server 2012 ", "Microsoft Windows 8", "Microsoft Windows Server 2012"},
    {1, "Windows 7 ", "Windows Server 2008 R2 ", "Microsoft Windows 7", "Microsoft Windows Server 2008 R2"},
    {0, "Windows Vista ", "Windows Server 2008 ", "Microsoft Windows Vista", "Microsoft Windows 2008 Server"},
};

struct Edition {
    uint32_t productType;
    const char* name;
};

constexpr Edition kEditions[] = {
    {1, "Ultimate"},          {2, "Home Basic"},         {3, "Home Premium"},
    {4, "Enterprise"},        {10, "Enterprise"},        {6, "Business"},
    {7, "Standard"},          {8, "Datacenter"},         {9, "Small Business Server"},
    {11, "Starter"},          {12, "Datacenter (core)"}, {13, "Standard (core)"},
    {14, "Enterprise (core)"}, {15, "Enterprise Itanium"}, {17, "Web Server"},
    {18, "Cluster Server"},   {25, "Small Business Server Premium"},
};

const Release* FindRelease6(uint32_t minor)
{
    for (const Release& r : kReleases6)
        if (r.minor == minor)
            return &r;
    return nullptr;
}

const char* EditionName(uint32_t productType)
{
    for (const Edition& e : kEditions)
        if (e.productType == productType)
            return e.name;
    return "";
}

// "Workstation" or "Server" from the legacy product options, empty when neither.
const char* NTProductText()
{
    const char* type = OSSGetRegistryString(kProductOptionsKey, WIN_HKEY_LOCAL_MACHINE, "ProductType");
    if (strcasecmp(type, "WINNT") == 0)
        return "Workstation";
    if (strcasecmp(type, "SERVERNT") == 0)
        return "Server";
    return "";
}

std::string Server2003Edition(const WinOsVersionInfo& v, uint16_t arch)
{
    const uint16_t suite = v.SuiteMask;
    if (arch == kArchIA64)
        return suite & kSuiteDatacenter ? "Datacenter Itanium" : suite & kSuiteEnterprise ? "Enterprise Itanium" : "";
    if (arch == kArchX64)
        return suite & kSuiteDatacenter ? "Datacenter" : suite & kSuiteEnterprise ? "Enterprise" : "Standard";
    if (suite & kSuiteComputeServer)
        return "Compute Cluster";
    return suite & kSuiteDatacenter ? "Datacenter"
           : suite & kSuiteEnterprise ? "Enterprise"
           : suite & kSuiteWeb        ? "Web"
                                      : "Standard";
}

std::string NTName(const WinOsVersionInfo& v, uint16_t arch)
{
    const bool workstation = v.ProductType == kWorkstation;
    std::string name = "Microsoft ";
    if (v.MajorVersion == 6) {
        if (const Release* r = FindRelease6(v.MinorVersion))
            name += workstation ? r->workstation : r->server;
        uint32_t edition = 0;
        if (WinGetProductInfo(v.MajorVersion, v.MinorVersion, 0, 0, &edition))
            name += EditionName(edition);
        if (arch == kArchX64)
            name += " 64-bit";
        else if (arch == kArchX86)
            name += "  32-bit";
    } else if (v.MajorVersion == 5 && v.MinorVersion == 2) {
        if (WinGetSystemMetrics(WIN_SM_SERVERR2) != 0)
            name += "Windows Server 2003 R2 ";
        else if (v.SuiteMask & kSuiteStorageServer)
            name += "Windows Storage Server 2003 ";
        else if (workstation && arch == kArchX64)
            name += "Windows XP Professional ";
        else
            name += "Windows Server 2003 ";
        if (!workstation)
            name += Server2003Edition(v, arch);
    } else if (v.MajorVersion == 5 && v.MinorVersion == 1) {
        name += "Windows XP ";
        name += v.SuiteMask & kSuitePersonal ? "Home Edition" : "Professional";
    } else if (v.MajorVersion == 5 && v.MinorVersion == 0) {
        name += "Windows 2000 ";
        if (workstation)
            name += "Professional ";
        else
            name += v.SuiteMask & kSuiteDatacenter   ? "Datacenter Server"
                    : v.SuiteMask & kSuiteEnterprise ? "Advanced Server"
                                                     : "Server";
    } else if (v.MajorVersion <= 4) {
        name += "Windows NT ";
        name += NTProductText();
    }
    return name;
}

void LogSystemInfo(const WinSystemInfo& si)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "OEM ID: %u", si.OemId);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Number of processors: %u", si.NumberOfProcessors);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Processor type: %u", si.ProcessorType);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Processor Architecture: %u", static_cast<unsigned>(si.ProcessorArchitecture));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Page size: %u", si.PageSize);
    DebugLogMessage(LOG_LEVEL_DEBUG, "Minimum application address: %lx",
                    static_cast<unsigned long>(si.MinimumApplicationAddress));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Maximum application address: %lx",
                    static_cast<unsigned long>(si.MaximumApplicationAddress));
    DebugLogMessage(LOG_LEVEL_DEBUG, "Active processor mask: %u", static_cast<unsigned>(si.ActiveProcessorMask));
}

void PutText(char* out, const std::string& text) { OSSFormatText(out, kOSSTextSize, "%s", text.c_str()); }

void PutNTVersion(char* out, const WinOsVersionInfo& v)
{
    if (v.MajorVersion <= 4)
        OSSFormatText(out, kOSSTextSize, "%u.%u %s (Build %u)", v.MajorVersion, v.MinorVersion, v.CSDVersion,
                      v.BuildNumber);
    else if (v.CSDVersion[0] != '\0')
        OSSFormatText(out, kOSSTextSize, "%s (Build %u)", v.CSDVersion, v.BuildNumber);
    else
        OSSFormatText(out, kOSSTextSize, "Build %u", v.BuildNumber);
}

template <size_t N>
void CopyRegistryText(uint8_t* record, uint32_t offset, const char* subKey, const char* value, const char* prefix = "")
{
    OSSFormatText(reinterpret_cast<char*>(record + offset), N, "%s%s", prefix,
                  OSSGetRegistryString(subKey, WIN_HKEY_LOCAL_MACHINE, value));
}

}  // namespace

int32_t OSSGetOSDisplayString(char* osName, char* osVersion)
{
    if (osName == nullptr || osVersion == nullptr)
        return 0;
    WinOsVersionInfo v{};
    if (!OSSReadVersionRecord(&v))
        return 0;
    WinSystemInfo si{};
    WinGetNativeSystemInfo(&si);
    const uint16_t arch = si.ProcessorArchitecture;

    if (v.PlatformId == kPlatformNT && v.MajorVersion >= 4) {
        std::string name = NTName(v, arch);
        LogSystemInfo(si);
        if (arch == kArchX64)
            name += "  x64";
        PutText(osName, name);
        PutNTVersion(osVersion, v);
        return 1;
    }
    if (v.PlatformId == kPlatform9x && v.MajorVersion == 4) {
        if (v.MinorVersion == 0)
            OSSFormatText(osName, kOSSTextSize, "Microsoft Windows 95 %s", v.CSDVersion[1] == 'C' ? "OSR2" : "");
        else if (v.MinorVersion == 10)
            OSSFormatText(osName, kOSSTextSize, "Microsoft Windows 98 %s", v.CSDVersion[1] == 'A' ? "SE" : "");
        else
            PutText(osName, "Microsoft Windows Me");
        OSSFormatText(osVersion, kOSSTextSize, "%u.%u", v.MajorVersion, v.MinorVersion);
        return 1;
    }
    if (v.PlatformId == kPlatformWin32s) {
        PutText(osName, "Microsoft Win32s");
        return 1;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "OSSGetOSDisplayString: Legacy Windows OS version (PlatformID=%d MajorVer=%d",
                    static_cast<int>(v.PlatformId), static_cast<int>(v.MajorVersion));
    return 0;
}

void OSSNameLegacySystem(char* osName, char* osVersion)
{
    uint8_t record[kSysInfoSize] = {};
    OSSGetSystemInfoFromRegistry(record);
    WinOsVersionInfo v{};
    if (!OSSReadVersionRecord(&v))
        v = WinOsVersionInfo{};
    g_OSS.Version = v;
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Platform ID is:  0x%x.", v.PlatformId);
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Version is:  0x%x.", v.MajorVersion);
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Version is: dwMinorVersion 0x%x.", v.MinorVersion);
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Version is: dwBuildNumber 0x%x.", v.BuildNumber);
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Version is: wServicePackMajor 0x%x.", static_cast<unsigned>(v.ServicePackMajor));
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Version is: wServicePackMinor 0x%x.", static_cast<unsigned>(v.ServicePackMinor));
    DebugLogMessage(LOG_LEVEL_DEBUG, "The Version is: wSuiteMask 0x%x.", static_cast<unsigned>(v.SuiteMask));

    const bool workstation = v.ProductType == kWorkstation;
    std::string name;
    if (v.MajorVersion == 6) {
        if (const Release* r = FindRelease6(v.MinorVersion))
            name = workstation ? r->legacyWorkstation : r->legacyServer;
    } else if (v.MajorVersion == 5) {
        name = v.MinorVersion == 0 ? "Microsoft Windows 2000"
               : v.MinorVersion == 1 ? "Microsoft Windows XP"
                                     : "Microsoft Windows Server 2003";
    } else if (v.MajorVersion <= 4 && v.MajorVersion != 0) {
        char text[kOSSTextSize];
        OSSFormatText(text, sizeof text, "Microsoft Windows NT %s %s", NTProductText(), v.CSDVersion);
        name = text;
        OSSFormatText(osVersion, kOSSTextSize, "%u.%u %s (Build %u)", v.MajorVersion, v.MinorVersion, v.CSDVersion,
                      v.BuildNumber);
    }
    if (name.empty())
        return;
    WinSystemInfo si{};
    WinGetNativeSystemInfo(&si);
    if (si.ProcessorArchitecture == kArchX64)
        name += " x64";
    PutText(osName, name);
}

uint32_t OSSGetSystemInfoFromRegistry(uint8_t* record)
{
    if (record == nullptr)
        return 0xFFFFFFFFu;
    CopyRegistryText<256>(record, kSysInfoComputerName, kComputerNameKey, "ComputerName");
    CopyRegistryText<256>(record, kSysInfoProductName, kCurrentVersionKey, "ProductName", "Microsoft ");
    // The two texts come from one shared buffer: keep the first before reading the second.
    char current[256];
    OSSFormatText(current, sizeof current, "%s",
                  OSSGetRegistryString(kCurrentVersionKey, WIN_HKEY_LOCAL_MACHINE, "CurrentVersion"));
    OSSFormatText(reinterpret_cast<char*>(record + kSysInfoVersion), 256, "%s (Build %s)", current,
                  OSSGetRegistryString(kCurrentVersionKey, WIN_HKEY_LOCAL_MACHINE, "CurrentBuildNumber"));
    CopyRegistryText<64>(record, kSysInfoProcessorId, kProcessorKey, "Identifier");
    CopyRegistryText<64>(record, kSysInfoProcessorName, kProcessorKey, "ProcessorNameString");
    return 0;
}
