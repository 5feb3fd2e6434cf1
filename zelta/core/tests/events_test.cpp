#include <gtest/gtest.h>

#include <vector>

#include "core/Devices.h"
#include "core/Events.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta/Lifecycle.h"

namespace {

using json = nlohmann::json;

struct Call {
    uint32_t instance;
    uint32_t status;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;

void Record(uint32_t instance, uint32_t, uint32_t status, uint64_t) { g_calls.push_back({instance, status}); }
void Other(uint32_t, uint32_t, uint32_t, uint64_t) {}

json OnePortMachine()
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"].push_back({{"deviceId", "0xC726"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"},
                                {"model", "VN2772-32G"}, {"serialNumber", 7},
                                {"ports", {{{"wwnn", "20:00:00:00:00:00:00:01"}, {"wwpn", "21:00:00:00:00:00:00:01"},
                                            {"portId", "0x010100"}, {"state", "online"}, {"speed", 32}}}}});
    return spec;
}

class EventsTest : public ::testing::Test {
protected:
    EventsTest() : machine_(OnePortMachine())
    {
        InitDeviceList();
        CoreInitializeDevices();
        g_calls.clear();
        EXPECT_EQ(FC_RegisterAlarmNotificationCallback(&Record), 0);
    }
    ~EventsTest() override
    {
        FC_UnRegisterAlarmNotificationCallback(&Record);
        RemoveAllDevicesFromDeviceList();
        ConfigChangedFlag = 0;
    }
    HXLDevice* device() { return GetDeviceList()->First; }

    vntest::TestMachine machine_;
};

TEST_F(EventsTest, LinkUpThenLipReportsBit15AndKeepsTheEvents)
{
    vnsim::QueueEvent(0, 2);
    vnsim::QueueEvent(0, 1);
    EXPECT_EQ(CoreHandleAEN(), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0x800C}}));
    EXPECT_EQ(device()->DeviceStatus, 0xCu);
}

TEST_F(EventsTest, EventKindsAndTheCutAtSixtyFourEvents)
{
    struct Case {
        std::vector<uint32_t> events;
        int32_t result;
        std::vector<Call> calls;
    };
    std::vector<uint32_t> tooMany(64, 4);  // "Lip Reset Occurred" changes nothing
    tooMany.push_back(8);                  // past the 64 that are read
    const Case cases[] = {
        {{5}, -2, {{0, 0x8010}}},   // SCR update
        {{6}, -2, {{0, 0x8010}}},   // device update
        {{8}, 0, {{0, 0x8200}}},    // D-Port diagnosis
        {{9}, 0, {{0, 0x18000}}},   // FEC active
        {{7}, 0, {}},               // not a known kind
        {tooMany, 0, {}},
    };
    for (const Case& c : cases) {
        device()->DeviceStatus = 0;
        g_calls.clear();
        for (uint32_t type : c.events)
            vnsim::QueueEvent(0, type);
        EXPECT_EQ(CoreHandleAEN(), c.result) << c.events.size() << " events, first " << c.events.front();
        EXPECT_EQ(g_calls, c.calls) << c.events.size() << " events, first " << c.events.front();
        while (CoreHandleAEN() != 0 || !g_calls.empty())  // whatever the cut left queued
            g_calls.clear();
    }
}

TEST_F(EventsTest, LinkDownAsksForRebuildAndTheUpPollClearsIt)
{
    vnsim::QueueEvent(0, 3);
    EXPECT_EQ(CoreHandleAEN(), -2);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0x1001}}));
    g_calls.clear();
    EXPECT_EQ(CoreHandlePortStateChange(), -2);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.front(), (Call{0, 0}));
    EXPECT_EQ(device()->DeviceStatus & 0x1001u, 0u);
}

TEST_F(EventsTest, PortDownCallsTheCallbacksOnEveryPoll)
{
    vnsim::SetPort(0, {{"state", 2}, {"linkState2", 4}});
    EXPECT_EQ(CoreHandlePortStateChange(), -2);
    EXPECT_EQ(CoreHandlePortStateChange(), 0) << "the down change was reported already";
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0x1041}, {0, 0x1041}}));
}

TEST_F(EventsTest, PollSetsTheConfigurationChangedFlag)
{
    EXPECT_EQ(ZELTA_DidConfigChange(), 0u);
    vnsim::QueueEvent(0, 3);
    EXPECT_EQ(ZELTA_DidConfigChange(), 1u);
    EXPECT_EQ(ZELTA_DidConfigChange(), 1u) << "stays set until reset";
    ZELTA_ResetConfigChange();
    EXPECT_EQ(ConfigChangedFlag, 0u);
}

