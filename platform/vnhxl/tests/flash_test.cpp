#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <fstream>
#include <map>
#include <vector>

#include "sim_fixture.hpp"
#include "winplat/machine.hpp"

using namespace vntest;

namespace {

using Bytes = std::vector<uint8_t>;

std::map<uint32_t, uint32_t> LayoutOf(uint32_t handle) {
    HXLFlashLayout head{};
    EXPECT_EQ(HXGetOptionRomLayout(handle, 0, &head), HX_STATUS_BUFFER_TOO_SMALL);
    std::vector<uint8_t> room(8 + 8 * head.Count);
    auto* table = reinterpret_cast<HXLFlashLayout*>(room.data());
    table->Count = head.Count;
    EXPECT_EQ(HXGetOptionRomLayout(handle, 0, table), 0u);
    std::map<uint32_t, uint32_t> out;
    for (uint32_t i = 0; i < table->Count; ++i) out[table->Entries[i].Region] = table->Entries[i].Size;
    return out;
}

Bytes Read(uint32_t handle, uint32_t region, uint32_t size) {
    Bytes b(size);
    EXPECT_EQ(HXGetOptionRomEx(handle, 0, b.data(), size, region), 0u) << region;
    return b;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// An image status record with its checksum.
Bytes StatusRecord(uint32_t signature, bool active, uint16_t generation) {
    Bytes b(0x10000, 0xFF);
    std::fill_n(b.begin(), 16, 0);
    b[0] = active;
    b[1] = static_cast<uint8_t>(generation);
    b[2] = static_cast<uint8_t>(generation >> 8);
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(signature >> (8 * i));
    uint32_t sum = Le32(&b[0]) + Le32(&b[4]) + Le32(&b[12]);
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>((0u - sum) >> (8 * i));
    return b;
}

// Every region of every adapter, read in the given order of the machine's instances.
std::map<std::pair<uint32_t, uint32_t>, Bytes> ReadEveryRegion(std::initializer_list<uint32_t> instances) {
    std::map<std::pair<uint32_t, uint32_t>, Bytes> out;
    for (uint32_t instance : instances) {
        const uint32_t h = Open(instance);
        for (const auto& [region, size] : LayoutOf(h)) out[{instance, region}] = Read(h, region, size);
    }
    return out;
}

// A region never written reads as its adapter's own factory content whatever was read before it,
// and as what was written once it is.
TEST(FlashRead, RegionsReadTheSameInAnyOrderAndAWriteReplacesThem) {
    const json spec = MachineWith({Adapter("0xC726", 1, 0, {{"firmware", "9.12.01 (a1b2)"}}),
                                   Adapter("0xC726", 1, 1, {{"firmware", "8.04.02 (c3d4)"}}), Adapter("0xC398", 1, 2)});
    std::map<std::pair<uint32_t, uint32_t>, Bytes> forward, backward;
    {
        TestMachine m(spec);
        forward = ReadEveryRegion({0, 1, 2});
    }
    TestMachine m(spec);
    backward = ReadEveryRegion({2, 1, 0});
    EXPECT_TRUE(forward == backward);
    size_t differ = 0;
    for (const auto& [key, bytes] : forward)
        if (key.first == 0 && forward.count({1, key.second}) && forward.at({1, key.second}) != bytes) ++differ;
    EXPECT_GT(differ, 0u);  // the two adapters' contents are their own

    const uint32_t h = Open(0);
    Bytes data(0x10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(HXUpdateOptionRomEx2(h, 0, data.data(), static_cast<uint32_t>(data.size()), 223), 0u);
    EXPECT_EQ(Read(h, 223, 0x10000), data);
    EXPECT_EQ(Read(Open(1), 223, 0x10000), backward.at({1, 223}));
}

TEST(FlashLayout, EachFamilyListsItsRegionsAndTheRoomProtocolHolds) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0), Adapter("0xC7A6", 1, 1), Adapter("0xC398", 1, 2),
                               Adapter("0xC868", 1, 3), Adapter("0xC766", 1, 4)}));
    struct Case {
        uint32_t instance;
        std::map<uint32_t, uint32_t> has;
        std::vector<uint32_t> lacks;
    } cases[] = {
        {0, {{149, 0x10000}, {150, 0x10000}, {223, 0x10000}, {1, 0x100000}, {7, 0x40000}, {9, 0x40000}, {0x21, 0x4000}},
         {293, 18}},
        {1, {{293, 0x10000}, {294, 0x10000}, {292, 0x10000}, {334, 0x4000}, {377, 0x4000}}, {18, 0x21}},
        {2, {{255, 0x100000}, {7, 0x40000}, {5, 0x80000}, {1, 0x40000}}, {18, 149}},
        {3, {{255, 0x100000}, {18, 0x20000}}, {149}},
        {4, {{137, 0x10000}, {7, 0x40000}, {0x21, 0x4000}}, {223}},
    };
    for (const Case& c : cases) {
        uint32_t h = Open(c.instance);
        auto layout = LayoutOf(h);
        for (auto [region, size] : c.has) EXPECT_EQ(layout[region], size) << c.instance << " region " << region;
        for (uint32_t region : c.lacks) EXPECT_FALSE(layout.count(region)) << c.instance << " region " << region;
    }
    // Room for two: two filled, the count tells them all.
    uint32_t h = Open(2);
    uint8_t room[8 + 16] = {};
    auto* table = reinterpret_cast<HXLFlashLayout*>(room);
    table->Count = 2;
    EXPECT_EQ(HXGetOptionRomLayout(h, 0, table), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(table->Count, 4u);
    EXPECT_EQ(table->Entries[0].Region, 255u);
    EXPECT_EQ(table->Entries[1].Region, 7u);
}

