// The SNIA wrapper over the machine's registry and the maker's vendor library.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hbaapi.h>

#include "test_machine.hpp"
#include "vnsim.hpp"
#include "winplat/winplat.h"

namespace {

using vntest::TestMachine;
using json = nlohmann::json;

// Drives the wrapper's HBA_ calls against simulated machines. Each test builds a TestMachine,
// mostly from a JSON description, calls HBA_LoadLibrary and checks the names, handles, attributes
// or CT replies that come back. Register adds registry entries and has to run once the machine
// exists and before the load that should see them. Adapter names end in the port's instance
// number, which is also the number SetPort takes.
constexpr const char* kSystemCopy = "C:\\Windows\\system32\\vncxhai2.dll";

// A host with a two-port 32 Gb adapter and a one-port 8 Gb adapter, the vendor library
// registered as the driver package leaves it.
json TwoAdapterMachine() {
    json spec = TestMachine::Minimal();
    // Instances run on across adapters: the first adapter's ports are 0 and 1, the second
    // adapter's port is 2. The expected names and the SetPort calls in the tests depend on this
    // order.
    spec["adapters"] = json::array({
        {{"deviceId", "0xC726"}, {"model", "VN2772-32G"}, {"serialText", "RFD0000A00001"},
         {"ports", json::array({
              {{"wwnn", "20:00:00:11:22:33:44:00"}, {"wwpn", "21:00:00:11:22:33:44:00"}, {"portId", "0x010100"}},
              {{"wwnn", "20:00:00:11:22:33:44:01"}, {"wwpn", "21:00:00:11:22:33:44:01"}, {"portId", "0x020100"}},
          })}},
        {{"deviceId", "0xC398"}, {"model", "VN2560"},
         {"ports", json::array({
              {{"wwnn", "20:00:00:11:22:33:55:00"}, {"wwpn", "21:00:00:11:22:33:55:00"}, {"portId", "0x010400"}},
          })}},
    });
    spec["registry"]["HKLM\\SOFTWARE\\SNIA\\HBA\\VNCX53"] = {{"LibraryFile", kSystemCopy}};
    spec["files"]["fs/Windows/System32/vncxhai2.dll"] = "vendor library";
    return spec;
}

// Creates the key for one vendor library below SNIA\HBA. With null data the key is left without a
// LibraryFile value, and type lets a test store a value that is not a string. A failed ASSERT
// leaves only this helper, not the calling test.
void Register(const std::string& key, const void* data, uint32_t size, uint32_t type = WIN_REG_SZ) {
    WinHKey k = 0;
    ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, ("SOFTWARE\\SNIA\\HBA\\" + key).c_str(), &k, nullptr), 0u);
    if (data) {
        EXPECT_EQ(WinRegSetValue(k, "LibraryFile", type, data, size), 0u);
    }
    WinRegCloseKey(k);
}

void Register(const std::string& key, const std::string& path) {
    // The size counts the closing zero, so an empty path is still stored as one byte.
    Register(key, path.c_str(), static_cast<uint32_t>(path.size() + 1));
}

// Walks the wrapper's whole index range, so a test can compare number, order and names at once. It
// uses EXPECT because the ASSERT macros need a function that returns void.
std::vector<std::string> AdapterNames() {
    std::vector<std::string> names;
    HBA_UINT32 n = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 i = 0; i < n; ++i) {
        char name[256] = {};
        EXPECT_EQ(HBA_GetAdapterName(i, name), HBA_STATUS_OK);
        names.emplace_back(name);
    }
    return names;
}

std::string Wwn(const HBA_WWN& w) {
    // Eight pairs of digits, seven colons and the closing zero make 24 bytes.
    char b[24];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w.wwn[0], w.wwn[1], w.wwn[2], w.wwn[3],
                  w.wwn[4], w.wwn[5], w.wwn[6], w.wwn[7]);
    return b;
}

