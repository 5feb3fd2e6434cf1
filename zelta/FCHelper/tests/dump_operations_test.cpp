// Firmware dumps and the trace buffer through the exports, on the default machine with a few
// adapters added.
#include <filesystem>
#include <string>

#include "ServiceSeam.h"
#include "operations_fixture.hpp"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

using namespace optest;

json DumpMachine()
{
    json spec = vntest::TestMachine::Default();
    spec["adapters"].push_back(OnePortAdapter("0xB786", 0x0100, 1, {{"dump", "none"}}));
    spec["adapters"].push_back(OnePortAdapter("0xB786", 0x0100, 2));
    return spec;
}

class FwDump : public LibraryTest {
protected:
    FwDump() : LibraryTest(DumpMachine()) {}

    static HXLDevice* Port(const char* wwpn)
    {
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
            char text[24];
            std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", d->DevicePortProperty.WWPN[0],
                          d->DevicePortProperty.WWPN[1], d->DevicePortProperty.WWPN[2], d->DevicePortProperty.WWPN[3],
                          d->DevicePortProperty.WWPN[4], d->DevicePortProperty.WWPN[5], d->DevicePortProperty.WWPN[6],
                          d->DevicePortProperty.WWPN[7]);
            if (std::string(text) == wwpn && IsVirtualPort(d) == 0)
                return d;
        }
        return nullptr;
    }

    static std::string Head(const uint8_t* bytes, uint32_t size)
    {
        std::string head(reinterpret_cast<const char*>(bytes), size < 32 ? size : 32);
        return head.substr(0, head.find(" t="));
    }

    std::filesystem::path TempFolder() const
    {
        char folder[1024];
        WinGetTempPath(sizeof folder, folder);
        return folder;
    }

    bool DumpFilesLeft() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(TempFolder()))
            if (entry.path().filename().string().rfind("dumpFile", 0) == 0)
                return true;
        return false;
    }
};