TEST(FlashLayout, TheMachineFileResizesAddsAndRemovesRegions) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0, {{"flash", {{"layout", {{"0x96", 8192}, {"0x2B", 4096}, {"223", nullptr}}}}}})}));
    auto layout = LayoutOf(Open(0));
    EXPECT_EQ(layout[150], 8192u);
    EXPECT_EQ(layout[43], 4096u);
    EXPECT_FALSE(layout.count(223));
}

TEST(FlashLayout, ABadOverrideNamesTheFieldAndFailsTheCall) {
    TestMachine m(MachineWith({Adapter("0xC398", 1, 0, {{"flash", {{"layout", {{"0x07", "0x200000"}}}}}})}));
    uint32_t h = Open(0);
    HXLFlashLayout head{};
    EXPECT_EQ(HXGetOptionRomLayout(h, 0, &head), HX_STATUS_FAILED);
    try {
        vnsim::FlashLayout(0);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("flash.layout"), std::string::npos) << e.what();
    }
}

TEST(FlashRegions, ReadAndWriteStatuses) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0), Adapter("0xC398", 1, 1),
                               Adapter("0xC7A6", 1, 2, {{"lockdown", true}})}));
    uint32_t tamso = Open(0), older = Open(1), locked = Open(2);
    Bytes buf(0x20000, 0x5A);
    struct Case {
        const char* what;
        uint32_t status;
        uint32_t expected;
    } cases[] = {
        {"read above the region", HXGetOptionRomEx(tamso, 0, buf.data(), 0x10001, 149), HX_STATUS_INVALID_PARAMETER},
        {"read of an unlisted region", HXGetOptionRomEx(tamso, 0, buf.data(), 16, 43), HX_STATUS_NOT_FOUND},
        {"write above the region", HXUpdateOptionRomEx2(tamso, 0, buf.data(), 0x10001, 223), HX_STATUS_INVALID_PARAMETER},
        {"write of an unlisted region", HXUpdateOptionRomEx(tamso, 0, buf.data(), 16, 43), HX_STATUS_NOT_FOUND},
        {"lockdown", HXUpdateOptionRomEx2(locked, 0, buf.data(), 16, 223), HX_STATUS_FIRMWARE_LOCKDOWN},
        {"disable reset below chip type 25", HXUpdateOptionRomEx2(older, 1, buf.data(), 0x100, 7), HX_STATUS_WRITTEN_NO_RESET},
        {"disable reset on chip type 25", HXUpdateOptionRomEx2(tamso, 1, buf.data(), 0x100, 223), 0u},
        {"whole option ROM above chip type 7", HXUpdateOptionRom(older, 0, buf.data(), 0x100), HX_STATUS_NOT_SUPPORTED},
        {"raw read past region 1", HXGetOptionRomOffset(older, 0, buf.data(), 64, 0x3FFF0), HX_STATUS_INVALID_PARAMETER},
        {"attribute 0", HXSendFlashUpdateFWAttributes(tamso, 0, 0, 30), HX_STATUS_INVALID_PARAMETER},
        {"attribute 64", HXSendFlashUpdateFWAttributes(tamso, 0, 64, 30), 0u},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    HXLFlashUpdateCapabilities caps{};
    EXPECT_EQ(HXGetFlashUpdateCapabilities(older, 0, &caps), HX_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(HXGetFlashUpdateCapabilities(tamso, 0, &caps), 0u);
    EXPECT_EQ(caps.Words[0], 4u);
    HXLActiveRegionsRecord active{};
    EXPECT_EQ(HXGetActiveRegions(older, 0, &active), HX_STATUS_NOT_SUPPORTED);
}

TEST(FlashRegions, ANewAdapterHoldsValidRecordsBootCodeAndFirmware) {
    TestMachine m(MachineWith({Adapter("0xC7A6", 1, 0, {{"optionRom", "3.70"}, {"efi", "7.40"}, {"firmware", "9.14.00 (d0d5)"}}),
                               Adapter("0xC398", 1, 1)}));
    uint32_t h = Open(0);
    Bytes status = Read(h, 149, 16), aux = Read(h, 293, 16);
    EXPECT_EQ(Le32(&status[12]), 0xFACEFADFu);
    EXPECT_EQ(status[0] & 1, 1);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(Le32(&status[0]) + Le32(&status[4]) + Le32(&status[8]) + Le32(&status[12]), 0u);
    EXPECT_EQ(Le32(&aux[12]), 0xFACEFAEDu);
    Bytes memo = Read(h, 223, 48);
    EXPECT_EQ(std::memcmp(memo.data(), "FMBS", 4), 0);
    EXPECT_EQ(memo[43], 0xFF);
    Bytes boot = Read(h, 7, 0x100);
    EXPECT_EQ(boot[0], 0x55);
    const size_t pcir = boot[0x18] | boot[0x19] << 8;  // the PCI data structure's pointer
    EXPECT_EQ(std::memcmp(&boot[pcir], "PCIR", 4), 0);
    EXPECT_EQ(boot[pcir + 0x13], 3);
    EXPECT_EQ(boot[pcir + 0x12], 70);
    Bytes fw = Read(h, 1, 120);
    EXPECT_EQ(std::memcmp(&fw[85], "Firmware", 8), 0);
    EXPECT_EQ(fw[19], 9);
    EXPECT_EQ(fw[23], 14);
    Bytes board = Read(h, 186, 0x1000);
    EXPECT_EQ(Le32(&board[0]), 0xC1464243u);
    HXLActiveRegionsRecord active{};
    ASSERT_EQ(HXGetActiveRegions(h, 0, &active), 0u);
    EXPECT_EQ(active.ActiveGlobalRegions, 1);
    EXPECT_EQ(active.ActiveVpdNvram, 1);
    // The older chips' firmware carries the multi-boot version block, read by flash offset.
    uint8_t block[64];
    ASSERT_EQ(HXGetOptionRomOffset(Open(1), 0, block, 64, 0x3FFC0), 0u);
    EXPECT_EQ(std::memcmp(block, "VMBV", 4), 0);
}

TEST(FlashRegions, WindowsOfTheCombinedRomShareItsBytes) {
    TestMachine m(MachineWith({Adapter("0xC398", 1)}));
    uint32_t h = Open(0);
    Bytes boot(0x40000, 0x11), fw(0x1000, 0x22);
    ASSERT_EQ(HXUpdateOptionRomEx(h, 1, boot.data(), boot.size(), 7), HX_STATUS_WRITTEN_NO_RESET);
    ASSERT_EQ(HXUpdateOptionRomEx(h, 1, fw.data(), fw.size(), 1), HX_STATUS_WRITTEN_NO_RESET);
    Bytes rom = Read(h, 255, 0x100000);
    EXPECT_EQ(rom[0x3FFFF], 0x11);
    EXPECT_EQ(rom[0x80000], 0x22);
    EXPECT_EQ(rom[0x81000], Read(h, 1, 0x1001)[0x1000]);
}

TEST(FlashRegions, WritesPersistAndAreSeenByEveryProcess) {
    TestMachine m(MachineWith({Adapter("0xC726", 2)}));
    uint32_t h = Open(0);
    EXPECT_EQ(RunInChild([] {
                  uint32_t c = 0;
                  HXOpenDevice(1, &c);  // the other port: one flash per adapter
                  Bytes data(0x10000, 0x3C);
                  return HXUpdateOptionRomEx2(c, 0, data.data(), data.size(), 223) == 0 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(Read(h, 223, 0x10000), Bytes(0x10000, 0x3C));
    EXPECT_EQ(vnsim::ReadFlashRegion(1, 223), Bytes(0x10000, 0x3C));
}

TEST(FlashRegions, ABadStateFileFailsTheCallAndStaysAsItWas) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    Bytes data(16, 1);
    ASSERT_EQ(HXUpdateOptionRomEx2(h, 0, data.data(), 16, 223), 0u);
    fs::path dir = m.dir() / "state/flash/VNS0001000";
    ASSERT_TRUE(fs::exists(dir / "0df.bin"));
    { std::ofstream(dir / "0df.bin", std::ios::trunc) << "short"; }
    Bytes buf(16);
    EXPECT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 16, 223), HX_STATUS_FAILED);
    EXPECT_EQ(HXUpdateOptionRomEx2(h, 0, data.data(), 16, 223), HX_STATUS_FAILED);
    EXPECT_EQ(fs::file_size(dir / "0df.bin"), 5u);
    fs::create_symlink("/etc/hostname", dir / "095.bin");
    EXPECT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 16, 149), HX_STATUS_FAILED);
    EXPECT_THROW(vnsim::ReadFlashRegion(0, 149), std::runtime_error);
}

