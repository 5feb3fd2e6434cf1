// The QoS working copy and its rules, on adapter lists built in the test from adapter entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "core/AdapterList.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vport/VPortQoSList.h"
#include "vport/VPortServices.h"

namespace {

constexpr uint16_t kQoSDevice = 0xC926;

struct VPortSpec {
    int16_t type;  // 0 priority, 1 bandwidth
    int16_t value;
    int16_t locked;
    int16_t enabled;
    uint16_t id = 0;  // 0: its position, counted from 1
};

// One physical port (instance n) with its vPorts, listed in the adapter list.
class QoSAdapters {
public:
    QoSAdapters() { InitAdapterList(); }
    ~QoSAdapters()
    {
        FreeQoSList();
        RemoveAllAdaptersFromAdapterList();
    }

    static void Name(uint8_t* wwn, uint8_t first, uint32_t port, uint32_t vport)
    {
        const uint8_t bytes[8] = {first, static_cast<uint8_t>(vport), 0x00, 0xaa, 0xbb, static_cast<uint8_t>(port >> 8),
                                  static_cast<uint8_t>(port), 0x01};
        std::memcpy(wwn, bytes, 8);
    }

    // Returns the WWPNs of the vPorts in slot order.
    std::vector<std::vector<uint8_t>> AddPort(uint32_t port, int16_t portType, const std::vector<VPortSpec>& vports,
                                              uint16_t deviceId = kQoSDevice)
    {
        KCLIAdapterEntry* physical = AllocKCLIAdapterEntry();
        physical->Instance = port;
        physical->DeviceId = deviceId;
        physical->Interface = kInterfaceFC;
        physical->QoSType = static_cast<uint16_t>(portType);
        std::snprintf(physical->SerialNumber, sizeof physical->SerialNumber, "SN%u", port);
        Name(physical->WWNN, 0x20, port, 0);
        Name(physical->WWPN, 0x21, port, 0);
        for (uint8_t*& slot : physical->VPortWWPN)
            slot = static_cast<uint8_t*>(CoreMallocZero(8));
        std::vector<std::vector<uint8_t>> names;
        for (size_t i = 0; i < vports.size(); ++i) {
            const VPortSpec& v = vports[i];
            KCLIAdapterEntry* e = AllocKCLIAdapterEntry();
            e->Instance = port;
            e->DeviceId = deviceId;
            e->Interface = kInterfaceNPIV;
            e->vPortId = v.id != 0 ? v.id : static_cast<uint16_t>(i + 1);
            e->QoSType = static_cast<uint16_t>(v.type);
            e->QoSVal = static_cast<uint16_t>(v.value);
            e->QoSSettingLock = static_cast<uint16_t>(v.locked);
            e->QoSSettingEnable = static_cast<uint16_t>(v.enabled);
            std::snprintf(e->SerialNumber, sizeof e->SerialNumber, "SN%u", port);
            Name(e->WWNN, 0x21, port, static_cast<uint32_t>(i + 4));
            Name(e->WWPN, 0x21, port, static_cast<uint32_t>(i + 4));
            std::memcpy(physical->VPortWWPN[i], e->WWPN, 8);
            names.emplace_back(e->WWPN, e->WWPN + 8);
            EXPECT_EQ(AddAdapterToAdapterList(e), 0u);
        }
        EXPECT_EQ(AddAdapterToAdapterList(physical), 0u);
        return names;
    }

    static const KCLIAdapterEntry* Entry(const std::vector<uint8_t>& wwpn)
    {
        return FindAdapterInAdapterListByWWN(wwpn.data());
    }
    static int16_t Value(const std::vector<uint8_t>& wwpn) { return static_cast<int16_t>(Entry(wwpn)->QoSVal); }
};

constexpr int16_t kBw = 1;

TEST(VPortQoSLists, RemainingBandwidthCountsLockedEnabledAndDisabledOnly)
{
    const struct {
        const char* name;
        std::vector<VPortSpec> vports;
        uint32_t status;
        int16_t remaining;
    } cases[] = {
        {"locked 30 and 40, disabled 20", {{kBw, 30, 1, 1}, {kBw, 40, 1, 1}, {kBw, 20, 0, 0}}, 0, 10},
        {"locked sum 110", {{kBw, 60, 1, 1}, {kBw, 50, 1, 1}}, kQoSStatusOverflow, 0},
        {"enabled 2 counts as neither", {{kBw, 30, 1, 1}, {kBw, 50, 1, 2}, {kBw, 20, 0, 2}}, 0, 70},
        {"unlocked enabled shares are not reserved", {{kBw, 60, 0, 1}, {kBw, 30, 0, 1}}, 0, 100},
    };
    for (const auto& c : cases) {
        QoSAdapters adapters;
        auto names = adapters.AddPort(1, kBw, c.vports);
        ASSERT_EQ(InitializeQoSList(), 0u) << c.name;
        VPortQoSList* list = GetVirtualPortList(names[0].data());
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list->NumOfVirtualPorts, static_cast<int16_t>(c.vports.size())) << c.name;
        EXPECT_EQ(CalculateRemainingPercentageBW(list), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(list->MaxRemainingPercentageBW, c.remaining) << c.name;
        }
    }
}

