// The provider core's port tests over the real library on simulated machines: the loopback
// checks, the D-Port gate and texts, the target check and the abort request.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/DiagnosticTests.h"
#include "core/ProviderLists.h"
#include "core/ResultLists.h"
#include "core/Startup.h"
#include "core/TreeWalk.h"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// The default machine (chip types 25, 27, 21 on a mezzanine card, 10) with a Tamso mezzanine
// card, a chip type 17 port and a 10-bit-loopback port of device ID 0xC868.
json DiagMachine() {
    // The added adapters take buses 91 to 93 and serials 991 to 993, each with its own port names,
    // so a lookup by bus, serial or WWPN cannot mix them up.
    json spec = vntest::TestMachine::Default();
    // This card shares device ID 0xC726 with an adapter of the default machine and differs by its
    // subsystem ID, so a test that wants it passes 0x011A to View as well. View(0xC726) alone
    // finds the default machine's adapter, whose WWPN 21:00:f4:c7:aa:10:2e:40 several tests
    // expect.
    spec["adapters"].push_back({{"deviceId", "0xC726"}, {"ssvid", "0xF72A"}, {"ssdid", "0x011A"}, {"pciBus", 91},
                                {"serialNumber", 991}, {"serialText", "SIM991"},
                                {"ports", {{{"wwnn", "20:00:00:aa:bb:cc:00:31"}, {"wwpn", "21:00:00:aa:bb:cc:00:31"},
                                            {"portId", "0x030600"}, {"state", "online"}, {"speed", 32}}}}});
    // The chip type 17 port, on which the loopback check turns 65535 into 65536. On 0xC726 it goes
    // the other way.
    spec["adapters"].push_back({{"deviceId", "0xB796"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0100"}, {"pciBus", 92},
                                {"serialNumber", 992}, {"serialText", "SIM992"},
                                {"ports", {{{"wwnn", "20:00:00:aa:bb:cc:00:41"}, {"wwpn", "21:00:00:aa:bb:cc:00:41"},
                                            {"portId", "0x030700"}, {"state", "online"}, {"speed", 16}}}}});
    spec["adapters"].push_back({{"deviceId", "0xC868"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0100"}, {"pciBus", 93},
                                {"serialNumber", 993}, {"serialText", "SIM993"},
                                {"ports", {{{"wwnn", "20:00:00:aa:bb:cc:00:51"}, {"wwpn", "21:00:00:aa:bb:cc:00:51"},
                                            {"portId", "0x030800"}, {"state", "online"}, {"speed", 8}}}}});
    return spec;
}

// Gives each test its own simulated machine with the library loaded and the adapter list built.
// Tests pick a port with View, turn it into the provider's handle with Handle and call the core
// functions directly. The handle 77 stands for a port that does not exist, and the functions
// answer it with status 114.
class DiagnosticTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The library must be loaded before its adapter list can be asked for. A fatal failure
        // here skips the test body, but TearDown still runs.
        ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
        // An adapter list that is already there is kept; only a missing one makes the test
        // initialize the library.
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
    }
    // Runs before machine_ is destroyed, so the library shuts down while its simulated machine
    // still exists. Its adapter list does not carry over to the next test.
    void TearDown() override { ZELTA_Uninitialize(); }

    // The tree's first port of the adapter with this device ID (and subsystem ID when given).
    static ZELTAHXLDevice* View(uint16_t deviceId, uint16_t subsystem = 0) {
        // The result points into the library's own entry and is no copy, so what a test writes
        // through it is seen by the provider's checks.
        ZELTAHXLDevice* found = nullptr;
        // The callback answers true once it has a match, which ends the walk. Without that, a
        // later port of the same adapter type would overwrite found and the last match would win.
        PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            const auto& chip = e->Device.DeviceChipProperty;
            if (chip.DeviceId == deviceId && (subsystem == 0 || chip.SubSystemId == subsystem)) found = &e->Device;
            return found != nullptr;
        });
        // A fatal assertion cannot be used in a function that returns a value, so a missing port
        // is reported here and the null still reaches the caller. Tests that write through the
        // pointer check it again.
        EXPECT_NE(found, nullptr) << std::hex << deviceId;
        return found;
    }
    static uint64_t Handle(const ZELTAHXLDevice* view) { return TSLY_FC_PRVDR_PhyPortHandleOf(view); }
    static ZELTA_LOOPBACK_PARAMS Request(int32_t type, int32_t size) {
        // Fields not set below stay zero. The loopback test relies on this: bDataIntegrity must
        // come back as 0 for types other than 5.
        ZELTA_LOOPBACK_PARAMS r{};
        r.iNumberOfTest = 1;
        r.iLoopBackType = type;
        r.iDataSize = size;
        return r;
    }

    // Constructed before SetUp and destroyed after TearDown, so it outlives the library's whole
    // use in a test.
    vntest::TestMachine machine_{DiagMachine()};
};