// The reverse of Wwn. The text must hold eight hexadecimal fields parted by colons.
HBA_WWN WwnOf(const std::string& text) {
    HBA_WWN w{};
    // The %x conversion stores an unsigned int, so the fields are read into wide values first and
    // then narrowed to bytes.
    unsigned v[8];
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    for (int i = 0; i < 8; ++i) w.wwn[i] = static_cast<HBA_UINT8>(v[i]);
    return w;
}

// The port attributes of a named adapter (opened and closed again).
HBA_PORTATTRIBUTES PortOf(const std::string& name) {
    HBA_PORTATTRIBUTES a{};
    // HBA_OpenAdapter takes a char pointer that is not const, hence the copy.
    std::string n = name;
    HBA_HANDLE h = HBA_OpenAdapter(n.data());
    EXPECT_NE(h, HBA_HANDLE_INVALID) << name;
    EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_OK) << name;
    HBA_CloseAdapter(h);
    return a;
}

// Reads through a handle the caller keeps open, so repeated calls show whether one handle follows
// changes; PortOf opens a new handle each time.
HBA_PORTATTRIBUTES PortAttributes(HBA_HANDLE h) {
    HBA_PORTATTRIBUTES a{};
    EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_OK);
    return a;
}

TEST(HbaWrapper, FindsTheRegisteredVendorLibraryAndNamesOneAdapterPerPort) {
    TestMachine m(TwoAdapterMachine());
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(HBA_GetVersion(), HBA_UINT32{HBA_LIBVERSION});
    // Two adapters give three names, because each port is presented as an adapter of its own.
    EXPECT_EQ(AdapterNames(), (std::vector<std::string>{"vantor-VN2772-32G-0", "vantor-VN2772-32G-1",
                                                        "vantor-VN2560-2"}));

    struct Expected {
        const char* name;
        const char* wwpn;
        const char* wwnn;
        HBA_UINT32 fcId;
        HBA_PORTSPEED speed, supported;
    };
    // The last two columns are speed bits. 0x40 is 32 Gb and 0x70 is 0x10, 0x20 and 0x40 together:
    // 8, 16 and 32 Gb. 0x08 is 4 Gb and 0x0B is 1, 2 and 4 Gb.
    const Expected ports[] = {
        {"vantor-VN2772-32G-0", "21:00:00:11:22:33:44:00", "20:00:00:11:22:33:44:00", 0x010100, 0x40, 0x70},
        {"vantor-VN2772-32G-1", "21:00:00:11:22:33:44:01", "20:00:00:11:22:33:44:01", 0x020100, 0x40, 0x70},
        {"vantor-VN2560-2", "21:00:00:11:22:33:55:00", "20:00:00:11:22:33:55:00", 0x010400, 0x08, 0x0B},
    };
    for (const auto& e : ports) {
        HBA_PORTATTRIBUTES a = PortOf(e.name);
        EXPECT_EQ(Wwn(a.PortWWN), e.wwpn) << e.name;
        EXPECT_EQ(Wwn(a.NodeWWN), e.wwnn) << e.name;
        EXPECT_EQ(a.PortFcId, e.fcId) << e.name;
        EXPECT_EQ(a.PortState, HBA_PORTSTATE_ONLINE) << e.name;
        EXPECT_EQ(a.PortType, HBA_PORTTYPE_NPORT) << e.name;
        EXPECT_EQ(a.PortSpeed, e.speed) << e.name;
        EXPECT_EQ(a.PortSupportedSpeed, e.supported) << e.name;
        // FCP is type 8, which falls in the first big-endian word: byte 3 - 8/8 = 2, bit 0.
        EXPECT_EQ(a.PortSupportedFc4Types.bits[2], 0x01) << e.name;  // FCP
    }

    char name[] = "vantor-VN2772-32G-1";
    HBA_HANDLE h = HBA_OpenAdapter(name);
    HBA_ADAPTERATTRIBUTES ad{};
    ASSERT_EQ(HBA_GetAdapterAttributes(h, &ad), HBA_STATUS_OK);
    EXPECT_STREQ(ad.Manufacturer, "Vantor Corporation");
    EXPECT_STREQ(ad.Model, "VN2772-32G");
    EXPECT_STREQ(ad.SerialNumber, "RFD0000A00001");
    // The node name is that of the opened port, not of the first port on the same card.
    EXPECT_EQ(Wwn(ad.NodeWWN), "20:00:00:11:22:33:44:01");
    EXPECT_EQ(ad.NumberOfPorts, 1u);
    // The device ID 0xC726 fills the upper half and the vendor ID the lower half.
    EXPECT_EQ(ad.VendorSpecificID, 0xC726F72Au);
    HBA_CloseAdapter(h);

    HBA_LIBRARYATTRIBUTES lib{};
    // This call returns the interface version, not a status, so it is compared with
    // HBA_LIBVERSION.
    EXPECT_EQ(HBA_GetVendorLibraryAttributes(0, &lib), HBA_UINT32{HBA_LIBVERSION});
    EXPECT_STREQ(lib.LibPath, kSystemCopy);
    EXPECT_STREQ(lib.VVersion, "2.1.0.99");
    // The wrapper's calls never reach the device-management API.
    EXPECT_TRUE(vnsim::Journal().empty());
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
}