TEST(FlashRegions, TheJournalCarriesRegionDisableResetAndDataHash) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    Bytes data(32, 7);
    vnsim::ClearJournal();
    HXUpdateOptionRomEx2(h, 1, data.data(), 32, 149);
    HXGetOptionRomEx(h, 0, data.data(), 32, 150);
    auto j = vnsim::Journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].region, 149);
    EXPECT_EQ(j[0].disableReset, 1);
    EXPECT_EQ(j[0].dataHash, vnsim::DataHash(Bytes(32, 7).data(), 32));
    EXPECT_EQ(j[1].disableReset, -1);
    EXPECT_EQ(j[1].dataHash, 0u);
}

TEST(FlashRegions, FaultRulesByRegionAndACorruptRead) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 150}, {"status", "chipReset"}, {"times", 2}});
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 223}, {"status", "corrupt"}, {"call", 1}});
    Bytes buf(0x10000);
    EXPECT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 16, 149), 0u);
    EXPECT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 16, 150), HX_STATUS_CHIP_RESET_IN_PROGRESS);
    EXPECT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 16, 150), HX_STATUS_CHIP_RESET_IN_PROGRESS);
    EXPECT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 16, 150), 0u);
    Bytes clean = vnsim::ReadFlashRegion(0, 223);
    ASSERT_EQ(HXGetOptionRomEx(h, 0, buf.data(), 0x10000, 223), 0u);
    size_t differ = 0;
    for (size_t i = 0; i < buf.size(); ++i) differ += buf[i] != clean[i];
    EXPECT_EQ(differ, 1u);
    EXPECT_EQ(Read(h, 223, 0x10000), clean);
}

