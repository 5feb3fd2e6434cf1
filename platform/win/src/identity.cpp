// The machine's Windows identity: version, edition, processor, computer name, and the registry
// values that describe them.
#include <cstring>

#include "internal.hpp"

namespace winplat {

void SeedValue(json& doc, const std::string& root, const std::string& keyPath,
               const std::string& name, const json& value);
void EnsureKey(json& doc, const std::string& root, const std::string& keyPath);

namespace {

const json& Windows() { return CurrentMachine().section("windows"); }

const json& Version(const json& windows) {
    static const json empty = json::object();
    auto it = windows.find("version");
    return it != windows.end() && it->is_object() ? *it : empty;
}

uint32_t Num(const json& obj, const char* name, uint32_t fallback) {
    auto it = obj.find(name);
    return it == obj.end() ? fallback : static_cast<uint32_t>(JsonUnsigned(*it, fallback));
}

std::string Text(const json& obj, const char* name, const char* fallback) {
    auto it = obj.find(name);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

const json& Processor(const json& windows) {
    static const json empty = json::object();
    auto it = windows.find("processor");
    return it != windows.end() && it->is_object() ? *it : empty;
}

// The version record from the machine file's "version", with the fields of override first.
void FillVersion(const json& version, const json& override, WinOsVersionInfo* out) {
    auto num = [&](const char* name, uint32_t fallback) {
        return Num(override, name, Num(version, name, fallback));
    };
    std::memset(out, 0, sizeof *out);
    out->MajorVersion = num("major", 10);
    out->MinorVersion = num("minor", 0);
    out->BuildNumber = num("build", 20348);
    out->PlatformId = num("platformId", 2);
    std::string csd = Text(override, "csdVersion", Text(version, "csdVersion", "").c_str());
    std::strncpy(out->CSDVersion, csd.c_str(), sizeof out->CSDVersion - 1);
    out->ServicePackMajor = static_cast<uint16_t>(num("servicePackMajor", 0));
    out->ServicePackMinor = static_cast<uint16_t>(num("servicePackMinor", 0));
    out->SuiteMask = static_cast<uint16_t>(num("suiteMask", 0x190));
    out->ProductType = static_cast<uint8_t>(num("productType", 3));
}

}  // namespace

// The identity the registry describes, written when the machine is first prepared.
void SeedRegistryDocument(json& doc, const json& spec) {
    const json windows = spec.value("windows", json::object());
    const json version = Version(windows);
    const json cpu = Processor(windows);
    const std::string hklm = "HKEY_LOCAL_MACHINE";
    const std::string cv = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    uint32_t major = Num(version, "major", 10), minor = Num(version, "minor", 0);
    SeedValue(doc, hklm, cv, "ProductName", Text(windows, "productName", "Windows Server 2022 Datacenter"));
    SeedValue(doc, hklm, cv, "EditionID", Text(windows, "editionId", "ServerDatacenter"));
    SeedValue(doc, hklm, cv, "CurrentBuildNumber", std::to_string(Num(version, "build", 20348)));
    SeedValue(doc, hklm, cv, "CurrentBuild", std::to_string(Num(version, "build", 20348)));
    // Windows 10 and later keep reporting 6.3 here; the real numbers are in the two DWORDs.
    SeedValue(doc, hklm, cv, "CurrentVersion",
              major >= 10 ? std::string("6.3") : std::to_string(major) + "." + std::to_string(minor));
    if (major >= 10) {
        SeedValue(doc, hklm, cv, "CurrentMajorVersionNumber", major);
        SeedValue(doc, hklm, cv, "CurrentMinorVersionNumber", minor);
    }
    std::string csd = Text(version, "csdVersion", "");
    if (!csd.empty()) SeedValue(doc, hklm, cv, "CSDVersion", csd);
    uint32_t productType = Num(version, "productType", 3);
    SeedValue(doc, hklm, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType",
              productType == 1 ? "WinNT" : productType == 2 ? "LanmanNT" : "ServerNT");
    std::string computer = Text(windows, "computerName", "VNSRV01");
    SeedValue(doc, hklm, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName",
              "ComputerName", computer);
    SeedValue(doc, hklm, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
              "ComputerName", computer);
    const std::string cpuKey = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    SeedValue(doc, hklm, cpuKey, "Identifier", Text(cpu, "identifier", "Intel64 Family 6 Model 106 Stepping 6"));
    SeedValue(doc, hklm, cpuKey, "ProcessorNameString",
              Text(cpu, "name", "Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz"));
    SeedValue(doc, hklm, cpuKey, "VendorIdentifier", Text(cpu, "vendor", "GenuineIntel"));
    SeedValue(doc, hklm, cpuKey, "~MHz", Num(cpu, "mhz", 2000));
    EnsureKey(doc, hklm, "SOFTWARE");

    // Extra keys of the machine file: {"HKLM\\path": {"name": value, ...}, "HKLM\\other": {}}.
    if (auto it = spec.find("registry"); it != spec.end() && it->is_object()) {
        for (auto& [path, values] : it->items()) {
            std::string root = hklm, rest = path;
            for (auto [prefix, name] : {std::pair{"HKLM\\", "HKEY_LOCAL_MACHINE"},
                                        std::pair{"HKEY_LOCAL_MACHINE\\", "HKEY_LOCAL_MACHINE"},
                                        std::pair{"HKCU\\", "HKEY_CURRENT_USER"},
                                        std::pair{"HKEY_CURRENT_USER\\", "HKEY_CURRENT_USER"}}) {
                if (path.rfind(prefix, 0) == 0) {
                    root = name;
                    rest = path.substr(std::strlen(prefix));
                }
            }
            EnsureKey(doc, root, rest);
            if (values.is_object())
                for (auto& [name, value] : values.items()) SeedValue(doc, root, rest, name, value);
        }
    }
}

}  // namespace winplat

using namespace winplat;

extern "C" {

WinBool WinRtlGetVersion(WinOsVersionInfo* out) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!out) return Fail(WIN_ERROR_INVALID_PARAMETER, 0);
        FillVersion(Version(Windows()), json::object(), out);
        return 1;
    });
}

