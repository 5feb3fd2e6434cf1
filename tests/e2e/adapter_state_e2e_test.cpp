// The lockdown and temperature of the adapters as the client shows them on its port instances.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;

json Machine()
{
    std::ifstream in(E2E_MACHINE_FILE);
    json spec = json::parse(in);
    // The 32 Gb adapter: only the driver's configuration lockdown bit, the configuration kind supported.
    json& tamso = spec["adapters"][0];
    tamso["lockdownState"] = {{"configDisable", 8}, {"support", 1}};
    tamso["boardTemperature"] = {61, 50};
    return spec;
}

TEST(AdapterStateE2E, PortsShowTheConfigurationLockdownAndTheBoardTemperature)
{
    vntest::TestMachine machine(Machine());
    e2e::ToolRun run = e2e::Exec(VNMI_TOOL, {"enumerate", "VantorFC_Port", "--json"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const json ports = run.parsed()["instances"];
    ASSERT_EQ(ports.size(), 3u);
    size_t tamso = 0;
    for (const auto& p : ports) {
        if (p["SerialNumber"] != "RFD2231K12345") {
            EXPECT_EQ(p["ConfigLockdown"], "Option Unsupported on HBA");
            continue;
        }
        ++tamso;
        EXPECT_EQ(p["ConfigLockdown"], "Enabled");
        EXPECT_EQ(p["FirmwareUpdateLockdown"], "Disabled");
        EXPECT_EQ(p["HBATemperature"], "61");
    }
    EXPECT_EQ(tamso, 2u);
}

}  // namespace
