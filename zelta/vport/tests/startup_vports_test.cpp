// Virtual ports and their LUNs at start-up, as the exported tree shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Devices.h"
#include "test_machine.hpp"
#include "vport/tests/started_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

json VPort(int n, json fields)
{
    char wwpn[32], wwnn[32];
    std::snprintf(wwpn, sizeof wwpn, "22:00:00:aa:bb:cc:01:%02x", n);
    std::snprintf(wwnn, sizeof wwnn, "23:00:00:aa:bb:cc:01:%02x", n);
    fields["wwpn"] = wwpn;
    fields["wwnn"] = wwnn;
    return fields;
}

// One 32 Gb port (21:00:00:aa:bb:cc:01:00) with the given fields and virtual ports.
json Machine(json port, json vports, json driver = json::object())
{
    json spec = vntest::TestMachine::Minimal();
    port["wwpn"] = "21:00:00:aa:bb:cc:01:00";
    port["wwnn"] = "20:00:00:aa:bb:cc:01:00";
    port["state"] = "online";
    port["vports"] = std::move(vports);
    spec["adapters"].push_back({{"deviceId", "0xC126"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0001"}, {"pciBus", 91},
                                {"serialNumber", 801}, {"ports", json::array({port})}});
    if (!driver.empty())
        spec["wmiDriver"] = driver;
    return spec;
}

// The 64 name units the driver reports: the text, zeros to 48, then the 16 tag bytes as
// little-endian 16-bit values.
json TaggedName(const std::string& text)
{
    json units = json::array();
    for (char c : text)
        units.push_back(static_cast<uint8_t>(c));
    while (units.size() < 48)
        units.push_back(0);
    for (uint32_t pair : {0x0156u, 0x2008u, 0x0000u, 0x0100u, 0u, 0u, 0u, 0u})
        units.push_back(pair);
    while (units.size() < 64)
        units.push_back(0);
    return units;
}

class StartupVPorts : public StartedMachine {
protected:
    // The virtual ports' views of the tree, in tree order.
    static std::vector<const ZELTAHXLDevice*> VPortViews()
    {
        std::vector<const ZELTAHXLDevice*> out;
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->Device.DeviceNodeProperty.InterfaceType == 3)
                        out.push_back(&e->Device);
        return out;
    }
    static std::vector<uint32_t> VPortIds()
    {
        std::vector<uint32_t> ids;
        for (const ZELTAHXLDevice* v : VPortViews())
            ids.push_back(v->DeviceNodeProperty.VPortId);
        return ids;
    }
};

TEST_F(StartupVPorts, TheDriversIndexesBecomeTheVPortIds)
{
    Start(Machine(json::object(), json::array({VPort(1, {{"vpIndex", 1}}), VPort(2, {{"vpIndex", 2}}),
                                               VPort(5, {{"vpIndex", 5}}), VPort(9, {{"vpIndex", 0}})})));
    EXPECT_EQ(VPortIds(), (std::vector<uint32_t>{1, 2, 5}));
}

TEST_F(StartupVPorts, AnOlderDriversPortsTakeTheFirstFreeSlots)
{
    Start(Machine({{"npivVersion", 1}},
                  json::array({VPort(3, {{"virtualName", "VantorVirtualPort-3"}}),
                               VPort(7, {{"virtualName", "VantorVirtualPort-7"}})})));
    EXPECT_EQ(VPortIds(), (std::vector<uint32_t>{0, 1}));
}

TEST_F(StartupVPorts, APortOutsideTheDriversClassesIsReadFromTheSystemClasses)
{
    Start(Machine({{"vnClasses", false}},
                  json::array({VPort(3, {{"virtualName", TaggedName("VantorVirtualPort-3")}}),
                               VPort(4, {{"virtualName", TaggedName("VantorVirtualPort-3")}})})));
    // The second name's slot is taken: it gets the first free one, and its QoS tag counts.
    EXPECT_EQ(VPortIds(), (std::vector<uint32_t>{0, 3}));
    for (const HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next) {
        if (d->DeviceNodeProperty.InterfaceType != 3)
            continue;
        EXPECT_EQ(d->QoSValue, d->DeviceNodeProperty.VPortId == 0 ? 1u : 0u) << d->DeviceNodeProperty.VPortId;
    }
}

