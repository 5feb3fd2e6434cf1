// The inventory classes through the host, in process: what a failed property setting leaves of
// an instance, and how each class lists its ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mi/host.hpp"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

std::unique_ptr<mihost::Provider> OpenProvider() {
    std::string error;
    auto provider = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::MiMain, "", &error);
    EXPECT_TRUE(provider) << error;
    return provider;
}

bool Present(const mihost::Instance& instance, const char* name) {
    const mihost::Element* e = instance.find(name);
    return e && e->value.exists;
}

// The first property setting of the request fails. Adapter and port instances are posted with
// what was set before it; a port-statistics instance is dropped and ends the walk.
TEST(InventoryClasses, FailedSettingEndsTheFill) {
    struct Case {
        const char* cls;
        size_t instances;
        std::vector<const char*> setInFirst, unsetInFirst;
    } cases[] = {
        {"VantorFC_Adapter", 4, {"HostHandle", "AdapterHandle"}, {"HBADescription", "AdapterType", "PortInfo",
                                                                  "FirmwareUpdateLockdown"}},
        {"VantorFC_Port", 7, {"HostHandle", "PhyPortHandle", "PortType", "HBAPortNumber"},
         {"NodeName", "IsBootFromSAN", "DeviceNumber", "TargetInfo", "HostNQN", "ValidFWImage"}},
        {"VantorFC_Port_Stats", 0, {}, {}},
    };
    vntest::TestMachine m(vntest::TestMachine::Default());
    auto provider = OpenProvider();
    ASSERT_TRUE(provider);
    for (const auto& c : cases) {
        mihost::RequestOptions options;
        options.faults.push_back({mihost::ContextOp::SetElementAt, MI_RESULT_FAILED, 1});
        mihost::Reply reply = provider->enumerate(c.cls, options);
        EXPECT_TRUE(reply.ok()) << c.cls << " " << (reply.problems.empty() ? "" : reply.problems[0]);
        ASSERT_EQ(reply.instances.size(), c.instances) << c.cls;
        if (c.instances == 0) continue;
        for (const char* name : c.setInFirst) EXPECT_TRUE(Present(reply.instances[0], name)) << c.cls << " " << name;
        for (const char* name : c.unsetInFirst) EXPECT_FALSE(Present(reply.instances[0], name)) << c.cls << " " << name;
        // Only the request's first setting failed: the next instance is whole.
        for (const auto& e : reply.instances[1].elements) EXPECT_TRUE(e.value.exists) << c.cls << " " << e.name;
    }
    ZELTA_Uninitialize();  // the provider never stops the library; the test frees its tree
}

}  // namespace