// A write fault that answers success must say what reached the flash: "done, reset left undone"
// writes, a bare success writes nothing, a "corrupt" write stores one byte changed.
TEST(FlashRegions, WriteFaultsThatAnswerSuccess) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    const Bytes before = vnsim::ReadFlashRegion(0, 223);
    Bytes data = before;
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(data[i] + 1 + i);
    const uint32_t size = static_cast<uint32_t>(data.size());

    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", 0}, {"call", 1}});
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "corrupt"}, {"call", 2}});
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "writtenNoReset"}, {"call", 3}});
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "writtenNoReset"}, {"call", 4}});

    EXPECT_EQ(HXUpdateOptionRomEx2(h, 0, data.data(), size, 223), 0u);
    EXPECT_EQ(vnsim::ReadFlashRegion(0, 223), before);

    EXPECT_EQ(HXUpdateOptionRomEx2(h, 0, data.data(), size, 223), 0u);
    const Bytes damaged = vnsim::ReadFlashRegion(0, 223);
    size_t differ = 0;
    for (size_t i = 0; i < data.size(); ++i) differ += damaged[i] != data[i];
    EXPECT_EQ(differ, 1u);
    EXPECT_NE(damaged[size / 2], data[size / 2]);

    EXPECT_EQ(HXUpdateOptionRomEx2(h, 0, data.data(), size, 223), HX_STATUS_WRITTEN_NO_RESET);
    EXPECT_EQ(vnsim::ReadFlashRegion(0, 223), data);
    // A write that fails on its own keeps its failure.
    Bytes tooLong = data;
    tooLong.push_back(0);
    EXPECT_EQ(HXUpdateOptionRomEx2(h, 0, tooLong.data(), size + 1, 223), HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(vnsim::ReadFlashRegion(0, 223), data);
}