// The check edits the request in place, so each row gives the size and type expected afterwards
// next to the status. Three rows see a change: 65535 becomes 65536 on 0xB796, 65536 becomes 65535
// on 0xC726, and type 2 becomes 3 on the point-to-point port of 0xB766.
TEST_F(DiagnosticTests, LoopbackChecksAdjustSizesAndRefuseWhatTheAdapterCannotRun) {
    struct Case {
        const char* name;
        uint16_t deviceId;
        uint8_t connectionMode;
        int32_t type, size;
        uint32_t status;
        int32_t sizeAfter, typeAfter;
        // Only the start of the message is compared, so the row for size 100 can leave out the
        // list of valid sizes that follows. An empty text matches whatever was written.
        const char* message;
    } const cases[] = {
        {"65535 on type 17 is 65536", 0xB796, 2, 4, 65535, 0, 65536, 4, ""},
        {"65536 elsewhere is 65535", 0xC726, 2, 4, 65536, 0, 65535, 4, ""},
        {"65536 on type 17 stays", 0xB796, 2, 4, 65536, 0, 65536, 4, ""},
        {"size 100", 0xC726, 2, 4, 100, 2, 100, 4, "Error! Invalid Data Size '100' provided !! Valid Data Size values"},
        {"10-bit on 0xC868", 0xC868, 2, 0, 8, 0, 8, 0, ""},
        {"10-bit on 0xC398", 0xC398, 2, 0, 8, 0, 8, 0, ""},
        {"10-bit on 0xB766", 0xB766, 2, 0, 8, 113, 8, 0, "Option not supported for this adapter"},
        {"FCoE echo on 0xB766", 0xB766, 2, 3, 8, 0, 8, 3, ""},
        {"FCoE echo on a Tamso", 0xC726, 2, 3, 8, 113, 8, 3, "Option not supported for FC adapter"},
        {"maximum I/O", 0xC726, 2, 5, 8, 0, 8, 5, ""},
        // Point-to-point: an online port of type 21 runs the external loopback as the FCoE echo,
        // and the frame size bounds the data size, named first.
        {"point-to-point external on type 21", 0xB766, 1, 2, 8, 0, 8, 3, ""},
        {"point-to-point external on a Tamso", 0xC726, 1, 2, 8, 0, 8, 2, ""},
        {"point-to-point beyond the frame size", 0xC726, 1, 4, 65535, 2, 65535, 4,
         "Error! FrameSize '2048' is smaller than diagnostic data size '65535'!!"},
    };
    for (const Case& c : cases) {
        ZELTAHXLDevice* view = View(c.deviceId);
        ASSERT_NE(view, nullptr);
        // This changes the library's entry itself, and the change lasts into later rows on the
        // same port. Each row therefore sets its mode before the check, whatever an earlier row
        // left there.
        view->DevicePortProperty.ConnectionMode = c.connectionMode;
        ZELTA_LOOPBACK_PARAMS r = Request(c.type, c.size);
        char message[128];
        // Cleared so that the buffer reads as an empty string when the check writes no message.
        std::memset(message, 0, sizeof message);
        EXPECT_EQ(TSLY_FC_PRVDR_ValidateInputDiagnosticParameters(view, &r, nullptr, message), c.status) << c.name;
        EXPECT_EQ(r.iDataSize, c.sizeAfter) << c.name;
        EXPECT_EQ(r.iLoopBackType, c.typeAfter) << c.name;
        // rfind with position 0 looks at the start of the text only, which makes it a starts-with
        // test.
        EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << c.name << ": " << message;
        // The port's connection mode is expected in the request only when the check accepts it;
        // for a refused row nothing is said about the field.
        if (c.status == 0) {
            EXPECT_EQ(r.ucConnectionMode, c.connectionMode) << c.name;
        }
        // Compared with the type the row asked for, and for refused rows too: type 5 sets the flag
        // and the other types leave it at 0.
        EXPECT_EQ(r.bDataIntegrity, c.type == 5 ? 1 : 0) << c.name;
    }
}