TEST_F(FwDump, UnknownHandleGives12AndNothing)
{
    uint8_t* buffer = reinterpret_cast<uint8_t*>(this);
    uint32_t size = 99;
    EXPECT_EQ(ZELTA_HXGetFwDump2(0x7777, 0, &buffer, &size), 12u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(FwDump, TuroPortHandsOverTheFileTheAdapterWrote)
{
    HXLDevice* turo = PortOfChipType(kChipTypeTuro);
    ASSERT_NE(turo, nullptr);
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ZELTA_HXGetFwDump2(turo->DeviceHandle, 0, &buffer, &size), 0u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 16384u);
    EXPECT_EQ(Head(buffer, size), "VNDUMP instance " + std::to_string(turo->DeviceNumber));
    EXPECT_EQ(buffer[100], static_cast<uint8_t>(100 * 31 + turo->DeviceNumber));
    ZELTA_FreeMem(buffer);
    EXPECT_EQ(Calls("HXGetFcDump"), 1u);
    EXPECT_FALSE(DumpFilesLeft());
}

TEST_F(FwDump, TwoProcessesDumpingAtOnceEachGetTheirOwn)
{
    HXLDevice* first = Port("21:00:34:80:0d:6b:91:a0");
    HXLDevice* second = Port("21:00:34:80:0d:6b:91:a1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    vntest::Signal go1, go2;
    auto dumper = [](const HXLDevice* port, vntest::Signal& go) {
        return [port, &go] {
            if (!go.wait())
                return 2;
            for (int round = 0; round < 20; ++round) {
                uint8_t* buffer = nullptr;
                uint32_t size = 0;
                if (ZELTA_HXGetFwDump2(port->DeviceHandle, 0, &buffer, &size) != 0 || buffer == nullptr)
                    return 3;
                const bool own = Head(buffer, size) == "VNDUMP instance " + std::to_string(port->DeviceNumber);
                ZELTA_FreeMem(buffer);
                if (!own)
                    return 4;
            }
            return 0;
        };
    };
    vntest::ChildProcess a(dumper(first, go1));
    vntest::ChildProcess b(dumper(second, go2));
    go1.notify();
    go2.notify();
    EXPECT_EQ(a.join(), 0);
    EXPECT_EQ(b.join(), 0);
    EXPECT_FALSE(DumpFilesLeft());
}

TEST_F(FwDump, RefusalsByAdapter)
{
    HXLDevice* c398 = PortOfChipType(10);
    HXLDevice* noDump = Port("21:00:00:aa:bb:cc:01:00");
    ASSERT_NE(c398, nullptr);
    ASSERT_NE(noDump, nullptr);
    struct Case {
        const HXLDevice* port;
        uint32_t expected;
    } cases[] = {{c398, 113}, {noDump, 124}};
    for (const auto& c : cases) {
        uint8_t* buffer = nullptr;
        uint32_t size = 1;
        EXPECT_EQ(ZELTA_HXGetFwDump2(c.port->DeviceHandle, 0, &buffer, &size), c.expected);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(Calls("HXGetMiniDump"), 1u);  // the C398 is refused before any request
}

TEST_F(FwDump, MiniDumpAsksOnceMoreWithTheSizeTheAdapterNamed)
{
    HXLDevice* ombra = Port("21:00:00:aa:bb:cc:02:00");
    ASSERT_NE(ombra, nullptr);
    vnsim::ClearJournal();
    const int64_t before = WinTime();
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(ZELTA_HXGetFwDump2(ombra->DeviceHandle, 0, &buffer, &size), 0u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(Head(buffer, size), "VNDUMP instance " + std::to_string(ombra->DeviceNumber));
    ZELTA_FreeMem(buffer);
    std::vector<uint32_t> sizes;
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXGetMiniDump")
            sizes.push_back(e.size);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{260, 4096}));
    EXPECT_EQ(WinTime(), before);  // a success ends the poll at once
}

TEST_F(FwDump, AdapterNotReadyForTheWholePollGives122After120VirtualSeconds)
{
    HXLDevice* turo = PortOfChipType(kChipTypeTuro);
    vnsim::AddFault({{"function", "HXGetFcDump"}, {"instance", turo->DeviceNumber}, {"status", "notReady"}});
    const int64_t before = WinTime();
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ZELTA_HXGetFwDump2(turo->DeviceHandle, 0, &buffer, &size), 122u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    const int64_t waited = WinTime() - before;
    EXPECT_GE(waited, 120);
    EXPECT_LE(waited, 121);
    EXPECT_EQ(Calls("HXGetFcDump"), static_cast<size_t>(waited));
    EXPECT_FALSE(DumpFilesLeft());
}

TEST_F(FwDump, ResultsOfTheLastRequestByTable)
{
    HXLDevice* turo = PortOfChipType(kChipTypeTuro);
    struct Case {
        const char* status;
        uint32_t expected;
    } cases[] = {{"notSupported", 38}, {"outOfMemory", 40}, {"dumpDisabled", 123}, {"noDump", 124},
                 {"failed", 0xFFFFFFFF}};
    for (const auto& c : cases) {
        vnsim::ClearFaults();
        vnsim::AddFault({{"function", "HXGetFcDump"}, {"status", c.status}});
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(ZELTA_HXGetFwDump2(turo->DeviceHandle, 0, &buffer, &size), c.expected) << c.status;
        EXPECT_EQ(buffer, nullptr) << c.status;
        EXPECT_EQ(size, 0u) << c.status;
    }
}

// "Dump taken" ends the poll at once and the dump is handed over, from a file or a buffer.
TEST_F(FwDump, DumpTakenEndsThePollWithTheDump)
{
    HXLDevice* turo = PortOfChipType(kChipTypeTuro);
    HXLDevice* ombra = Port("21:00:00:aa:bb:cc:02:00");
    ASSERT_NE(turo, nullptr);
    ASSERT_NE(ombra, nullptr);
    const struct {
        HXLDevice* port;
        const char* call;
        uint32_t size;
        size_t calls;
    } cases[] = {{turo, "HXGetFcDump", 16384, 1}, {ombra, "HXGetMiniDump", 4096, 2}};
    for (const auto& c : cases) {
        vnsim::SetPort(c.port->DeviceNumber, {{"dump", "taken"}});
        vnsim::ClearJournal();
        const int64_t before = WinTime();
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(ZELTA_HXGetFwDump2(c.port->DeviceHandle, 0, &buffer, &size), 0u) << c.call;
        ASSERT_NE(buffer, nullptr) << c.call;
        EXPECT_EQ(size, c.size) << c.call;
        EXPECT_EQ(Head(buffer, size), "VNDUMP instance " + std::to_string(c.port->DeviceNumber)) << c.call;
        ZELTA_FreeMem(buffer);
        EXPECT_EQ(Calls(c.call), c.calls) << c.call;
        EXPECT_EQ(WinTime(), before) << c.call;
    }
    EXPECT_FALSE(DumpFilesLeft());
    // Said, but no dump written: a failure, at once.
    vnsim::SetPort(turo->DeviceNumber, {{"dump", nullptr}});
    vnsim::AddFault({{"function", "HXGetFcDump"}, {"status", "dumpTaken"}});
    const int64_t before = WinTime();
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ZELTA_HXGetFwDump2(turo->DeviceHandle, 0, &buffer, &size), 0xFFFFFFFFu);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(WinTime(), before);
    vnsim::ClearFaults();
}

// The trace buffer comes from the virtual-port subsystem's entry, replaced here.
class TraceBuffer : public ::testing::Test {
protected:
    std::vector<uint32_t> sizes_;
};

TEST_F(TraceBuffer, BufferTooSmallLeadsToExactlyOneMoreReadWithTheNamedSize)
{
    ScopedServiceAnswer<&HXGetTraceBuffer> answer([&](uint32_t, char* buffer, uint32_t* size) -> uint32_t {
        sizes_.push_back(*size);
        if (*size < 5000) {
            *size = 5000;
            return HX_STATUS_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, "trace", 6);
        return HX_STATUS_SUCCESS;
    });
    char* buffer = nullptr;
    uint32_t size = 64;
    ASSERT_EQ(ZELTA_HXGetTraceBuffer(0x20001, &buffer, &size), 0u);
    EXPECT_EQ(sizes_, (std::vector<uint32_t>{64, 5000}));
    EXPECT_EQ(size, 5000u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "trace");
    ZELTA_FreeMem(buffer);
}

TEST_F(TraceBuffer, SecondReadFailingOrAnyOtherFirstAnswer)
{
    struct Case {
        uint32_t first, second, expected;
    } cases[] = {{HX_STATUS_BUFFER_TOO_SMALL, HX_STATUS_FAILED, 0xFFFFFFFF},
                 {HX_STATUS_BUFFER_TOO_SMALL, HX_STATUS_BUFFER_TOO_SMALL, 0xFFFFFFFF},
                 {HX_STATUS_NOT_SUPPORTED, 0, HX_STATUS_NOT_SUPPORTED},
                 {HX_STATUS_INVALID_HANDLE, 0, HX_STATUS_INVALID_HANDLE}};
    for (const auto& c : cases) {
        int call = 0;
        ScopedServiceAnswer<&HXGetTraceBuffer> answer([&](uint32_t, char*, uint32_t* size) -> uint32_t {
            *size = 128;
            return ++call == 1 ? c.first : c.second;
        });
        char* buffer = nullptr;
        uint32_t size = 16;
        EXPECT_EQ(ZELTA_HXGetTraceBuffer(1, &buffer, &size), c.expected);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(call, c.first == HX_STATUS_BUFFER_TOO_SMALL ? 2 : 1);
    }
}

}  // namespace
