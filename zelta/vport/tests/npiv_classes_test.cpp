// Virtual ports created and removed through the driver's NPIV classes of the machine, the
// registry copy they leave, and the WMI client's connections, writers and status names.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include <hbaapi.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "core/CoreChip.h"
#include "core/Devices.h"
#include "OSSConsole.h"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vport/NpivClasses.h"
#include "vport/VPortServices.h"
#include "vport/WmiClient.h"
#include "wbemsim.hpp"
#include "winplat/winplat.h"
#include "zelta.h"
#include "vport/tests/create_calls.hpp"

namespace {

using vntest::json;
using vntest::TestMachine;

// Creates, deletes and starts up virtual ports against a simulated machine and checks that three
// records agree: the ports the driver lists, the slots in the physical port's record, and the
// binary registry value that lists the ports again. A test builds the machine first and the port
// list on top of it, then calls the library and compares. Failures come from the machine
// description or from fault rules added before the call under test. Rules and recorded calls are
// held by the simulator and not by the machine object, so tests clear them around the step they
// measure. Other tests cover the WMI client below all this and the walks it keeps.
const uint8_t kPhysicalWwpn[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
const char kPhysicalWwpnText[] = "21:00:f4:c7:aa:10:2e:40";
// The registry value is named after the physical port, its name in lower-case hex without colons,
// and holds one record for each virtual port copied.
const char kValueName[] = "2100f4c7aa102e40";
// Both pairs differ from the physical port's name in the second byte, 0x21 for the first port and
// 0x22 for the second, and the node names start with 0x20 instead of 0x21.
const uint8_t kNewWwpn[8] = {0x21, 0x21, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
const uint8_t kNewWwnn[8] = {0x20, 0x21, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
const uint8_t kNextWwpn[8] = {0x21, 0x22, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
const uint8_t kNextWwnn[8] = {0x20, 0x22, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
const char kFirstKey[] = "SYSTEM\\CurrentControlSet\\Services\\vnC053\\Parameters\\Device";
// Written in addition to the first key on some Windows versions: of those used here on 6.3, but
// not on 6.1 or 10.0.
const char kSecondKey[] = "SYSTEM\\CurrentControlSet\\Services\\vnC053i\\Parameters\\Device";

struct Os {
    int major, minor;
};

// The default machine on the given Windows version; its first port with the given driver limits.
json Machine(Os os, int npivVersion = 2, int maxVports = 64)
{
    json spec = TestMachine::Default();
    spec["windows"]["version"]["major"] = os.major;
    spec["windows"]["version"]["minor"] = os.minor;
    // The operating-system class tells the version as it is, also from 10.0 on.
    spec["operatingSystem"]["Version"] = std::to_string(os.major) + "." + std::to_string(os.minor) + ".9600";
    // Only the first port of the first adapter is changed. Driver version 2 brings the index
    // scheme, in which slots are handed out from 1; with version 1 they start at 0.
    json& port = spec["adapters"][0]["ports"][0];
    port["npivVersion"] = npivVersion;
    port["maxVports"] = maxVports;
    return spec;
}

// Returns a reference into the caller's description, so a test edits it in place, and does so
// before it builds the machine from it.
json& FirstPort(json& spec) { return spec["adapters"][0]["ports"][0]; }

// The machine's port records as the start-up makes them, with their virtual ports and limits.
class PortList {
public:
    // Opens instances 0 to ports - 1 and reads their properties in the order the list needs them.
    // The checks are EXPECTs because a constructor cannot use gtest's ASSERT macros, which return
    // from the function.
    explicit PortList(uint32_t ports = 1)
    {
        InitDeviceList();
        for (uint32_t instance = 0; instance < ports; ++instance) {
            HXLDevice* device = AllocHXLDevice();
            EXPECT_EQ(HXOpenDevice(instance, &device->DeviceHandle), 0u);
            device->DeviceNumber = instance;
            EXPECT_EQ(HXGetHbaDeviceChipProperty(device->DeviceHandle, &device->DeviceChipProperty), 0u);
            EXPECT_EQ(HXGetHbaDeviceNodeProperty(device->DeviceHandle, &device->DeviceNodeProperty), 0u);
            EXPECT_EQ(HXGetHbaDevicePortProperty(device->DeviceHandle, 0, &device->DevicePortProperty), 0u);
            EXPECT_EQ(AddDeviceToDeviceList(device), 0u);
        }
        // Runs once all physical ports are listed, because it adds their virtual ports to the same
        // list and fills the slots of the port each belongs to.
        EXPECT_EQ(VNWmiGetVPortInfo(), 0u);
    }
    // Empties the list, virtual ports included. Pointers taken from first() or instance() must not
    // be used after this, and the list must go before the machine it was read from, which
    // declaring it second ensures.
    ~PortList() { RemoveAllDevicesFromDeviceList(); }
    HXLDevice* first() const { return GetDeviceList()->First; }
    HXLDevice* instance(uint32_t n) const { return FindDeviceByInstance(n); }
};

// Answers nothing when the key or the value is absent and also when the value is not binary, so a
// test for absence covers all of these.
std::optional<std::vector<uint8_t>> RegistryValue(const char* key, const char* name)
{
    WinHKey h = 0;
    if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, key, &h) != WIN_ERROR_SUCCESS)
        return std::nullopt;
    // Room for 25 records of 160 bytes (4000 of the 4096). A larger value would make the query
    // fail and read as absent.
    std::vector<uint8_t> data(4096);
    uint32_t type = 0, size = static_cast<uint32_t>(data.size());
    WinStatus status = WinRegQueryValue(h, name, &type, data.data(), &size);
    WinRegCloseKey(h);
    if (status != WIN_ERROR_SUCCESS || type != WIN_REG_BINARY)
        return std::nullopt;
    // The query has set size to the number of bytes stored, so the tests can check the exact
    // length of the value.
    data.resize(size);
    return data;
}

// Widens ASCII text to little-endian 16-bit units, as the registry record stores names: 'V'
// becomes 56 00. The terminator is left out, so the 19 characters of VantorVirtualPort-1 give 38
// bytes.
std::vector<uint8_t> Bytes(const char* text)
{
    std::vector<uint8_t> out;
    for (const char* c = text; *c != '\0'; ++c) {
        out.push_back(static_cast<uint8_t>(*c));
        out.push_back(0);
    }
    return out;
}

size_t Count(const std::vector<std::string>& names, const std::string& name)
{
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// Counts attempts since the last ClearCalls, not successes: a method call the driver refuses is
// counted too. Each comparison adds 0 or 1.
size_t ExecMethodCalls(const std::string& method)
{
    size_t n = 0;
    for (const wbemsim::Call& c : wbemsim::Calls())
        n += c.function == "ExecMethod" && c.args.value("method", std::string()) == method;
    return n;
}

// A null slot holds nothing, and the test for null must come first because the slot is read
// through its pointer.
bool SlotHolds(const HXLDevice* device, uint32_t slot, const uint8_t* wwpn)
{
    return device->VPortSlots[slot] != nullptr && std::memcmp(device->VPortSlots[slot], wwpn, 8) == 0;
}

// A free slot is marked with eight '0' characters (0x30), not with zero bytes. A null slot does
// not count as free here, so a free result also proves that the slot table was set up.
bool SlotIsFree(const HXLDevice* device, uint32_t slot)
{
    return device->VPortSlots[slot] != nullptr && std::memcmp(device->VPortSlots[slot], "00000000", 8) == 0;
}

std::string ConsoleOf(const std::function<void()>& fn)
{
    // Output would not reach stdout with either flag set. They are cleared and not put back, so
    // output stays on for later tests in the process.
    ConsoleMuted = 0;
    ConsoleOutputOff = 0;
    // gtest allows one stdout capture at a time, so the function passed in must not start its own.
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// --- the WMI client ----------------------------------------------------------------------------

TEST(WmiClient, WbemStatusNames)
{
    // The rows sit on the edges of the known ranges: 0x40008 and 0x8004103A have names, while
    // 0x40009 and 0x8004103B, one further, come back as their number in lower-case hex without
    // padding.
    const struct {
        uint32_t status;
        const char16_t* name;
    } cases[] = {
        {0, u"WBEM_NO_ERROR/WBEM_S_NO_ERROR/WBEM_S_SAME"},
        {1, u"WBEM_S_FALSE"},
        {0x40005, u"WBEM_S_NO_MORE_DATA"},
        {0x40006, u"WBEM_OPERATION_CANCELLED"},
        {0x40008, u"WBEM_S_DUPLICATE_OBJECTS"},
        {0x80041001, u"WBEM_E_FAILED"},
        {0x80041010, u"WBEM_E_INVALID_CLASS"},
        {0x80041039, u"WBEM_E_PARAMETER_ID_ON_RETVAL"},
        {0x8004103A, u"WBEM_E_INVALID_OBJECT_PATH"},
        {0x80042001, u"WBEMESS_E_REGISTRATION_TOO_BROAD"},
        {0x80042002, u"WBEMESS_E_REGISTRATION_TOO_PRECISE"},
        {0x8004103B, u"0x8004103b"},
        {0x40009, u"0x40009"},
        {0xFFFFFFFF, u"0xffffffff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(WbemErrorName(static_cast<int32_t>(c.status))), std::u16string(c.name))
            << std::hex << c.status;
    // Unknown codes share one buffer: the next one overwrites it.
    const char16_t* first = WbemErrorName(0x12345);
    EXPECT_EQ(WbemErrorName(0x54321), first);
    EXPECT_EQ(std::u16string(first), u"0x54321");
}

TEST(WmiClient, HexDumpsWriteTheBytesInGroups)
{
    const uint8_t bytes[] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
    // A group size of 0 writes no spaces at all. Otherwise a space follows each full group, the
    // last one included, which is why "2e40 " ends in one.
    const struct {
        uint32_t count, group;
        const char* text;
    } cases[] = {{8, 0, "2100f4c7aa102e40"}, {8, 2, "2100 f4c7 aa10 2e40 "}, {3, 1, "21 00 f4 "}, {0, 4, ""}};
    for (const auto& c : cases) {
        std::string out = ConsoleOf([&] { HexDumpBytes(bytes, c.count, c.group); });
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
    EXPECT_NE(ConsoleOf([&] { HexDumpWWN(bytes); }).find("2100f4c7aa102e40"), std::string::npos);
}

TEST(WmiClient, WritersStoreTheirValuesAndReportAFailingPut)
{
    TestMachine machine;
    ASSERT_EQ(WmiInit(), 0u);
    BSTR cls = SysAllocString(u"MSFC_FibrePortNPIVMethods");
    IWbemClassObject* classObject = nullptr;
    // The writers need a real parameter object. It is reached in three steps: the class, the
    // method's input signature, and an instance spawned from that signature. The connection has to
    // be open for the first of them.
    ASSERT_EQ(DriverWmiServices()->GetObject(cls, 0, nullptr, &classObject, nullptr), S_OK);
    SysFreeString(cls);
    IWbemClassObject* signature = nullptr;
    ASSERT_EQ(classObject->GetMethod(u"CreateVirtualPort", 0, &signature, nullptr), S_OK);
    IWbemClassObject* in = nullptr;
    ASSERT_EQ(signature->SpawnInstance(0, &in), S_OK);

    const uint16_t name[3] = {u'A', 0x0156, 0xFFFF};
    // Leaves only the writers' own calls in the record, so their three Puts can be read by
    // position. The refused third one is recorded as well.
    wbemsim::ClearCalls();
    EXPECT_TRUE(WmiPutByteArray(in, u"WWPN", kNewWwpn, 8));
    EXPECT_TRUE(WmiPutUInt16Array(in, u"VirtualName", name, 3));
    EXPECT_FALSE(WmiPutInt32(in, u"WWNN", -1)) << "a scalar does not fit an array";
    std::vector<wbemsim::Call> puts = wbemsim::Calls();
    ASSERT_EQ(puts.size(), 3u);
    EXPECT_EQ(puts[0].args["vt"], VT_ARRAY | VT_UI1);
    // The 16-bit units travel as an array of 32-bit integers. Each unit is widened without sign,
    // so 0xFFFF has to come back as 0xFFFF and not as 0xFFFFFFFF.
    EXPECT_EQ(puts[1].args["vt"], VT_ARRAY | VT_I4);
    EXPECT_EQ(puts[2].args["vt"], VT_I4);
    uint8_t wwpn[8] = {};
    WmiGetByteArray(in, u"WWPN", wwpn, sizeof wwpn);
    EXPECT_EQ(std::memcmp(wwpn, kNewWwpn, 8), 0);
    uint32_t units[3] = {};
    // The reader takes the size in bytes, 12 for three units, not the number of elements.
    WmiGetUInt32Array(in, u"VirtualName", units, sizeof units);
    EXPECT_EQ(units[0], u'A');
    EXPECT_EQ(units[1], 0x0156u);
    EXPECT_EQ(units[2], 0xFFFFu) << "16-bit values are zero-extended";

    // A property the signature lacks: the failure line names the status and the property.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WmiPutInt32(in, u"NoSuchInput", 7));
    EXPECT_FALSE(WmiPutUInt16(in, u"NoSuchInput", 7));
    EXPECT_FALSE(WmiPutByteArray(in, u"NoSuchInput", kNewWwpn, 8));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\n ErrorString: WBEM_E_NOT_FOUND, Unable to Put NoSuchInput\n"), std::string::npos)
        << printed;
    // Three writes fail but two lines are expected, since the 16-bit writer reports its failure
    // through its result alone.
    size_t lines = 0;
    for (size_t at = printed.find("Unable to Put"); at != std::string::npos; at = printed.find("Unable to Put", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << "the 16-bit writer prints nothing";

    // The test owns these three references and must give them back itself; the close releases just
    // what the client opened. The final count of zero depends on both.
    in->Release();
    signature->Release();
    classObject->Release();
    WmiUninit();
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
}

// ConnectServer answering a positive status releases everything; the next open owns its objects
// again, so its close releases them and balances CoInitialize.
TEST(WmiClient, PositiveConnectStatusIsClearedByTheNextOpen)
{
    TestMachine machine;
    wbemsim::AddFault({"ConnectServer", "root\\wmi", static_cast<HRESULT>(0x40005), 1, 1});
    // 0x40005 is positive, so a FAILED() test would take it for success. The open must treat any
    // nonzero status as a failure: it hands the status back, keeps no services pointer and undoes
    // its COM set-up.
    EXPECT_EQ(WmiInit(), 0x40005u);
    EXPECT_EQ(DriverWmiServices(), nullptr);
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
    EXPECT_EQ(wbemsim::ComInitCount(), 0);
    // The second round shows that the first close left the client in a state from which it can
    // open again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(WmiInit(), 0u);
        EXPECT_NE(DriverWmiServices(), nullptr);
        WmiUninit();
        EXPECT_EQ(DriverWmiServices(), nullptr) << round;
        EXPECT_EQ(wbemsim::LiveObjects(), 0) << round;
        EXPECT_EQ(wbemsim::ComInitCount(), 0) << round;
    }
    wbemsim::ClearFaults();
}

TEST(WmiClient, SecurityAlreadySetStopsNeitherOpen)
{
    TestMachine machine;
    // RPC_E_TOO_LATE is COM's answer when security was already set for the process, which is
    // normal inside another program. Both connections, the driver's and the CIMV2 one, must go on
    // regardless.
    wbemsim::AddFault({"CoInitializeSecurity", "", RPC_E_TOO_LATE, 1, 0});
    EXPECT_EQ(WmiInit(), 0u);
    WmiUninit();
    EXPECT_EQ(CIMV2WmiInit(), 0u);
    CIMV2WmiUninit();
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
    EXPECT_EQ(wbemsim::ComInitCount(), 0);
    wbemsim::ClearFaults();
}

// Faults of the machine reach every process: the machine file's, and those another process adds.
TEST(WmiClient, MachineFaultsReachEveryProcess)
{
    json spec = TestMachine::Minimal();
    // The second rule has a status that is not a number. It is reported with its index, 1, and
    // must not stop the first rule from working.
    spec["wmiFaults"] = json::array({{{"function", "ConnectServer"}, {"target", "root\\wmi"}, {"status", "0x40005"}},
                                     {{"function", "ConnectServer"}, {"status", "soon"}}});
    TestMachine machine(spec);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WmiInit(), 0x40005u);
    std::string complaint = testing::internal::GetCapturedStderr();
    EXPECT_NE(complaint.find("machine.json: wmiFaults[1].status: not a number"), std::string::npos) << complaint;
    ASSERT_EQ(WmiInit(), 0u) << "the rule fires once";
    WmiUninit();

    // The child process adds the rule and exits. The parent's next CIMV2 open meets it, which
    // shows that machine faults are shared and not kept in the memory of one process.
    EXPECT_EQ(vntest::RunInChild([] {
                  wbemsim::AddMachineFault({"ConnectServer", "root\\CIMV2", WBEM_E_ACCESS_DENIED, 1, 1});
                  return 0;
              }),
              0);
    EXPECT_EQ(CIMV2WmiInit(), static_cast<uint32_t>(WBEM_E_ACCESS_DENIED));
    // The rule was good for one call and the open before this used it up.
    EXPECT_EQ(CIMV2WmiInit(), 0u);
    CIMV2WmiUninit();
    wbemsim::ClearMachineFaults();
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
}

// Inside the management service COM belongs to the host: a whole start-up with virtual ports
// makes no COM set-up call and leaves no object alive.
TEST(WmiClient, HostedStartUpMakesNoComSetUpAndReleasesEverything)
{
    json spec = Machine({10, 0});
    FirstPort(spec)["vports"] = json::array({{{"wwpn", "21:05:f4:c7:aa:10:2e:40"},
                                              {"wwnn", "20:05:f4:c7:aa:10:2e:40"},
                                              {"vpIndex", 1}}});
    TestMachine machine(spec);
    // Both the simulator and the library have to be told that COM belongs to a host, and before
    // the start-up, because that is when the library would set COM up.
    wbemsim::SetComHost(true);
    ZELTA_COMInitByAnotherModule();
    wbemsim::ClearCalls();
    ASSERT_EQ(ZELTA_Initialize(0, machine.dir().c_str()), 0u);
    EXPECT_EQ(GetDeviceList()->Count, 8u) << "seven ports and one virtual port";
    // The filter gathers the names of several functions, so each one is then counted by its exact
    // name.
    std::vector<std::string> names = wbemsim::CallNames("Co");
    for (const char* call : {"CoInitialize", "CoInitializeEx", "CoInitializeSecurity", "CoSetProxyBlanket",
                             "CoUninitialize"})
        EXPECT_EQ(Count(names, call), 0u) << call;
    // Zero set-up calls would also be seen if WMI had not been used at all. A recorded connection
    // rules that out.
    EXPECT_GT(wbemsim::CallNames("ConnectServer").size(), 0u);
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
    ZELTA_Uninitialize();
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
    // Both settings outlast the library's shutdown, so they are put back by hand for the tests
    // that follow.
    ComInitializedByHost = 0;
    wbemsim::SetComHost(false);
}

// --- the QoS tag ---------------------------------------------------------------------------------

TEST(VPortQoSTag, LibraryAndStandInAgreeOnTheTag)
{
    // The library and the simulator each hold their own copy of the tag. If they drifted apart,
    // the simulator would no longer recognise the ports the library creates.
    ASSERT_EQ(sizeof kVPortQoSTag, sizeof wbemsim::kQoSTag);
    EXPECT_EQ(std::memcmp(kVPortQoSTag, wbemsim::kQoSTag, sizeof kVPortQoSTag), 0);
    EXPECT_EQ(kQoSTagFirstElement, wbemsim::kQoSTagElement);
    // The eight bytes not listed are zero by aggregate initialisation, so all sixteen are
    // compared.
    const uint8_t bytes[16] = {0x56, 0x01, 0x08, 0x20, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(kVPortQoSTag, bytes, 16), 0);

    uint16_t name[kMsfcVirtualNameLength];
    MakeVirtualPortName(3, name);
    const char text[] = "VantorVirtualPort-3";
    // The text's 19 characters fill the first elements, and the rest of the name part must be
    // zero. The subtraction drops the terminator from the count.
    for (uint32_t i = 0; i < kVirtualNameLength; ++i)
        EXPECT_EQ(name[i], i < sizeof text - 1 ? static_cast<uint16_t>(text[i]) : 0u) << i;
    // The tag's bytes read as little-endian pairs: 56 01 gives 0x0156 and 08 20 gives 0x2008. They
    // start at element 48, which is byte 96 of the name.
    const uint16_t tag[16] = {0x0156, 0x2008, 0x0000, 0x0100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(name[48 + i], tag[i]) << 48 + i;
}

// --- create --------------------------------------------------------------------------------------

TEST(VPortCreate, CreateListsThePortTakesItsSlotAndCopiesItToTheRegistry)
{
    const struct {
        Os os;
        bool secondKey;
    } cases[] = {{{10, 0}, false}, {{6, 3}, true}, {{6, 1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.os.major) + "." + std::to_string(c.os.minor));
        TestMachine machine(Machine(c.os));
        PortList ports;
        HXLDevice* physical = ports.first();
        // With the index scheme on, slot 0 is not handed out, so the first port created gets id 1.
        ASSERT_EQ(physical->VpIndexSupported, 1u);
        int32_t id = -1;
        ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
        EXPECT_EQ(id, 1);

        json vports = wbemsim::VirtualPorts(kPhysicalWwpnText);
        ASSERT_EQ(vports.size(), 1u);
        // The slot number ends the name the port is created with, and start-up can read it back
        // from there when it has no index from the driver.
        EXPECT_EQ(vports[0]["name"], "VantorVirtualPort-1");
        EXPECT_EQ(vports[0]["qosTag"], true);
        EXPECT_EQ(vports[0]["wwpn"], "21:21:f4:c7:aa:10:2e:40");
        EXPECT_TRUE(SlotHolds(physical, 1, kNewWwpn));

        std::optional<std::vector<uint8_t>> value = RegistryValue(kFirstKey, kValueName);
        ASSERT_TRUE(value.has_value());
        // One record is 160 bytes: the port name at 0, the node name at 8, sixteen zero bytes,
        // then the virtual name at 32. The tag begins at element 48 of that name, 32 + 48 * 2 =
        // 128, and the sixteen elements from there end at 160.
        ASSERT_EQ(value->size(), 160u);
        EXPECT_EQ(std::memcmp(value->data(), kNewWwpn, 8), 0);
        EXPECT_EQ(std::memcmp(value->data() + 8, kNewWwnn, 8), 0);
        EXPECT_TRUE(std::all_of(value->begin() + 16, value->begin() + 32, [](uint8_t b) { return b == 0; }));
        std::vector<uint8_t> name = Bytes("VantorVirtualPort-1");
        EXPECT_TRUE(std::equal(name.begin(), name.end(), value->begin() + 32));
        EXPECT_EQ(std::memcmp(value->data() + 128, kVPortQoSTag, 16), 0) << "the tag sits verbatim at 128";
        // The text ends at 32 + 38 = 70. From there to the tag at 128 there must be zeros, not
        // leftovers from a buffer.
        EXPECT_TRUE(std::all_of(value->begin() + 32 + static_cast<long>(name.size()), value->begin() + 128,
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(RegistryValue(kSecondKey, kValueName).has_value(), c.secondKey);
        EXPECT_EQ(wbemsim::LiveObjects(), 0);
    }
}

TEST(VPortCreate, ACreateTheDriverDoesNotCountOrRefusesChangesNothing)
{
    const struct {
        // Each row names a setting of the simulated port that makes the create come to nothing.
        // Whichever it is, the library must answer 1 and leave driver, slot and registry as they
        // were.
        const char* knob;
        json value;
    } cases[] = {{"vportCreateNoCount", true}, {"vportCreateStatus", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        json spec = Machine({10, 0});
        FirstPort(spec)[c.knob] = c.value;
        TestMachine machine(spec);
        PortList ports;
        int32_t id = -1;
        EXPECT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 1u);
        EXPECT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
        EXPECT_FALSE(RegistryValue(kFirstKey, kValueName).has_value());
        EXPECT_TRUE(SlotIsFree(ports.first(), 1));
        // Exactly one attempt: a refused create is not tried again.
        EXPECT_EQ(ExecMethodCalls("CreateVirtualPort"), 1u);
        // The record of calls outlives the machine, so without this the next row would count this
        // row's create as well.
        wbemsim::ClearCalls();
    }
}

// A registry copy that fails after the driver's create: the port is removed again, so the slot
// stays free and the retry takes it, with one port in the driver.
TEST(VPortCreate, RegistryFailureAfterTheCreateRemovesThePortAgain)
{
    json spec = Machine({10, 0});
    // The fault covers writes to the first key, so the driver's create succeeds and the copy after
    // it fails. The machine file names keys with their HKLM root, which the constant leaves out.
    spec["registryFaults"] = json::array({{{"operation", "set"}, {"key", std::string("HKLM\\") + kFirstKey}}});
    TestMachine machine(spec);
    PortList ports;
    HXLDevice* physical = ports.first();
    wbemsim::ClearCalls();
    int32_t id = -1;
    EXPECT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 1u);
    EXPECT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
    EXPECT_TRUE(SlotIsFree(physical, 1));
    // This one remove is the undo of the port just created.
    EXPECT_EQ(ExecMethodCalls("RemoveVirtualPort"), 1u);
    // The registry fault is still in force, so the second create fails as well. What counts is the
    // id it writes: 1 shows that the first attempt gave its slot back.
    EXPECT_EQ(HXVportCreate(0, kNextWwnn, kNextWwpn, 0, &id), 1u);
    EXPECT_EQ(id, 1) << "the same slot again";
    EXPECT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
    EXPECT_FALSE(RegistryValue(kFirstKey, kValueName).has_value());
    wbemsim::ClearCalls();
}

// When the port cannot be removed again either, it exists: the create says so, and its slot is
// taken so that no later create hands it out twice.
TEST(VPortCreate, AnUndoThatFailsLeavesThePortListed)
{
    json spec = Machine({10, 0});
    spec["registryFaults"] = json::array({{{"operation", "set"}, {"key", std::string("HKLM\\") + kFirstKey}}});
    // The undo now fails too. The port stays in the driver, so answering 0 with the slot taken is
    // the result that matches the machine, even though the registry copy could not be written.
    FirstPort(spec)["vportRemoveStatus"] = 3;
    TestMachine machine(spec);
    PortList ports;
    int32_t id = -1;
    EXPECT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(wbemsim::VirtualPorts(kPhysicalWwpnText).size(), 1u);
    EXPECT_TRUE(SlotHolds(ports.first(), 1, kNewWwpn));
    wbemsim::ClearCalls();
}

// A failure at each call of a create in turn (every WMI call the create makes, from the first to
// the tenth of each kind): the create answers 0 only with the port in the driver, its slot and its
// registry copy; any other answer leaves all three as they were.
TEST(VPortCreate, AFailureAtEachCallLeavesAllOrNothing)
{
    // One machine serves the whole loop of 12 calls times 10 positions, so each pass has to leave
    // the driver without virtual ports for the next.
    TestMachine machine(Machine({10, 0}));
    for (const auto& c : vporttest::kCreateCalls) {
        for (uint32_t nth = 1; nth <= 10; ++nth) {
            SCOPED_TRACE(std::string(c.function) + " " + c.target + " #" + std::to_string(nth));
            // A new list in each pass reads the slots afresh from the driver. It is built before
            // the fault is added, so the start-up reads are not what fails.
            PortList ports;
            HXLDevice* physical = ports.first();
            wbemsim::AddFault({c.function, c.target, WBEM_E_FAILED, nth, 1});
            int32_t id = -1;
            const uint32_t status = HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id);
            // Must come before the checks and the delete below, which would otherwise meet the
            // fault themselves.
            wbemsim::ClearFaults();
            const bool listed = !wbemsim::VirtualPorts(kPhysicalWwpnText).empty();
            const bool copied = RegistryValue(kFirstKey, kValueName).has_value();
            // Success is allowed here: when nth is beyond the number of such calls, the fault does
            // not fire. The rule under test is that the result matches all three places, whichever
            // way it went.
            if (status == 0) {
                EXPECT_TRUE(listed);
                EXPECT_TRUE(SlotHolds(physical, 1, kNewWwpn));
                EXPECT_TRUE(copied);
            } else {
                EXPECT_FALSE(listed);
                EXPECT_TRUE(SlotIsFree(physical, 1));
                EXPECT_FALSE(copied);
            }
            EXPECT_EQ(wbemsim::LiveObjects(), 0);
            // Takes out a port that was created, so that slot 1 is free again in the next pass.
            if (listed) {
                ASSERT_EQ(HXVportdelete(physical->DeviceHandle, 1), 0u);
            }
            // Stops the test at once, because a port left behind would falsify the passes after
            // it.
            ASSERT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
        }
    }
    wbemsim::ClearCalls();
}

// Every device call of a create failing in turn: none reports success with the driver unchanged.
TEST(VPortCreate, EachFailingCallOfACreateIsReported)
{
    const struct {
        const char* function;
        const char* target;
    } cases[] = {{"ConnectServer", "root\\wmi"},
                 {"CreateInstanceEnum", "MSFC_FibrePortNPIVAttributes"},
                 {"CreateInstanceEnum", "MSFC_FibrePortNPIVMethods"},
                 {"GetObject", "MSFC_FibrePortNPIVMethods"},
                 {"SpawnInstance", ""},
                 {"Put", "VirtualName"},
                 {"ExecMethod", "CreateVirtualPort"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.target);
        TestMachine machine(Machine({10, 0}));
        PortList ports;
        // Added after the port list was read, so the create is the first to meet it. Unlike the
        // loop above, each row here must end in a reported failure.
        wbemsim::AddFault({c.function, c.target, WBEM_E_FAILED, 1, 0});
        int32_t id = -1;
        EXPECT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 1u);
        wbemsim::ClearFaults();
        EXPECT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
        EXPECT_TRUE(SlotIsFree(ports.first(), 1));
        EXPECT_FALSE(RegistryValue(kFirstKey, kValueName).has_value());
        EXPECT_EQ(wbemsim::LiveObjects(), 0);
    }
}

// Each registry call of the copy failing in turn, on a host that keeps both keys: a failing
// write is reported; the driver's port stays either way.
TEST(VPortCreate, EachFailingRegistryCallOfTheCopy)
{
    const struct {
        const char* operation;
        const char* key;
        // What a create and a following delete must return, and which keys still hold a value
        // after both. After a failed create the delete finds a free slot and answers 1. After a
        // failed registry delete just the value under the failing key remains, and the delete
        // still answers 0.
        uint32_t createResult, deleteResult;
        bool firstAfterDelete, secondAfterDelete;
    } cases[] = {
        // A create whose copy fails is undone: nothing is left to delete.
        {"set", kFirstKey, 1, 1, false, false},
        {"set", kSecondKey, 1, 1, false, false},
        // A delete that fails is logged; the remove itself went through.
        {"delete", kFirstKey, 0, 0, true, false},
        {"delete", kSecondKey, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.key);
        // Version 6.3 is used because the copy then goes to both keys, which gives each of them a
        // call that can fail.
        json spec = Machine({6, 3});
        spec["registryFaults"] = json::array({{{"operation", c.operation}, {"key", std::string("HKLM\\") + c.key}}});
        TestMachine machine(spec);
        PortList ports;
        HXLDevice* physical = ports.first();
        int32_t id = -1;
        EXPECT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), c.createResult);
        EXPECT_EQ(wbemsim::VirtualPorts(kPhysicalWwpnText).size(), c.createResult == 0 ? 1u : 0u);
        EXPECT_EQ(SlotHolds(physical, 1, kNewWwpn), c.createResult == 0);
        EXPECT_EQ(HXVportdelete(physical->DeviceHandle, 1), c.deleteResult);
        EXPECT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
        EXPECT_EQ(RegistryValue(kFirstKey, kValueName).has_value(), c.firstAfterDelete);
        EXPECT_EQ(RegistryValue(kSecondKey, kValueName).has_value(), c.secondAfterDelete);
    }
}

// With the vPort index scheme the copy keeps only the ports in usable slots.
TEST(VPortCreate, RegistryCopyLeavesOutPortsBeyondTheUsableSlots)
{
    json spec = Machine({6, 1});
    // The existing port's index of 40 is within the driver's limit of 64, but only slots below 32
    // are usable on this Windows version. The driver holds two ports after the create, yet the
    // copy has one record and not two.
    FirstPort(spec)["vports"] = json::array({{{"wwpn", "21:05:f4:c7:aa:10:2e:40"},
                                              {"wwnn", "20:05:f4:c7:aa:10:2e:40"},
                                              {"vpIndex", 40}}});
    TestMachine machine(spec);
    PortList ports;
    int32_t id = -1;
    ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
    std::optional<std::vector<uint8_t>> value = RegistryValue(kFirstKey, kValueName);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 160u) << "vpIndex 40 is not below 32";
    EXPECT_EQ(std::memcmp(value->data(), kNewWwpn, 8), 0);
}

// A port of the FCoE miniport driver keeps its copy under the FCoE driver's keys.
TEST(VPortCreate, FcoeDriverPortsUseTheirDriversKeys)
{
    json spec = Machine({6, 3});
    // Machine() changes the first adapter's port only, so the FCoE port gets its driver version
    // here.
    spec["adapters"][2]["ports"][0]["npivVersion"] = 2;
    TestMachine machine(spec);
    // Five instances are opened so that the FCoE port, instance 4, is in the list.
    PortList ports(5);
    HXLDevice* fcoe = ports.instance(4);
    ASSERT_NE(fcoe, nullptr);
    ASSERT_NE(IsFCoEDriverDevice(fcoe), 0u);
    int32_t id = -1;
    ASSERT_EQ(HXVportCreate(4, kNewWwnn, kNewWwpn, 0, &id), 0u);
    // The value is named after this port's own WWPN, and both keys are those of the FCoE driver's
    // services. The last check makes sure nothing was written under the Fibre Channel driver's
    // key.
    EXPECT_TRUE(RegistryValue("SYSTEM\\CurrentControlSet\\Services\\vnfcoe\\Parameters\\Device", "2100000e1e8a4013"));
    EXPECT_TRUE(RegistryValue("SYSTEM\\CurrentControlSet\\Services\\vnfcoei\\Parameters\\Device", "2100000e1e8a4013"));
    EXPECT_FALSE(RegistryValue(kFirstKey, "2100000e1e8a4013"));
}

// --- delete --------------------------------------------------------------------------------------

TEST(VPortDelete, RemovingTheLastPortDeletesItsRegistryCopy)
{
    const struct {
        Os os;
    } cases[] = {{{6, 3}}, {{10, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.os.major) + "." + std::to_string(c.os.minor));
        TestMachine machine(Machine(c.os));
        PortList ports;
        HXLDevice* physical = ports.first();
        int32_t id = -1;
        ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
        // A stale copy under the second key goes too when that key is in use.
        const uint8_t stale[4] = {1, 2, 3, 4};
        WinHKey key = 0;
        uint32_t disposition = 0;
        // Creates the key or opens it if it exists. On 10.0 the create did not write there, so the
        // value set next is the only one; on 6.3 it replaces the copy just made.
        ASSERT_EQ(WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, kSecondKey, &key, &disposition), WIN_ERROR_SUCCESS);
        ASSERT_EQ(WinRegSetValue(key, kValueName, WIN_REG_BINARY, stale, sizeof stale), WIN_ERROR_SUCCESS);
        WinRegCloseKey(key);

        EXPECT_EQ(HXVportdelete(physical->DeviceHandle, 1), 0u);
        EXPECT_TRUE(wbemsim::VirtualPorts(kPhysicalWwpnText).empty());
        EXPECT_TRUE(SlotIsFree(physical, 1));
        EXPECT_FALSE(RegistryValue(kFirstKey, kValueName).has_value());
        // For 6.3 both comparisons hold, so the stale value must be gone. For 10.0 the minor
        // number 0 is not above 2, the key is not in use, and the stale value must still be there.
        const bool secondKeyInUse = c.os.major > 5 && c.os.minor > 2;
        EXPECT_EQ(RegistryValue(kSecondKey, kValueName).has_value(), !secondKeyInUse);
        EXPECT_EQ(wbemsim::LiveObjects(), 0);
    }
}

TEST(VPortDelete, RemovingOneOfTwoRewritesTheCopy)
{
    TestMachine machine(Machine({10, 0}));
    PortList ports;
    HXLDevice* physical = ports.first();
    int32_t id = -1;
    ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
    ASSERT_EQ(HXVportCreate(0, kNextWwnn, kNextWwpn, 0, &id), 0u);
    // Two records of 160 bytes.
    ASSERT_EQ(RegistryValue(kFirstKey, kValueName)->size(), 320u);
    EXPECT_EQ(HXVportdelete(physical->DeviceHandle, 1), 0u);
    std::optional<std::vector<uint8_t>> value = RegistryValue(kFirstKey, kValueName);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 160u);
    // The remaining port was created second, but its record is now at the start: the copy is
    // rebuilt without a gap for the removed port.
    EXPECT_EQ(std::memcmp(value->data(), kNextWwpn, 8), 0);
}

TEST(VPortDelete, RefusedDeletesLeaveTheDriverAndTheSlot)
{
    // id 32 with 64 virtual ports on Windows Server 2008 R2: out of range, the message names 64.
    {
        TestMachine machine(Machine({6, 1}));
        PortList ports;
        // The id is checked before anything is sent, so the message is printed and no remove
        // reaches the driver.
        std::string log = ConsoleOf([&] { EXPECT_EQ(HXVportdelete(ports.first()->DeviceHandle, 32), 1u); });
        EXPECT_NE(log.find("vp_id out of range (valid range: 0 - 64)"), std::string::npos) << log;
        EXPECT_EQ(ExecMethodCalls("RemoveVirtualPort"), 0u);
    }
    // A free slot: nothing to remove.
    {
        TestMachine machine(Machine({10, 0}));
        PortList ports;
        // The record may still hold calls of earlier steps. Here the count must show that the
        // delete of a free slot sends nothing.
        wbemsim::ClearCalls();
        EXPECT_EQ(HXVportdelete(ports.first()->DeviceHandle, 3), 1u);
        EXPECT_EQ(ExecMethodCalls("RemoveVirtualPort"), 0u);
    }
    // The driver refuses the remove: the slot stays taken.
    {
        json spec = Machine({10, 0});
        // Set before the create, which it does not affect; it comes into play when the delete
        // reaches the driver.
        FirstPort(spec)["vportRemoveStatus"] = 1;
        TestMachine machine(spec);
        PortList ports;
        HXLDevice* physical = ports.first();
        int32_t id = -1;
        ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
        EXPECT_EQ(HXVportdelete(physical->DeviceHandle, 1), 1u);
        EXPECT_EQ(ExecMethodCalls("RemoveVirtualPort"), 1u);
        EXPECT_TRUE(SlotHolds(physical, 1, kNewWwpn));
        EXPECT_EQ(wbemsim::VirtualPorts(kPhysicalWwpnText).size(), 1u);
        // The registry copy is touched only after the driver has agreed to the remove, so a
        // refusal leaves it in place.
        EXPECT_TRUE(RegistryValue(kFirstKey, kValueName).has_value());
    }
    // No such port handle.
    {
        TestMachine machine(Machine({10, 0}));
        PortList ports;
        // The handle matches no port in the list, so there is no record to look a slot up in.
        EXPECT_EQ(HXVportdelete(0xDEAD, 1), 1u);
    }
}

TEST(VPortDelete, EachFailingCallOfARemoveIsReported)
{
    const struct {
        const char* function;
        const char* target;
        bool removed;
    } cases[] = {{"ConnectServer", "root\\wmi", false},
                 {"CreateInstanceEnum", "MSFC_FibrePortNPIVAttributes", false},
                 {"CreateInstanceEnum", "MSFC_FibrePortNPIVMethods", false},
                 {"GetObject", "MSFC_FibrePortNPIVMethods", false},
                 {"SpawnInstance", "", false},
                 {"Put", "WWPN", false},
                 {"ExecMethod", "RemoveVirtualPort", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.target);
        TestMachine machine(Machine({10, 0}));
        PortList ports;
        HXLDevice* physical = ports.first();
        int32_t id = -1;
        ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
        // Added after the create, so that only the delete fails.
        wbemsim::AddFault({c.function, c.target, WBEM_E_FAILED, 1, 0});
        EXPECT_EQ(HXVportdelete(physical->DeviceHandle, 1), 1u);
        wbemsim::ClearFaults();
        // The port, its slot and its registry copy must all survive a failed delete, or a second
        // attempt would have nothing to work on.
        EXPECT_EQ(wbemsim::VirtualPorts(kPhysicalWwpnText).size(), 1u);
        EXPECT_TRUE(SlotHolds(physical, 1, kNewWwpn));
        EXPECT_TRUE(RegistryValue(kFirstKey, kValueName).has_value());
        EXPECT_EQ(wbemsim::LiveObjects(), 0);
    }
}

// --- older drivers and the adapter index ---------------------------------------------------------

TEST(VPortDriver, VersionOneDriverUsesSlotsFromZero)
{
    TestMachine machine(Machine({10, 0}, 1));
    PortList ports;
    HXLDevice* physical = ports.first();
    // A version 1 driver has no index scheme. Slots then start at 0, so the first port gets id 0
    // and a name ending in 0, and the copy is not limited to usable slots.
    EXPECT_EQ(IsVpIndexForVFCSupported(0), 0u);
    EXPECT_EQ(HXGetMaxVports(0), 64u);
    int32_t id = -1;
    ASSERT_EQ(HXVportCreate(0, kNewWwnn, kNewWwpn, 0, &id), 0u);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(SlotHolds(physical, 0, kNewWwpn));
    EXPECT_EQ(wbemsim::VirtualPorts(kPhysicalWwpnText)[0]["name"], "VantorVirtualPort-0");
    std::optional<std::vector<uint8_t>> value = RegistryValue(kFirstKey, kValueName);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), 160u) << "every port is copied without the index scheme";
}

TEST(VPortDriver, AdapterIndexByWmiAndBySnia)
{
    TestMachine machine(Machine({10, 0}));
    PortList ports;
    const uint8_t unknown[8] = {0x21, 0, 0, 0, 0, 0, 0, 0x99};
    uint32_t index = 0;
    // The last argument picks the lookup: 1 goes through WMI and 0 through the HBA API. By WMI an
    // unknown port is not an error: the call answers 0 and sets the index to kNoWmiIndex. By the
    // HBA API it answers 1.
    EXPECT_EQ(HXGetHBAAPIIndexUsingHXLIndex(0, &index, unknown, 1), 0u);
    EXPECT_EQ(index, kNoWmiIndex);
    EXPECT_EQ(HXGetHBAAPIIndexUsingHXLIndex(0, &index, kPhysicalWwpn, 1), 0u);
    EXPECT_EQ(index, 0u);

    // The HBA API has to be loaded before the lookups that use it, and each load is matched by the
    // free at the end. The WMI lookups above do without it.
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    const uint8_t secondTuroPort[8] = {0x21, 0x00, 0x34, 0x80, 0x0d, 0x6b, 0x91, 0xa1};
    EXPECT_EQ(HXGetHBAAPIIndexUsingHXLIndex(0, &index, secondTuroPort, 0), 0u);
    char name[256] = {};
    // Checks the index by using it: the adapter it names is opened and its first port must carry
    // the WWPN that was looked up.
    ASSERT_EQ(HBA_GetAdapterName(index, name), HBA_STATUS_OK);
    HBA_HANDLE handle = HBA_OpenAdapter(name);
    HBA_PORTATTRIBUTES attributes{};
    ASSERT_EQ(HBA_GetAdapterPortAttributes(handle, 0, &attributes), HBA_STATUS_OK);
    HBA_CloseAdapter(handle);
    EXPECT_EQ(std::memcmp(attributes.PortWWN.wwn, secondTuroPort, 8), 0);
    EXPECT_EQ(HXGetHBAAPIIndexUsingHXLIndex(0, &index, unknown, 0), 1u);
    HBA_FreeLibrary();
}

// --- start-up through the Windows classes --------------------------------------------------------

// A port the driver's own class does not list: its virtual ports come from the Windows class, the
// index from the name and the QoS mark from the tag.
TEST(VPortStartUp, WindowsClassServesWhenTheDriverClassHasNoRecord)
{
    json spec = Machine({10, 0}, 1);
    // Two ports claim index 3 by name and a third claims 70, above the limit of 64.
    FirstPort(spec)["vports"] = json::array({
        {{"wwpn", "21:05:f4:c7:aa:10:2e:40"}, {"wwnn", "20:05:f4:c7:aa:10:2e:40"},
         {"virtualName", "VantorVirtualPort-3"}, {"qosTag", true}},
        {{"wwpn", "21:06:f4:c7:aa:10:2e:40"}, {"wwnn", "20:06:f4:c7:aa:10:2e:40"},
         {"virtualName", "VantorVirtualPort-3"}, {"qosTag", true}},
        {{"wwpn", "21:07:f4:c7:aa:10:2e:40"}, {"wwnn", "20:07:f4:c7:aa:10:2e:40"},
         {"virtualName", "VantorVirtualPort-70"}},
    });
    TestMachine machine(spec);
    // With the driver's own class refused, start-up has to take the ports from the Windows class.
    // The fault is set before the port list is built, because building it is what reads the ports.
    wbemsim::AddFault({"CreateInstanceEnum", "VN_FibrePortNPIVAttributes", WBEM_E_FAILED, 1, 0});
    PortList ports;
    wbemsim::ClearFaults();
    HXLDevice* physical = ports.first();
    // One physical port and the two virtual ports with an index in range.
    ASSERT_EQ(GetDeviceList()->Count, 3u) << "the port named 70 is out of range";
    const struct {
        uint8_t byte1;
        uint16_t vportId;
        uint32_t qosValue;
    } expected[] = {{0x05, 3, 0}, {0x06, 0, 1}};
    // Virtual ports follow their physical port in the list, in the order the machine describes
    // them.
    HXLDevice* vport = physical->Next;
    for (const auto& e : expected) {
        ASSERT_NE(vport, nullptr);
        EXPECT_EQ(+vport->DeviceNodeProperty.InterfaceType, kInterfaceNPIV);
        EXPECT_EQ(vport->DevicePortProperty.WWPN[1], e.byte1);
        EXPECT_EQ(+vport->DeviceNodeProperty.VPortId, e.vportId);
        EXPECT_EQ(vport->QoSValue, e.qosValue);
        EXPECT_TRUE(SlotHolds(physical, e.vportId, vport->DevicePortProperty.WWPN));
        vport = vport->Next;
    }
}

// --- the default machine's disks -----------------------------------------------------------------

TEST(DefaultMachineDisks, ArrayLunsCarryTheirDiskNames)
{
    TestMachine machine(TestMachine::Default());
    const json disks = TestMachine::Default()["disks"];
    // With a single disk there would be no array LUN to check, and the final count would hold
    // without proving anything.
    ASSERT_GT(disks.size(), 1u);
    ASSERT_EQ(ZELTA_Initialize(0, machine.dir().c_str()), 0u);
    size_t named = 0;
    for (const AdapterEntry* adapter = ZELTA_GetAdapterList()->First; adapter != nullptr; adapter = adapter->Next) {
        for (const PhyPortEntry* port = adapter->PhyPorts->First; port != nullptr; port = port->Next) {
            for (const ProtocolEntry* protocol = port->Protocols->First; protocol != nullptr;
                 protocol = protocol->Next) {
                const ZELTAHXLDevice& view = protocol->Device;
                // The system's SCSI port number is taken from the end of the port's device name.
                // It is one of four numbers, with bus, target and LUN, that tie a LUN to a row of
                // the disk table.
                unsigned scsiPort = 0;
                ASSERT_EQ(std::sscanf(view.DevicePortProperty.PortName, "\\Device\\ScsiPort%u", &scsiPort), 1);
                for (const ZELTATargetRecord* t = view.TargetList.First; t != nullptr; t = t->Next) {
                    // Compares exactly the ten characters of "Array 7100", so padding after them
                    // or a field without a terminator does not matter.
                    if (std::string(t->TargetProductId, 10) != "Array 7100")
                        continue;
                    for (const ZELTALunRecord* l = t->LunList.First; l != nullptr; l = l->Next) {
                        std::string expected;
                        // The position of the matching row in the disk table is the drive number,
                        // found by pointer difference since a json array stores its elements side
                        // by side. A match on the fourth row gives PHYSICALDRIVE3. The test for an
                        // empty string makes the first match win.
                        for (const json& d : disks)
                            if (d["SCSIPort"] == scsiPort && d["SCSIBus"] == t->DiscTargetProperty.BusNumber &&
                                d["SCSITargetId"] == t->DiscTargetProperty.TargetId &&
                                d["SCSILogicalUnit"] == l->LunID && expected.empty())
                                expected = "\\\\.\\PHYSICALDRIVE" + std::to_string(&d - &disks[0]);
                        EXPECT_FALSE(expected.empty()) << "port " << scsiPort << " LUN " << l->LunID;
                        EXPECT_EQ(std::string(l->LunOSDeviceName), expected);
                        ++named;
                    }
                }
            }
        }
    }
    // Counting guards against a walk that finds no LUNs, in which case none of the checks above
    // would have run.
    EXPECT_EQ(named, disks.size() - 1) << "every array LUN row but the boot disk";
    ZELTA_Uninitialize();
}

}  // namespace

namespace {

// The driver's NPIV instances as a walk over the driver connection finds them (-1: the walk failed).
int WalkedPorts()
{
    int ports = 0;
    // The callback returns true to be given the next instance, so a full walk counts them all.
    const bool any = WmiForEachInstance(DriverWmiServices(), u"VN_FibrePortNPIVAttributes", [&](IWbemClassObject*, uint32_t) {
        ++ports;
        return true;
    });
    // A walk that fails after delivering something still gives the count so far: with the second
    // Next failing the result is 1, not -1.
    return any ? ports : -1;
}

}  // namespace

// A walk is read again from what the first one read while the connection stays open, or for a
// whole start-up pass; a method that may change the instances, the end of the pass and the
// connection's close drop it, so the next walk asks the driver again.
TEST(WmiClient, AWalkIsKeptUntilSomethingMayHaveChangedIt)
{
    TestMachine machine(TestMachine::Default());
    // This fault makes the cache visible. A walk answered from memory does not enumerate and gives
    // its old count, while one that goes to the driver is refused and gives -1.
    const wbemsim::Fault refused{"CreateInstanceEnum", "VN_FibrePortNPIVAttributes", WBEM_E_FAILED, 1, 0};
    ASSERT_EQ(WmiInit(), 0u);
    const int ports = WalkedPorts();
    ASSERT_GT(ports, 0);
    // Added after the first walk, which had to reach the driver to have something to keep.
    wbemsim::AddFault(refused);
    EXPECT_EQ(WalkedPorts(), ports) << "kept";
    // The method's name decides: a query such as this one leaves the instances as they are, while
    // CreateVirtualPort below may change them and drops the walk.
    WmiForgetInstances(u"VNGetVFIDBitMap");
    EXPECT_EQ(WalkedPorts(), ports) << "a query method keeps it";
    WmiForgetInstances(u"CreateVirtualPort");
    EXPECT_EQ(WalkedPorts(), -1) << "dropped: the driver is asked again";
    wbemsim::ClearFaults();
    EXPECT_EQ(WalkedPorts(), ports);
    WmiUninit();

    // From here on the kept walk outlives a close, so the second connection below is answered from
    // what the first one read.
    WmiKeepWalksForPass(true);
    ASSERT_EQ(WmiInit(), 0u);
    EXPECT_EQ(WalkedPorts(), ports);
    WmiUninit();
    wbemsim::AddFault(refused);
    ASSERT_EQ(WmiInit(), 0u);
    EXPECT_EQ(WalkedPorts(), ports) << "kept across the pass's connections";
    // The walk is dropped as the pass ends, even though the connection is still open, so the next
    // one meets the refusal.
    WmiKeepWalksForPass(false);
    EXPECT_EQ(WalkedPorts(), -1) << "dropped at the end of the pass";
    WmiUninit();
    wbemsim::ClearFaults();
    // A walk cut short by a failure is not kept.
    wbemsim::AddFault({"Next", "", WBEM_E_FAILED, 2, 1});
    ASSERT_EQ(WmiInit(), 0u);
    EXPECT_EQ(WalkedPorts(), 1);
    // If the cut-off walk had been kept, this would give 1 again. The full count shows that the
    // driver was asked anew.
    EXPECT_EQ(WalkedPorts(), ports);
    WmiUninit();
    wbemsim::ClearFaults();
    EXPECT_EQ(wbemsim::LiveObjects(), 0);
}