TEST_F(DiagnosticTests, ALoopbackRefusedByTheChecksRunsNothingAndCutsItsMessageInsideTheField) {
    ZELTAHXLDevice* view = View(0xC726);
    // Drops the calls journaled while the machine was set up, so that the look at the last entry
    // below concerns this request alone.
    vnsim::ClearJournal();
    const ZELTA_LOOPBACK_PARAMS r = Request(4, 100);
    const LoopbackTestResult result = TSLY_FC_PRVDR_DiagnosticsLoopBackTest(0, Handle(view), &r);
    // A refusal by the parameter check appears in both status words, so a caller may read either
    // one.
    EXPECT_EQ(result.iLoopbackTestStatus, 2u);
    EXPECT_EQ(result.iReturnCode, 2u);
    // The text stops at "valu", after 63 characters, where the check's own message goes on with
    // "values". With the terminator that makes 64 bytes, so the field still ends as a proper
    // string.
    EXPECT_EQ(std::string(result.acStatusText), "Error! Invalid Data Size '100' provided !! Valid Data Size valu");
    // Passes when no library call was journaled, or when the last one was something other than the
    // loopback run.
    EXPECT_TRUE(vnsim::Journal().empty() || vnsim::Journal().back().function != "HXRunLoopbackTest");

    // An unknown handle: the status in both words, no message.
    const LoopbackTestResult none = TSLY_FC_PRVDR_DiagnosticsLoopBackTest(0, Handle(view) ^ 0xFF00000000ull, &r);
    // The exclusive-or flips bits 32 to 39 and leaves the low 32 bits as they were. Status 114
    // thus shows that the upper half of the handle counts in the lookup.
    EXPECT_EQ(none.iLoopbackTestStatus, 114u);
    EXPECT_EQ(none.iReturnCode, 114u);
    EXPECT_STREQ(none.acStatusText, "");
}

TEST_F(DiagnosticTests, DefaultsAreTheLibrarysWithThePortsName) {
    ZELTAHXLDevice* view = View(0xC726);
    char wwpn[64];
    // Filled without a terminator, so the string comparison below holds only if the provider ends
    // the name itself.
    std::memset(wwpn, 'x', sizeof wwpn);
    const TSLY_DIAG_DEFAULTS d = TSLY_FC_PRVDR_ResetToDefault(0, Handle(view), wwpn);
    // The library is asked directly for the same port, so the test compares against its live
    // answer and not just a fixed copy of the values.
    const ZELTA_DIAG_DEFAULTS library = ZELTA_ResetToDefaultSettings(view, 0);
    EXPECT_EQ(d.Status, 0u);
    // Compares the bytes of the whole structure, so the provider's Params must keep the library's
    // layout field for field.
    EXPECT_EQ(std::memcmp(&d.Params, &library, sizeof library), 0);
    EXPECT_EQ(d.Params.iLoopBackType, 3);
    EXPECT_EQ(d.Params.iDataSize, 8);
    EXPECT_STREQ(wwpn, "21:00:f4:c7:aa:10:2e:40");

    // For an unknown handle the caller's name buffer must stay as it was; the old text would be
    // lost if the provider cleared it first.
    char untouched[64] = "keep";
    const TSLY_DIAG_DEFAULTS none = TSLY_FC_PRVDR_ResetToDefault(0, 77, untouched);
    EXPECT_EQ(none.Status, 114u);
    EXPECT_STREQ(untouched, "keep");
}

