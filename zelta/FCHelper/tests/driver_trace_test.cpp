// FCoE parameters and the firmware's FCE trace through the exports, on views from the exported
// tree; the trace text is checked whole.
#include <cstring>
#include <fstream>
#include <string>

#include "CoreLog.h"
#include "operations_fixture.hpp"
#include "core/Devices.h"
#include "vport/VPortServices.h"
#include "wbemsim.hpp"

namespace {

using namespace optest;

constexpr uint32_t kFailure = 0xFFFFFFFFu;

json VPort(int n, int vpIndex, const char* mac, int vlan)
{
    char wwpn[32], wwnn[32];
    std::snprintf(wwpn, sizeof wwpn, "22:00:00:aa:bb:cc:02:%02x", n);
    std::snprintf(wwnn, sizeof wwnn, "23:00:00:aa:bb:cc:02:%02x", n);
    return {{"wwpn", wwpn}, {"wwnn", wwnn}, {"vpIndex", vpIndex}, {"macAddress", mac}, {"vlanId", vlan},
            {"fipFlags", 0x10 + n}};
}

// A converged port with an older driver and three virtual ports, a converged port the driver
// serves in the MSFC_ classes only, and a Fibre Channel port.
json TraceMachine(json trace, json driver = json::object())
{
    json torva = OnePortAdapter(
        "0xB766", 0x0211, 2,
        {{"mac", "00:0e:1e:8a:40:13"},
         {"vlanId", 1002},
         {"fipFlags", 3},
         {"mpiFirmwareVersion", json::array({1, 2})},
         {"phyFirmwareVersion", json::array({3, 4})},
         {"npivVersion", 1},
         {"fceTrace", trace},
         {"vports", json::array({VPort(1, 1, "02:00:00:00:00:01", 11), VPort(2, 2, "02:00:00:00:00:02", 12),
                                 VPort(3, 3, "02:00:00:00:00:03", 13)})}});
    json hidden = OnePortAdapter("0xB766", 0x0211, 4, {{"vnClasses", false}});
    json tamso = OnePortAdapter("0xC126", 0x0001, 1);
    json spec = MachineWith({torva, hidden, tamso});
    if (!driver.empty())
        spec["wmiDriver"] = driver;
    return spec;
}

class DriverTraceTest : public LibraryTest {
protected:
    explicit DriverTraceTest(json spec) : LibraryTest(std::move(spec))
    {
        for (const auto& folder : {machine_.moduleDir(), machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"})
            std::ofstream(folder / "adapters_cna_provider.properties")
                << "0x0211,0xF72A,B766,Vantor 10Gb 2-port Converged Network Adapter (FCoE),TRUE,FALSE,FALSE\n";
    }
    static ZELTAHXLDevice* TreeView(uint8_t byte0, uint8_t byte6, uint8_t byte7)
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->WWPN[0] == byte0 && e->WWPN[6] == byte6 && e->WWPN[7] == byte7)
                        return &e->Device;
        return nullptr;
    }
    static ZELTAHXLDevice* Torva() { return TreeView(0x21, 0x02, 0x00); }

