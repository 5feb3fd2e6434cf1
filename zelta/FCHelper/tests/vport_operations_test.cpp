// Virtual ports created and deleted through the exports on the default machine's first port, and
// the QoS state they leave in the alias files.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FCHelper/FCPortOperations.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/AdapterList.h"
#include "core/Alias.h"
#include "operations_fixture.hpp"
#include "vport/VPortQoSList.h"
#include "vport/tests/create_calls.hpp"
#include "wbemsim.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

using namespace optest;

const uint8_t kPhysicalWwpn[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
// The start of the port's keys in the alias file, with both names in upper case and joined by
// dashes. The tests add endings such as ".vp1.qos.enable=true".
const char kPhysicalNames[] = "adapter.wwnn.20-00-F4-C7-AA-10-2E-40.wwpn.21-00-F4-C7-AA-10-2E-40";
const char kRegistryKey[] = "SYSTEM\\CurrentControlSet\\Services\\vnC053\\Parameters\\Device";

// Turns the default machine's first port into one that takes virtual ports. The entries of extra
// are written last, so they can add settings or replace those made here.
json NpivMachine(int maxVports, json extra = json::object())
{
    json spec = vntest::TestMachine::Default();
    // The version is given in two places that must agree: the three numbers here and the text
    // 10.0.20348 below.
    spec["windows"]["version"]["major"] = 10;
    spec["windows"]["version"]["minor"] = 0;
    spec["windows"]["version"]["build"] = 20348;
    spec["operatingSystem"]["Version"] = "10.0.20348";
    json& port = spec["adapters"][0]["ports"][0];
    port["npivVersion"] = 2;
    port["maxVports"] = maxVports;
    for (auto& [key, value] : extra.items())
        port[key] = value;
    return spec;
}

// Runs each test on its own machine, built from the spec handed to the constructor. Derived
// fixtures differ mainly in that spec. The helpers look up records by name at each call, so they
// keep working after a refresh has replaced the records.
class VPortOperations : public LibraryTest {
protected:
    explicit VPortOperations(json spec = NpivMachine(64)) : LibraryTest(std::move(spec)) {}
    // The QoS lists belong to the process and not to the fixture. They are emptied before the base
    // class tears down, so the next test does not find this test's virtual ports in them.
    void TearDown() override
    {
        FreeQoSList();
        LibraryTest::TearDown();
    }
    static HXLDevice* Port() { return FindMyDeviceByWWPN(kPhysicalWwpn); }
    // Virtual port names differ from the physical port's in the second byte: Name(4) is
    // 21:04:f4:c7:aa:10:2e:40. Text gives the same name in the form that the delete export takes.
    static std::vector<uint8_t> Name(uint8_t byte1)
    {
        std::vector<uint8_t> name(kPhysicalWwpn, kPhysicalWwpn + 8);
        name[1] = byte1;
        return name;
    }
    static std::string Text(uint8_t byte1)
    {
        char text[32];
        std::snprintf(text, sizeof text, "21:%02x:f4:c7:aa:10:2e:40", byte1);
        return text;
    }
    // The vPort records of the port after a refresh, as the driver lists them.
    static std::vector<const HXLDevice*> VPortRecords()
    {
        // The first two bytes are left out of the comparison because they vary between virtual
        // ports. The other six tie a record to this port, so those of a neighbour ending in 41 are
        // not counted.
        std::vector<const HXLDevice*> out;
        for (const HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            if (IsVirtualPort(d) != 0 && std::memcmp(d->DevicePortProperty.WWPN + 2, kPhysicalWwpn + 2, 6) == 0)
                out.push_back(d);
        return out;
    }
    // Reads the file anew at each call. A file that does not exist gives an empty string, so a
    // search for a key in it simply fails.
    static std::string AliasText()
    {
        std::ifstream in(GetLocalAliasFile());
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Whether the driver's registry copy of the port's vPorts is there.
    static bool RegistryCopied()
    {
        WinHKey h = 0;
        bool found = false;
        if (WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kRegistryKey, &h) == WIN_ERROR_SUCCESS) {
            uint32_t type = 0, size = 0;
            // Passing no data buffer asks whether the value exists without reading it. Its name is
            // the physical port's WWPN in lower case without separators.
            found = WinRegQueryValue(h, "2100f4c7aa102e40", &type, nullptr, &size) == WIN_ERROR_SUCCESS;
            WinRegCloseKey(h);
        }
        return found;
    }
    // The count starts at -1, so a call that failed without writing cannot pass for a port with
    // none available.
    static int32_t Available()
    {
        View view = ViewOf(Port());
        int32_t count = -1;
        EXPECT_EQ(ZELTA_GetNumberofVirtualPortsSupported(view.get(), &count), 0u);
        return count;
    }
    static uint32_t Create(int32_t count)
    {
        View view = ViewOf(Port());
        return ZELTA_CreateVirtualPort(view.get(), count);
    }
    static uint32_t Delete(const std::string& text)
    {
        View view = ViewOf(Port());
        return ZELTA_DeleteVirtualPort(view.get(), text.c_str());
    }
};

// Collects what the library prints for as long as the object lives. The seam captures this
// object's address, so the object must stay where it is. Members are destroyed in reverse order,
// which takes the hook off before the lines it writes to are gone.
struct CapturedMessages {
    std::vector<std::string> lines;
    ScopedServiceAnswer<&PrintMessage> seam{[this](const char* text) { lines.emplace_back(text); }};
    bool Has(const std::string& start) const
    {
        // rfind with position 0 matches at the start of the line alone, so a message passes
        // whatever follows the given text.
        for (const auto& l : lines)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    }
};

// The expected counts fit half the driver's limit less one: 64 gives 31 and 8 gives 3. A limit of
// 0 must give 0 and not a negative count.
TEST(VPortCounts, AvailableVPortsFollowTheDriversLimit)
{
    const struct {
        int maxVports;
        int32_t expected;
    } cases[] = {{64, 31}, {0, 0}, {8, 3}};
    for (const auto& c : cases) {
        // Each limit needs a new machine, and the library is initialised and closed around it,
        // because the limit is part of the machine's description.
        vntest::TestMachine machine(NpivMachine(c.maxVports));
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        View view = ViewOf(FindMyDeviceByWWPN(kPhysicalWwpn));
        int32_t count = -1;
        EXPECT_EQ(ZELTA_GetNumberofVirtualPortsSupported(view.get(), &count), 0u);
        EXPECT_EQ(count, c.expected) << c.maxVports;
        ZELTA_Uninitialize();
    }
}

TEST_F(VPortOperations, ThreeNewVPortsTakeTheNextNamesAndTheirQoSKeys)
{
    ASSERT_EQ(Create(3), 0u);
    // A create leaves an adapter entry, but the device records appear with a refresh, so the
    // lookups below depend on this call.
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    const auto records = VPortRecords();
    ASSERT_EQ(records.size(), 3u) << "the driver lists three";
    const std::string alias = AliasText();
    // The second byte starts at 4 and the vPort id at 1. For i = 0 the name is
    // 21:04:f4:c7:aa:10:2e:40, the id is 1 and the key ends in ".vp1.qos.enable=true". The node
    // name equals the port name.
    for (uint8_t i = 0; i < 3; ++i) {
        const auto name = Name(static_cast<uint8_t>(4 + i));
        const HXLDevice* v = FindMyDeviceByWWPN(name.data());
        ASSERT_NE(v, nullptr) << Text(static_cast<uint8_t>(4 + i));
        EXPECT_EQ(std::memcmp(v->DeviceNodeProperty.WWNN, name.data(), 8), 0);
        EXPECT_EQ(v->DeviceNodeProperty.VPortId, i + 1);
        const std::string key = std::string(kPhysicalNames) + ".vp" + std::to_string(i + 1) + ".qos.enable=true";
        EXPECT_NE(alias.find(key), std::string::npos) << key;
    }
}

// A failure at each WMI call of a create through the export in turn: success only with the new
// vPort in the driver, in the registry copy, in the adapter list and with its QoS key; any other
// answer leaves none of them.
TEST_F(VPortOperations, AFailureAtEachCallOfACreateLeavesAllOrNothing)
{
    // Each turn begins with no virtual port, so the one created takes id 1 and this key serves for
    // all turns.
    const std::string key = std::string(kPhysicalNames) + ".vp1.qos.enable=true";
    for (const auto& c : vporttest::kCreateCalls) {
        for (uint32_t nth = 1; nth <= 8; ++nth) {
            SCOPED_TRACE(std::string(c.function) + " " + c.target + " #" + std::to_string(nth));
            // Fails the nth matching call, once. When the create makes fewer such calls the fault
            // does not strike, and the checks below then cover a successful create.
            wbemsim::AddFault({c.function, c.target, WBEM_E_FAILED, nth, 1});
            const uint32_t status = Create(1);
            // Cleared before the state is examined, so that a fault still waiting cannot disturb
            // the checks or the clean-up.
            wbemsim::ClearFaults();
            // Asks the simulated driver itself. Along with the adapter entry, the registry copy
            // and the alias key, it is read before a refresh could repair a half-finished create.
            const bool listed = !wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40").empty();
            const bool entry = FindAdapterInAdapterListByWWN(Name(4).data()) != nullptr;
            const bool copied = RegistryCopied();
            const bool keyed = AliasText().find(key) != std::string::npos;
            EXPECT_EQ(listed, status == 0);
            EXPECT_EQ(entry, status == 0);
            EXPECT_EQ(copied, status == 0);
            EXPECT_EQ(keyed, status == 0);
            if (listed) {
                // The delete needs a device record, which a fresh vPort does not have yet: without
                // this refresh it would answer 127.
                ASSERT_EQ(ZELTA_RefreshData(), 0u);
                ASSERT_EQ(Delete(Text(4)), 0u);
            }
            ASSERT_EQ(ZELTA_RefreshData(), 0u);
            ASSERT_TRUE(wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40").empty());
            // The enable key stays "true" after a delete: it is taken away for the next case.
            std::ofstream(GetLocalAliasFile(), std::ios::trunc).flush();
            // The two paths may name the same file. Comparing them as strings compares the text
            // and not the pointers.
            if (std::string(GetGlobalAliasFile()) != GetLocalAliasFile())
                std::ofstream(GetGlobalAliasFile(), std::ios::trunc).flush();
        }
    }
}

// A failure at each WMI call of a delete through the export in turn: success only with the vPort
// gone from the driver, the adapter list and the registry copy; a failed delete keeps its entry,
// and while the driver still holds the port its registry copy stays.
TEST_F(VPortOperations, AFailureAtEachCallOfADeleteNeverReportsFalseSuccess)
{
    for (const auto& c : vporttest::kCreateCalls) {
        for (uint32_t nth = 1; nth <= 6; ++nth) {
            SCOPED_TRACE(std::string(c.function) + " " + c.target + " #" + std::to_string(nth));
            ASSERT_EQ(ZELTA_RefreshData(), 0u);
            // A delete that failed in the turn before may have left its vPort in place, so a new
            // one is made only when the driver lists none.
            if (wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40").empty()) {
                ASSERT_EQ(Create(1), 0u);
                ASSERT_EQ(ZELTA_RefreshData(), 0u);
            }
            // The name is taken from the driver because the surviving or newly made vPort need not
            // be the same in each turn.
            const std::string text = wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40")[0]["wwpn"];
            uint8_t name[8] = {};
            ASSERT_EQ(WWNatoi(text.c_str(), name), 0);
            wbemsim::AddFault({c.function, c.target, WBEM_E_FAILED, nth, 1});
            const uint32_t status = Delete(text);
            wbemsim::ClearFaults();
            const bool listed = !wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40").empty();
            const bool entry = FindAdapterInAdapterListByWWN(name) != nullptr;
            if (status == 0) {
                EXPECT_FALSE(listed);
                EXPECT_FALSE(entry);
                EXPECT_FALSE(RegistryCopied());
            } else {
                // A failed delete may already have removed the port from the driver. The adapter
                // entry must stay either way, but the registry copy is required only while the
                // driver still lists the port.
                EXPECT_TRUE(entry);
                if (listed) {
                    EXPECT_TRUE(RegistryCopied());
                }
            }
        }
    }
}

// A driver limit of 8 leaves three virtual ports to create, few enough to run into the limit.
class NpivFromFourPort : public VPortOperations {
protected:
    NpivFromFourPort() : VPortOperations(NpivMachine(8)) {}
};

TEST_F(NpivFromFourPort, ABatchStopsAtTheLimitAndThenCreatesNothing)
{
    ASSERT_EQ(Available(), 3);
    // Ten are asked for and three are made, yet the status is 0. The later request for one more
    // also answers 0 and makes none, so success does not say how many were created.
    ASSERT_EQ(Create(10), 0u);
    EXPECT_EQ(Available(), 0);
    EXPECT_EQ(Create(1), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(VPortRecords().size(), 3u);
}

// Gives the physical port the name 21:04:..., the first one a new vPort would otherwise take.
// Port() looks for the 21:00 name and does not find this port, so the test builds its view itself.
class PhysicalByteFour : public VPortOperations {
protected:
    static json Spec()
    {
        json spec = NpivMachine(64);
        spec["adapters"][0]["ports"][0]["wwpn"] = "21:04:f4:c7:aa:10:2e:40";
        return spec;
    }
    PhysicalByteFour() : VPortOperations(Spec()) {}
};

TEST_F(PhysicalByteFour, TheFirstNewVPortSkipsThePortsOwnName)
{
    uint8_t own[8];
    std::memcpy(own, kPhysicalWwpn, 8);
    own[1] = 0x04;
    View view = ViewOf(FindMyDeviceByWWPN(own));
    ASSERT_EQ(ZELTA_CreateVirtualPort(view.get(), 1), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    // The name with 4 belongs to the port itself, so the first vPort must be the one with 5.
    own[1] = 0x05;
    EXPECT_NE(FindMyDeviceByWWPN(own), nullptr);
}

class RefusingDriver : public VPortOperations {
protected:
    RefusingDriver() : VPortOperations(NpivMachine(64, {{"vportCreateStatus", 2}})) {}
};

TEST_F(RefusingDriver, ARefusedCreateCreatesNothing)
{
    // Must be in place before the create, since it collects messages only from its construction
    // on.
    CapturedMessages messages;
    // Two are requested, but the refusal comes at the first, so the message names 21:04 and no
    // adapter entry is left behind.
    EXPECT_EQ(Create(2), 125u);
    EXPECT_TRUE(messages.Has("Unable to create vPort 21:04:f4:c7:aa:10:2e:40 of HBA"));
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_TRUE(VPortRecords().empty());
    EXPECT_EQ(FindAdapterInAdapterListByWWN(Name(4).data()), nullptr);
}

TEST_F(VPortOperations, DeletingOneVPortLeavesTheOthersAndItsKeys)
{
    ASSERT_EQ(Create(3), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    ASSERT_EQ(Delete(Text(5)), 0u);
    // The port's slots lose that name only: they are filled in order, not by vPort id.
    const KCLIAdapterEntry* physical = FindAdapterInAdapterListByWWN(kPhysicalWwpn);
    // Read before the next refresh, so this shows what the delete itself did to the slots. Empty
    // slots, null or without a valid name, are skipped.
    std::vector<uint8_t> held;
    for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot)
        if (physical->VPortWWPN[slot] != nullptr && IsValidWWN(physical->VPortWWPN[slot]) != 0)
            held.push_back(physical->VPortWWPN[slot][1]);
    EXPECT_EQ(held, (std::vector<uint8_t>{4, 6}));
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(VPortRecords().size(), 2u);
    EXPECT_EQ(FindMyDeviceByWWPN(Name(5).data()), nullptr);
    const std::string alias = AliasText();
    // The deleted vPort had id 2. Its lock key is set to false while its QoS key remains true, so
    // a delete does not wipe the keys of that id.
    EXPECT_NE(alias.find(std::string(kPhysicalNames) + ".vp2.lock.enable=false"), std::string::npos);
    EXPECT_NE(alias.find(std::string(kPhysicalNames) + ".vp2.qos.enable=true"), std::string::npos);
    WinHKey h = 0;
    ASSERT_EQ(WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, kRegistryKey, &h), WIN_ERROR_SUCCESS);
    std::vector<uint8_t> data(4096);
    // The size works both ways: it goes in as the buffer's 4096 bytes and comes back as the length
    // of the value, 320 with two vPorts left.
    uint32_t type = 0, size = static_cast<uint32_t>(data.size());
    EXPECT_EQ(WinRegQueryValue(h, "2100f4c7aa102e40", &type, data.data(), &size), WIN_ERROR_SUCCESS);
    WinRegCloseKey(h);
    EXPECT_EQ(size, 320u);
}

// After a refresh the two remaining vPorts (ids 2 and 3) sit in the port's slots 0 and 1. The new
// vPort takes the driver's free id 1, and its name a free slot: neither other name is lost.
TEST_F(VPortOperations, ANewVPortsNameOverwritesNoOtherVPortsSlot)
{
    ASSERT_EQ(Create(3), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    ASSERT_EQ(Delete(Text(4)), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    // Looks the entry up at each call, because the refreshes in between rebuild the list. The
    // names are sorted since the order of the slots is not what is tested.
    auto held = [] {
        const KCLIAdapterEntry* physical = FindAdapterInAdapterListByWWN(kPhysicalWwpn);
        std::vector<uint8_t> names;
        for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot)
            if (physical->VPortWWPN[slot] != nullptr && IsValidWWN(physical->VPortWWPN[slot]) != 0)
                names.push_back(physical->VPortWWPN[slot][1]);
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(held(), (std::vector<uint8_t>{5, 6}));
    ASSERT_EQ(Create(1), 0u);
    const std::vector<uint8_t> after = held();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(std::find(after.begin(), after.end(), 5) != after.end());
    EXPECT_TRUE(std::find(after.begin(), after.end(), 6) != after.end());
    // The next build agrees with what the create left.
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    // Compares the rebuilt slots with those that the create filled, so the two ways of filling
    // them must give the same names.
    EXPECT_EQ(held(), after);
}

TEST_F(VPortOperations, DeleteRefusals)
{
    ASSERT_EQ(Create(1), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    // Left without a refresh on purpose: the first case needs a vPort that has an adapter entry
    // but no device record.
    ASSERT_EQ(Create(1), 0u);  // 21:05:..., not refreshed yet
    const struct {
        std::string text;
        uint32_t expected;
    } cases[] = {
        {Text(5), 127},  // an adapter entry but no device record yet
        {"zz", 0xFFFFFFFFu},
        {Text(0x77), FCTranslateDeleteVPortResult(8)},  // no adapter entry has the name
        {"all", 126},  // nothing selected
    };
    // The cases share one state, which works because each of them must be refused. The checks
    // after the loop confirm that both vPorts are still there.
    for (const auto& c : cases)
        EXPECT_EQ(Delete(c.text), c.expected) << c.text;
    EXPECT_NE(FindAdapterInAdapterListByWWN(Name(5).data()), nullptr) << "the new vPort stays";
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(VPortRecords().size(), 2u);
}

// Both ports of the first adapter take vPorts; the second port's beacon is lit.
class TwoNpivPorts : public VPortOperations {
protected:
    static json Spec()
    {
        json spec = NpivMachine(64);
        json& second = spec["adapters"][0]["ports"][1];
        second["npivVersion"] = 2;
        second["maxVports"] = 64;
        second["beacon"] = true;
        return spec;
    }
    TwoNpivPorts() : VPortOperations(Spec()) {}
    // Differs from the first port's name in the last byte alone, so a comparison that left out
    // that byte would mix up the two ports.
    static constexpr uint8_t kSecondWwpn[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x41};
    static HXLDevice* Second() { return FindMyDeviceByWWPN(kSecondWwpn); }
    static std::vector<uint8_t> SecondName(uint8_t byte1)
    {
        std::vector<uint8_t> name(kSecondWwpn, kSecondWwpn + 8);
        name[1] = byte1;
        return name;
    }
    static bool SlotsHold(const KCLIAdapterEntry* physical, const std::vector<uint8_t>& name)
    {
        // The null test is part of the loop condition, so a port without an entry gives false and
        // is not dereferenced.
        for (uint32_t slot = 0; physical != nullptr && slot < kMaxVirtualPortSlots; ++slot)
            if (physical->VPortWWPN[slot] != nullptr && std::memcmp(physical->VPortWWPN[slot], name.data(), 8) == 0)
                return true;
        return false;
    }
};

// Through the first port's view, three names must be refused with 2: the other port's vPort, the
// other physical port and the first port itself. After each refusal both vPorts must still be in
// their slots.
TEST_F(TwoNpivPorts, AnotherPortsVPortIsNotDeletedThroughThisPortsView)
{
    ASSERT_EQ(Create(1), 0u);
    View second = ViewOf(Second());
    ASSERT_EQ(ZELTA_CreateVirtualPort(second.get(), 1), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    const auto theirs = SecondName(4);
    const auto ours = Name(4);
    const struct {
        std::string text;
    } cases[] = {{"21:04:f4:c7:aa:10:2e:41"}, {"21:00:f4:c7:aa:10:2e:41"}, {"21:00:f4:c7:aa:10:2e:40"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Delete(c.text), 2u);
        EXPECT_TRUE(SlotsHold(FindAdapterInAdapterListByWWN(kSecondWwpn), theirs));
        EXPECT_TRUE(SlotsHold(FindAdapterInAdapterListByWWN(kPhysicalWwpn), ours));
        EXPECT_EQ(FindAdapterInAdapterListByWWN(theirs.data())->State, 0u) << "not left selected";
    }
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_NE(FindMyDeviceByWWPN(theirs.data()), nullptr);
    EXPECT_NE(FindMyDeviceByWWPN(ours.data()), nullptr);
    // Taken anew after the refresh. The same name that was refused above is now accepted, so the
    // refusal depended on the port and not on the name.
    View own = ViewOf(Second());
    EXPECT_EQ(ZELTA_DeleteVirtualPort(own.get(), "21:04:f4:c7:aa:10:2e:41"), 0u) << "through its own port it goes";
}

TEST_F(TwoNpivPorts, ANewVPortsEntryCarriesItsPortsBeaconState)
{
    // The test rests on the two states being different. If they were equal, an entry that copied
    // the wrong port's state would go unnoticed.
    ASSERT_NE(Second()->BeaconState, Port()->BeaconState);
    View second = ViewOf(Second());
    ASSERT_EQ(ZELTA_CreateVirtualPort(second.get(), 1), 0u);
    ASSERT_EQ(Create(1), 0u);
    // Checked before the refresh for the entry that the create made, and again after it for the
    // rebuilt one.
    EXPECT_EQ(FindAdapterInAdapterListByWWN(SecondName(4).data())->BeaconState, Second()->BeaconState);
    EXPECT_EQ(FindAdapterInAdapterListByWWN(Name(4).data())->BeaconState, Port()->BeaconState);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(FindAdapterInAdapterListByWWN(SecondName(4).data())->BeaconState, Second()->BeaconState);
}

class RefusingRemove : public VPortOperations {
protected:
    RefusingRemove() : VPortOperations(NpivMachine(64, {{"vportRemoveStatus", 3}})) {}
};

TEST_F(RefusingRemove, ARefusedDeleteKeepsTheVPort)
{
    ASSERT_EQ(Create(1), 0u);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    CapturedMessages messages;
    // The driver turns the removal down, which comes back as 128 with a message naming the vPort.
    // The refresh afterwards shows that the record is still there.
    EXPECT_EQ(Delete(Text(4)), 128u);
    EXPECT_TRUE(messages.Has("Unable to delete vPort 21:04:f4:c7:aa:10:2e:40 of HBA"));
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(VPortRecords().size(), 1u);
}

// Bandwidth vPorts of the machine, enabled and unlocked, brought within 100 percent at start-up.
class BandwidthVPorts : public VPortOperations {
protected:
    // Describes three virtual ports that exist before the library starts. portPriority joins the
    // type bit 0x80 with the value in the lower bits, so a share of 60 is stored as 188. With type
    // 0 the values are plain priorities.
    static json Spec(int a, int b, int c, int type = 0x80)
    {
        json spec = NpivMachine(64);
        json list = json::array();
        const int values[] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            char wwpn[32], wwnn[32], name[32];
            std::snprintf(wwpn, sizeof wwpn, "21:%02x:f4:c7:aa:10:2e:40", 4 + i);
            std::snprintf(wwnn, sizeof wwnn, "21:%02x:f4:c7:aa:10:2e:40", 4 + i);
            std::snprintf(name, sizeof name, "VantorVirtualPort-%d", i + 1);
            list.push_back({{"wwpn", wwpn}, {"wwnn", wwnn}, {"vpIndex", i + 1}, {"fcId", 0x010101 + i},
                            {"virtualName", name}, {"portPriority", type | values[i]}});
        }
        spec["adapters"][0]["ports"][0]["vports"] = list;
        return spec;
    }
    explicit BandwidthVPorts(json spec = Spec(60, 50, 30)) : VPortOperations(std::move(spec)) {}
    static std::vector<int> Values()
    {
        std::vector<int> out;
        for (uint8_t i = 0; i < 3; ++i)
            out.push_back(FindAdapterInAdapterListByWWN(Name(static_cast<uint8_t>(4 + i)).data())->QoSVal);
        return out;
    }
};

TEST_F(BandwidthVPorts, SharesAboveTheWholeAreLoweredAtStartUp)
{
    // The shares 60, 50 and 30 add up to 140. The first and the last each lose 20 and the middle
    // one keeps its 50, which makes exactly 100.
    EXPECT_EQ(Values(), (std::vector<int>{40, 50, 10}));
}

// The QoS working copy belongs to the build that made it: once the driver no longer reports the
// vPorts, a refresh leaves no list that still holds them.
TEST_F(BandwidthVPorts, ARefreshDropsTheWorkingCopyOfTheOldBuild)
{
    // The lists must hold the vPort to begin with, otherwise finding none after the refresh would
    // prove nothing.
    ASSERT_NE(GetVirtualPort(Name(4).data()), nullptr) << "the start-up adjustment built the lists";
    // Empties the port's vPort list in the simulated driver's state file, behind the library's
    // back, so the library can learn of it only by the refresh.
    winplat::SharedJsonFile vports(machine_.dir() / "state" / "vports.json", json{{"ports", json::object()}});
    vports.update([](json& doc) {
        doc["ports"]["2100f4c7aa102e40"] = json::array();
        return true;
    });
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    ASSERT_EQ(FindAdapterInAdapterListByWWN(Name(4).data()), nullptr);
    for (uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(GetVirtualPort(Name(static_cast<uint8_t>(4 + i)).data()), nullptr) << int{i};
}

// Type 0 leaves the bit 0x80 clear, so the driver reports 5, 3 and 5 as priorities. The values
// must come through unchanged, the repeated 5 included.
class PriorityVPorts : public BandwidthVPorts {
protected:
    PriorityVPorts() : BandwidthVPorts(Spec(5, 3, 5, 0)) {}
};

TEST_F(PriorityVPorts, PrioritiesAreNotAdjusted)
{
    EXPECT_EQ(Values(), (std::vector<int>{5, 3, 5}));
}

}  // namespace