// A bandwidth request through the entry point, read back from the adapter entries.
TEST(VPortQoSRules, BandwidthRequestsEndInTheAdapterEntries)
{
    const struct {
        const char* name;
        std::vector<VPortSpec> vports;
        size_t asked;
        int16_t value;
        uint32_t status;
        std::vector<int16_t> after;
    } cases[] = {
        {"others give up one each in turn", {{kBw, 40, 0, 1}, {kBw, 40, 0, 1}, {kBw, 20, 0, 1}}, 2, 50, 0,
         {25, 25, 50}},
        // The vPort's own 20 counts toward its 50: only 30 more is taken, from Q alone.
        {"a locked vPort keeps its share", {{kBw, 40, 1, 1}, {kBw, 40, 0, 1}, {kBw, 20, 0, 1}}, 2, 50, 0,
         {40, 10, 50}},
        {"above the unlocked remainder", {{kBw, 40, 1, 1}, {kBw, 30, 0, 1}, {kBw, 30, 0, 1}}, 2, 70,
         kQoSStatusOverflow, {40, 30, 30}},
        {"lowering takes nothing from others", {{kBw, 40, 0, 1}, {kBw, 40, 0, 1}, {kBw, 20, 0, 1}}, 2, 10, 0,
         {40, 40, 10}},
        {"free bandwidth is used first", {{kBw, 20, 0, 1}, {kBw, 20, 0, 1}}, 1, 60, 0, {20, 60}},
        {"101 percent", {{kBw, 40, 0, 1}, {kBw, 40, 0, 1}}, 0, 101, kQoSStatusBadPercentage, {40, 40}},
        {"0xFFFF as unsigned", {{kBw, 40, 0, 1}, {kBw, 40, 0, 1}}, 0, -1, kQoSStatusBadPercentage, {40, 40}},
    };
    for (const auto& c : cases) {
        QoSAdapters adapters;
        auto names = adapters.AddPort(1, kBw, c.vports);
        EXPECT_EQ(ValidateQoSTypeAndValue(names[c.asked].data(), 1, c.value), c.status) << c.name;
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(QoSAdapters::Value(names[i]), c.after[i]) << c.name << " vPort " << i;
        if (c.status == 0) {
            EXPECT_EQ(QoSAdapters::Entry(names[c.asked])->QoSBwType, 1u) << c.name;
        }
    }
}

TEST(VPortQoSRules, PriorityOnABandwidthPortTurnsTheWholePort)
{
    QoSAdapters adapters;
    auto names = adapters.AddPort(1, kBw, {{kBw, 40, 0, 1}, {kBw, 5, 0, 1}, {kBw, 20, 0, 1}});
    ASSERT_EQ(ValidateQoSTypeAndValue(names[2].data(), 0, 3), 0u);
    const int16_t expected[] = {1, 5, 3};
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(QoSAdapters::Entry(names[i])->QoSType, 0u) << i;
        EXPECT_EQ(QoSAdapters::Value(names[i]), expected[i]) << i;
    }
    const KCLIAdapterEntry* physical = FindPhysicalPortAdapterEntry(QoSAdapters::Entry(names[0]));
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(physical->QoSType, 0u);
    EXPECT_EQ(physical->QoSVal, 1u);
}

TEST(VPortQoSRules, TypeAndPriorityChecks)
{
    const struct {
        int16_t type, value;
        uint32_t status;
    } cases[] = {{-1, 77, 0}, {0, 2, kQoSStatusBadPriority}, {0, 5, 0}, {2, 1, kQoSStatusBadType}};
    for (const auto& c : cases) {
        QoSAdapters adapters;
        auto names = adapters.AddPort(1, 0, {{0, 1, 0, 1}});
        EXPECT_EQ(ValidateQoSTypeAndValue(names[0].data(), c.type, c.value), c.status) << c.type << "/" << c.value;
    }
    QoSAdapters adapters;
    uint8_t stranger[8] = {0x21, 0x7f, 0, 0, 0, 0, 0, 1};
    adapters.AddPort(1, 0, {{0, 1, 0, 1}});
    EXPECT_EQ(ValidateQoSTypeAndValue(stranger, 1, 10), kQoSStatusInvalid);
}

