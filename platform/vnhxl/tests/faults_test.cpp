#include <gtest/gtest.h>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

TEST(Faults, AnInstanceScriptedBusySevenTimesAnswersBusySevenTimes) {
    TestMachine m(MachineWith({Adapter("0xC726", 2)}));
    vnsim::AddFault({{"function", "HXOpenDevice"}, {"instance", 1}, {"status", "busy"}, {"times", 7}});
    uint32_t h = 0;
    EXPECT_EQ(HXOpenDevice(0, &h), 0u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(HXOpenDevice(1, &h), HX_STATUS_INSTANCE_BUSY) << i;
    EXPECT_EQ(HXOpenDevice(1, &h), 0u);
}

TEST(Faults, CallNOfAFunctionReturnsTheStatus) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    vnsim::AddFault({{"function", "HXGetStatistics"}, {"call", 3}, {"status", "0x20000067"}});
    HXLStatistics s;
    EXPECT_EQ(HXGetStatistics(h, 0, &s), 0u);
    EXPECT_EQ(HXGetStatistics(h, 0, &s), 0u);
    EXPECT_EQ(HXGetStatistics(h, 0, &s), HX_STATUS_MPI_RESET_IN_PROGRESS);
    EXPECT_EQ(HXGetStatistics(h, 0, &s), 0u);
}

TEST(Faults, ResetInProgressForKCallsOfAnyFunction) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    vnsim::AddFault({{"function", "*"}, {"instance", 0}, {"status", "chipReset"}, {"times", 2}});
    HXLChipProperty c;
    HXLNodeProperty n;
    EXPECT_EQ(HXGetHbaDeviceChipProperty(h, &c), HX_STATUS_CHIP_RESET_IN_PROGRESS);
    EXPECT_EQ(HXGetHbaDeviceNodeProperty(h, &n), HX_STATUS_CHIP_RESET_IN_PROGRESS);
    EXPECT_EQ(HXGetHbaDeviceNodeProperty(h, &n), 0u);
}

TEST(Faults, RulesFromTheMachineFileCountAcrossProcesses) {
    auto spec = MachineWith({Adapter("0xC726", 2)});
    spec["faults"] = {{{"function", "HXOpenDevice"}, {"instance", 0}, {"status", "absent"}, {"call", 2}}};
    TestMachine m(spec);
    uint32_t h = 0;
    EXPECT_EQ(HXOpenDevice(0, &h), 0u);
    EXPECT_EQ(RunInChild([] {
                  uint32_t c = 0;
                  return HXOpenDevice(0, &c) == HX_STATUS_NO_SUCH_INSTANCE ? 0 : 1;
              }),
              0);
    EXPECT_EQ(HXOpenDevice(0, &h), 0u);
}

// The calls keep what they found in the control state only while it is unchanged: a rule or a
// port setting that another process adds after many calls applies to the next one.
TEST(Faults, RulesAndPortSettingsAnotherProcessAddsApplyToTheNextCall) {
    TestMachine m(MachineWith({Adapter("0xC726", 2)}));
    const uint32_t h0 = Open(0), h1 = Open(1);
    HXLBoardTemperature t;
    HXLDriverProperty d;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(HXGetBoardTemp(h0, 0, &t), 0u);
        ASSERT_EQ(HXGetHbaDeviceDriverProperty(h1, &d), 0u);
        ASSERT_EQ(uint32_t(d.StatusFlags), 0u);
    }
    ASSERT_EQ(RunInChild([] {
                  vnsim::AddFault({{"function", "HXGetBoardTemp"}, {"instance", 0}, {"status", "busy"}, {"times", 2}});
                  vnsim::SetPort(1, {{"maintenance", true}});
                  return 0;
              }),
              0);
    EXPECT_EQ(HXGetBoardTemp(h0, 0, &t), HX_STATUS_INSTANCE_BUSY);
    ASSERT_EQ(HXGetHbaDeviceDriverProperty(h1, &d), 0u);
    EXPECT_EQ(uint32_t(d.StatusFlags), 1u);
    // A rule for another function leaves these calls alone; one for every function does not.
    vnsim::AddFault({{"function", "HXGetStatistics"}, {"status", "failed"}});
    EXPECT_EQ(HXGetBoardTemp(h0, 0, &t), HX_STATUS_INSTANCE_BUSY);
    EXPECT_EQ(HXGetBoardTemp(h0, 0, &t), 0u);
    EXPECT_EQ(HXGetHbaDeviceDriverProperty(h1, &d), 0u);
    vnsim::AddFault({{"instance", 1}, {"status", "chipReset"}, {"times", 1}});
    EXPECT_EQ(HXGetHbaDeviceDriverProperty(h1, &d), HX_STATUS_CHIP_RESET_IN_PROGRESS);
    EXPECT_EQ(HXGetBoardTemp(h0, 0, &t), 0u);
    EXPECT_EQ(HXGetHbaDeviceDriverProperty(h1, &d), 0u);
    vnsim::ClearFaults();
    vnsim::SetPort(1, {{"maintenance", false}});
    ASSERT_EQ(HXGetHbaDeviceDriverProperty(h1, &d), 0u);
    EXPECT_EQ(uint32_t(d.StatusFlags), 0u);
}

TEST(Faults, UnknownStatusNamesAreRefused) {
    TestMachine m;
    EXPECT_THROW(vnsim::AddFault({{"function", "HXOpenDevice"}, {"status", "sleepy"}}), std::invalid_argument);
}

TEST(Journal, ListsCallsInOrderWithHandleSizeAndStatus) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    vnsim::ClearJournal();
    uint32_t h = Open(0);
    HXLPortProperty p;
    uint8_t img[512];
    HXGetHbaDevicePortProperty(h, 0, &p);
    HXGetNVRam(h, 0, HX_NVRAM_INITIAL, img, 512);
    HXCloseDevice(h);
    HXCloseDevice(h);
    auto j = vnsim::Journal();
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0].function, "HXOpenDevice");
    EXPECT_EQ(j[0].instance, 0);
    EXPECT_EQ(j[1].function, "HXGetHbaDevicePortProperty");
    EXPECT_EQ(j[1].handle, h);
    EXPECT_EQ(j[1].size, 146u);
    EXPECT_EQ(j[2].function, "HXGetNVRam");
    EXPECT_EQ(j[2].region, 2);
    EXPECT_EQ(j[2].size, 512u);
    EXPECT_EQ(j[3].status, 0u);
    EXPECT_EQ(j[4].status, HX_STATUS_INVALID_HANDLE);
    for (size_t i = 1; i < j.size(); ++i) EXPECT_EQ(j[i].sequence, j[i - 1].sequence + 1);
}

}  // namespace
