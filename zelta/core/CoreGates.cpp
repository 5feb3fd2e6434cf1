// Version gates: small tests over "major.minor.patch.build" texts and the Windows release.
// Every gate logs its reasoning to the debug log and answers "not supported" when in doubt.
#include "core/CoreGates.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "CoreLog.h"
#include "core/OSServices.h"

uint32_t g_coreFabricScanningEnable = 0;

namespace {

constexpr int32_t kNoMemory = 115;
constexpr const char* kVersionDelimiters = ". ";

// A private copy of a version text, handed out token by token.
class VersionTokens {
public:
    VersionTokens(const char* text, const char* delimiters) : delimiters_(delimiters)
    {
        const size_t length = std::strlen(text);
        copy_ = static_cast<char*>(CoreMalloc(static_cast<uint32_t>(length + 1)));
        if (copy_ != nullptr)
            std::memcpy(copy_, text, length + 1);
    }
    ~VersionTokens()
    {
        if (copy_ != nullptr)
            CoreFree(copy_);
    }
    VersionTokens(const VersionTokens&) = delete;
    VersionTokens& operator=(const VersionTokens&) = delete;

    bool ok() const { return copy_ != nullptr; }
    // The next token, or NULL at the end.
    const char* next()
    {
        char* token = strtok_r(started_ ? nullptr : copy_, delimiters_, &save_);
        started_ = true;
        return token;
    }

private:
    const char* delimiters_;
    char* copy_ = nullptr;
    char* save_ = nullptr;
    bool started_ = false;
};

// A token's decimal number, sign included: "-1" is below every threshold, and a number too
// large for 64 bits reads as the largest one, never as a wrapped small one.
int64_t Number(const char* token)
{
    return std::strtoll(token, nullptr, 10);
}

// How far the major decides a driver gate: the older driver line (8) supports none of these
// features, a line above 9 all of them; for the others the minor and patch decide.
constexpr int64_t kOlderDriverLine = 8;
constexpr int64_t kNewestThresholdLine = 9;

// The minor token of a driver version after logging major and minor; NULL when the text ends
// first or the major decides alone (then *newer tells which way).
const char* DriverMinorToken(VersionTokens& tokens, bool* newer)
{
    *newer = false;
    const char* major = tokens.next();
    if (major == nullptr)
        return nullptr;
    DebugLogMessage(LOG_LEVEL_DEBUG, "Major version=%c", major[0]);
    if (Number(major) == kOlderDriverLine)
        return nullptr;
    if (Number(major) > kNewestThresholdLine) {
        *newer = true;
        return nullptr;
    }
    const char* minor = tokens.next();
    if (minor != nullptr)
        DebugLogMessage(LOG_LEVEL_DEBUG, "Minor version=%c", minor[0]);
    return minor;
}

void LogPatchToken(const char* patch)
{
    if (patch[1] == '\0')
        DebugLogMessage(LOG_LEVEL_DEBUG, "Patch version=%c", patch[0]);
    else
        DebugLogMessage(LOG_LEVEL_DEBUG, "Patch version=%c%c", patch[0], patch[1]);
}

// Each dotted part is compared as a number, so "9.10" is newer than "9.2".
int32_t MaxVportsByTokens(VersionTokens& tokens)
{
    bool newer = false;
    const char* minor = DriverMinorToken(tokens, &newer);
    if (minor == nullptr)
        return newer ? 1 : 0;
    if (Number(minor) >= 2)
        return 1;
    const char* patch = tokens.next();
    if (patch == nullptr)
        return 0;
    LogPatchToken(patch);
    const int32_t result = Number(patch) > 8 ? 1 : 0;
    if (const char* build = tokens.next()) {
        if (build[1] == '\0')
            DebugLogMessage(LOG_LEVEL_DEBUG, "Build version=%c", build[0]);
        else
            DebugLogMessage(LOG_LEVEL_DEBUG, "Build version=%c%c\n", build[0], build[1]);
    }
    return result;
}

int32_t SupportedSpeedByTokens(VersionTokens& tokens)
{
    bool newer = false;
    const char* minor = DriverMinorToken(tokens, &newer);
    if (minor == nullptr)
        return newer ? 1 : 0;
    if (Number(minor) != 2)
        return Number(minor) > 2 ? 1 : 0;
    const char* patch = tokens.next();
    if (patch == nullptr)
        return 0;
    LogPatchToken(patch);
    return Number(patch) >= 4 ? 1 : 0;
}

// A firmware gate: above the major passes, below fails; at the major the minor decides (unless
// the major alone does), and where an equal minor is not enough by itself, a further token must
// follow it.
struct FirmwareGate {
    const char* name;
    int64_t major;
    bool majorDecides;
    int64_t minor;
    bool equalMinorNeedsMore;
    const char* failLine;  // logged when the gate fails, or NULL
    bool logsResult;
};

int32_t FirmwareGateByTokens(const FirmwareGate& gate, VersionTokens& tokens)
{
    const char* major = tokens.next();
    if (major == nullptr)
        return 0;
    if (gate.majorDecides)
        return Number(major) >= gate.major ? 1 : 0;
    if (Number(major) != gate.major)
        return Number(major) > gate.major ? 1 : 0;
    const char* minor = tokens.next();
    if (minor == nullptr)
        return 0;
    if (Number(minor) != gate.minor)
        return Number(minor) > gate.minor ? 1 : 0;
    return !gate.equalMinorNeedsMore || tokens.next() != nullptr ? 1 : 0;
}

int32_t RunFirmwareGate(const FirmwareGate& gate, const char* version)
{
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: enter", gate.name);
    int32_t result = 0;
    if (version != nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: version=%s", gate.name, version);
        VersionTokens tokens(version, kVersionDelimiters);
        result = tokens.ok() ? FirmwareGateByTokens(gate, tokens) : 0;
    }
    if (gate.logsResult)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: bIsSupportedFw=%d", gate.name, result);
    if (result == 0 && gate.failLine != nullptr)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s", gate.failLine);
    return result;
}

// The Windows release as a program without a compatibility manifest is told it.
struct WindowsGate {
    const char* name;
    uint32_t major;
    uint32_t minor;
    uint32_t firstBuild;  // 0: any build
    uint32_t lastBuild;
};

int32_t RunWindowsGate(const WindowsGate& gate)
{
    constexpr uint8_t kServer = 3;
    WinOsVersionInfo version{};
    if (!WinGetVersionEx(&version))
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Major version=%d Minor version=%d", gate.name,
                    static_cast<int>(version.MajorVersion), static_cast<int>(version.MinorVersion));
    if (version.MajorVersion != gate.major || version.MinorVersion != gate.minor)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: BuildNumber=%d", gate.name, static_cast<int>(version.BuildNumber));
    if (version.ProductType != kServer)
        return 0;
    if (gate.firstBuild == 0)
        return 1;
    return version.BuildNumber >= gate.firstBuild && version.BuildNumber <= gate.lastBuild ? 1 : 0;
}

}  // namespace

