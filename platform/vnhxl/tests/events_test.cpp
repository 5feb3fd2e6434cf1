/*
 * Checks how events get from their sources to a reader. Each port has its own queue, fed by the
 * machine file, the test or another process; a handle has to be enabled before HXGetAen answers,
 * and each read takes out the oldest events first.
 */
#include <gtest/gtest.h>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

TEST(Events, QueuedEventsReachAnEnabledPortInOrder) {
    TestMachine m(MachineWith({Adapter("0xC726", 2)}));
    uint32_t h0 = Open(0), h1 = Open(1);
    HXLAenRecord buf[64];
    // Starts at a value the queue cannot produce here, so the 0 read from the second port must
    // have been written by the call.
    uint32_t count = 99;
    EXPECT_EQ(HXGetAen(h0, buf, sizeof buf, &count), HX_STATUS_NOT_SUPPORTED);  // not enabled
    ASSERT_EQ(HXEnableAen(h0), 0u);
    ASSERT_EQ(HXEnableAen(h1), 0u);
    vnsim::QueueEvent(0, 2);
    vnsim::QueueEvent(0, 1, {7, 8, 9});
    ASSERT_EQ(HXGetAen(h1, buf, sizeof buf, &count), 0u);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(HXGetAen(h0, buf, sizeof buf, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(+buf[0].Type, 2u);
    EXPECT_EQ(+buf[1].Type, 1u);
    EXPECT_EQ(+buf[1].Data[2], 9u);
    ASSERT_EQ(HXGetAen(h0, buf, sizeof buf, &count), 0u);
    EXPECT_EQ(count, 0u);  // taken
    ASSERT_EQ(HXDisableAen(h0), 0u);
    EXPECT_EQ(HXGetAen(h0, buf, sizeof buf, &count), HX_STATUS_NOT_SUPPORTED);
}

TEST(Events, MoreThanFitAreCountedAndTheRestStayQueued) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    HXEnableAen(h);
    for (int i = 0; i < 70; ++i) vnsim::QueueEvent(0, 3);
    HXLAenRecord buf[64];
    uint32_t count = 0;
    ASSERT_EQ(HXGetAen(h, buf, sizeof buf, &count), 0u);
    // The count tells how many events were waiting, not how many were copied: 70 waited, 64 fit,
    // and the next read finds the other 6. A caller must limit its loop to the size of its own
    // buffer.
    EXPECT_EQ(count, 70u);
    ASSERT_EQ(HXGetAen(h, buf, sizeof buf, &count), 0u);
    EXPECT_EQ(count, 6u);
}

TEST(Events, TheMachineFileAndOtherProcessesQueueEvents) {
    auto spec = MachineWith({Adapter("0xC726", 1)});
    // Queued before the port is open or enabled. It waits there and comes out ahead of the event
    // the child process adds.
    spec["events"] = {{"0", {{{"type", 9}}}}};
    TestMachine m(spec);
    uint32_t h = Open(0);
    HXEnableAen(h);
    ASSERT_EQ(RunInChild([] {
                  vnsim::QueueEvent(0, 3);
                  return 0;
              }),
              0);
    HXLAenRecord buf[64];
    uint32_t count = 0;
    ASSERT_EQ(HXGetAen(h, buf, sizeof buf, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(+buf[0].Type, 9u);
    EXPECT_EQ(+buf[1].Type, 3u);
}

}  // namespace