// A program without a compatibility manifest is told 6.3 on Windows 10 and later, with the true
// build; the machine file may give the answer itself as "versionEx".
WinBool WinGetVersionEx(WinOsVersionInfo* out) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!out) return Fail(WIN_ERROR_INVALID_PARAMETER, 0);
        const json& windows = Windows();
        auto ex = windows.find("versionEx");
        if (ex != windows.end() && ex->is_object()) {
            FillVersion(Version(windows), *ex, out);
            return 1;
        }
        FillVersion(Version(windows), json::object(), out);
        if (out->MajorVersion >= 10) {
            out->MajorVersion = 6;
            out->MinorVersion = 3;
        }
        return 1;
    });
}

void WinGetNativeSystemInfo(WinSystemInfo* out) {
    Entry([&] {
        if (!out) return;
        const json& cpu = Processor(Windows());
        std::memset(out, 0, sizeof *out);
        out->ProcessorArchitecture = static_cast<uint16_t>(Num(cpu, "architecture", 9));
        out->PageSize = 4096;
        out->MinimumApplicationAddress = 0x10000;
        out->MaximumApplicationAddress = out->ProcessorArchitecture == 0 ? 0x7FFEFFFF : 0x7FFFFFFEFFFF;
        out->NumberOfProcessors = Num(cpu, "count", 16);
        out->ActiveProcessorMask =
            out->NumberOfProcessors >= 64 ? ~uintptr_t(0) : (uintptr_t(1) << out->NumberOfProcessors) - 1;
        out->ProcessorType = out->ProcessorArchitecture == 9 ? 8664 : out->ProcessorArchitecture == 6 ? 2200 : 586;
        out->AllocationGranularity = 65536;
        out->ProcessorLevel = static_cast<uint16_t>(Num(cpu, "level", 6));
        out->ProcessorRevision = static_cast<uint16_t>(Num(cpu, "revision", 0x6A06));
        out->OemId = out->ProcessorArchitecture;
    });
}

void WinGetSystemInfo(WinSystemInfo* out) { WinGetNativeSystemInfo(out); }

WinBool WinGetProductInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* productType) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!productType) return 0;
        *productType = Num(Windows(), "productInfo", 8);
        return 1;
    });
}

int32_t WinGetSystemMetrics(int32_t index) {
    return Entry(int32_t(0), [&]() -> int32_t {
        if (index == WIN_SM_SERVERR2) return static_cast<int32_t>(Num(Windows(), "serverR2", 0));
        return 0;
    });
}

WinBool WinGetComputerName(char* buffer, uint32_t* size) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!size) return Fail(WIN_ERROR_INVALID_PARAMETER, 0);
        std::string name = Text(Windows(), "computerName", "VNSRV01");
        if (!buffer || *size <= name.size()) {
            *size = static_cast<uint32_t>(name.size() + 1);
            return Fail(WIN_ERROR_MORE_DATA, 0);
        }
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        *size = static_cast<uint32_t>(name.size());
        return 1;
    });
}

}  // extern "C"