TEST(FlashRegions, TheNodePropertyFollowsTheActiveSetAndTheRunningFirmwareTheActivation) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0, {{"optionRom", "3.68"}, {"firmware", "9.12.01 (w9i)"}})}));
    uint32_t h = Open(0);
    // Set 2 gets other boot code and firmware, then becomes the active set.
    Bytes boot = Read(h, 7, 0x40000), fw = Read(h, 1, 0x100000);
    const size_t pcir = boot[0x18] | boot[0x19] << 8;
    boot[pcir + 0x13] = 4;
    boot[pcir + 0x12] = 2;
    fw[19] = 10;
    ASSERT_EQ(HXUpdateOptionRomEx2(h, 0, boot.data(), boot.size(), 9), 0u);
    ASSERT_EQ(HXUpdateOptionRomEx2(h, 0, fw.data(), fw.size(), 2), 0u);
    HXLNodeProperty node{};
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(h, &node), 0u);
    EXPECT_STREQ(node.OptionRomVersion, "3.68");
    Bytes two = StatusRecord(0xFACEFADE, true, 2), one = StatusRecord(0xFACEFADE, false, 1);
    ASSERT_EQ(HXUpdateOptionRomEx2(h, 0, two.data(), two.size(), 150), 0u);
    ASSERT_EQ(HXUpdateOptionRomEx2(h, 0, one.data(), one.size(), 149), 0u);
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(h, &node), 0u);
    EXPECT_STREQ(node.OptionRomVersion, "4.02");
    EXPECT_EQ(node.BiosVersion, 0x040200u);
    EXPECT_EQ(node.FlashFirmwareVersion, 0x0A0C01u);
    EXPECT_STREQ(node.FirmwareVersion, "9.12.01 (w9i)");
    ASSERT_EQ(HXOnlineActivateFlashUpdate(h, 0), 0u);
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(h, &node), 0u);
    EXPECT_STREQ(node.FirmwareVersion, "10.12.01 (w9i)");
    HXLActiveRegionsRecord active{};
    ASSERT_EQ(HXGetActiveRegions(h, 0, &active), 0u);
    EXPECT_EQ(active.ActiveGlobalRegions, 2);
    EXPECT_EQ(+active.GenerationNumber, 2);
}

