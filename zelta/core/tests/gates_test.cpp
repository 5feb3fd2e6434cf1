/*
 * Runs the predicates that turn driver, firmware and Windows versions into support answers, using
 * tables of version texts and simulated Windows releases. A TestMachine is built before any gate
 * is called, and the release gates answer from the version in its spec, so that spec must be
 * complete before the machine exists. The version tests compare return values row by row. Two
 * further tests turn logging on and read the whole debug log back, to check the reasons the gates
 * write along the way. The last one also follows a preference from file to return value to global.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/CoreGates.h"
#include "CoreLog.h"
#include "core/OSServices.h"
#include "Preferences.h"
#include "test_machine.hpp"

namespace {

using vntest::TestMachine;
using Gate = int32_t (*)(const char*);

std::string DebugLog()
{
    // Binary mode keeps line ends as written, so a search for a line ending in "\n" works. A log
    // that cannot be opened gives an empty string, and the searches then fail instead of this
    // helper.
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(VersionGates, DriverAndFirmwareTexts)
{
    TestMachine m;
    struct Case {
        // Printed on failure, since a function pointer would not tell which gate the row belongs
        // to.
        const char* gate;
        Gate test;
        const char* text;
        // A null text is not treated alike: the maxVports and speed gates give -1, while the esx
        // and fec gates give 0.
        int32_t expected;
    };
    const Case cases[] = {
        {"maxVports", isDriverWithMaxVportsSupport, "8.1.0", 0},
        {"maxVports", isDriverWithMaxVportsSupport, "9.1.9.0", 1},
        {"maxVports", isDriverWithMaxVportsSupport, "9.1.8", 0},
        {"maxVports", isDriverWithMaxVportsSupport, "9.1.10", 1},
        {"maxVports", isDriverWithMaxVportsSupport, "9.2", 1},
        {"maxVports", isDriverWithMaxVportsSupport, "9.1", 0},
        {"maxVports", isDriverWithMaxVportsSupport, nullptr, -1},
        {"maxVports", isDriverWithMaxVportsSupport, "10.0.0", 1},  // each part compared as a number
        {"maxVports", isDriverWithMaxVportsSupport, "9.10.0", 1},
        {"maxVports", isDriverWithMaxVportsSupport, "9.2.0", 1},
        {"maxVports", isDriverWithMaxVportsSupport, "9.1.08", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, "8.1.0", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.1.9", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.3", 1},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.2.3", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.2.4", 1},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.2.10", 1},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.2", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, nullptr, -1},
        {"speed", isWindowsDriverWithSupportedSpeed, "10.0.0", 1},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.10.0", 1},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.2.0", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, "9.1.10", 0},
        {"speed", isWindowsDriverWithSupportedSpeed, "-1.0", 0},
        {"esx", isEsxDriverWithSupportedSpeed, "-1.0", 0},  // a signed token reads as its number
        {"temperature", isFirmwareWithTemperatureReadSupport, "-1.0", 0},
        {"fec", isFirmwareWithFECSupport, "-1.0", 0},
        {"dport", isFirmwareWithDPortSupport, "-1.0", 0},
        {"fcoeStats", isFCoELinkStatsSupport, "-1.0", 0},
        {"dport", isFirmwareWithDPortSupport, "8.-5.0", 0},
        {"esx", isEsxDriverWithSupportedSpeed, "4.0", 1},
        {"esx", isEsxDriverWithSupportedSpeed, "3.99.1", 0},
        {"esx", isEsxDriverWithSupportedSpeed, nullptr, 0},
        {"fcoeStats", isFCoELinkStatsSupport, "5.2", 1},
        {"fcoeStats", isFCoELinkStatsSupport, "5.1.9", 0},
        {"fcoeStats", isFCoELinkStatsSupport, "6.0", 1},
        {"fcoeStats", isFCoELinkStatsSupport, "4.9.9", 0},
        {"temperature", isFirmwareWithTemperatureReadSupport, "6.6.0", 1},
        {"temperature", isFirmwareWithTemperatureReadSupport, "6.5.9", 0},
        {"temperature", isFirmwareWithTemperatureReadSupport, "6.6", 0},
        {"temperature", isFirmwareWithTemperatureReadSupport, "6.7", 1},
        {"temperature", isFirmwareWithTemperatureReadSupport, "7", 1},
        {"fec", isFirmwareWithFECSupport, "7.99.99", 0},
        {"fec", isFirmwareWithFECSupport, "8.0.0", 1},
        {"fec", isFirmwareWithFECSupport, "9.12.01 (w9i)", 1},
        {"fec", isFirmwareWithFECSupport, nullptr, 0},
        {"fec", isFirmwareWithFECSupport, "7.4294967295", 0},
        {"fec", isFirmwareWithFECSupport, "8", 1},
        {"fcoeStats", isFCoELinkStatsSupport, "4294967301.0", 1},
        {"dport", isFirmwareWithDPortSupport, "4294967304.0", 1},
        {"dport", isFirmwareWithDPortSupport, "8.4.99", 0},
        {"dport", isFirmwareWithDPortSupport, "8.5.0", 1},
        {"dport", isFirmwareWithDPortSupport, "9.0", 1},
        {"dport", isFirmwareWithDPortSupport, "8.08.207 (d0d5)", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.test(c.text), c.expected) << c.gate << " " << (c.text ? c.text : "NULL");

    // This gate also takes a length, so it does not fit the Gate signature and has its own table.
    struct FecCase {
        const char* text;
        int32_t length;
        int32_t expected;
    };
    const FecCase fec[] = {
        {"9.1.11.24", 32, 1}, {"9.1.11.28", 32, 1}, {"9.1", 32, 1},      {"9.1.11.25", 32, 0},
        {"9.2.11.24", 32, 0}, {"10.1", 32, 0},      {nullptr, 32, 1},    {"7.0", 0, 1},
        {"9,1,11,27", 32, 1}, {"9.1.11.27", 4, 1},  {"9.1.12", 32, 0},
    };
    for (const FecCase& c : fec)
        EXPECT_EQ(isWindowsServerFECImplDriverVersion(c.text, c.length), c.expected)
            << (c.text ? c.text : "NULL") << "/" << c.length;
}

TEST(VersionGates, FirmwareGatesLogTheirSteps)
{
    TestMachine m;
    // Logging has to be on before the gates run, because the test looks for the lines they write
    // while deciding.
    CoreConfigureLogsForInitialize(31, false);
    // One step below 8.5.0, so the refusal branch runs and logs its reason. The 5.2 below lies
    // exactly on its gate's threshold and logs a 1.
    isFirmwareWithDPortSupport("8.4.99");
    isFCoELinkStatsSupport("5.2");
    const std::string log = DebugLog();
    // The level prefix and the newline are part of the search, so a line with extra text at its
    // end does not match.
    for (const char* line : {"isFirmwareWithDPortSupport: enter", "isFirmwareWithDPortSupport: version=8.4.99",
                             "isFirmwareWithDPortSupport: Unsupported firmware!",
                             "isFCoELinkStatsSupport: bIsSupportedFw=1"})
        EXPECT_NE(log.find(std::string("Debug: ") + line + "\n"), std::string::npos) << line << "\n" << log;
}

TEST(VersionGates, WindowsReleases)
{
    using WindowsGate = int32_t (*)();
    struct Case {
        uint32_t major, minor, build;
        // 1 is a workstation and 3 a server. Build 20348 with type 1 matches no gate, although the
        // same build with type 3 is Server 2022.
        uint8_t productType;
        int32_t w2012, w2016, w2019, hci, w2022;
    };
    // At most one gate answers 1 in a row. Within 10.0 the build decides: 17783 is still 2019,
    // 17784 to 20284 is the Azure HCI range, and 20285 starts 2022.
    const Case cases[] = {
        {6, 2, 9200, 3, 1, 0, 0, 0, 0},      {6, 2, 9200, 1, 0, 0, 0, 0, 0},
        {10, 0, 14393, 3, 0, 1, 0, 0, 0},    {10, 0, 17763, 3, 0, 0, 1, 0, 0},
        {10, 0, 17783, 3, 0, 0, 1, 0, 0},    {10, 0, 17784, 3, 0, 0, 0, 1, 0},
        {10, 0, 20284, 3, 0, 0, 0, 1, 0},    {10, 0, 20285, 3, 0, 0, 0, 0, 1},
        {10, 0, 20348, 3, 0, 0, 0, 0, 1},    {10, 0, 20348, 1, 0, 0, 0, 0, 0},
        {6, 1, 7601, 3, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto spec = TestMachine::Minimal();
        spec["windows"]["version"] = {{"major", c.major}, {"minor", c.minor}, {"build", c.build},
                                      {"productType", c.productType}};
        TestMachine m(spec);
        // The pairs follow the order of the expected columns in Case; a new gate needs a column
        // and a pair in the same place.
        const std::pair<WindowsGate, int32_t> gates[] = {{isWindows2012OS, c.w2012}, {isWindows2016OS, c.w2016},
                                                         {isWindows2019OS, c.w2019}, {isWindowsAzureHCI, c.hci},
                                                         {isWindows2022OS, c.w2022}};
        int index = 0;
        for (auto [gate, expected] : gates)
            EXPECT_EQ(gate(), expected) << c.major << "." << c.minor << "." << c.build << " type "
                                        << int(c.productType) << " gate " << index++;
    }
}

TEST(VersionGates, MaxVportsIsRefusedOnServer2003)
{
    // 5.2 is Server 2003 and must refuse even driver 9.2.0, which passes by version alone; 10.0 is
    // the control that accepts the same text.
    for (auto [major, minor, expected] : {std::tuple{5u, 2u, 0}, std::tuple{10u, 0u, 1}}) {
        auto spec = TestMachine::Minimal();
        spec["windows"]["version"] = {{"major", major}, {"minor", minor}, {"build", 3790}, {"productType", 3}};
        TestMachine m(spec);
        ASSERT_EQ(OSSInitialize(0, nullptr), 0u);
        // The name lookups work on the cached operating system name, so it is cached after
        // initialization and before the gate is asked.
        CacheOSNameAndVersion();
        EXPECT_EQ(OSNameContains("2003"), expected == 0 ? 1 : 0) << major;
        EXPECT_EQ(isDriverWithMaxVportsSupport("9.2.0"), expected) << major;
        // Undoes OSSInitialize before the next round builds another machine and initializes again.
        OSSDeleteCriticalSection();
    }
}

TEST(VersionGates, FabricScanningPreference)
{
    TestMachine m;
    CoreConfigureLogsForInitialize(31, false);
    const std::string dir = m.moduleDir().string();
    // The data directory comes first, then the preference path, because the file written below
    // goes to the path that GetPreferenceFilePath returns.
    SetDataDirectory(dir.c_str(), static_cast<int32_t>(dir.size()));
    SetPreferenceFilePath();
    EXPECT_EQ(KCLIGetFabricScanningOption(), 0u);  // no preference file
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next call reads it.
    std::ofstream(GetPreferenceFilePath()) << "node.agent.fabric.scanning.enable=1\n";
    // Nothing is initialized again between the two calls, so the changed answer shows that the
    // option is looked up anew and not kept from the first call.
    EXPECT_EQ(KCLIGetFabricScanningOption(), 1u);
    EXPECT_EQ(g_coreFabricScanningEnable, 1u);
    // Read after both calls, so the log holds the "disable" line of the first and the "enable"
    // line of the second.
    const std::string log = DebugLog();
    EXPECT_NE(log.find("KCLIGetFabricScanningOption: Fabric Scanning is disable (0)."), std::string::npos) << log;
    EXPECT_NE(log.find("KCLIGetFabricScanningOption: Fabric Scanning is enable (1)."), std::string::npos) << log;
    EXPECT_NE(log.find("KCLIGetFabricScanningOption: updating g_coreFabricScanningEnable=1."), std::string::npos);
}

}  // namespace
