// The adapter-state calls: lockdown, board temperature, the beacon switch, the transceiver's
// firmware download, and the personality regions of the Torva functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(AdapterState, LockdownStateFromTheMachineFile) {
    json tamso = Adapter("0xC726", 1, 0,
                         {{"lockdownState", {{"configDisable", 8}, {"fwUpdateDisable", 1}, {"support", 3}}}});
    json scripted = Adapter("0xC7A6", 1, 1, {{"lockdownState", {{"status", "0x20000113"}, {"capable", 0}}}});
    TestMachine machine(MachineWith({tamso, scripted, Adapter("0xC398", 1, 2)}));
    HXLLockdownState state;
    ASSERT_EQ(HXGetAdapterLockdownState(Open(0), 0, &state), 0u);
    EXPECT_EQ(state.ConfigDisableFlags, 8u);
    EXPECT_EQ(state.FwUpdateDisableFlags, 1u);
    EXPECT_EQ(state.MpiDisable, 0u);
    EXPECT_EQ(state.LockdownSupport, 3u);
    EXPECT_EQ(state.LockdownCapable, 1u);
    EXPECT_EQ(HXGetAdapterLockdownState(Open(1), 0, &state), HX_STATUS_FIRMWARE_LOCKDOWN);
    EXPECT_EQ(state.LockdownCapable, 0u);
    EXPECT_EQ(state.LockdownSupport, 7u);
    EXPECT_EQ(HXGetAdapterLockdownState(Open(2), 0, &state), HX_STATUS_NOT_SUPPORTED);
}

// The lockdown record is read from the machine file when the simulator starts: a status it cannot
// answer still fails only the lockdown read, with the fields before it filled, and the next
// machine's file is read afresh.
TEST(AdapterState, ALockdownStatusThatCannotBeAnsweredFailsOnlyItsRead) {
    std::string reason;
    {
        TestMachine machine(MachineWith({Adapter(
            "0xC726", 1, 0, {{"lockdownState", {{"status", "corrupt"}, {"configDisable", 8}}}, {"boardTemperature", {60, 50}}})}));
        const uint32_t h = Open(0);
        HXLLockdownState state;
        std::memset(&state, 0xEE, sizeof state);
        EXPECT_EQ(HXGetAdapterLockdownState(h, 0, &state), vnsim::kMachineUnreadableStatus);
        EXPECT_EQ(state.ConfigDisableFlags, 8u);
        EXPECT_EQ(state.LockdownCapable, 1u);
        auto failures = winplat::ReportedFailures();
        EXPECT_TRUE(std::any_of(failures.begin(), failures.end(),
                                [](const std::string& f) { return f.find("\"corrupt\"") != std::string::npos; }));
        HXLBoardTemperature t;
        ASSERT_EQ(HXGetBoardTemp(h, 0, &t), 0u);
        EXPECT_EQ(t.Temperature, 60);
        EXPECT_EQ(vnsim::Journal().back().status, 0u);
    }
    TestMachine next(MachineWith({Adapter("0xC726", 1, 0, {{"lockdownState", {{"configDisable", 2}}}})}));
    HXLLockdownState state;
    ASSERT_EQ(HXGetAdapterLockdownState(Open(0), 0, &state), 0u);
    EXPECT_EQ(state.ConfigDisableFlags, 2u);
    HXLBoardTemperature t;
    ASSERT_EQ(HXGetBoardTemp(Open(0), 0, &t), 0u);
    EXPECT_EQ(t.Temperature, 45);
    EXPECT_EQ(t.SecondTemperature, 41);
}