// The inner block ends the first machine before the second is built, so the second load starts
// from a registry of its own.
TEST(HbaWrapper, DefaultMachineRegistersTheSystemCopyAndMinimalMachineNothing) {
    {
        TestMachine m(TestMachine::Default());
        uint32_t handle = 0;
        EXPECT_GT(WinGetFileVersionInfoSize(kSystemCopy, &handle), 0u);  // the copy the library tests
        ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
        EXPECT_EQ(HBA_GetNumberOfAdapters(), vnsim::InstanceCount());
        EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
    }
    TestMachine m;
    EXPECT_FALSE(WinRegKeyExists(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\SNIA"));
    // With no SNIA key there is nothing to load, which the wrapper reports as an error and not as
    // a success with no adapters.
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
}

TEST(HbaWrapper, PortAttributesFollowTheLink) {
    TestMachine m(TwoAdapterMachine());
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    struct Case {
        json fields;
        HBA_PORTSTATE state;
        HBA_PORTTYPE type;
        HBA_PORTSPEED speed;
    };
    // The rows run in order on one port. The third brings the link back up, and the last two name
    // no state but expect the port online, so moving a row can change what the later ones see.
    // While the link is down, type and speed are expected unknown.
    const Case cases[] = {
        {{{"state", "linkDown"}}, HBA_PORTSTATE_LINKDOWN, HBA_PORTTYPE_UNKNOWN, HBA_PORTSPEED_UNKNOWN},
        {{{"state", "loopDown"}}, HBA_PORTSTATE_LINKDOWN, HBA_PORTTYPE_UNKNOWN, HBA_PORTSPEED_UNKNOWN},
        {{{"state", "online"}, {"speed", 16}}, HBA_PORTSTATE_ONLINE, HBA_PORTTYPE_NPORT, 0x20},
        {{{"speed", 8}, {"topology", "point-to-point"}}, HBA_PORTSTATE_ONLINE, HBA_PORTTYPE_PTP, 0x10},
        {{{"speed", 64}, {"topology", "loop"}}, HBA_PORTSTATE_ONLINE, HBA_PORTTYPE_NLPORT, 0x1000},
    };
    char name[] = "vantor-VN2772-32G-1";
    HBA_HANDLE h = HBA_OpenAdapter(name);  // one handle sees every change
    for (const auto& c : cases) {
        // Instance 1 is the port whose adapter name ends in -1.
        vnsim::SetPort(1, c.fields);
        HBA_PORTATTRIBUTES a{};
        ASSERT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_OK);
        EXPECT_EQ(a.PortState, c.state) << c.fields;
        EXPECT_EQ(a.PortType, c.type) << c.fields;
        EXPECT_EQ(a.PortSpeed, c.speed) << c.fields;
        EXPECT_EQ(Wwn(a.PortWWN), "21:00:00:11:22:33:44:01");
    }
    EXPECT_EQ(PortOf("vantor-VN2772-32G-0").PortState, HBA_PORTSTATE_ONLINE);  // the other port stays
    HBA_CloseAdapter(h);
}

// Each added key has a different defect or repeats a library, and none of them may stop the load
// or add an adapter.
TEST(HbaWrapper, SkipsRegistrationsItCannotUse) {
    TestMachine m(TwoAdapterMachine());
    std::ofstream(m.dir() / "fs/Program Files/libjunk.so") << "not a shared object";
    const uint32_t dword = 7;
    // A key without any LibraryFile value.
    Register("AAA-NOVALUE", nullptr, 0);
    Register("BBB-MISSING", "C:\\Missing\\nolib.dll");
    Register("CCC-JUNK", "C:\\Program Files\\junk.dll");
    // The value exists but is a number, so it must not be read as a path.
    Register("DDD-DWORD", &dword, sizeof dword, WIN_REG_DWORD);
    Register("EEE-NOENTRY", HBA_NOT_A_VENDOR_LIBRARY);
    Register("FFF-EMPTY", "");
    Register("VNCX53-COPY", "%windir%\\System32\\vncxhai2.dll");  // the same file again
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // Loading the repeated file as a second library would give six names here.
    EXPECT_EQ(AdapterNames().size(), 3u);
    HBA_LIBRARYATTRIBUTES lib{};
    HBA_GetVendorLibraryAttributes(0, &lib);
    // Skipped registrations take no library index: index 0 is still the usable library.
    EXPECT_STREQ(lib.LibPath, kSystemCopy);
}

TEST(HbaWrapper, NumbersAdaptersOfAllLibrariesAndKeepsTheirHandlesApart) {
    TestMachine m(TwoAdapterMachine());
    Register("ZZ-FIXTURE", HBA_FIXTURE_LIBRARY);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // The fixture's own index 0 becomes index 3, after the three adapters of the other library.
    ASSERT_EQ(AdapterNames(), (std::vector<std::string>{"vantor-VN2772-32G-0", "vantor-VN2772-32G-1",
                                                        "vantor-VN2560-2", "fixture-adapter-0"}));
    char vantor[] = "vantor-VN2772-32G-0", fixture[] = "fixture-adapter-0";
    HBA_HANDLE hv = HBA_OpenAdapter(vantor), hf = HBA_OpenAdapter(fixture);  // both libraries' handle 1
    ASSERT_NE(hv, HBA_HANDLE_INVALID);
    ASSERT_NE(hf, HBA_HANDLE_INVALID);
    // Both libraries hand out 1 first, so passing their numbers through unchanged would make these
    // equal.
    EXPECT_NE(hv, hf);
    HBA_PORTATTRIBUTES a{};
    ASSERT_EQ(HBA_GetAdapterPortAttributes(hf, 0, &a), HBA_STATUS_OK);
    EXPECT_EQ(Wwn(a.PortWWN), "50:01:02:03:04:05:06:07");
    // The vendor port is read last on purpose: a then holds its port name, which the V2 request on
    // hv below must carry. With another name the library would answer HBA_STATUS_ERROR_ILLEGAL_WWN
    // before trying the fabric.
    ASSERT_EQ(HBA_GetAdapterPortAttributes(hv, 0, &a), HBA_STATUS_OK);
    EXPECT_EQ(Wwn(a.PortWWN), "21:00:00:11:22:33:44:00");

    // CT requests: this machine has no fabric; a version-1 library has no V2 entry.
    uint8_t req[36] = {1}, rsp[20] = {};
    // V2 takes the response size by pointer, as room on entry and bytes written on success.
    HBA_UINT32 rspSize = sizeof rsp;
    // The vendor library has the entry but its exchange fails, so the answer is a plain error; the
    // fixture has no such entry and gives HBA_STATUS_ERROR_NOT_SUPPORTED.
    EXPECT_EQ(HBA_SendCTPassThru(hv, req, sizeof req, rsp, sizeof rsp), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_SendCTPassThruV2(hv, a.PortWWN, req, sizeof req, rsp, &rspSize), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_SendCTPassThru(hf, req, sizeof req, rsp, sizeof rsp), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(HBA_SendCTPassThruV2(hf, a.PortWWN, req, sizeof req, rsp, &rspSize), HBA_STATUS_ERROR_NOT_SUPPORTED);

    HBA_CloseAdapter(hf);
    // Closing one library's handle must not touch the other's, although both libraries know theirs
    // as 1.
    EXPECT_EQ(HBA_GetAdapterPortAttributes(hf, 0, &a), HBA_STATUS_ERROR_INVALID_HANDLE);
    EXPECT_EQ(HBA_GetAdapterPortAttributes(hv, 0, &a), HBA_STATUS_OK);
    // Each adapter has one port, so port index 1 is already out of range.
    EXPECT_EQ(HBA_GetAdapterPortAttributes(hv, 1, &a), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    HBA_CloseAdapter(hv);
}

// The CT payloads of the ping (0x0401) and trace route (0x0400) requests.
std::vector<uint8_t> CtRequest(uint16_t code, size_t size) {
    // Bytes not set below stay zero; the tests add the names and the other fields at their own
    // offsets.
    std::vector<uint8_t> r(size, 0);
    r[0] = 0x01, r[4] = 0xFA, r[5] = 0x01;
    // The command code is big-endian: 0x0401 is stored as 0x04, 0x01.
    r[8] = static_cast<uint8_t>(code >> 8), r[9] = static_cast<uint8_t>(code);
    r[19] = 0x01, r[21] = 0x02, r[23] = 0x08;  // 00000001 00020008
    return r;
}

TEST(HbaWrapper, CtPingAndTraceRouteReachTheFabric) {
    json spec = TwoAdapterMachine();
    // The top byte of a port ID is its domain: the port 0x010100 sits on switch 1 and the target
    // 0x02e001 on switch 2, so a trace has to cross between them.
    spec["fabric"] = {{"switches", {{{"domain", 1}, {"wwn", "10:00:00:00:00:00:00:01"}},
                                    {{"domain", 2}, {"wwn", "10:00:00:00:00:00:00:02"}}}}};
    spec["san"] = {{"targets", {{{"wwpn", "50:01:4f:00:00:00:00:11"}, {"portId", "0x02e001"}}}}};
    TestMachine m(spec);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    char name[] = "vantor-VN2772-32G-0";
    HBA_HANDLE h = HBA_OpenAdapter(name);
    ASSERT_NE(h, HBA_HANDLE_INVALID);
    HBA_PORTATTRIBUTES a{};
    ASSERT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_OK);
    HBA_WWN target = WwnOf("50:01:4f:00:00:00:00:11");

    auto ping = CtRequest(0x0401, 36);
    // The name to ping fills bytes 24 to 31, and the token follows it up to byte 35.
    std::memcpy(&ping[24], target.wwn, 8);
    ping[35] = 0x2A;  // token
    uint8_t pong[20] = {};
    ASSERT_EQ(HBA_SendCTPassThru(h, ping.data(), 36, pong, sizeof pong), HBA_STATUS_OK);
    // 0x8002 is the CT accept code, read from the same two bytes that hold the command in a
    // request.
    EXPECT_EQ(pong[8] << 8 | pong[9], 0x8002);
    // The reply ends with the token of the request, which ties the two together.
    EXPECT_EQ(pong[19], 0x2A);
    ping[31] = 0x99;  // nobody has that name
    // Refusing a ping is still a finished exchange: the call returns HBA_STATUS_OK and the refusal
    // shows only as reject code 0x8001 in the reply.
    ASSERT_EQ(HBA_SendCTPassThru(h, ping.data(), 36, pong, sizeof pong), HBA_STATUS_OK);
    EXPECT_EQ(pong[8] << 8 | pong[9], 0x8001);

    auto trace = CtRequest(0x0400, 68);
    // A trace carries two port names, the local port at byte 24 and the target at byte 36.
    std::memcpy(&trace[24], a.PortWWN.wwn, 8);
    trace[33] = 0x02, trace[35] = 0x08;
    std::memcpy(&trace[36], target.wwn, 8);
    std::memcpy(&trace[48], "Vantor  ", 8);
    trace[64] = 50;  // entries at most, little-endian
    // Room for 48 bytes of header and 51 entries of 36 bytes (48 + 1836 = 1884), more than the 50
    // entries asked for.
    std::vector<uint8_t> path(1884);
    HBA_UINT32 size = static_cast<HBA_UINT32>(path.size());
    ASSERT_EQ(HBA_SendCTPassThruV2(h, a.PortWWN, trace.data(), 68, path.data(), &size), HBA_STATUS_OK);
    EXPECT_EQ(path[8] << 8 | path[9], 0x8002);
    // From the port's switch (domain 1) to the target's (domain 2) and back.
    ASSERT_EQ(path[47], 4);
    const uint8_t switches[] = {1, 2, 2, 1};
    // Entry i starts at 48 + 36 * i and has its switch's domain in byte 31, so the four are read
    // at 79, 115, 151 and 187.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(path[48 + i * 36 + 31], switches[i]) << i;
    // The size comes back as the bytes used, 48 + 144 = 192, and no longer as the room offered.
    EXPECT_EQ(size, 48u + 4 * 36);
    HBA_CloseAdapter(h);
}

TEST(HbaWrapper, OpensAnAdapterByItsPortOrNodeName) {
    TestMachine m(TwoAdapterMachine());
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // The first is the port's name and the second its node's; both must lead to the same port.
    for (const char* wwn : {"21:00:00:11:22:33:55:00", "20:00:00:11:22:33:55:00"}) {
        HBA_HANDLE h = HBA_HANDLE_INVALID;
        ASSERT_EQ(HBA_OpenAdapterByWWN(&h, WwnOf(wwn)), HBA_STATUS_OK) << wwn;
        HBA_PORTATTRIBUTES a{};
        ASSERT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_OK);
        EXPECT_EQ(Wwn(a.PortWWN), "21:00:00:11:22:33:55:00");
        HBA_CloseAdapter(h);
    }
    // Starting from a value other than HBA_HANDLE_INVALID shows that a failed open overwrites it.
    HBA_HANDLE h = 99;
    EXPECT_EQ(HBA_OpenAdapterByWWN(&h, WwnOf("21:00:00:00:00:00:00:09")), HBA_STATUS_ERROR_ILLEGAL_WWN);
    EXPECT_EQ(h, HBA_HANDLE_INVALID);
    char unknown[] = "vantor-VN2772-32G-9";
    EXPECT_EQ(HBA_OpenAdapter(unknown), HBA_HANDLE_INVALID);
}

TEST(HbaWrapper, LoadsAndFreesTwice) {
    TestMachine m(TwoAdapterMachine());
    Register("ZZ-FIXTURE", HBA_FIXTURE_LIBRARY);
    char name[256] = {};
    char first[] = "vantor-VN2772-32G-0";
    // Nothing answers before the libraries are loaded.
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    EXPECT_EQ(HBA_GetAdapterName(0, name), HBA_STATUS_ERROR);
    EXPECT_EQ(HBA_OpenAdapter(first), HBA_HANDLE_INVALID);
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_ERROR);

    // The second round shows that freeing leaves nothing behind that would block or alter a new
    // load.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK) << round;
        HBA_HANDLE h = HBA_OpenAdapter(first);
        ASSERT_NE(h, HBA_HANDLE_INVALID);
        EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);  // already loaded: nothing changes
        // Three vendor ports and the fixture's one; a second load that took effect would change
        // the number.
        EXPECT_EQ(AdapterNames().size(), 4u);
        HBA_PORTATTRIBUTES a{};
        EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_OK);
        // RTLD_NOLOAD returns a handle only if the library is already in the process. It also adds
        // a reference, which must be given back, or the library would stay mapped and the check
        // after HBA_FreeLibrary would fail.
        void* loaded = ::dlopen(HBA_FIXTURE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(loaded, nullptr);
        ::dlclose(loaded);

        EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
        EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_ERROR);
        EXPECT_EQ(::dlopen(HBA_FIXTURE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);  // unloaded
        // Once everything is freed, an old handle gets the general error and not
        // HBA_STATUS_ERROR_INVALID_HANDLE, the answer for a closed handle while libraries are
        // loaded.
        EXPECT_EQ(HBA_GetAdapterPortAttributes(h, 0, &a), HBA_STATUS_ERROR);
        EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
    }
}

}  // namespace