TEST(FlashSessions, OneSessionPerAdapterAcrossProcesses) {
    TestMachine m(MachineWith({Adapter("0xC726", 2)}));
    uint32_t h = Open(0), session = 0;
    ASSERT_EQ(HXStartFlashUpdate(h, 0, &session), 0u);
    auto other = [] {
        uint32_t c = 0, s = 0;
        HXOpenDevice(1, &c);
        uint32_t status = HXStartFlashUpdate(c, 0, &s);
        if (status == 0) HXEndFlashUpdate(c, 0, s);
        return status == HX_STATUS_FLASH_SESSION_OPEN ? 1 : status == 0 ? 0 : 2;
    };
    EXPECT_EQ(RunInChild(other), 1);
    EXPECT_EQ(HXEndFlashUpdate(h, 0, session + 1), HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HXEndFlashUpdate(h, 0, session), 0u);
    EXPECT_EQ(RunInChild(other), 0);
}

TEST(FlashPorts, ADisabledPortAndScriptedActiveRegions) {
    TestMachine m(MachineWith({Adapter("0xC7A6", 2, 0, {{"flash", {{"activeRegions", {2, 1, 2, 1, 1, 2}}}}})}));
    uint32_t h = Open(0);
    HXLActiveRegionsRecord active{};
    ASSERT_EQ(HXGetActiveRegions(h, 0, &active), 0u);
    EXPECT_EQ(active.ActiveGlobalRegions, 2);
    EXPECT_EQ(active.ActiveNVMeParameters, 2);
    EXPECT_EQ(HXGetHbaPortDisableInfo(h, 0), 0u);
    vnsim::SetPortDisabled(0, true);
    EXPECT_EQ(HXGetHbaPortDisableInfo(h, 0), HX_STATUS_PORT_DISABLED);
    EXPECT_EQ(HXGetActiveRegions(h, 0, &active), HX_STATUS_PORT_DISABLED);
    EXPECT_EQ(HXGetHbaPortDisableInfo(Open(1), 0), 0u);
}

TEST(FlashLookup, TheApplicationWriterIsFoundOnlyWhenTheMachineHasIt) {
    for (bool present : {false, true}) {
        json spec = MachineWith({Adapter("0xC398", 1)});
        if (present) spec["api"] = {{"appUpdateOptionRomEx", true}};
        TestMachine m(spec);
        WinHModule module = WinGetModuleHandle("vnhxl.dll");
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(WinGetProcAddress(module, "HXAppUpdateOptionRomEx") != nullptr, present);
        EXPECT_NE(WinGetProcAddress(module, "HXUpdateOptionRomEx"), nullptr);
    }
}

}  // namespace

namespace {

// Where "MERNX " first stands in a region; npos without it.
size_t MarkerAt(const Bytes& region) {
    static const char kMarker[] = "MERNX ";
    const auto it = std::search(region.begin(), region.end(), kMarker, kMarker + 6);
    return it == region.end() ? std::string::npos : static_cast<size_t>(it - region.begin());
}

bool Sealed(const uint8_t* image, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) sum += Le32(image + i);
    return sum == 0;
}

}  // namespace

TEST(FlashDefaultNvram, TheBiosRegionCarriesTheFamilysDefaultImage) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0), Adapter("0xC098", 1, 1), Adapter("0xB766", 1, 2),
                               Adapter("0xC726", 1, 3, {{"defaultNvram", {{"marker", "none"}}}}),
                               Adapter("0xC726", 1, 4, {{"defaultNvram", {{"marker", "start"}}}}),
                               Adapter("0xC726", 1, 5, {{"defaultNvram", {{"marker", "end"}}}}),
                               Adapter("0xC726", 1, 6, {{"defaultNvram", {{"ssdid", "0x0999"}, {"checksum", "bad"}}}})}));
    struct Case {
        const char* name;
        uint32_t instance, region;
        size_t marker;  // npos: none
        size_t imageSize;
        uint16_t ssdid;
        bool sealed;
    } cases[] = {
        {"chip type 25", 0, 7, 0x100, 512, 0x0240, true},
        {"chip type 5 (the option ROM)", 1, 0xFF, 0x100, 256, 0x0240, true},
        {"chip type 21", 2, 0xA2, 0x100, 512, 0x0240, true},
        {"no marker", 3, 7, std::string::npos, 512, 0, true},
        {"marker at the start", 4, 7, 0, 512, 0x0240, true},
        {"marker near the end", 5, 7, 0x40000 - 100, 512, 0, true},
        {"other IDs, bad checksum", 6, 7, 0x100, 512, 0x0999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes region = vnsim::ReadFlashRegion(c.instance, c.region);
        const size_t at = MarkerAt(region);
        EXPECT_EQ(at, c.marker);
        if (at == std::string::npos || at + 2 + c.imageSize > region.size()) continue;
        const uint8_t* image = region.data() + at + 2;
        EXPECT_EQ(Sealed(image, c.imageSize), c.sealed);
        const size_t ssdidAt = c.imageSize == 512 ? 506 : 242;
        EXPECT_EQ(image[ssdidAt] | image[ssdidAt + 1] << 8, c.ssdid);
        EXPECT_EQ(image[ssdidAt - 2] | image[ssdidAt - 1] << 8, 0xF72A);
    }
}