int32_t isDriverWithMaxVportsSupport(const char* driverVersion)
{
    if (driverVersion == nullptr)
        return -1;
    VersionTokens tokens(driverVersion, kVersionDelimiters);
    if (!tokens.ok())
        return kNoMemory;
    const int32_t result = MaxVportsByTokens(tokens);
    return OSNameContains("2000") || OSNameContains("2003") ? 0 : result;
}

int32_t isWindowsDriverWithSupportedSpeed(const char* driverVersion)
{
    if (driverVersion == nullptr)
        return -1;
    VersionTokens tokens(driverVersion, kVersionDelimiters);
    if (!tokens.ok())
        return kNoMemory;
    const int32_t result = SupportedSpeedByTokens(tokens);
    DebugLogMessage(LOG_LEVEL_DEBUG, "isWindowsDriverWithSupportedSpeed:  returns %d", result);
    return result;
}

int32_t IsDriverWithSupportedSpeed(const HXLDevice* device)
{
    if (device == nullptr)
        return 0;
    char version[sizeof device->DeviceNodeProperty.DriverVersion + 1] = {};
    std::memcpy(version, device->DeviceNodeProperty.DriverVersion, sizeof device->DeviceNodeProperty.DriverVersion);
    return isWindowsDriverWithSupportedSpeed(version) == 1 ? 1 : 0;
}