// Names and world-wide names are answered without reading the ports' records: they must agree
// with the records a handle then reads, an absent port and a model longer than its field too.
TEST(HbaWrapper, NamesAgreeWithTheRecordsOfTheOpenedPort) {
    json spec = TwoAdapterMachine();
    spec["adapters"][0]["model"] = "VN2772-32G-WITH-A-MODEL-NAME-PAST-ITS-FIELD";
    spec["adapters"][0]["ports"][0]["absent"] = true;
    TestMachine m(spec);
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    const std::string cut = "VN2772-32G-WITH-A-MODEL-NAME-PA";  // the node record's 31 characters
    // The absent port leaves no gap in the indexes, but the others keep their instance numbers:
    // index 0 is now the name ending in -1.
    EXPECT_EQ(AdapterNames(), (std::vector<std::string>{"vantor-" + cut + "-1", "vantor-VN2560-2"}));

    std::string name = "vantor-" + cut + "-1";
    HBA_HANDLE h = HBA_OpenAdapter(name.data());
    ASSERT_NE(h, HBA_HANDLE_INVALID);
    HBA_ADAPTERATTRIBUTES ad{};
    ASSERT_EQ(HBA_GetAdapterAttributes(h, &ad), HBA_STATUS_OK);
    // The record read through the handle must be cut at the same character as the name, or the two
    // would disagree.
    EXPECT_EQ(ad.Model, cut);
    EXPECT_EQ(Wwn(ad.NodeWWN), "20:00:00:11:22:33:44:01");
    HBA_CloseAdapter(h);

    std::string absent = "vantor-" + cut + "-0";
    // An absent port cannot be opened by the name it would have had, nor by its port name below.
    EXPECT_EQ(HBA_OpenAdapter(absent.data()), HBA_HANDLE_INVALID);
    HBA_HANDLE byWwn = HBA_HANDLE_INVALID;
    EXPECT_EQ(HBA_OpenAdapterByWWN(&byWwn, WwnOf("21:00:00:11:22:33:44:00")), HBA_STATUS_ERROR_ILLEGAL_WWN);
    ASSERT_EQ(HBA_OpenAdapterByWWN(&byWwn, WwnOf("20:00:00:11:22:33:55:00")), HBA_STATUS_OK);
    EXPECT_EQ(Wwn(PortAttributes(byWwn).PortWWN), "21:00:00:11:22:33:55:00");
    HBA_CloseAdapter(byWwn);
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
}

// A handle's answers are read afresh per call: a change another process makes to the port shows
// on the next call after many name look-ups.
TEST(HbaWrapper, AnswersFollowAnotherProcessesPortChange) {
    TestMachine m(TwoAdapterMachine());
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    char name[] = "vantor-VN2772-32G-1";
    HBA_HANDLE h = HBA_OpenAdapter(name);
    ASSERT_NE(h, HBA_HANDLE_INVALID);
    EXPECT_EQ(PortAttributes(h).PortState, HBA_PORTSTATE_ONLINE);
    // Many look-ups first, so that anything kept from them would be there to give a stale answer.
    for (int i = 0; i < 100; ++i) (void)AdapterNames();
    // The change is made in a child process, so nothing in this process's own memory is told of
    // it.
    ASSERT_EQ(vntest::RunInChild([] {
                  vnsim::SetPort(1, {{"state", "linkDown"}});
                  return 0;
              }),
              0);
    EXPECT_EQ(PortAttributes(h).PortState, HBA_PORTSTATE_LINKDOWN);
    EXPECT_EQ(PortOf("vantor-VN2772-32G-0").PortState, HBA_PORTSTATE_ONLINE);
    HBA_CloseAdapter(h);
    EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
}
