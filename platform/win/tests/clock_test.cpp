/*
 * Checks that the winplat clock runs on virtual time: a sleep costs next to no real time yet moves
 * the seconds clock and the tick counter, also for other processes on the same machine. Each test
 * builds its TestMachine before it touches the clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "test_machine.hpp"
#include "winplat/winplat.h"

using vntest::TestMachine;

TEST(Clock, VirtualSleepsReturnAtOnceAndAdvanceTheClock) {
    TestMachine m;
    ASSERT_TRUE(winplat::ClockIsVirtual());
    const int64_t t0 = WinTime();
    const uint64_t tick0 = WinGetTickCount64();
    const auto wall0 = std::chrono::steady_clock::now();
    // Six sleeps of 5000 ms add 30 s, or 30000 ticks.
    for (int i = 0; i < 6; ++i) WinSleep(5000);
    const auto wall = std::chrono::steady_clock::now() - wall0;
    EXPECT_LT(wall, std::chrono::seconds(5));
    EXPECT_EQ(WinTime() - t0, 30);
    EXPECT_EQ(WinGetTickCount64() - tick0, 30000u);
}

TEST(Clock, VirtualTimeStartsAtTheMachineEpochAndIsShared) {
    auto spec = TestMachine::Minimal();
    TestMachine m(spec);
    WinSystemTime st{};
    WinGetLocalTime(&st);
    EXPECT_EQ(st.Year, 2026);
    EXPECT_EQ(st.Month, 1);
    EXPECT_EQ(st.Day, 1);
    EXPECT_EQ(st.Hour, 0);
    // A sleep in another process of the machine moves this process's clock too.
    const int64_t before = WinTime();
    ASSERT_EQ(vntest::RunInChild([] {
                  WinSleep(90 * 1000);
                  return 0;
              }),
              0);
    EXPECT_EQ(WinTime() - before, 90);
    WinGetLocalTime(&st);
    EXPECT_EQ(st.Minute, 1);
    EXPECT_EQ(st.Second, 30);
}

TEST(Clock, LocalTimeFollowsTheMachineZone) {
    auto spec = TestMachine::Minimal();
    spec["windows"]["timeZoneOffsetMinutes"] = -300;
    TestMachine m(spec);
    // Midnight on 1 January 2026 less 300 minutes is 19:00 on 31 December 2025, so the year
    // changes too.
    struct tm tm {};
    ASSERT_TRUE(WinLocalTime(WinTime(), &tm));
    EXPECT_EQ(tm.tm_year + 1900, 2025);
    EXPECT_EQ(tm.tm_hour, 19);
}