    // The trace text through the export, or "" with the export's result in status.
    static std::string Trace(uint32_t handle, uint32_t size, uint32_t* status)
    {
        char* buffer = nullptr;
        *status = ZELTA_HXGetTraceBuffer(handle, &buffer, &size);
        std::string text = buffer != nullptr ? std::string(buffer, size) : std::string();
        ZELTA_FreeMem(buffer);
        return text;
    }
};

class FcoeParameters : public DriverTraceTest {
protected:
    FcoeParameters() : DriverTraceTest(TraceMachine({{"lines", 1}, {"base", 0x1000}})) {}
};

TEST_F(FcoeParameters, ThePortsOwnValues)
{
    ZELTA_FCOE_GENERAL_INFO info;
    std::memset(&info, 0x77, sizeof info);
    ASSERT_EQ(ZELTA_GetFCoEGeneralInfo(Torva(), &info), 0u);
    const uint8_t expected[6] = {0x00, 0x0e, 0x1e, 0x8a, 0x40, 0x13};
    uint8_t mac[6];
    const uint32_t high = info.MacHigh;
    const uint16_t low = info.MacLow;
    std::memcpy(mac, &high, 4);
    std::memcpy(mac + 4, &low, 2);
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    // The record is packed: its fields are read by value.
    const uint32_t vlan = info.VlanId, fip = info.FipFlags, mpi = info.MpiVersion, phy = info.PhyVersion;
    const uint16_t mpiSub = info.MpiSub, phySub = info.PhySub;
    EXPECT_EQ(vlan, 1002u);
    EXPECT_EQ(fip, 3u);
    EXPECT_EQ(mpi, 0x00020001u);
    EXPECT_EQ(phy, 0x00040003u);
    EXPECT_EQ(mpiSub, 0u);
    EXPECT_EQ(phySub, 0u);
}

// A converged port's virtual ports stay out of the exported tree, so their entry is read with the
// library's routine on the start-up's records.
TEST_F(FcoeParameters, AVirtualPortTakesItsEntryCountedFromOneOnAnOlderDriver)
{
    const HXLDevice* vport = nullptr;
    for (const HXLDevice* d = GetDeviceList()->First; d != nullptr; d = d->Next)
        if (IsVirtualPort(d) != 0 && d->DeviceNodeProperty.VPortId == 2)
            vport = d;
    ASSERT_NE(vport, nullptr);
    EXPECT_EQ(vport->DevicePortProperty.WWPN[7], 0x03);  // the third entry, VpIndex 3
    uint32_t vlan = 0, fip = 0, high = 0, mpi = 0, phy = 0;
    uint16_t low = 0, mpiSub = 0, phySub = 0;
    ASSERT_EQ(HXGetFCoEParams(vport->DeviceNumber, 2, &vlan, &fip, &high, &low, &mpi, &mpiSub, &phy, &phySub), 0u);
    EXPECT_EQ(vlan, 13u);
    EXPECT_EQ(fip, 0x13u);
    uint8_t mac[6];
    std::memcpy(mac, &high, 4);
    std::memcpy(mac + 4, &low, 2);
    const uint8_t expected[6] = {0x02, 0, 0, 0, 0, 0x03};
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    // The physical port's own id matches no entry.
    ASSERT_EQ(HXGetFCoEParams(vport->DeviceNumber, 0xFFFF, &vlan, &fip, &high, &low, &mpi, &mpiSub, &phy, &phySub), 0u);
    EXPECT_EQ(vlan, 1002u);
}

TEST_F(FcoeParameters, PortsWithoutParametersAnswerNoSuccess)
{
    struct Case {
        const char* name;
        ZELTAHXLDevice* view;
        uint32_t expected;
    } cases[] = {
        {"Fibre Channel port", TreeView(0x21, 0x01, 0x00), 36},
        {"port the driver does not list", TreeView(0x21, 0x04, 0x00), kFailure},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.view, nullptr) << c.name;
        ZELTA_FCOE_GENERAL_INFO info{};
        EXPECT_EQ(ZELTA_GetFCoEGeneralInfo(c.view, &info), c.expected) << c.name;
    }
    // The DCE statistics of the unlisted port fail the same way instead of showing zeros.
    ZELTA_DCE_STATISTICS* table = nullptr;
    int32_t count = 0;
    EXPECT_NE(ZELTA_GetDCEStatistics(TreeView(0x21, 0x04, 0x00), &table, &count), 0u);
    EXPECT_EQ(table, nullptr);
}