TEST(FlashDefaultNvram, Chip27KeepsOneDefaultRegionPerPort) {
    TestMachine m(MachineWith({Adapter("0xC7A7", 4, 0)}));
    const auto layout = LayoutOf(Open(0));
    for (uint32_t region : {0x191u, 0x193u, 0x195u, 0x197u}) {
        SCOPED_TRACE(region);
        ASSERT_EQ(layout.count(region), 1u);
        const Bytes bytes = vnsim::ReadFlashRegion(0, region);
        ASSERT_GE(bytes.size(), 512u);
        EXPECT_EQ(std::memcmp(bytes.data(), "RNX ", 4), 0);
        EXPECT_TRUE(Sealed(bytes.data(), 512));
        EXPECT_EQ(bytes[506] | bytes[507] << 8, 0x0240);
    }
}

namespace {

TEST(FlashBoardConfig, BBCreditDataFollowsTheActiveBoardSetAndTheLink) {
    json turo = Adapter("0xC7A7", 2, 0);
    turo["ports"][0]["bbcr"] = {{"negotiated", 6}, {"offlineReason", 4}};
    TestMachine m(MachineWith({turo, Adapter("0xC766", 1, 1)}));
    const uint32_t h = Open(0);
    Bytes set1(8 * 1024, 0), set2(8 * 1024, 0);
    set1[818] = 0xE8;  // BBCR on, BB_SC_N 14
    set2[818] = 0x30;  // off, 3
    set2[1778] = 0x58;
    vnsim::WriteFlashRegion(0, 0xBA, set1);
    vnsim::WriteFlashRegion(0, 0x10B, set2);
    uint8_t live[HX_BBCR_DATA_SIZE];
    std::memset(live, 0xEE, sizeof live);
    ASSERT_EQ(HXGetBBCRData(h, 0, live, sizeof live), 0u);
    EXPECT_EQ(Bytes(live, live + 8), Bytes({1, 1, 14, 6, 0, 0, 0, 0}));
    // The second board set active, the link down.
    vnsim::SetPort(0, {{"state", "linkDown"}});
    vnsim::SetPort(1, {{"activeRegions", {1, 2, 1, 1, 1, 1}}});
    ASSERT_EQ(HXGetBBCRData(h, 0, live, sizeof live), 0u);
    EXPECT_EQ(Bytes(live, live + 5), Bytes({1, 0, 14, 6, 4}));
    ASSERT_EQ(HXGetBBCRData(Open(1), 0, live, sizeof live), 0u);
    EXPECT_EQ(Bytes(live, live + 5), Bytes({1, 1, 5, 0, 0}));
    EXPECT_EQ(HXGetBBCRData(h, 0, live, 7), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(HXGetBBCRData(h, 0, nullptr, 8), HX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HXGetBBCRData(Open(2), 0, live, sizeof live), HX_STATUS_NOT_SUPPORTED);
}

TEST(FlashBoardConfig, ABadBBCreditFieldIsNamed) {
    for (const json& value : {json{{"negotiated", 16}}, json{{"offlineReason", 256}}, json(3)}) {
        json spec = MachineWith({Adapter("0xC726", 1, 0)});
        spec["adapters"][0]["ports"][0]["bbcr"] = value;
        try {
            TestMachine bad(spec);
            (void)vnsim::InstanceCount();
            ADD_FAILURE() << value;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("adapters[0].ports[0].bbcr"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