int32_t isEsxDriverWithSupportedSpeed(const char* driverVersion)
{
    if (driverVersion == nullptr)
        return 0;
    DebugLogMessage(LOG_LEVEL_DEBUG, "isEsxDriverWithSupportedSpeed: version=%s", driverVersion);
    VersionTokens tokens(driverVersion, ".");
    if (!tokens.ok())
        return 0;
    int32_t result = 0;
    int index = 0;
    for (const char* token = tokens.next(); token != nullptr; token = tokens.next(), ++index) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "isEsxDriverWithSupportedSpeed: i=%d token=%s", index, token);
        if (index == 0)
            result = Number(token) > 3 ? 1 : 0;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "isEsxDriverWithSupportedSpeed: returns %d", result);
    return result;
}

int32_t isFCoELinkStatsSupport(const char* firmwareVersion)
{
    static constexpr FirmwareGate kGate = {"isFCoELinkStatsSupport", 5, false, 2, false, nullptr, true};
    return RunFirmwareGate(kGate, firmwareVersion);
}

int32_t isFirmwareWithTemperatureReadSupport(const char* firmwareVersion)
{
    static constexpr FirmwareGate kGate = {"isFirmwareWithTemperatureReadSupport", 6, false, 6, true, nullptr, true};
    return RunFirmwareGate(kGate, firmwareVersion);
}

int32_t isFirmwareWithFECSupport(const char* firmwareVersion)
{
    static constexpr FirmwareGate kGate = {"isFirmwareWithFECSupport", 8, true, 0, false,
                                           "isFirmwareWithFECSupport: Unsupported FEC firmware!", false};
    return RunFirmwareGate(kGate, firmwareVersion);
}

int32_t isFirmwareWithDPortSupport(const char* firmwareVersion)
{
    static constexpr FirmwareGate kGate = {"isFirmwareWithDPortSupport", 8, false, 5, false,
                                           "isFirmwareWithDPortSupport: Unsupported firmware!", false};
    return RunFirmwareGate(kGate, firmwareVersion);
}

int32_t isWindowsServerFECImplDriverVersion(const char* driverVersion, int32_t length)
{
    static constexpr const char* kExact[] = {"9.1.11.24", "9.1.11.27", "9.1.11.28"};
    if (driverVersion == nullptr || length <= 0)
        return 1;
    // The copy never reads past the caller's length.
    const size_t size = static_cast<size_t>(length);
    char* copy = static_cast<char*>(CoreMallocZero(static_cast<uint32_t>(size + 1)));
    if (copy == nullptr)
        return 0;
    std::memcpy(copy, driverVersion, ::strnlen(driverVersion, size));
    int32_t result = 0;
    for (const char* exact : kExact)
        if (std::strcmp(copy, exact) == 0)
            result = 1;
    if (result == 0) {
        VersionTokens tokens(copy, ". ,");
        result = tokens.ok() ? 1 : 0;
        static constexpr int64_t kExpected[] = {9, 1, 11};
        int index = 0;
        for (const char* token = tokens.next(); token != nullptr && result == 1 && index < 4;
             token = tokens.next(), ++index) {
            const int64_t value = Number(token);
            if (index < 3)
                result = value == kExpected[index] ? 1 : 0;
            else
                result = value == 24 || value == 27 || value == 28 ? 1 : 0;
        }
    }
    CoreFree(copy);
    if (result == 1)
        DebugLogMessage(LOG_LEVEL_DEBUG, "isWindowsServerFECImplDriverVersion: bFECDrv = %d", result);
    return result;
}

int32_t isWindows2012OS()
{
    uint8_t record[kSysInfoSize] = {};
    OSSGetSystemInfoFromRegistry(record);
    DebugLogMessage(LOG_LEVEL_DEBUG, "isWindows2012OS: OS Version: %s", reinterpret_cast<char*>(record + kSysInfoVersion));
    return RunWindowsGate({"isWindows2012OS", 6, 2, 0, 0});
}

int32_t isWindows2016OS() { return RunWindowsGate({"isWindows2016OS", 6, 3, 14393, 14393}); }

int32_t isWindows2019OS() { return RunWindowsGate({"isWindows2019OS", 6, 3, 17763, 17783}); }

int32_t isWindowsAzureHCI() { return RunWindowsGate({"isWindowsAzureHCI", 6, 3, 17784, 20284}); }

int32_t isWindows2022OS()
{
    return RunWindowsGate({"isWindows2022OS", 6, 3, 20285, std::numeric_limits<uint32_t>::max()});
}