TEST(VPortQoSRules, EnablingAVPortOutsideTheQoSRangeIsRefused)
{
    vntest::TestMachine machine;
    InitDeviceList();
    auto* record = static_cast<HXLDevice*>(CoreMallocZero(sizeof(HXLDevice)));
    record->DeviceNumber = 1;
    record->VPortDataRead = 1;
    record->VpIndexSupported = 1;
    record->MaxVports = 32;  // 16 whether or not this host halves it
    ASSERT_EQ(AddDeviceToDeviceList(record), 0u);
    const struct {
        uint16_t id;
        uint32_t status;
    } cases[] = {{16, kQoSStatusOutOfRange}, {15, 0}};
    for (const auto& c : cases) {
        QoSAdapters adapters;
        VPortSpec spec{kBw, 10, 0, 0, c.id};
        auto names = adapters.AddPort(1, kBw, {spec});
        ASSERT_EQ(InitializeQoSList(), 0u);
        EXPECT_EQ(EnableVirtualPort(GetVirtualPort(names[0].data()), GetVirtualPortList(names[0].data())), c.status)
            << c.id;
    }
    RemoveAllDevicesFromDeviceList();
}

TEST(VPortQoSLists, OnlySixtyFourPhysicalPortsGetALists)
{
    QoSAdapters adapters;
    std::vector<std::vector<uint8_t>> first;
    for (uint32_t port = 1; port <= 65; ++port) {
        auto names = adapters.AddPort(port, kBw, {{kBw, 10, 0, 1}});
        first.push_back(names[0]);
    }
    ASSERT_EQ(InitializeQoSList(), 0u);
    EXPECT_EQ(GetQoSMasterList().portCount, 64u);
    size_t listed = 0;
    for (const auto& name : first)
        listed += GetVirtualPort(name.data()) != nullptr ? 1 : 0;
    EXPECT_EQ(listed, 64u);
}

TEST(VPortQoSLists, PortsThatCannotCarryQoSGetNoList)
{
    QoSAdapters adapters;
    auto names = adapters.AddPort(1, kBw, {{kBw, 10, 0, 1}}, 0xC866);
    ASSERT_EQ(InitializeQoSList(), 0u);
    EXPECT_EQ(GetQoSMasterList().portCount, 0u);
    EXPECT_EQ(GetVirtualPort(names[0].data()), nullptr);
    EXPECT_EQ(ValidateQoSTypeAndValue(names[0].data(), 1, 10), kQoSStatusInvalid);
}

TEST(VPortQoSLists, TypeQueriesReadTheAdapterList)
{
    const struct {
        std::vector<int16_t> types;
        bool inconsistent;
        bool changedFromPriority;
    } cases[] = {{{0, 1, 0}, true, true}, {{0, 0}, false, false}, {{1, 1}, false, true}, {{}, false, false}};
    for (const auto& c : cases) {
        QoSAdapters adapters;
        std::vector<VPortSpec> specs;
        for (int16_t t : c.types)
            specs.push_back({t, 1, 0, 1});
        auto names = adapters.AddPort(1, 0, specs);
        HXLDevice device{};
        QoSAdapters::Name(device.DeviceNodeProperty.WWNN, 0x20, 1, 0);
        QoSAdapters::Name(device.DevicePortProperty.WWPN, 0x21, 1, 0);
        EXPECT_EQ(DetectQoSTypeInconsistenciesPerHBA(&device), c.inconsistent) << c.types.size();
        int16_t type = -7;
        EXPECT_EQ(IsQoSTypeChanged(&device, &type, 0), c.changedFromPriority) << c.types.size();
        if (c.types.empty()) {
            EXPECT_EQ(type, -7);
        }
    }
}

TEST(VPortQoSLists, WWNTextIsLowerCaseColonPairs)
{
    const uint8_t wwn[8] = {0x21, 0x04, 0xF4, 0xC7, 0xAA, 0x10, 0x2E, 0x40};
    EXPECT_STREQ(FormatWWNText(wwn), "21:04:f4:c7:aa:10:2e:40");
    EXPECT_STREQ(FormatWWNText(nullptr), "");
}

}  // namespace