// Bus 0 and bus 1 mappings of target 4 are two targets; an all-zero mapping adds nothing.
void ExpectTwoMappedTargets(const ZELTAHXLDevice* view)
{
    ASSERT_NE(view, nullptr);
    const uint32_t targets = view->TargetList.Count;
    ASSERT_EQ(targets, 2u);
    const struct {
        uint16_t bus;
        uint16_t lun;
    } expected[] = {{0, 1}, {1, 2}};
    // The tree's records are packed: their fields are read by value.
    const ZELTATargetRecord* t = view->TargetList.First;
    for (const auto& e : expected) {
        ASSERT_NE(t, nullptr);
        const uint16_t bus = t->DiscTargetProperty.BusNumber, targetId = t->DiscTargetProperty.TargetId;
        const uint32_t type = t->TargetType, flags = t->TargetFlags, luns = t->LunList.Count;
        const uint16_t agentFlags = t->TargetAgentFlags;
        EXPECT_EQ(bus, e.bus);
        EXPECT_EQ(targetId, 4u);
        EXPECT_EQ(type, 999u);
        EXPECT_EQ(agentFlags, 2u);
        EXPECT_EQ(flags, 1u);
        EXPECT_EQ(std::string(t->TargetVendorId, 7), "VNSTORE");
        EXPECT_EQ(std::string(t->TargetProductId, 10), "FLASHARRAY");
        ASSERT_EQ(luns, 1u);
        const ZELTALunRecord* lun = t->LunList.First;
        const uint16_t lunId = lun->LunID;
        EXPECT_EQ(lunId, e.lun);
        // The mapping's OS address stays with the LUN, past the state copy of every re-initialisation.
        EXPECT_EQ(lun->LunState[0], e.bus);
        EXPECT_EQ(lun->LunState[1], 4u);
        EXPECT_EQ(lun->LunState[2], e.lun);
        t = t->Next;
    }
}

json MappedVPort()
{
    return json::array({VPort(1, {{"vpIndex", 1},
                                  {"luns", json::array({{{"bus", 0}, {"target", 4}, {"lun", 1}},
                                                        {{"bus", 1}, {"target", 4}, {"lun", 2}},
                                                        {{"bus", 0}, {"target", 0}, {"lun", 0}}})}})});
}

TEST_F(StartupVPorts, LunMappingsJoinATargetOnlyOnTheSameBus)
{
    Start(Machine(json::object(), MappedVPort()));
    ASSERT_EQ(VPortViews().size(), 1u);
    ExpectTwoMappedTargets(VPortViews()[0]);
}

// The start-up walks log what they leave: the VSAN walk each record's WWPN, the device build its
// QoS adjustment of each port.
TEST_F(StartupVPorts, TheWalksLogWhatTheyLeave)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Start(Machine(json::object(), json::array({VPort(1, {{"vpIndex", 1}})})));
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    const size_t vsan = log.find("Inside VNWmiGetVSANInfo");
    ASSERT_NE(vsan, std::string::npos);
    for (const char* line : {"WWPN 21:00:00:aa:bb:cc:01:00\n", "WWPN 22:00:00:aa:bb:cc:01:01\n"})
        EXPECT_NE(log.find(line, vsan), std::string::npos) << line;
    std::ifstream file(machine_->dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    const std::string debugLog((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(debugLog.find("BuildKCLIDevices: Adjusting QoS settings..."), std::string::npos);
}

TEST_F(StartupVPorts, TheExClassServesWhenTheFirstHasNoInstances)
{
    Start(Machine(json::object(), MappedVPort(), {{"lunMappingClass", "MSFC_NPIVLUNMappingInformationEx"}}));
    ASSERT_EQ(VPortViews().size(), 1u);
    ExpectTwoMappedTargets(VPortViews()[0]);
}

}  // namespace