// Two refusals must be told apart here. Status 121 comes from the provider's gate, while 129 comes
// from the library's test after the gate has let the port through.
TEST_F(DiagnosticTests, TheDPortGateRefusesMezzanineCardsAndOtherFamiliesYetNamesThePort) {
    struct Case {
        const char* name;
        // A subsystem of 0 lets View take the first port with the device ID. The two 0xC726 rows
        // need theirs, since only it separates the mezzanine card from the other adapter.
        uint16_t deviceId, subsystem;
        uint32_t status;
    } const cases[] = {
        {"Tamso mezzanine", 0xC726, 0x011A, 121},
        {"Torva mezzanine", 0xB766, 0, 121},
        {"10-bit loopback family", 0xC398, 0, 121},
        {"Tamso", 0xC726, 0x02E1, 129},  // the library's test: D-Port mode is off
    };
    for (const Case& c : cases) {
        ZELTAHXLDevice* view = View(c.deviceId, c.subsystem);
        ASSERT_NE(view, nullptr) << c.name;
        TSLY_DPORT_RESULT r{};
        uint64_t node = 0;
        // Starts at 7, a value the test function does not produce, so both expected results, 0 and
        // 1, prove that it was written.
        uint8_t v2 = 7;
        EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticDPortTest(0, Handle(view), &node, &v2, &r), c.status) << c.name;
        // Name, port ID, instance and port number are checked for refused rows too, so a caller
        // can say which port was refused.
        EXPECT_EQ(std::memcmp(r.HBAPortName, view->DevicePortProperty.WWPN, 8), 0) << c.name;
        EXPECT_EQ(std::memcmp(r.HBAPortId, view->DevicePortProperty.PortId, 3), 0) << c.name;
        EXPECT_EQ(r.HBAInstanceNo, view->DeviceNumber) << c.name;
        EXPECT_EQ(r.HBAPort, view->DeviceChipProperty.PortNumber) << c.name;
        // Anything but 121 counts as past the gate, so the row with 129 does too.
        const bool passed = c.status != 121;
        // The node is handed out only past the gate; for a refused port it keeps the 0 it started
        // with.
        EXPECT_EQ(node != 0, passed) << c.name;
        // The driver's bit 29 picks the second version of the test.
        const bool second = (view->DeviceDriverProperty.DriverAttributes & 0x20000000u) != 0;
        EXPECT_EQ(v2, passed && second ? 1 : 0) << c.name;
        // The option check and the settings call share the gate but not the library's test. The
        // last row therefore gets 0 from both, though the test itself answered 129.
        EXPECT_EQ(TSLY_FC_PRVDR_CheckAdapterDPortOption(0, Handle(view)), passed ? 0u : 121u) << c.name;
        EXPECT_EQ(TSLY_FC_PRVDR_ConfigureAdapterDPortSettings(0, Handle(view), 1), passed ? 0u : 121u) << c.name;
    }
    TSLY_DPORT_RESULT r{};
    // With an unknown handle the call answers 114 even when the node and version pointers are
    // null.
    EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticDPortTest(0, 77, nullptr, nullptr, &r), 114u);
    EXPECT_EQ(TSLY_FC_PRVDR_CheckAdapterDPortOption(0, 77), 114u);
}

TEST_F(DiagnosticTests, DPortTextsOfStatusAndErrorCodes) {
    // Several codes share a text: 3 and 71 both read "Failed", 78 and 79 both "Not Supported".
    // Codes without a text of their own, such as 7 and 255, read "Unknown".
    const std::pair<uint8_t, const char*> statuses[] = {
        {0, "Not Started"},   {1, "Passed"},          {2, "Skipped"},          {3, "Failed"},      {71, "Failed"},
        {4, "Running"},       {5, "Remote Port"},     {6, "Stopped"},          {56, "Unexpected Reject"},
        {57, "Unexpected Phase"}, {58, "Retry Exceeded"}, {59, "Timeout"},    {78, "Not Supported"},
        {79, "Not Supported"}, {115, "Memory Error"}, {7, "Unknown"},          {255, "Unknown"},
    };
    for (const auto& [code, text] : statuses) {
        // Left uninitialized, so the comparison also needs the function to terminate its text.
        char out[128];
        TSLY_FC_PRVDR_GetDportStatusString(code, out);
        // Widened to int because a uint8_t would be printed as a character.
        EXPECT_STREQ(out, text) << int{code};
    }
    // Each text ends with the code in hexadecimal, so 255 shows as 0xff even where the error is
    // unknown. The two blanks in the text of code 6 are part of the expected string.
    const std::pair<uint8_t, const char*> errors[] = {
        {0, "Reserved (0x0)"},
        {1, "Unexpected reject code (0x1)"},
        {5, "Dynamic mode not supported by attached switch (0x5)"},
        {6, "Test stopped by user  (0x6)"},
        {9, "Unknown error (0x9)"},
        {255, "Unknown error (0xff)"},
    };
    for (const auto& [code, text] : errors) {
        char out[128];
        TSLY_FC_PRVDR_GetDportErrorString(code, out);
        EXPECT_STREQ(out, text) << int{code};
    }
}

