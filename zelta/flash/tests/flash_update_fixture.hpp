// Machines, images and views for the flash update tests: a test machine with the library
// initialised on it, image files in its Windows folders, the tree's view of an instance.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imagefmt/imagefmt.hpp"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "winplat/machine.hpp"
#include "zelta.h"

namespace flashtest {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

inline json Port(const std::string& tail, int function)
{
    return {{"wwnn", "20:00:00:00:c9:" + tail}, {"wwpn", "21:00:00:00:c9:" + tail}, {"portId", "0x010100"},
            {"state", "online"}, {"speed", 4}, {"pciFunction", function}};
}

inline json Adapter(const std::string& deviceId, const std::string& serial, std::vector<json> ports,
                    const std::string& ssvid = "0xF72A", const std::string& ssdid = "0x0150")
{
    return {{"deviceId", deviceId}, {"ssvid", ssvid},       {"ssdid", ssdid},         {"model", "VN-" + serial},
            {"serialNumber", 4242}, {"serialText", serial}, {"firmware", "8.07.00"}, {"driver", "9.4.6.20"},
            {"optionRom", "3.28"},  {"ports", ports}};
}

// A machine with the given adapters (none: the default machine) and the library started on it.
class UpdateMachine {
public:
    explicit UpdateMachine(const json& adapters = nullptr, const json& api = nullptr)
    {
        json spec = vntest::TestMachine::Default();
        if (!adapters.is_null()) {
            spec = vntest::TestMachine::Minimal();
            spec["adapters"] = adapters;
        }
        if (!api.is_null())
            spec["api"] = api;
        machine_ = std::make_unique<vntest::TestMachine>(spec);
        // Every adapter of the machine is a supported one.
        std::ofstream list(machine_->dir() / "adapters_cna_provider.properties");
        for (const json& a : spec["adapters"])
            list << a.value("ssdid", "0x0000") << "," << a.value("ssvid", "0x0000") << ","
                 << a.value("deviceId", "0x0000").substr(2) << ",Test adapter,TRUE\n";
        list.close();
        started_ = ZELTA_Initialize(31, machine_->dir().c_str()) == 0;
        EXPECT_TRUE(started_);
        vnsim::ClearJournal();
    }
    ~UpdateMachine()
    {
        if (started_)
            ZELTA_Uninitialize();
    }
    UpdateMachine(const UpdateMachine&) = delete;
    UpdateMachine& operator=(const UpdateMachine&) = delete;

    void Stop()
    {
        if (started_)
            ZELTA_Uninitialize();
        started_ = false;
    }
    const fs::path& dir() const { return machine_->dir(); }