TEST_F(EventsTest, NoPollWhileARefreshOrFlashUpdateRuns)
{
    for (uint32_t* flag : {&RefreshInProgressFlag, &FlashUpdateInProgressFlag}) {
        vnsim::QueueEvent(0, 3);
        vnsim::ClearJournal();
        *flag = 1;
        EXPECT_EQ(ZELTA_DidConfigChange(), 0u);
        *flag = 0;
        EXPECT_TRUE(vnsim::JournalFunctions().empty());
        EXPECT_EQ(ZELTA_DidConfigChange(), 1u);
        ConfigChangedFlag = 0;
    }
}

TEST_F(EventsTest, ACallbackHoldsOneSlotAndIsGoneAfterUnregistering)
{
    // The fixture's callback sits in the first slot; move it behind an emptied one.
    EXPECT_EQ(FC_UnRegisterAlarmNotificationCallback(&Record), 0);
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(&Other), 0);
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(&Record), 0);
    EXPECT_EQ(FC_UnRegisterAlarmNotificationCallback(&Other), 0);
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(&Record), 0);
    EXPECT_EQ(FC_GenerateHostNotificationAlarm(0, 0, 0x8, 0), 0u);
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0x8}}));
    EXPECT_EQ(FC_UnRegisterAlarmNotificationCallback(&Record), 0);
    FC_GenerateHostNotificationAlarm(0, 0, 0x4, 0);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(FC_UnRegisterAlarmNotificationCallback(&Record), 2);
}

TEST_F(EventsTest, EventsOfAPortWithoutEventReportingAreNotRead)
{
    device()->DeviceFlags &= ~kDeviceFlagEventsEnabled;
    vnsim::QueueEvent(0, 3);
    vnsim::ClearJournal();
    EXPECT_EQ(CoreHandleAEN(), 0);
    EXPECT_TRUE(vnsim::JournalFunctions("HXGetAen").empty());
}

}  // namespace

TEST(AlarmTable, ThirtyThreeRegistrationsAndUnknownUnregister)
{
    // Distinct callbacks: lambdas without captures, one type each.
    std::vector<ZELTA_ALARM_CALLBACK> callbacks;
    auto add = [&]<size_t... I>(std::index_sequence<I...>) {
        (callbacks.push_back([](uint32_t, uint32_t, uint32_t, uint64_t) { (void)I; }), ...);
    };
    add(std::make_index_sequence<kAlarmCallbackSlots>{});
    for (ZELTA_ALARM_CALLBACK cb : callbacks)
        EXPECT_EQ(FC_RegisterAlarmNotificationCallback(cb), 0);
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(callbacks[5]), 0) << "already registered";
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(&Other), -1);
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(nullptr), 2);
    EXPECT_EQ(FC_UnRegisterAlarmNotificationCallback(&Other), 2);
    EXPECT_EQ(FC_UnRegisterAlarmNotificationCallback(callbacks[0]), 0);
    EXPECT_EQ(FC_RegisterAlarmNotificationCallback(&Other), 0);
    for (ZELTA_ALARM_CALLBACK cb : callbacks)
        FC_UnRegisterAlarmNotificationCallback(cb);
    FC_UnRegisterAlarmNotificationCallback(&Other);
}

TEST(CorePreferences, DefaultsBeaconKeyAndTimeStamp)
{
    vntest::TestMachine machine;
    EXPECT_EQ(CoreGetPollingInterval(), -1);
    EXPECT_EQ(GetCorePollingIntervalValue(), 30);
    EXPECT_EQ(CoreGetFlashUpdateConfig(), -1);
    EXPECT_EQ(GetCoreSecuredFlashUpdateValue(), 0);
    char key[256];
    const uint8_t wwpn[8] = {0x21, 0, 0, 0x0e, 0x1e, 0x8a, 0x40, 0x13};
    BuildTargetBeaconKey(key, 3, wwpn);
    EXPECT_STREQ(key, "node.agent.target.beacon.3.2100000e1e8a4013");
    // The virtual clock starts at 2026-01-01 00:00:00 on a UTC machine.
    EXPECT_STREQ(GetTimeStampString(0), "01/01/2026");
    EXPECT_STREQ(GetTimeStampString(1), "00:00:00");
    EXPECT_STREQ(GetTimeStampString(3), "01012026000000");
    EXPECT_STREQ(GetTimeStampString(2), "01/01/2026 00:00:00");
}
