// root\CIMV2: the operating system (from the machine's Windows identity, with the machine file's
// "operatingSystem" overrides) and the disk drives (the machine file's "disks" list).
#include "internal.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace wbemsim::detail {

namespace {

constexpr const char* kNamespace = "root\\CIMV2";

constexpr const char* kOperatingSystem =
    "Name string key, Caption string, Version string, BuildNumber string, BuildType string, CSDVersion string, "
    "ServicePackMajorVersion uint16, ServicePackMinorVersion uint16, ProductType uint32, SuiteMask uint32, "
    "OSType uint16, OSArchitecture string, OperatingSystemSKU uint32, CSName string, SystemDirectory string, "
    "WindowsDirectory string, Primary boolean";

constexpr const char* kDiskDrive =
    "DeviceID string key, Caption string, Model string, Manufacturer string, SerialNumber string, Size uint64, "
    "SCSIPort uint16, SCSIBus uint32, SCSITargetId uint16, SCSILogicalUnit uint16, Name string, "
    "PNPDeviceID string, InterfaceType string, FirmwareRevision string, MediaType string, Index uint32, "
    "Partitions uint32, Status string";

std::vector<json> OperatingSystem(const ClassDef&) {
    // The class reports the true version, not the one a program without a manifest is told.
    WinOsVersionInfo v{};
    WinRtlGetVersion(&v);
    const json& windows = winplat::CurrentMachine().section("windows");
    std::string product = windows.value("productName", std::string("Windows Server 2022 Datacenter"));
    char computer[64] = {};
    uint32_t size = sizeof computer;
    WinGetComputerName(computer, &size);
    std::string caption = "Microsoft " + product;
    json os = {
        {"Name", caption + "|C:\\Windows|\\Device\\Harddisk0\\Partition2"},
        {"Caption", caption},
        {"Version", std::to_string(v.MajorVersion) + "." + std::to_string(v.MinorVersion) + "." +
                        std::to_string(v.BuildNumber)},
        {"BuildNumber", std::to_string(v.BuildNumber)},
        {"BuildType", "Multiprocessor Free"},
        // no service pack: the property is null, as on the real service
        {"CSDVersion", v.CSDVersion[0] ? json(std::string(v.CSDVersion)) : json()},
        {"ServicePackMajorVersion", v.ServicePackMajor},
        {"ServicePackMinorVersion", v.ServicePackMinor},
        {"ProductType", v.ProductType},
        {"SuiteMask", v.SuiteMask},
        {"OSType", 18},
        {"OSArchitecture", "64-bit"},
        {"OperatingSystemSKU", winplat::JsonUnsigned(windows.value("productInfo", json(8)))},
        {"CSName", computer},
        {"SystemDirectory", "C:\\Windows\\system32"},
        {"WindowsDirectory", "C:\\Windows"},
        {"Primary", true},
    };
    const json& overrides = winplat::CurrentMachine().section("operatingSystem");
    for (const auto& [name, value] : overrides.items()) os[name] = value;
    return {os};
}

std::vector<json> DiskDrives(const ClassDef&) {
    std::vector<json> out;
    const json& spec = winplat::CurrentMachine().spec();
    auto it = spec.find("disks");
    if (it == spec.end() || !it->is_array()) return out;
    for (const json& d : *it) {
        size_t index = out.size();
        std::string name = "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
        json disk = {{"DeviceID", name},          {"Name", name},
                     {"Index", index},            {"Caption", "Disk drive"},
                     {"InterfaceType", "SCSI"},   {"MediaType", "Fixed hard disk media"},
                     {"Manufacturer", "(Standard disk drives)"},
                     {"Partitions", 1},           {"Status", "OK"}};
        for (const auto& [key, value] : d.items()) disk[key] = value;
        if (!d.contains("DeviceID")) disk["DeviceID"] = disk["Name"];
        out.push_back(std::move(disk));
    }
    return out;
}

}  // namespace

void RegisterSystemClasses(Catalog& catalog) {
    catalog.addNamespace(kNamespace);
    catalog.add({MakeClass(kNamespace, "Win32_OperatingSystem", kOperatingSystem), true, OperatingSystem, {}});
    catalog.add({MakeClass(kNamespace, "Win32_DiskDrive", kDiskDrive), true, DiskDrives, {}});
}

}  // namespace wbemsim::detail