TEST_F(DiagnosticTests, DPortDetailsOfAVersionTwoResultInDbm) {
    TSLY_DPORT_DETAILS d{};
    TSLY_DPORT_RESULT r{};
    // With 0 as the version argument the details are all "N/A", whatever the result holds. The
    // same call with 1 below fills them in.
    TSLY_FC_PRVDR_GetDportResultDetails(r, 0, &d);
    for (const char* t : {d.TxPower, d.RxPower, d.RoundTripLinkLatency, d.CableLinkDistance, d.AllowablePowerLoss,
                          d.EgressPower, d.IngressPower})
        EXPECT_STREQ(t, "N/A");

    // Stores a value high byte first, as the result carries it, whatever the byte order of the
    // machine: 10000 is 0x2710 and becomes 0x27, 0x10.
    const auto be16 = [](uint16_t& field, uint16_t v) {
        auto* out = reinterpret_cast<uint8_t*>(&field);
        out[0] = static_cast<uint8_t>(v >> 8);
        out[1] = static_cast<uint8_t>(v);
    };
    // Also high byte first: 0x01F4 is 500 and 0x03E8 is 1000, the numbers in the latency and
    // distance texts below. Reading them in the host's order on a little-endian machine would give
    // quite different values.
    const uint8_t latency[4] = {0, 0, 0x01, 0xF4}, distance[4] = {0, 0, 0x03, 0xE8};
    std::memcpy(&r.RoundTripLinkLatency, latency, 4);
    std::memcpy(&r.LinkDistance, distance, 4);
    // Neither zero nor a negative number has a usable logarithm, so the first two readings test
    // the fallback to 0 dBm and the other two the real conversion.
    be16(r.HBATxPower, 0);       // no reading: 0 dBm
    be16(r.HBARxPower, 0xFFFF);  // negative: sign-extended, 0 dBm
    be16(r.SwTxPower, 10000);    // 1 mW: 0 dBm
    be16(r.SwRxPower, 1000);     // 0.1 mW: -10 dBm
    TSLY_FC_PRVDR_GetDportResultDetails(r, 1, &d);
    // These two texts give the raw reading in hexadecimal, not the power in dBm. The 16-bit 0xFFFF
    // is widened with its sign and shows as eight digits.
    EXPECT_STREQ(d.TxPower, "0x0");
    EXPECT_STREQ(d.RxPower, "0xffffffff");
    EXPECT_STREQ(d.RoundTripLinkLatency, "500 ns");
    EXPECT_STREQ(d.CableLinkDistance, "1000 meters");
    EXPECT_STREQ(d.AllowablePowerLoss, "7.000000");
    // A reading v is 10 * log10(v / 10000) dBm, so 1000 gives -10. SwRxPower alone is not 0 dBm,
    // which shows that it feeds this line. Diff is Tx minus Rx: 0 - (-10) = 10.
    EXPECT_STREQ(d.EgressPower, "Tx: 0.000000 dBm, Rx: -10.000000 dBm, Diff: 10.000000 dBm");
    EXPECT_STREQ(d.IngressPower, "Tx: 0.000000 dBm, Rx: 0.000000 dBm, Diff: 0.000000 dBm");
}