TEST(AdapterState, MpiVersionsOfTheNodeProperty) {
    TestMachine machine(MachineWith({Adapter("0xC726", 1, 0, {{"mpi", "5.1.2"}, {"runningMpi", "255.255.255"}}),
                                     Adapter("0xC7A6", 1, 1), Adapter("0xC398", 1, 2)}));
    HXLNodeProperty node;
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(Open(0), &node), 0u);
    EXPECT_EQ(node.MpiFlags & 0x20, 0x20);
    EXPECT_EQ(node.FlashMpiVersion[0], 5);
    EXPECT_EQ(node.FlashMpiVersion[2], 2);
    EXPECT_EQ(node.RunningMpiVersion[0], 255);
    EXPECT_EQ(node.RunningMpiVersion[2], 255);
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(Open(1), &node), 0u);
    EXPECT_EQ(node.RunningMpiVersion[0], 4);
    ASSERT_EQ(HXGetHbaDeviceNodeProperty(Open(2), &node), 0u);
    EXPECT_EQ(node.MpiFlags & 0x20, 0);
}

TEST(AdapterState, BoardTemperatureAndItsScripts) {
    TestMachine machine(MachineWith({Adapter("0xC726", 1, 0, {{"boardTemperature", {57, 49}}}),
                                     Adapter("0xC398", 1, 1)}));
    HXLBoardTemperature t;
    ASSERT_EQ(HXGetBoardTemp(Open(0), 0, &t), 0u);
    EXPECT_EQ(t.Temperature, 57);
    EXPECT_EQ(t.SecondTemperature, 49);
    EXPECT_EQ(HXGetBoardTemp(Open(1), 0, &t), HX_STATUS_NOT_SUPPORTED);
    for (uint32_t status : {HX_STATUS_NOT_SUPPORTED, HX_STATUS_DEVICE_REMOVED, HX_STATUS_BUFFER_TOO_SMALL}) {
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", "HXGetBoardTemp"}, {"status", status}});
        EXPECT_EQ(HXGetBoardTemp(Open(0), 0, &t), status);
    }
}

TEST(AdapterState, TheBeaconSwitchIsWhatTheReadReports) {
    TestMachine machine(MachineWith({Adapter("0xC726", 1, 0), Adapter("0xC953", 1, 1)}));
    const uint32_t h = Open(0);
    uint32_t words[8];
    ASSERT_EQ(HXGetBeaconControl(h, words), 0u);
    EXPECT_EQ(words[0], HX_BEACON_OFF);
    ASSERT_EQ(HXUpdateBeaconControl(h, HX_BEACON_ON), 0u);
    ASSERT_EQ(HXGetBeaconControl(h, words), 0u);
    EXPECT_EQ(words[0], HX_BEACON_ON);
    EXPECT_EQ(HXUpdateBeaconControl(h, 0x1ED0000u), HX_STATUS_INVALID_PARAMETER);
    ASSERT_EQ(HXUpdateBeaconControl(h, HX_BEACON_OFF), 0u);
    ASSERT_EQ(HXGetBeaconControl(h, words), 0u);
    EXPECT_EQ(words[0], HX_BEACON_OFF);
    // A model without a beacon.
    EXPECT_EQ(HXUpdateBeaconControl(Open(1), HX_BEACON_ON), HX_STATUS_NOT_SUPPORTED);
}

TEST(AdapterState, TheSixtyFourGigabitModuleAndItsVersions) {
    TestMachine machine(MachineWith({Adapter("0xC7A6", 1, 0)}));
    uint8_t pages[HX_SFP_DATA_SIZE];
    ASSERT_EQ(HXGetSFPData(Open(0), 0, pages, sizeof pages), 0u);
    EXPECT_NE(std::string(reinterpret_cast<char*>(pages) + 20, 16).find("WTD"), std::string::npos);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pages) + 40, 16), "PVNL368-938-C-VT");
    EXPECT_EQ(pages[149], 0x01);
    EXPECT_EQ(pages[150], 0x04);
    EXPECT_EQ(pages[249], 0x02);
    EXPECT_EQ(pages[253], 0x0a);
}

