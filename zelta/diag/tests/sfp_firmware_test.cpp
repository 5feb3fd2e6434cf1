// The transceiver's firmware download through the export, with firmware files the tests build:
// a 256-byte header (product id, part number, big-endian CRC-32 of the payload) and a payload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../FCHelper/tests/operations_fixture.hpp"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/CoreChip.h"
#include "diag/DiagServices.h"

namespace {

using namespace optest;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Instances: 0-1 Tamso, 2-3 Turo (the module of the Turo family), 4-5 Torva FCoE, 6 C398, 7 a
// Turo whose module is of another vendor, 8 a Turo that boots from the SAN.
constexpr uint32_t kTamso = 0, kTuro = 2, kOtherVendor = 7, kBootsFromSan = 8;

json Machine()
{
    json spec = vntest::TestMachine::Default();
    json other = OnePortAdapter("0xC7A6", 0x02D3, 1);
    other["model"] = "VN2872-64G";
    other["ports"][0]["sfp"] = {{"vendor", "OTHER OPTICS"}};
    spec["adapters"].push_back(other);
    json san = OnePortAdapter("0xC7A6", 0x02D3, 2);
    san["model"] = "VN2872-64G";
    san["ports"][0]["bfs"] = "san";
    spec["adapters"].push_back(san);
    return spec;
}

struct FirmwareSpec {
    std::string product = "SFP-64GFC-SW-CREDO-1.2";
    std::string part = "PVNL368-938-C";
    size_t payload = 4000;
    bool negateCrc = false;
    bool badCrc = false;
};

Bytes BuildFirmware(const FirmwareSpec& spec)
{
    Bytes file(256 + spec.payload, 0);
    std::copy(spec.product.begin(), spec.product.end(), file.begin());
    std::copy(spec.part.begin(), spec.part.end(), file.begin() + 20);
    for (size_t i = 0; i < spec.payload; ++i)
        file[256 + i] = static_cast<uint8_t>(i * 7 + 3);
    const uint32_t length = static_cast<uint32_t>(spec.payload);
    uint32_t crc = CoreComputeCRC32(file.data() + 256, length);
    if (spec.negateCrc)
        crc = 0u - crc;
    if (spec.badCrc)
        crc ^= 1;
    for (int i = 0; i < 4; ++i) {
        file[36 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        file[41 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return file;
}

class SfpFirmwareTest : public LibraryTest {
protected:
    SfpFirmwareTest() : LibraryTest(Machine()) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        vnsim::ClearJournal();
    }
    View ViewOfPort(uint32_t instance)
    {
        if (HXLDevice* d = PortOfInstance(instance))
            return ViewOf(d);
        ADD_FAILURE() << instance;
        return View(new ZELTAHXLDevice());
    }
    std::string Write(const Bytes& bytes, const char* name = "sfp.fw")
    {
        const fs::path path = machine_.dir() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // The export's result and the messages shown meanwhile.
    uint32_t Update(uint32_t instance, const std::string& path, int32_t vendor = 2,
                    std::vector<std::string>* shown = nullptr)
    {
        std::vector<std::string> messages;
        ScopedServiceAnswer<&PrintMessage> sink([&](const char* text) { messages.emplace_back(text); });
        const uint32_t status = ZELTA_SfpModuleFirmwareUpdate(ViewOfPort(instance).get(), path.c_str(), vendor);
        if (shown != nullptr)
            *shown = messages;
        return status;
    }
    // The session calls and the download of the journal, in order.
    static std::vector<std::string> SessionCalls()
    {
        std::vector<std::string> out;
        for (const auto& e : vnsim::Journal())
            if (e.function == "HXStartFlashUpdate" || e.function == "HXGetSFPData" || e.function == "HXLoadSFPFirmware" ||
                e.function == "HXEndFlashUpdate")
                out.push_back(e.function);
        return out;
    }
    static bool SessionOpen()
    {
        const auto state = vnsim::ControlState();
        auto it = state->find("flashSessions");
        return it != state->end() && !it->empty();
    }
};

TEST_F(SfpFirmwareTest, AValidFileIsLoadedOnceInsideASession)
{
    const Bytes file = BuildFirmware({});
    std::vector<std::string> shown;
    ASSERT_EQ(Update(kTuro, Write(file), 2, &shown), 0u);
    EXPECT_EQ(SessionCalls(), (std::vector<std::string>{"HXStartFlashUpdate", "HXGetSFPData", "HXLoadSFPFirmware",
                                                        "HXEndFlashUpdate"}));
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXLoadSFPFirmware") {
            EXPECT_EQ(e.option, 0xC001u);
            EXPECT_EQ(e.size, file.size());
        }
    const json loaded = (*vnsim::ControlState())["sfpFirmware"][std::to_string(kTuro)];
    EXPECT_EQ(loaded["size"], file.size());
    EXPECT_EQ(loaded["crc"], CoreComputeCRC32(file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_FALSE(SessionOpen());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "SFP firmware upgrade complete");
}

TEST_F(SfpFirmwareTest, FilesRefusedBeforeAnyDownload)
{
    const struct Case {
        const char* name;
        FirmwareSpec spec;
        uint32_t expected;
    } cases[] = {
        {"bad CRC", {.badCrc = true}, 107},
        {"negated CRC", {.negateCrc = true}, 0},
        {"257 bytes", {.payload = 1}, 0},
        {"header only", {.payload = 0}, 146},
        {"another product", {.product = "SFP-32GFC-SW-CREDO"}, 146},
        {"lower-case product", {.product = "sfp-64gfc-sw-credo"}, 0},
        {"part differs after the twelfth character", {.part = "PVNL368-938-QQ"}, 0},
        {"part differs within twelve characters", {.part = "PVNL368-93X-C"}, 146},
    };
    for (const Case& c : cases) {
        vnsim::ClearJournal();
        EXPECT_EQ(Update(kTuro, Write(BuildFirmware(c.spec))), c.expected) << c.name;
        EXPECT_EQ(Calls("HXLoadSFPFirmware"), c.expected == 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(Calls("HXEndFlashUpdate"), 1u) << c.name;
        EXPECT_FALSE(SessionOpen()) << c.name;
    }
}

TEST_F(SfpFirmwareTest, AFileAboveSixteenMebibytesIsNeverRead)
{
    const std::string path = (machine_.dir() / "big.fw").string();
    const Bytes head = BuildFirmware({});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 256);
    fs::resize_file(path, (16u << 20) + 1);
    EXPECT_EQ(Update(kTuro, path), 146u);
    EXPECT_EQ(Calls("HXLoadSFPFirmware"), 0u);
    EXPECT_EQ(CoreValidateSFPFirmwareFile(path.c_str(), 2, "PVNL368-938-C-VT", 0), -18);
    EXPECT_EQ(Update(kTuro, (machine_.dir() / "missing.fw").string()), 146u);
}

TEST_F(SfpFirmwareTest, VendorsAndModules)
{
    const std::string path = Write(BuildFirmware({}));
    std::vector<std::string> shown;
    // Another vendor than the installed module's.
    EXPECT_EQ(Update(kTuro, path, 4, &shown), 145u);
    EXPECT_EQ(shown.back(), "The SFP firmware file is not compatible with the current sfp transceiver!");
    // The caller names the installed module's vendor, which is not supported.
    EXPECT_EQ(Update(kOtherVendor, path, 1, &shown), 146u);
    EXPECT_EQ(shown.back(), "Unsupported SFP firmware file!");
    EXPECT_EQ(Calls("HXLoadSFPFirmware"), 0u);
    // The file's part number is compared in its first twelve characters.
    EXPECT_EQ(CoreValidateSFPFirmwareFile(path.c_str(), 2, "PVNL368-938-E-VT", 0), 0);
    EXPECT_EQ(CoreValidateSFPFirmwareFile(path.c_str(), 2, "PVNL368-938-X-VT", 0), -23);
    EXPECT_EQ(CoreValidateSFPFirmwareFile(path.c_str(), 2, nullptr, 1), 0);
    EXPECT_EQ(CoreValidateSFPFirmwareFile(path.c_str(), 2, nullptr, 0), -1);
    EXPECT_EQ(CoreValidateSFPFirmwareFile(nullptr, 2, nullptr, 1), -1);
}

TEST_F(SfpFirmwareTest, RefusalsOfThePort)
{
    const std::string path = Write(BuildFirmware({}));
    // Not a 64 Gb adapter: refused inside the session, which is closed again.
    EXPECT_EQ(Update(kTamso, path), 113u);
    EXPECT_EQ(SessionCalls(), (std::vector<std::string>{"HXStartFlashUpdate", "HXEndFlashUpdate"}));
    EXPECT_FALSE(SessionOpen());
    vnsim::ClearJournal();
    EXPECT_EQ(Update(kBootsFromSan, path), 0xFFFFFFFFu);
    EXPECT_EQ(Calls("HXStartFlashUpdate"), 0u);
    vnsim::SetMaintenance(kTuro, true);
    EXPECT_EQ(Update(kTuro, path), 150u);
    vnsim::SetMaintenance(kTuro, false);
    EXPECT_EQ(Calls("HXStartFlashUpdate"), 0u);
}

TEST_F(SfpFirmwareTest, ASessionOfAnotherHolderEndsTheRequest)
{
    const std::string path = Write(BuildFirmware({}));
    vntest::Signal opened, done;
    vntest::ChildProcess holder([&] {
        uint32_t h = 0, session = 0;
        if (HXOpenDevice(kTuro, &h) != 0 || HXStartFlashUpdate(h, 0, &session) != 0)
            return 1;
        opened.notify();
        done.wait();
        return 0;
    });
    ASSERT_TRUE(opened.wait());
    vnsim::ClearJournal();
    std::vector<std::string> shown;
    EXPECT_EQ(Update(kTuro, path, 2, &shown), 0xFFFFFFFFu);
    EXPECT_EQ(SessionCalls(), (std::vector<std::string>{"HXStartFlashUpdate"}));
    EXPECT_EQ(shown.back(), "SFP firmware update session in progress, please wait 12 minutes and try again.");
    done.notify();
    EXPECT_EQ(holder.join(), 0);
}

TEST_F(SfpFirmwareTest, DownloadFailuresByMailbox)
{
    const std::string path = Write(BuildFirmware({}));
    const struct Case {
        uint16_t mbx1, mbx2;
        const char* text;
    } cases[] = {
        {116, 5, "SFP firmware does not match the installed SFP of HBA 2 (VN2872-64G)!"},
        {116, 0, "SFP firmware update for HBA 2 (VN2872-64G) failed to enter download mode!"},
        {116, 3, "SFP firmware update failed for HBA 2 (VN2872-64G)!"},
        {1, 9, "SFP firmware update failed for HBA 2 (VN2872-64G). SFP module not present!"},
        {2, 0, "SFP firmware update failed for HBA 2 (VN2872-64G). Cannot allocate IOCB buffer!"},
        {7, 1, "SFP firmware update failed for HBA 2 (VN2872-64G)!"},
    };
    for (const Case& c : cases) {
        vnsim::SetPort(kTuro, {{"sfpLoadFailure", {c.mbx1, c.mbx2}}});
        std::vector<std::string> shown;
        EXPECT_EQ(Update(kTuro, path, 2, &shown), 144u) << c.mbx1 << "/" << c.mbx2;
        EXPECT_EQ(shown.back(), c.text);
        EXPECT_FALSE(SessionOpen());
    }
}

TEST_F(SfpFirmwareTest, AFailureAtEachDeviceCallNeverReportsAFalseSuccess)
{
    const std::string path = Write(BuildFirmware({}));
    HXLDevice* turo = GetHXLDevice(ViewOfPort(kTuro).get());
    ASSERT_NE(turo, nullptr);
    const auto Update = [&](uint32_t, const std::string& file) {
        return static_cast<uint32_t>(SfpModuleFirmwareUpdate(turo, file.c_str(), 2, 0, 0));
    };
    ASSERT_EQ(Update(kTuro, path), 0u);
    const auto calls = vnsim::Journal();
    std::map<std::string, uint32_t> seen;
    // The boot-from-SAN question's reads of the boot settings have their own tests.
    const std::set<std::string> bootReads = {"HXGetVariableValue", "HXGetNVRam", "HXGetDiscTargetProperty",
                                             "HXGetBFSInfo"};
    for (const auto& e : calls) {
        const uint32_t call = ++seen[e.function];
        if (bootReads.count(e.function) != 0)
            continue;
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", e.function}, {"call", call}, {"status", "failed"}});
        const uint64_t before = (*vnsim::ControlState())["sfpFirmware"][std::to_string(kTuro)].value("count", 0);
        const uint32_t status = Update(kTuro, path);
        const uint64_t after = (*vnsim::ControlState())["sfpFirmware"][std::to_string(kTuro)].value("count", 0);
        // Success only when the module took the file.
        EXPECT_EQ(status == 0, after == before + 1) << e.function << " #" << call << ": " << status;
        if (e.function == "HXEndFlashUpdate") {
            // A close that failed is only logged; the test closes the session itself.
            vnsim::ClearFaults();
            const json sessions = (*vnsim::ControlState())["flashSessions"];
            ASSERT_EQ(sessions.size(), 1u);
            uint32_t h = 0;
            ASSERT_EQ(HXOpenDevice(kTuro, &h), 0u);
            EXPECT_EQ(HXEndFlashUpdate(h, 0, sessions.begin()->value("id", 0u)), 0u);
            HXCloseDevice(h);
        }
        EXPECT_FALSE(SessionOpen()) << e.function << " #" << call;
    }
    vnsim::ClearFaults();
}

}  // namespace