TEST_F(FcoeParameters, ShortBufferIsRetriedToExactlyOneDataLine)
{
    uint32_t status = 1;
    const std::string text = Trace(Torva()->DeviceHandle, 16, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(text,
              "FCE Trace Buffer\n"
              "In Pointer = 0000000000001020\n\n"
              "Base = 0000000000001000\n\n"
              "FCE Enable Registers\n"
              "00000001 00000000 00000000 00000000 00000000 00000000\n\n"
              "0000000000001000: fce00000 fce00001 fce00002 fce00003 fce00004 fce00005 fce00006 fce00007\n"
              "End\n");
}

TEST_F(FcoeParameters, TooSmallABufferGetsTheNeededSizeAndNothingWritten)
{
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t size = sizeof buffer;
    ASSERT_EQ(HXGetTraceBuffer(Torva()->DeviceHandle, buffer, &size), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 244u);  // the one-line text and its terminator
    for (char c : buffer)
        ASSERT_EQ(c, 'x');
    std::string exact(244, '\0');
    ASSERT_EQ(HXGetTraceBuffer(Torva()->DeviceHandle, exact.data(), &size), 0u);
    EXPECT_EQ(size, 243u);
}

// Out of memory at each allocation of a trace read in turn: a read that fails leaves the caller's
// text and length as they were; the trace buffer's own failure says so in the log.
TEST_F(FcoeParameters, AnAllocationFailureAtEachStepLeavesTheCallersBuffer)
{
    bool bufferFailureSeen = false;
    for (uint32_t nth = 1; nth <= 40; ++nth) {
        SCOPED_TRACE(nth);
        char buffer[512];
        std::memset(buffer, 'x', sizeof buffer);
        uint32_t size = sizeof buffer;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        CoreFailAllocation(nth);
        const uint32_t status = HXGetTraceBuffer(Torva()->DeviceHandle, buffer, &size);
        CoreFailAllocation(0);
        const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        if (log.find("HXGetTraceBuffer: Memory allocation issue status=0x1") != std::string::npos) {
            bufferFailureSeen = true;
            EXPECT_EQ(status, 1u);
        }
        if (status == 0) {
            EXPECT_EQ(size, 243u);
            continue;
        }
        EXPECT_EQ(size, sizeof buffer);
        for (char c : buffer)
            ASSERT_EQ(c, 'x');
    }
    EXPECT_TRUE(bufferFailureSeen);
}

class LongTrace : public DriverTraceTest {
protected:
    LongTrace() : DriverTraceTest(TraceMachine({{"lines", 2046}})) {}
};

TEST_F(LongTrace, StopsWhenTheTextIsFullAndStillEnds)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint32_t status = 1;
    const std::string text = Trace(Torva()->DeviceHandle, 65536, &status);
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 0u);
    EXPECT_NE(log.find("Need more buffer space."), std::string::npos);
    ASSERT_GT(text.size(), 65530u);
    EXPECT_LT(text.size(), 65625u);
    EXPECT_EQ(text.substr(text.size() - 4), "End\n");
    size_t lines = 0;
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 727u);
}

class PartialTrace : public DriverTraceTest {
protected:
    PartialTrace() : DriverTraceTest(TraceMachine({{"lines", 2}, {"base", 0x2000}, {"dataSize", 100}})) {}
};

TEST_F(PartialTrace, APartialLastLineShowsZeros)
{
    uint32_t status = 1;
    const std::string text = Trace(Torva()->DeviceHandle, 65625, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_NE(text.find("0000000000002020: fce00008 00000000 00000000 00000000 00000000 00000000 00000000 00000000\n"
                        "End\n"),
              std::string::npos)
        << text;
}

class OlderTraceClass : public DriverTraceTest {
protected:
    OlderTraceClass() : DriverTraceTest(TraceMachine({{"lines", 1}}, {{"internalMethodsClass", "VN_InternalMethods"}})) {}
};

TEST_F(OlderTraceClass, TheOldClassNameStillGivesTheTrace)
{
    uint32_t status = 1;
    const std::string text = Trace(Torva()->DeviceHandle, 65625, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(text.rfind("FCE Trace Buffer\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "End\n");
}

class NoTraceClass : public DriverTraceTest {
protected:
    NoTraceClass() : DriverTraceTest(TraceMachine({{"lines", 1}}, {{"internalMethodsClass", nullptr}})) {}
};

TEST_F(NoTraceClass, NoClassAnswersFailureAndNoText)
{
    char* buffer = reinterpret_cast<char*>(this);
    uint32_t size = 65625;
    EXPECT_NE(ZELTA_HXGetTraceBuffer(Torva()->DeviceHandle, &buffer, &size), 0u);
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