TEST_F(DiagnosticTests, TheEchoTargetCheckTakesThePrincipalSwitchOrAReportedTarget) {
    ZELTAHXLDevice* view = View(0xC726);
    const uint64_t port = Handle(view);
    uint8_t principal[8];
    std::memcpy(principal, view->DevicePortProperty.PrincipalFabricName, 8);
    // A port without a fabric name would make the principal switch checks below meaningless, so
    // the test stops here.
    ASSERT_NE(std::memcmp(principal, "\0\0\0\0\0\0\0\0", 8), 0);
    const uint8_t array[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x01};
    // Differs from the reported target in its last byte only, so a comparison that stops short of
    // all eight bytes would wrongly accept it.
    const uint8_t nobody[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x10, 0x09};
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(0, port, principal), 0u);
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(0, port, array), 0u);
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(0, port, nobody), 2u);
    EXPECT_EQ(TSLY_FC_PRVDR_ValidateTargetOrPrincipalWWPN(0, 77, array), 114u);
    // The same name passed the check above, which allows the principal switch. This one takes
    // targets only and refuses it.
    EXPECT_EQ(TSLY_FC_PRVDR_ValidatetargetOnPort(0, port, principal), 2u);

    // The path tests' checks in their order; a text too long is refused whole.
    const std::u16string principalText = u"10:00:c4:f5:7c:00:00:01";
    // The iteration rows sit on the edges of the range: 0 and 65536 are refused and 65535 passes.
    // The target rows cover a name one digit short, a null pointer, a text of 95 characters,
    // longer than the 64-byte buffer, and a well-formed name that no target has.
    struct Case {
        const char16_t* target;
        int32_t iterations;
        TSLY_TargetRule rule;
        uint32_t status;
        const char* message;
    } const cases[] = {
        {u"50:01:4f:e0:00:00:10:01", 0, TSLY_TargetRule::TargetOnly, 2, "iIteration should be in between 1-65535 !!"},
        {u"50:01:4f:e0:00:00:10:01", 65536, TSLY_TargetRule::TargetOnly, 2, "iIteration should be in between 1-65535 !!"},
        {u"50:01:4f:e0:00:00:10:01", 65535, TSLY_TargetRule::TargetOnly, 0, ""},
        {u"50:01:4f:e0:00:00:10:0", 1, TSLY_TargetRule::TargetOnly, 2, "TargetWWPN is not valid WWPN string !!"},
        {nullptr, 1, TSLY_TargetRule::TargetOnly, 2, "TargetWWPN is not valid WWPN string !!"},
        {u"50:01:4f:e0:00:00:10:01:50:01:4f:e0:00:00:10:01:50:01:4f:e0:00:00:10:01:50:01:4f:e0:00:00:10:01", 1,
         TSLY_TargetRule::TargetOnly, 2, "TargetWWPN is not valid WWPN string !!"},
        {u"50:01:4f:e0:00:00:10:09", 1, TSLY_TargetRule::TargetOrPrincipal, 2,
         "TargetWWPN is not a valid target WWPN of target connected to provided port !!"},
    };
    for (const Case& c : cases) {
        // The message starts empty for each row, so text from an earlier row cannot satisfy the
        // comparison. The target buffer is only a place for the function to write to; its content
        // is not checked.
        char target[64], message[128] = {};
        EXPECT_EQ(TSLY_FC_PRVDR_CheckPathTestInputs(port, c.target, c.iterations, c.rule, target, message), c.status)
            << c.iterations;
        EXPECT_STREQ(message, c.message);
    }
}

// While another request holds the request lock and no test has run in this process, an abort
// still finds its port by the handle.
TEST_F(DiagnosticTests, AnAbortFindsItsPortWhileAnotherRequestRuns) {
    // Taken before the other thread starts, so only the abort calls run while the lock is held.
    const uint64_t handle = Handle(View(0xC726));
    // The two promises fix the order: held says that the thread owns the lock, and release keeps
    // it there until both aborts have answered.
    std::promise<void> held, release;
    std::thread holder([&] {
        // The lock is recursive, so it has to be held by another thread. The test's own thread
        // could simply take it again, and an abort that needs the lock would go unnoticed.
        std::lock_guard<std::recursive_mutex> lock(TSLY_FC_PRVDR_RequestLock());
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    char wwpn[64] = {};
    // An abort that waited for the request lock would hang here and not fail, because the lock is
    // released only further down.
    EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticsAbortTest(0, handle, wwpn), 0u);
    EXPECT_STREQ(wwpn, "21:00:f4:c7:aa:10:2e:40");
    EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticsAbortTest(0, 77, wwpn), 114u);
    // The checks since the thread started are non-fatal on purpose of reaching this line: an early
    // return would destroy a joinable thread, which ends the process.
    release.set_value();
    holder.join();
}