    // Writes the file in the machine's C:\Temp and returns its Windows path.
    std::string WriteFile(const std::string& name, const Bytes& bytes) const
    {
        const std::string windows = "C:\\Temp\\" + name;
        const fs::path host = winplat::MapWindowsPath(windows);
        fs::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return windows;
    }

private:
    std::unique_ptr<vntest::TestMachine> machine_;
    bool started_ = false;
};

// The library's log file on the machine.
inline std::string ReadLog(const UpdateMachine& m)
{
    std::ifstream file(m.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The tree's view of the port of an instance.
inline ZELTAHXLDevice* ViewOf(uint32_t instance)
{
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next)
        for (PhyPortEntry* p = a->PhyPorts != nullptr ? a->PhyPorts->First : nullptr; p != nullptr; p = p->Next)
            for (ProtocolEntry* e = p->Protocols != nullptr ? p->Protocols->First : nullptr; e != nullptr; e = e->Next)
                if (e->Device.DeviceNumber == instance)
                    return &e->Device;
    return nullptr;
}

inline AdapterEntry* AdapterWithSerial(const char* serial)
{
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    for (AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next)
        if (std::string(a->SerialNumber) == serial)
            return a;
    return nullptr;
}

// The flash writes of the journal: function and region, in call order.
struct Write {
    std::string function;
    int64_t region;
    bool operator==(const Write&) const = default;
};
inline std::vector<Write> FlashWrites()
{
    std::vector<Write> writes;
    for (const auto& e : vnsim::Journal())
        if (e.function.starts_with("HXUpdateOptionRom") || e.function == "HXAppUpdateOptionRomEx")
            writes.push_back({e.function, e.region});
    return writes;
}

// --- what a failed run says about the image the adapter runs --------------------------------------

// The note a failed run's last text ends with when the run may have left the adapter's image
// partly written; a failure that left it as it was ends without it.
inline const std::string kPartlyWrittenNote =
    " The adapter's flash image is partly written: run the update again before the adapter is restarted.";

// Whether a run may have changed the regions the adapter runs (their bytes before and after the
// run), judged from the flash and the journal: one holds other bytes, or the last write to it
// failed, so that it may hold part of the new image. A write refused for firmware lockdown
// writes nothing.
inline bool RunningRegionsChanged(const std::map<uint32_t, Bytes>& before, const std::map<uint32_t, Bytes>& after,
                                  const std::vector<vnsim::JournalEntry>& calls)
{
    constexpr uint32_t kLockdown = 0x20000113, kWrittenNoReset = 0x20000100;
    for (const auto& [region, bytes] : before) {
        if (after.at(region) != bytes)
            return true;
        const vnsim::JournalEntry* last = nullptr;
        for (const auto& e : calls)
            if (e.region == region && e.status != kLockdown &&
                (e.function.starts_with("HXUpdateOptionRom") || e.function == "HXAppUpdateOptionRomEx"))
                last = &e;
        if (last != nullptr && last->status != 0 && last->status != kWrittenNoReset)
            return true;
    }
    return false;
}
// The same with the regions as the flash of the instance holds them now.
inline bool RunningRegionsChanged(uint32_t instance, const std::map<uint32_t, Bytes>& before,
                                  const std::vector<vnsim::JournalEntry>& calls)
{
    std::map<uint32_t, Bytes> now;
    for (const auto& entry : before)
        now[entry.first] = vnsim::ReadFlashRegion(instance, entry.first);
    return RunningRegionsChanged(before, now, calls);
}

// The last text of a failed run names a partly written image exactly when it is one.
inline void ExpectFailureText(const std::vector<std::string>& shown, bool partlyWritten)
{
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().ends_with(kPartlyWrittenNote), partlyWritten) << shown.back();
}

// A common BIOS image for a chip, as a one-image chain (no layout locator).
inline imagefmt::PciImage CommonBios(uint16_t deviceId, const std::string& hardwareType, uint8_t code, size_t size)
{
    imagefmt::PciImage bios;
    bios.codeType = imagefmt::CodeType::Bios;
    bios.deviceId = deviceId;
    bios.revisionMajor = 3;
    bios.revisionMinor = 30;
    bios.size = size;
    bios.svid = 0x1234;
    bios.common = true;
    bios.hardwareType = hardwareType;
    bios.adapterTypeCode = code;
    bios.model = "VN-FACTORY";
    return bios;
}

// The 1 MB combined image of the older chips: boot code at 0, firmware at 512 KB.
inline Bytes CombinedImage(uint16_t deviceId = 0xC398, const std::string& hardwareType = "C398", uint8_t code = 34,
                           bool edc = false)
{
    imagefmt::LegacyImage image;
    image.bootCode = imagefmt::BuildPciChain({CommonBios(deviceId, hardwareType, code, 0x8000)}, false);
    imagefmt::RiscFirmware firmware;
    firmware.version = {8, 9, 1};
    firmware.deviceSupport = 128;
    image.firmware = imagefmt::BuildRiscFirmware(firmware);
    if (edc)
        image.edc = imagefmt::BuildEdcFirmware({2, 1, 0}, 0x20000008, 0x20000);
    return imagefmt::BuildLegacyImage(image);
}

// A 128 KB option-ROM file of the oldest chips: one common BIOS image filling it.
inline Bytes BiosFile(uint16_t deviceId = 0xC078, const std::string& hardwareType = "C078", uint8_t code = 26)
{
    Bytes chain = imagefmt::BuildPciChain({CommonBios(deviceId, hardwareType, code, 0x1FE00)}, false);
    chain.resize(0x20000, 0xFF);
    return chain;
}

}  // namespace flashtest