TEST(AdapterState, TransceiverFirmwareIsRecordedAndRefusedAsScripted) {
    json noSfp = Adapter("0xC7A6", 1, 1);
    noSfp["ports"][0]["sfp"] = false;
    TestMachine machine(MachineWith({Adapter("0xC7A6", 1, 0), noSfp, Adapter("0xC398", 1, 2)}));
    const std::vector<uint8_t> image(1000, 0x5A);
    HXLSfpMailbox mailbox{};
    const uint32_t h = Open(0);
    ASSERT_EQ(HXLoadSFPFirmware(h, 0, image.data(), 1000, 0xC001, &mailbox), 0u);
    const json loaded = (*vnsim::ControlState())["sfpFirmware"]["0"];
    EXPECT_EQ(loaded["size"], 1000);
    EXPECT_EQ(loaded["options"], 0xC001);
    EXPECT_EQ(loaded["count"], 1);
    const auto entry = vnsim::Journal().back();
    EXPECT_EQ(entry.function, "HXLoadSFPFirmware");
    EXPECT_EQ(entry.option, 0xC001u);
    EXPECT_EQ(entry.size, 1000u);

    vnsim::SetPort(0, {{"sfpLoadFailure", {116, 5}}});
    EXPECT_EQ(HXLoadSFPFirmware(h, 0, image.data(), 1000, 0xC001, &mailbox), HX_STATUS_FAILED);
    EXPECT_EQ(mailbox.uMbx1, 116);
    EXPECT_EQ(mailbox.uMbx2, 5);
    EXPECT_EQ(HXLoadSFPFirmware(Open(1), 0, image.data(), 1000, 0xC001, &mailbox), HX_STATUS_FAILED);
    EXPECT_EQ(mailbox.uMbx1, 1);
    EXPECT_EQ(HXLoadSFPFirmware(Open(2), 0, image.data(), 1000, 0xC001, &mailbox), HX_STATUS_NOT_SUPPORTED);
}

TEST(AdapterState, TransceiverFirmwareWaitsForAnotherHoldersSession) {
    TestMachine machine(MachineWith({Adapter("0xC7A6", 1, 0)}));
    Signal opened, done;
    ChildProcess holder([&] {
        uint32_t h = 0, session = 0;
        if (HXOpenDevice(0, &h) != 0 || HXStartFlashUpdate(h, 0, &session) != 0) return 1;
        opened.notify();
        done.wait();
        return 0;
    });
    ASSERT_TRUE(opened.wait());
    const std::vector<uint8_t> image(300, 1);
    HXLSfpMailbox mailbox{};
    EXPECT_EQ(HXLoadSFPFirmware(Open(0), 0, image.data(), 300, 0xC001, &mailbox), HX_STATUS_FLASH_SESSION_OPEN);
    done.notify();
    EXPECT_EQ(holder.join(), 0);
}

TEST(AdapterState, TheTorvaFunctionsHoldSealedPersonalityRegions) {
    json fc = Adapter("0xC766", 1, 0, {{"personality", {{"mask", "0x00400000"}, {"control", "0x11"}, {"exclusivity", 0}}}});
    TestMachine machine(MachineWith({fc, Adapter("0xB766", 1, 1), Adapter("0xB763", 1, 2)}));
    const auto mask = vnsim::ReadFlashRegion(0, 0x82);
    EXPECT_EQ(Le32(mask, 12), 0x00400000u);
    const auto area = vnsim::ReadFlashRegion(0, 0xA6);
    EXPECT_EQ(Le32(area, 4), 0x11u);
    uint32_t sum = 0;
    for (size_t i = 0; i < 256; i += 4) sum += Le32(area, i);
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(vnsim::ReadFlashRegion(0, 0x71)[64], 0);
    // Defaults on the FCoE function: a changeable mask, personality 0x10, the user may change it.
    EXPECT_EQ(Le32(vnsim::ReadFlashRegion(1, 0x82), 12), 0x00800000u);
    EXPECT_EQ(Le32(vnsim::ReadFlashRegion(1, 0xA6), 4), 0x10u);
    EXPECT_EQ(vnsim::ReadFlashRegion(1, 0x71)[64], 0x10);
    // The NIC function has none of them.
    EXPECT_THROW(vnsim::ReadFlashRegion(2, 0xA6), std::invalid_argument);
}

}  // namespace
