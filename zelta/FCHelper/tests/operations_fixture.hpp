// Machines, views and journal helpers for the operation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "zelta.h"

namespace optest {

using json = nlohmann::json;

// One adapter with a single port named 21:00:00:aa:bb:cc:<n>:00.
inline json OnePortAdapter(const char* deviceId, uint16_t ssdid, int n, json port = json::object())
{
    char wwpn[32], wwnn[32];
    std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:cc:%02x:00", n);
    std::snprintf(wwnn, sizeof wwnn, "20:00:00:aa:bb:cc:%02x:00", n);
    port["wwpn"] = wwpn;
    port["wwnn"] = wwnn;
    if (!port.contains("state"))
        port["state"] = "online";
    char id[8];
    std::snprintf(id, sizeof id, "0x%04X", ssdid);
    return {{"deviceId", deviceId}, {"ssvid", "0xF72A"},      {"ssdid", id},
            {"pciBus", 90 + n},     {"serialNumber", 800 + n}, {"ports", json::array({port})}};
}

inline json MachineWith(std::initializer_list<json> adapters)
{
    json spec = vntest::TestMachine::Minimal();
    for (const auto& a : adapters)
        spec["adapters"].push_back(a);
    return spec;
}

struct ViewDeleter {
    void operator()(ZELTAHXLDevice* view) const
    {
        FreeZELTATargetList(view);
        delete view;
    }
};
using View = std::unique_ptr<ZELTAHXLDevice, ViewDeleter>;

inline View ViewOf(const HXLDevice* device)
{
    View view(new ZELTAHXLDevice());
    CopyToZELTAHXLDevice(device, view.get());
    return view;
}

// The first physical port of the chip type (the operation layer's numbering is the classifier's
// for these).
inline HXLDevice* PortOfChipType(uint32_t chipType, bool virtualPort = false)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (CoreGetRNXType(d) == chipType && (IsVirtualPort(d) != 0) == virtualPort)
            return d;
    return nullptr;
}

// The physical port of the instance.
inline HXLDevice* PortOfInstance(uint32_t instance)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (d->DeviceNumber == instance && IsVirtualPort(d) == 0)
            return d;
    return nullptr;
}

// A file's bytes (none when it cannot be read).
inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A view whose names no live port has.
inline View StrangerView(const HXLDevice* like)
{
    View view = ViewOf(like);
    view->DevicePortProperty.WWPN[7] ^= 0x5A;
    return view;
}

inline size_t Calls(const char* function)
{
    size_t n = 0;
    for (const auto& name : vnsim::JournalFunctions(function))
        n += name == function ? 1 : 0;
    return n;
}

// The library over a machine of the test's own, with a virtual clock.
class LibraryTest : public ::testing::Test {
protected:
    explicit LibraryTest(json spec) : machine_(std::move(spec)) {}
    void SetUp() override { ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u); }
    void TearDown() override { ZELTA_Uninitialize(); }
    vntest::TestMachine machine_;
};

}  // namespace optest