TEST_F(DiagnosticTests, AnAbortIsPlacedForAKnownPortOnly) {
    ZELTAHXLDevice* view = View(0xC726);
    char wwpn[64] = {};
    EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticsAbortTest(0, 77, wwpn), 114u);
    EXPECT_STREQ(wwpn, "");
    // No test is running on the port, yet the abort is accepted and names the port, so success
    // does not mean that something was stopped.
    EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticsAbortTest(0, Handle(view), wwpn), 0u);
    EXPECT_STREQ(wwpn, "21:00:f4:c7:aa:10:2e:40");
    // The next test on the port takes the request back and runs in full.
    ZELTA_ECHO_RESULT echo{};
    EXPECT_EQ(TSLY_FC_PRVDR_DiagnosticsEchoElsTest(0, Handle(view), "50:01:4f:e0:00:00:10:01", 5, 0, 2, wwpn, nullptr,
                                                   &echo),
              0u);
    // The count equals the 5 asked for, so the abort placed above did not cut the echo test short.
    EXPECT_EQ(echo.FrameSent, 5u);
}

TEST_F(DiagnosticTests, ALinkStatusListTheLibraryLeftEmptyIsThePortItself) {
    ZELTAHXLDevice* view = View(0xC726);
    VNTR_ZELTA_LINK_STATUS_RESULT* list = nullptr;
    char state[64] = {};
    // Starts at a wrong value, so the 1 expected below must have been written by the call.
    uint32_t count = 7;
    // The null library list is the case under test: the provider then builds one node from the
    // port itself, with "N/A" where it has no text. The check is fatal because the lines below
    // read through the list.
    ASSERT_EQ(TSLY_FC_PRVDR_UpdateLinkStatusResultList(view, Handle(view), &list, nullptr, state, &count), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->PhyPortHandle, Handle(view));
    EXPECT_STREQ(list->acLinkStatusMessage, "N/A");
    EXPECT_STREQ(list->acDevType, "N/A");
    EXPECT_STREQ(list->Status.acReservedStatus, "N/A");
    EXPECT_EQ(std::memcmp(list->acPortWWN, view->DevicePortProperty.WWPN, 8), 0);
    EXPECT_EQ(std::memcmp(list->acPortID, view->DevicePortProperty.PortId, 3), 0);
    EXPECT_STREQ(state, "Online");
    // The list belongs to the caller and goes back through the provider's own function. It must be
    // freed here, as the second call below overwrites the pointer.
    TSLY_FC_PRVDR_FreeLinkStatusResultList(list);

    // A library node's texts are cut to the provider's fields.
    ZELTA_LINK_STATUS_RESULT node{};
    // The library's fields are filled to the last byte with no terminator, so a copy that looks
    // for the end of the string would run past the field.
    std::memset(node.acLinkStatusMessage, 'm', sizeof node.acLinkStatusMessage);
    std::memset(node.acDevType, 'd', sizeof node.acDevType);
    node.lInvalidCRCCount = 5;
    ASSERT_EQ(TSLY_FC_PRVDR_UpdateLinkStatusResultList(view, Handle(view), &list, &node, state, &count), 0u);
    EXPECT_EQ(count, 1u);
    // 63 and 15 characters are what is left of 64 and 16 bytes once the terminator is counted.
    EXPECT_EQ(std::string(list->acLinkStatusMessage), std::string(63, 'm'));
    EXPECT_EQ(std::string(list->acDevType), std::string(15, 'd'));
    EXPECT_EQ(list->lInvalidCRCCount, 5u);
    TSLY_FC_PRVDR_FreeLinkStatusResultList(list);
}

}  // namespace
