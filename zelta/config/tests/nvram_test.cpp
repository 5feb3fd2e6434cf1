// NVRAM parameters, boot settings and NVMe boot parameters through the exports and in process,
// on a machine with every adapter kind these routines tell apart.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "FCHelper/DeviceView.h"
#include "KCLIUtils.h"
#include "FCHelper/FCConfigRoutines.h"
#include "FCHelper/FCPendingOperations.h"
#include "config/BootSettings.h"
#include "config/ConfigServices.h"
#include "config/NvramAccess.h"
#include "config/tests/config_machines.hpp"
#include "core/AdapterList.h"
#include "core/Devices.h"
#include "core/Targets.h"
#include "flash/FlashRecords.h"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// Instances: 0-1 chip 25 (Tamso), 2-3 chip 27, 4-5 converged FCoE, 6 chip 10, then those below.
constexpr uint32_t kTamso = 0, kTamso2 = 1, kTuro = 2, kTuroPort2 = 3, kFCoE = 4, kOlder = 6, kChip5 = 7, kC366 = 9, kFourPort = 10,
                   kMezzanine = 14;

// The order of the push_back calls fixes the instance numbers that the constants above stand for.
// The default machine takes 0 to 6, then the two ports of the first added adapter become 7 and 8,
// the single port 9, the four ports 10 to 13 and the last adapter 14. An adapter or port put in
// earlier shifts the constants after it.
json Machine(const std::string& driver = "9.4.6.20")
{
    json spec = vntest::TestMachine::Default();
    for (json& a : spec["adapters"])
        a["driver"] = driver;
    // Added ports differ only in the last WWPN byte, so each call needs a number of its own; 1 to
    // 8 are taken.
    auto port = [](int n) {
        char wwpn[32];
        std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:cc:01:%02x", n);
        json p = {{"wwpn", wwpn}, {"state", "online"}};
        return p;
    };
    spec["adapters"].push_back({{"deviceId", "0xC098"}, {"pciBus", 80}, {"serialNumber", 801}, {"driver", driver},
                                {"ports", {port(1), port(2)}}});
    spec["adapters"].push_back({{"deviceId", "0xC366"}, {"pciBus", 81}, {"serialNumber", 802}, {"driver", driver},
                                {"ports", {port(3)}}});
    spec["adapters"].push_back({{"deviceId", "0xC766"}, {"pciBus", 82}, {"serialNumber", 803}, {"driver", driver},
                                {"ports", {port(4), port(5), port(6), port(7)}}});
    // The device ID is the same as that of the four-port adapter before it. The subsystem IDs
    // ssvid and ssdid are what mark this one as the mezzanine kind.
    spec["adapters"].push_back({{"deviceId", "0xC766"}, {"ssvid", "0xF72A"}, {"ssdid", "0x0234"}, {"pciBus", 83},
                                {"serialNumber", 804}, {"driver", driver}, {"ports", {port(8)}}});
    // Taken after the last push_back on purpose: growing the array can move its elements, and a
    // reference bound earlier would then dangle. The port at index 1 of adapter 0 is instance 1.
    json& physical = spec["adapters"][0]["ports"][1];
    physical["npivVersion"] = 2;
    physical["maxVports"] = 64;
    physical["vports"] = json::array({{{"wwpn", "21:05:f4:c7:aa:10:2e:41"}, {"wwnn", "20:05:f4:c7:aa:10:2e:41"},
                                       {"vpIndex", 1}, {"fcId", "0x020101"}, {"virtualName", "VirtualPort-1"}}});
    return spec;
}

// Counts from the last ClearJournal on, over all instances, so a test clears the journal just
// before the call it measures.
size_t Count(const char* function)
{
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        n += e.function == function;
    return n;
}

// A query in spite of its name: it changes nothing and tells whether the journal holds a set call
// for this variable. The journal keeps the variable's number in its region field. Neither the
// instance nor the value is compared, so the journal should cover one write only.
bool SetVariable(int64_t variable)
{
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXSetVariableValue" && e.region == variable)
            return true;
    return false;
}

// Each test gets its own simulated machine, built in the constructor before SetUp initializes the
// library on it, and destroyed after TearDown has shut the library down. The helpers look at the
// state from two sides: Read and Boot go through the exports, while Stored and StoredVariable ask
// the adapter itself, so a test can tell a stale record from a missing write.
class NvramParams : public ::testing::Test {
protected:
    explicit NvramParams(json spec = Machine()) : machine_(std::move(spec)) {}
    void SetUp() override { Start(); }
    void TearDown() override
    {
        FCConfigRoutines() = FCDefaultConfigRoutines();
        ZELTA_Uninitialize();
    }
    // The journal is cleared last, so the device calls of the initialization are not counted by
    // the tests. A failing ASSERT here leaves only this helper; the caller goes on.
    void Start()
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    // The machine stays as it is and only the library starts again, so its records are loaded anew
    // from what the adapters hold. Callers fetch their views again afterwards instead of keeping
    // pointers from before.
    void Restart()
    {
        ZELTA_Uninitialize();
        Start();
    }
    ZELTAHXLDevice* View(uint32_t instance) { return cfgtest::PortView(instance); }
    static bool IsVirtualPortView(const ZELTAHXLDevice& d) { return d.DeviceNodeProperty.InterfaceType == 3; }
    HXLDevice* Live(uint32_t instance) { return GetHXLDevice(View(instance)); }
    // Walks adapters, physical ports and protocol entries, and returns the first entry of
    // interface type 3. Machine() gives one virtual port, on instance 1. If there is none, the
    // test is marked as failed and the caller gets null.
    ZELTAHXLDevice* VirtualView()
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (IsVirtualPortView(e->Device))
                        return &e->Device;
        ADD_FAILURE() << "no virtual port";
        return nullptr;
    }
    // The record starts zeroed, so a field the export leaves alone comes back as 0. A status other
    // than the expected one marks the test as failed but still returns the record.
    ZELTA_HBA_PARAMS Read(uint32_t instance, uint32_t expected = 0)
    {
        ZELTA_HBA_PARAMS p{};
        EXPECT_EQ(ZELTA_GetHBAParamsInfo(View(instance), &p, 0, 0), expected) << instance;
        return p;
    }
    // Fills a zeroed record of its own, separate from the one of Read. A test that needs both
    // groups of fields in one record has to merge the two, as the writers' failure test does.
    ZELTA_HBA_PARAMS Boot(uint32_t instance)
    {
        ZELTA_HBA_PARAMS p{};
        EXPECT_EQ(ZELTA_GetBootDeviceInfo(View(instance), &p, 1), 0u) << instance;
        return p;
    }
    // The adapter's NVRAM as a new process would read it.
    Bytes Stored(uint32_t instance)
    {
        Bytes image(512);
        uint32_t handle = 0;
        // A handle opened here reads the adapter directly, so the library's live record has no
        // part in the result. The read is 512 bytes for each instance, also where a write covers
        // only 256.
        EXPECT_EQ(HXOpenDevice(instance, &handle), 0u);
        EXPECT_EQ(HXGetNVRam(handle, 0, 1, image.data(), 512), 0u);
        return image;
    }
    // The image comes fresh from the adapter, and the library's handle serves only to decode the
    // variable in it. The library must therefore be initialized and know the instance.
    int32_t StoredVariable(uint32_t instance, uint32_t variable)
    {
        const Bytes image = Stored(instance);
        return HXGetVariableValue(Live(instance)->DeviceHandle, image.data(), variable);
    }
    uint8_t BootFromSan(uint32_t instance)
    {
        // Starts at a value that is neither 0 nor 1, so an export that succeeds without writing
        // its answer is noticed by the comparison in the test.
        uint8_t out = 0xFF;
        EXPECT_EQ(ZELTA_FCIsConfigureToBootFromSAN(View(instance), &out), 0u);
        return out;
    }
    // The BIOS on and the fifth boot entry named.
    ZELTA_HBA_PARAMS BootFromAlt4(uint32_t instance)
    {
        // One non-zero byte is enough to make the entry count. The edited record is returned so
        // that a test can go on changing it and write it again without a new read.
        ZELTA_HBA_PARAMS p = Boot(instance);
        p.DisableBIOS = 0;
        p.Alt4BootPortName[0] = 0x50;
        EXPECT_EQ(ZELTA_SetBootDeviceInfo(View(instance), &p), 0u);
        return p;
    }
    uint8_t RebootRequired()
    {
        uint8_t required = 0xFF;
        EXPECT_EQ(ZELTA_IsRebootRequired(&required), 0u);
        return required;
    }

    vntest::TestMachine machine_;
};

// Follows one changed value through the library, the adapter and a second process, and checks that
// a write costs exactly one NVRAM update and one reload. The reboot flag stays 0 as long as the
// reload takes the settings into use.
TEST_F(NvramParams, FrameSizeIsWrittenOnceReloadedAndReadBackAlsoByANewProcess)
{
    ZELTA_HBA_PARAMS p = Read(kTamso);
    EXPECT_EQ(p.FrameSize, 2048u);
    p.FrameSize = 1024;
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 0u);
    ASSERT_EQ(Count("HXUpdateNVRam"), 1u);
    for (const auto& e : vnsim::Journal()) {
        if (e.function == "HXUpdateNVRam") {
            EXPECT_EQ(e.size, 512u);
        }
    }
    EXPECT_EQ(Count("HXReloadNvramAndInitFw"), 1u);
    EXPECT_EQ(RebootRequired(), 0);
    EXPECT_EQ(Read(kTamso).FrameSize, 1024u);
    // The child reports through its exit code: 1 for a failed initialization, 2 for a failed read
    // or a wrong frame size, 0 for success. Test macros are not used in it, because a failure
    // recorded in another process would not reach this one.
    EXPECT_EQ(vntest::RunInChild([] {
                  if (ZELTA_Initialize(31, nullptr) != 0)
                      return 1;
                  ZELTA_HBA_PARAMS q{};
                  // The child takes the first entry of each list instead of calling View, so the
                  // test relies on instance 0 being the first port of the first adapter.
                  ZELTAHXLDevice* v = &ZELTA_GetAdapterList()->First->PhyPorts->First->Protocols->First->Device;
                  const uint32_t s = ZELTA_GetHBAParamsInfo(v, &q, 0, 0);
                  ZELTA_Uninitialize();
                  return s == 0 && q.FrameSize == 1024 ? 0 : 2;
              }),
              0);

    // With this setting the reload cannot finish the job alone. The update still returns 0 and the
    // new value reads back, but the reboot flag goes from 0 to 1.
    vnsim::SetPort(kTamso, {{"reloadNeedsReboot", true}});
    p.FrameSize = 2048;
    EXPECT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 0u);
    EXPECT_EQ(RebootRequired(), 1);
    EXPECT_EQ(Read(kTamso).FrameSize, 2048u);
}

TEST_F(NvramParams, WriteRulesFollowTheChipType)
{
    // Chip type 5: a 256-byte image, the LIP reset switch written, the out-of-order bit not.
    ZELTA_HBA_PARAMS p = Read(kChip5);
    p.EnableLipReset = 1;
    p.RecvOutOfOrderDataBit = 1;
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateHBAParameters(View(kChip5), &p), 0u);
    // Only the size is checked here, and a journal without any update would pass the loop. The
    // stored value read below shows that a write took place.
    for (const auto& e : vnsim::Journal()) {
        if (e.function == "HXUpdateNVRam") {
            EXPECT_EQ(e.size, 256u);
        }
    }
    // Variable 66 belongs to the LIP reset switch and 56 to the out-of-order bit. Both fields were
    // set to 1 by the caller, so the difference comes from the chip type alone.
    EXPECT_TRUE(SetVariable(66));
    EXPECT_FALSE(SetVariable(56));
    EXPECT_EQ(StoredVariable(kChip5, 66), 1);

    // Chip type 25: the three old switches keep the adapter's values.
    p = Read(kTamso);
    p.EnableLipReset = 1;
    p.EnableExtendedLogging = 1;
    p.EnableFibreChannelConfirm = 1;
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 0u);
    // Checked twice for a reason: first that no set call was made for the three variables, then
    // that the adapter still holds 0 for them, whatever the caller put in the record.
    for (int64_t v : {66, 64, 49})
        EXPECT_FALSE(SetVariable(v)) << v;
    for (uint32_t v : {66u, 64u, 49u})
        EXPECT_EQ(StoredVariable(kTamso, v), 0) << v;
}

TEST_F(NvramParams, ReadRulesAndForcedValues)
{
    ZELTA_HBA_PARAMS p = Read(kTamso);
    // The write stores 300 as given, while the read export reports 0 for the same field. Reading
    // back through the export alone would look like a lost write, so the stored variable is
    // checked as well.
    p.LinkDownTimeout = 300;
    ASSERT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 0u);
    EXPECT_EQ(StoredVariable(kTamso, 97), 300);
    EXPECT_EQ(Read(kTamso).LinkDownTimeout, 0u);

    // Nothing in the test wrote this rate: on the converged adapter the read is expected to give
    // 5.
    EXPECT_EQ(Read(kFCoE).DataRate, 5u);
    // A driver that reports its speeds keeps the stored rate.
    EXPECT_EQ(Read(kTamso).DataRate, static_cast<uint32_t>(StoredVariable(kTamso, 57)));
    EXPECT_EQ(Read(kTuro).DataRate, static_cast<uint32_t>(StoredVariable(kTuro, 57)));
}

TEST_F(NvramParams, RefusalsTouchNothing)
{
    vnsim::ClearJournal();
    ZELTA_HBA_PARAMS p{};
    // This adapter is refused with 13 before its NVRAM is touched; the count of 0 reads after it
    // is the real check.
    EXPECT_EQ(ZELTA_GetHBAParamsInfo(View(kC366), &p, 0, 0), 13u);
    EXPECT_EQ(Count("HXGetNVRam"), 0u);
    // Bad arguments give 2 here: a fourth argument of 2 for the parameter read, and -1 as the
    // third argument of the boot read. Both are turned down without an NVRAM read.
    EXPECT_EQ(ZELTA_GetHBAParamsInfo(View(kTamso), &p, 0, 2), 2u);
    EXPECT_EQ(ZELTA_GetBootDeviceInfo(View(kTamso), &p, -1), 2u);
    EXPECT_EQ(Count("HXGetNVRam"), 0u);

    // The record is read before maintenance mode goes on, so both writers get valid settings and
    // the 150 can only come from the mode.
    p = Read(kTamso);
    vnsim::SetMaintenance(kTamso, true);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 150u);
    EXPECT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 150u);
    EXPECT_EQ(Count("HXUpdateNVRam"), 0u);
    vnsim::SetMaintenance(kTamso, false);

    // A view of no live port: 2 from every operation, nothing done.
    ZELTAHXLDevice gone = *View(kTamso);
    // XOR with a non-zero value always changes the byte, so the copy's WWPN no longer matches the
    // port it was copied from. The target list is emptied because the plain struct copy would
    // otherwise still refer to the lists of the original view.
    gone.DevicePortProperty.WWPN[7] ^= 0x5A;
    gone.TargetList = {};
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_UpdateHBAParameters(&gone, &p), 2u);
    EXPECT_EQ(ZELTA_SetBootDeviceInfo(&gone, &p), 2u);
    EXPECT_EQ(ZELTA_GetHBAParamsInfo(&gone, &p, 0, 0), 2u);
    EXPECT_EQ(ZELTA_GetBootDeviceInfo(&gone, &p, 0), 2u);
    EXPECT_EQ(ZELTA_PostVerifyHBAParameter(&gone), 2u);
    EXPECT_EQ(ZELTA_RestoreDefaultNVRAM(&gone), 2u);
    EXPECT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(&gone, 0), 2u);
    // Not even a read or an open may reach the adapter for such a view: the filter takes in every
    // journaled function whose name starts with HX.
    EXPECT_TRUE(vnsim::JournalFunctions("HX").empty());
}

TEST_F(NvramParams, AFailedWriteLeavesRecordAndAdapterAsTheyWere)
{
    ZELTA_HBA_PARAMS p = Read(kTamso);
    p.FrameSize = 1024;
    // The fault fires once, at the NVRAM update itself, when the new frame size has already been
    // put into the image to be written.
    vnsim::AddFault({{"function", "HXUpdateNVRam"}, {"status", "0x20000073"}, {"times", 1}});
    EXPECT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 13u);
    vnsim::ClearFaults();
    EXPECT_EQ(StoredVariable(kTamso, 19), 2048);
    // The next writer does not carry the failed edit to the adapter.
    ZELTA_HBA_PARAMS boot = Boot(kTamso);
    // The boot writer changes a different variable but sends a whole image. Had the failed update
    // left 1024 in the live record, this write would carry it to the adapter, and variable 19
    // would no longer read 2048.
    boot.EnableSelectableBoot = 1;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &boot), 0u);
    EXPECT_EQ(StoredVariable(kTamso, 19), 2048);
    EXPECT_EQ(StoredVariable(kTamso, 60), 1);

    // A failing reload: the write stands, the flag says reboot, the next writer keeps it.
    vnsim::AddFault({{"function", "HXReloadNvramAndInitFw"}, {"status", "busy"}, {"times", 1}});
    // The record p still asks for frame size 1024. This time the update goes through and only the
    // reload fails, so the status is 13 although the adapter already holds the new value.
    EXPECT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 13u);
    vnsim::ClearFaults();
    EXPECT_EQ(RebootRequired(), 1);
    boot.EnableSelectableBoot = 0;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &boot), 0u);
    // Still 1024 after the boot writer's turn: the live record took over the edit when the write
    // succeeded, in spite of the error status. A record left at 2048 would have undone it here.
    EXPECT_EQ(StoredVariable(kTamso, 19), 1024);
    EXPECT_EQ(StoredVariable(kTamso, 60), 0);
}

// Every device call of the two writers fails in turn: a success only with the new settings on the
// adapter, and the adapter's NVRAM (and on the newest family the active set) always valid.
TEST_F(NvramParams, AFailureAtEachDeviceCallOfTheWriters)
{
    // Pairs a writer with the one variable that shows whether its write arrived: 19 for the frame
    // size, 60 for the selectable boot switch. The lambdas capture nothing, so they convert to
    // plain function pointers.
    struct Writer {
        const char* name;
        uint32_t instance;
        uint32_t (*write)(ZELTAHXLDevice*, ZELTA_HBA_PARAMS*);
        uint32_t variable;
    };
    const Writer writers[] = {
        {"UpdateHBAParameters", kTuro,
         [](ZELTAHXLDevice* v, ZELTA_HBA_PARAMS* p) { return ZELTA_UpdateHBAParameters(v, p); }, 19},
        {"SetBootDeviceInfo", kTuro,
         [](ZELTAHXLDevice* v, ZELTA_HBA_PARAMS* p) { return ZELTA_SetBootDeviceInfo(v, p); }, 60},
    };
    for (const Writer& w : writers) {
        ZELTA_HBA_PARAMS p = Read(w.instance);
        const ZELTA_HBA_PARAMS b = Boot(w.instance);
        // Takes bytes 100 to 286 from the boot read, so that one record holds valid values for
        // both writers. The boot writer would otherwise be handed the parameter read's contents
        // for those fields.
        std::memcpy(reinterpret_cast<uint8_t*>(&p) + 100, reinterpret_cast<const uint8_t*>(&b) + 100, 187);
        int32_t value = 1;
        vnsim::ClearJournal();
        p.FrameSize = 1024;
        p.EnableSelectableBoot = 1;
        ASSERT_EQ(w.write(View(w.instance), &p), 0u) << w.name;
        // A run without faults tells how many device calls the writer makes. That number bounds
        // the loop, so each of the calls gets its turn to fail.
        const size_t calls = vnsim::JournalFunctions("HX").size();
        for (size_t n = 1; n <= calls; ++n) {
            // The wanted value flips in each round. The clean run leaves 1 and frame size 1024, so
            // round 1 asks for 0 and 2048, round 2 for 1 and 1024, and so on.
            value = value == 1 ? 0 : 1;
            p.FrameSize = value == 1 ? 1024 : 2048;
            p.EnableSelectableBoot = static_cast<uint32_t>(value);
            // Must come before AddFault, and the second reading after ClearFaults: StoredVariable
            // makes device calls itself, which would be counted towards n or hit by the fault.
            const int32_t before = StoredVariable(w.instance, w.variable);
            vnsim::AddFault({{"function", "*"}, {"call", n}, {"status", "0x20000073"}});
            const uint32_t status = w.write(View(w.instance), &p);
            vnsim::ClearFaults();
            const int32_t after = StoredVariable(w.instance, w.variable);
            const int32_t wanted = w.variable == 19 ? static_cast<int32_t>(p.FrameSize) : value;
            if (status == 0) {
                EXPECT_EQ(after, wanted) << w.name << " call " << n;
            }
            else
                EXPECT_TRUE(after == before || after == wanted) << w.name << " call " << n;
            const Bytes image = Stored(w.instance);
            // A valid image has 128 words that add up to 0 modulo 2^32. A half-written or unsummed
            // image would show up here even when the one variable looks right.
            uint32_t sum = 0;
            for (size_t i = 0; i < 512; i += 4) {
                uint32_t word;
                std::memcpy(&word, image.data() + i, 4);
                sum += word;
            }
            EXPECT_EQ(sum, 0u) << w.name << " call " << n;
            if (w.instance == kTuro) {
                // The active set must still be one of the two that exist. A fault in the middle of
                // a switch may leave either of them active, but not an undefined number.
                HXLActiveRegions active{};
                EXPECT_EQ(CoreGetActiveRegions(Live(w.instance), &active), 0);
                EXPECT_TRUE(active.ActiveVpdNvram == 1 || active.ActiveVpdNvram == 2) << w.name << " call " << n;
            }
            // The live record holds what the adapter holds once a write went through.
            Restart();
        }
    }
}

TEST_F(NvramParams, BootEntriesRoundTripByteForByte)
{
    HXLDevice* live = Live(kTamso);
    // A discovered target is needed further down, as the source of a port name and of the node
    // name expected with it.
    ASSERT_NE(live->TargetHead, nullptr);
    ZELTA_HBA_PARAMS p = Boot(kTamso);
    // The eight entries are separate fields and not an array. The two pointer tables give them an
    // index, in the same order for names and LUNs, so the loops can fill and compare them.
    uint8_t* names[] = {p.BootPortName,     p.Alt1BootPortName, p.Alt2BootPortName, p.Alt3BootPortName,
                        p.Alt4BootPortName, p.Alt5BootPortName, p.Alt6BootPortName, p.Alt7BootPortName};
    uint16_t* luns[] = {&p.BootLunNumber,     &p.Alt1BootLunNumber, &p.Alt2BootLunNumber, &p.Alt3BootLunNumber,
                        &p.Alt4BootLunNumber, &p.Alt5BootLunNumber, &p.Alt6BootLunNumber, &p.Alt7BootLunNumber};
    for (int i = 0; i < 8; ++i) {
        // Each byte is unique over all entries and none is 0: entry 2, byte 3 becomes 0x24, with
        // LUN 0x1236. Swapped entries, shifted bytes or a LUN in the wrong byte order would all
        // fail the comparison.
        for (int b = 0; b < 8; ++b)
            names[i][b] = static_cast<uint8_t>(0x10 * i + b + 1);
        *luns[i] = static_cast<uint16_t>(0x1234 + i);
    }
    // Replaces the invented name of the first entry by that of a real target. The node name
    // checked at the end is not set by this test; it has to be found through this port name.
    std::memcpy(p.BootPortName, live->TargetHead->DiscTargetProperty.PortName, 8);
    p.DisableBIOS = 0;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    const ZELTA_HBA_PARAMS q = Boot(kTamso);
    EXPECT_EQ(std::memcmp(q.BootPortName, p.BootPortName, 8), 0);
    // Ten bytes take in the eight of the name and the two that follow it in the struct, so the
    // comparison also covers the layout next to the name.
    for (size_t off : {offsetof(ZELTA_HBA_PARAMS, BootPortName), offsetof(ZELTA_HBA_PARAMS, Alt1BootPortName),
                       offsetof(ZELTA_HBA_PARAMS, Alt4BootPortName)})
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&q) + off, reinterpret_cast<uint8_t*>(&p) + off, 10), 0)
            << off;
    // The caller's own record must come back unchanged: a writer that swaps bytes in place would
    // spoil the LUNs here and then match itself in the comparison below.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(*luns[i], static_cast<uint16_t>(0x1234 + i));
    const ZELTA_HBA_PARAMS* qp = &q;
    const uint8_t* qnames[] = {qp->BootPortName,     qp->Alt1BootPortName, qp->Alt2BootPortName,
                               qp->Alt3BootPortName, qp->Alt4BootPortName, qp->Alt5BootPortName,
                               qp->Alt6BootPortName, qp->Alt7BootPortName};
    const uint16_t qluns[] = {q.BootLunNumber,     q.Alt1BootLunNumber, q.Alt2BootLunNumber, q.Alt3BootLunNumber,
                              q.Alt4BootLunNumber, q.Alt5BootLunNumber, q.Alt6BootLunNumber, q.Alt7BootLunNumber};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::memcmp(qnames[i], names[i], 8), 0) << i;
        EXPECT_EQ(qluns[i], *luns[i]) << i;
    }
    // Equal to the target's node name although the test did not enter one, which shows that it was
    // looked up from the first boot entry.
    EXPECT_EQ(std::memcmp(q.BootNodeName, live->TargetHead->DiscTargetProperty.NodeName, 8), 0);
}

TEST_F(NvramParams, BootFromSanThroughTheExport)
{
    const auto configured = [&](uint32_t instance) { return BootFromSan(instance); };
    ZELTA_HBA_PARAMS p = BootFromAlt4(kTamso);
    EXPECT_EQ(configured(kTamso), 1);
    {
        // The log lines are matched up to the LUN at most, so the numbers after it stay open.
        // Entry 4 is the one BootFromAlt4 filled, hence 50 in its first byte, while entry 0 is all
        // zero.
        std::ifstream in(DebugLogFilePath, std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* line : {"FC_IsBootFromSANConfigured() : Boot Port Name[0]= 00:00:00:00:00:00:00:00 LUN= ",
                                 "FC_IsBootFromSANConfigured() : Boot Port Name[4]= 50:00:00:00:00:00:00:00 LUN= ",
                                 "FC_IsBootFromSANConfigured() : Boot Port Name[7]= "})
            EXPECT_NE(log.find(line), std::string::npos) << line;
    }

    // BIOS off: not configured, whatever the NVMe entries say.
    p.DisableBIOS = 1;
    p.NVMeEnable = 1;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    FcNVMeBootParams block{};
    // An entry with a name and flag 1 is one that can count for booting. It is in place before the
    // next check, so the answer 0 comes from the disabled BIOS and not from a lack of entries.
    block.DriveEntry[0].WWNN[0] = 0x20;
    block.DriveEntry[0].Flags = 1;
    ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(kTamso), &block), 0u);
    EXPECT_EQ(configured(kTamso), 0);
    // BIOS on, no boot entries, an enabled NVMe entry: configured.
    std::memset(p.Alt4BootPortName, 0, 8);
    p.DisableBIOS = 0;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    EXPECT_EQ(configured(kTamso), 1);

    uint8_t out = 0;
    // The virtual port is turned down before any device call, which the empty journal proves. Null
    // arguments get the same status 2.
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_FCIsConfigureToBootFromSAN(VirtualView(), &out), 2u);
    EXPECT_TRUE(vnsim::JournalFunctions("HX").empty());
    EXPECT_EQ(ZELTA_FCIsConfigureToBootFromSAN(View(kTamso), nullptr), 2u);
    EXPECT_EQ(ZELTA_FCIsConfigureToBootFromSAN(nullptr, &out), 2u);
}

// The kept boot-from-SAN answer is keyed on the NVRAM it was decided from: another process's
// write is seen at the next ask, and an unchanged NVRAM costs one read.
TEST_F(NvramParams, BootFromSanAnswerFollowsAnotherProcesssWrite)
{
    // DebugLogFilePath is a global array, so the whole buffer is copied and put back at the end;
    // otherwise the later tests would run without a log.
    char savedLog[sizeof DebugLogFilePath];
    std::memcpy(savedLog, DebugLogFilePath, sizeof savedLog);
    DebugLogFilePath[0] = '\0';  // the answer is kept only while no log takes lines
    const auto configured = [&] { return BootFromSan(kTamso); };
    BootFromAlt4(kTamso);
    EXPECT_EQ(configured(), 1);
    vnsim::ClearJournal();
    EXPECT_EQ(configured(), 1);
    // The second ask costs exactly one device call, the read that shows the NVRAM is unchanged. A
    // count of 0 would mean that a change made elsewhere goes unseen.
    EXPECT_EQ(vnsim::JournalFunctions("HX").size(), 1u);

    // Another process clears the entry and the firmware takes it.
    const uint32_t handle = Live(kTamso)->DeviceHandle;
    // The edit goes through the HX calls alone, past the library's writers, so the live record is
    // not told of it. This is how another process's write looks from here.
    Bytes image = Stored(kTamso);
    ASSERT_EQ(HXSetVariableValue(handle, image.data(), 149, 0), 0u);
    // Has to follow the edit, because the changed variable alters the sum of the image; a checksum
    // made earlier would no longer fit the data.
    ComputeDataChecksum(image.data(), 512, 508, 1);
    ASSERT_EQ(HXUpdateNVRam(handle, 1, 3, image.data(), 512), 0u);
    ASSERT_EQ(HXReloadNvramAndInitFw(handle, 0), 0u);
    EXPECT_EQ(configured(), 0);
    std::memcpy(DebugLogFilePath, savedLog, sizeof savedLog);
}

// The "all ports" D-Port switch takes the adapter's own ports: ports whose serial number cannot
// be told all read "N/A", and such a port takes the ports of its own PCI device only.
TEST_F(NvramParams, DPortOfAllPortsStaysOnTheAdapterWithoutASerialNumber)
{
    // Removing the adapter-list entries takes away the source of the serial numbers. It is done
    // for both adapters, so that their ports look alike by serial number and only the PCI device
    // tells them apart.
    for (uint32_t instance : {kTamso, kTuro}) {
        KCLIAdapterEntry* entry = FindAdapterInAdapterListByHXLDevice(Live(instance));
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(DeleteAdapterNodeFromAdapterList(entry), 0u);
    }
    // All four ports must start at 0, or the values checked after the call would say nothing about
    // which ports it changed.
    for (uint32_t instance : {kTamso, kTamso2, kTuro, kTuroPort2})
        ASSERT_EQ(StoredVariable(instance, 132), 0) << instance;
    // Asked on port 0 for all ports: instance 1 on the same device follows, while 2 and 3 stay at
    // 0 although their serial number reads the same.
    ASSERT_EQ(ConfigureAdapterDPortSettings(Live(kTamso), 1, 1), 0u);
    EXPECT_EQ(StoredVariable(kTamso, 132), 1);
    EXPECT_EQ(StoredVariable(kTamso2, 132), 1);
    EXPECT_EQ(StoredVariable(kTuro, 132), 0);
    EXPECT_EQ(StoredVariable(kTuroPort2, 132), 0);
}

TEST_F(NvramParams, ASetThatFailsWritesNothing)
{
    ZELTA_HBA_PARAMS p = Read(kTamso);
    p.FrameSize = 1024;
    vnsim::ClearJournal();
    // The fifth set call fails, when four variables have already been put into the image. The
    // writer must drop this half-edited image instead of sending it.
    vnsim::AddFault({{"function", "HXSetVariableValue"}, {"call", 5}, {"status", "0x20000065"}});
    EXPECT_EQ(ZELTA_UpdateHBAParameters(View(kTamso), &p), 13u);
    vnsim::ClearFaults();
    EXPECT_EQ(Count("HXUpdateNVRam"), 0u);
    // Equal images show that the four edits went into a working copy. Edits made in the live
    // record would be there now without being on the adapter.
    EXPECT_EQ(std::memcmp(Live(kTamso)->DeviceCurrentNVRAM, Stored(kTamso).data(), 512), 0);
}

TEST_F(NvramParams, BootSettingsByAdapterKind)
{
    // Chip type 5: a 256-byte image without the world-login switch.
    ZELTA_HBA_PARAMS p = Boot(kChip5);
    p.ForceWorldLogin = 1;
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kChip5), &p), 0u);
    EXPECT_FALSE(SetVariable(96));
    for (const auto& e : vnsim::Journal()) {
        if (e.function == "HXUpdateNVRam") {
            EXPECT_EQ(e.size, 256u);
        }
    }
    // A mezzanine adapter: the fabric-assigned boot LUN is neither read nor written.
    p = Boot(kMezzanine);
    // The switch is turned on by the caller, yet no set call for variable 131 may follow on this
    // adapter kind.
    p.EnableFabricAssignBootLun = 1;
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kMezzanine), &p), 0u);
    EXPECT_FALSE(SetVariable(131));
    ZELTA_HBA_PARAMS q{};
    // A marker value: if it is still 7 after the read, the getter left the field alone. The Boot
    // helper zeroes its own record, so the export is called directly here.
    q.EnableFabricAssignBootLun = 7;
    ASSERT_EQ(ZELTA_GetBootDeviceInfo(View(kMezzanine), &q, 0), 0u);
    EXPECT_EQ(q.EnableFabricAssignBootLun, 7u);
}

TEST_F(NvramParams, PreservationTakesTheCurrentSettingsFromTheRightImage)
{
    HXLDevice* d = Live(kTamso);
    // An image made elsewhere: the boot entry and the BIOS switch come from the record.
    uint8_t image[512];
    std::memcpy(image, d->DeviceCurrentNVRAM, sizeof image);
    // Three edits with two fates: for an image from elsewhere, 72 and 58 go back to the record's 0
    // and 1, while 19 is not a preserved setting and arrives as 1024.
    ASSERT_TRUE(SetNvramVariables(d, image, {{72, 0x50}, {58, 0}, {19, 1024}}));
    ASSERT_EQ(updateNVRam(d, image, 512, 0, 1, NvramImageOrigin::Elsewhere), 0u);
    EXPECT_EQ(StoredVariable(kTamso, 72), 0);
    EXPECT_EQ(StoredVariable(kTamso, 58), 1);
    EXPECT_EQ(StoredVariable(kTamso, 19), 1024);
    // A writer's edited copy keeps its edits.
    std::memcpy(image, d->DeviceCurrentNVRAM, sizeof image);
    ASSERT_TRUE(SetNvramVariables(d, image, {{72, 0x50}, {58, 0}}));
    // The same edits without the origin argument: the image counts as the caller's own edited
    // copy, so 0x50 and 0 reach the adapter. Treating it like the image above would undo every
    // boot setting a writer changes.
    ASSERT_EQ(updateNVRam(d, image, 512, 0, 0), 0u);
    EXPECT_EQ(StoredVariable(kTamso, 72), 0x50);
    EXPECT_EQ(StoredVariable(kTamso, 58), 0);
    EXPECT_EQ(RebootRequired(), 1);  // no reload asked for
    EXPECT_EQ(std::memcmp(d->DeviceCurrentNVRAM, Stored(kTamso).data(), 512), 0);
}

TEST_F(NvramParams, BootFromAnyDeviceNeedsAReadyFcpTarget)
{
    HXLDevice* d = Live(kTamso);
    ZELTA_HBA_PARAMS p = Boot(kTamso);
    p.DisableBIOS = 0;
    p.EnableSelectiveLogin = 1;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    // With two or more targets the last is not the first, so the later answer of 1 also shows that
    // the whole list is searched.
    ASSERT_GE(d->TargetCount, 2u);
    // Clears the flags in the library's own target records, so that no target is ready and each
    // later result depends only on the one changed below.
    for (TargetRecord* t = d->TargetHead; t != nullptr; t = t->Next) {
        t->TargetAgentFlags = 0;
        t->TargetFlags = 0;
    }
    EXPECT_EQ(GetFCBootConfigInfo(d), 0u);
    TargetRecord* last = d->TargetTail;
    // The target counts with 0x2 in the agent flags and 0x1 in the target flags. Adding 0x800
    // rules it out again, and that case comes first so the 1 after it is due to that bit alone.
    last->TargetAgentFlags = 0x2;
    last->TargetFlags = 0x1 | 0x800;  // an NVMe target does not count
    EXPECT_EQ(GetFCBootConfigInfo(d), 0u);
    last->TargetFlags = 0x1;
    EXPECT_EQ(GetFCBootConfigInfo(d), 1u);
    p.DisableBIOS = 1;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    // The target is still ready at this point, so the 0 comes from the BIOS being off.
    EXPECT_EQ(GetFCBootConfigInfo(d), 0u);
    EXPECT_EQ(GetFCBootConfigInfo(nullptr), 0u);
}

TEST_F(NvramParams, AdapterBootFromSanInProcess)
{
    ZELTA_HBA_PARAMS p = Boot(kTamso);
    p.DisableBIOS = 0;
    // Set in the fourth byte instead of the first: a check that looked only at the start of the
    // name would miss this entry.
    p.Alt2BootPortName[3] = 0x33;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    EXPECT_EQ(IsConfigureToBootFromSAN(Live(kTamso)), 1u);
    std::memset(p.Alt2BootPortName, 0, 8);
    p.Alt4BootPortName[3] = 0x33;
    ASSERT_EQ(ZELTA_SetBootDeviceInfo(View(kTamso), &p), 0u);
    // The fifth entry does not count for this routine, while the export in
    // BootFromSanThroughTheExport answers 1 for it. The two decide by different entries and cannot
    // replace each other.
    EXPECT_EQ(IsConfigureToBootFromSAN(Live(kTamso)), 0u);
    EXPECT_EQ(IsConfigureToBootFromSAN(Live(kFCoE)), 1u);
    EXPECT_EQ(IsConfigureToBootFromSAN(nullptr), 0u);
}

class NvramSanPort : public NvramParams {
protected:
    // Static because it runs as an argument for the base class constructor, before any part of the
    // object exists.
    static json Spec()
    {
        json spec = Machine();
        spec["adapters"][0]["ports"][1]["bfs"] = "san";
        return spec;
    }
    NvramSanPort() : NvramParams(Spec()) {}
};

TEST_F(NvramSanPort, APeerPortBootingFromTheSanCountsForTheAdapter)
{
    // Port 0 is asked but port 1 has the setting, so the answer must come from looking at the
    // other port of the adapter. The other adapter stays at 0.
    EXPECT_EQ(IsConfigureToBootFromSAN(Live(kTamso)), 1u);
    EXPECT_EQ(IsConfigureToBootFromSAN(Live(kTuro)), 0u);
}

class NvramOldDriver : public NvramParams {
protected:
    // The whole machine gets an older driver version; the adapters themselves are the same as in
    // NvramParams.
    NvramOldDriver() : NvramParams(Machine("2.1.0.0")) {}
};

TEST_F(NvramOldDriver, DataRateDefaultsByAdapter)
{
    // With this driver the read gives a default that depends on the adapter, 0x70 or 0x38.
    // ReadRulesAndForcedValues shows the other side, where the stored rate is returned.
    EXPECT_EQ(Read(kTamso).DataRate, 0x70u);
    EXPECT_EQ(Read(kTuro).DataRate, 0x38u);
}

// --- NVMe boot parameters -----------------------------------------------------------------------

FcNVMeBootParams Entries(uint8_t seed)
{
    FcNVMeBootParams b{};
    std::memset(&b, 0xEE, sizeof b);  // the caller's header and host fields are ignored
    for (int i = 0; i < 8; ++i) {
        DriveEntry& e = b.DriveEntry[i];
        // Names depend on the seed and the drive: seed 0x10 gives drive 2 the bytes 0x12 and 0x52.
        // Blocks made with different seeds therefore differ in every drive, while the namespace,
        // controller and NQN are the same for all seeds.
        std::memset(e.WWNN, seed + i, 8);
        std::memset(e.WWPN, seed + 0x40 + i, 8);
        e.NamespaceId = 100u + i;
        e.ControllerId = static_cast<uint16_t>(7 + i);
        e.Flags = i == 0 ? 1 : 0;
        // The field still holds 0xEE, and snprintf writes only the text and its terminator.
        // Without the clearing the tail would stay, and SameDrives compares the full array.
        std::memset(e.NQN, 0, sizeof e.NQN);
        std::snprintf(e.NQN, sizeof e.NQN, "nqn.2014-08.org.example:drive%d", i);
    }
    std::snprintf(b.HostNQN, sizeof b.HostNQN, "nqn.caller");
    return b;
}

// The six fields a write takes from the caller; the reserved bytes stay the adapter's.
bool SameDrives(const FcNVMeBootParams& a, const FcNVMeBootParams& b)
{
    for (int i = 0; i < 8; ++i) {
        const DriveEntry& x = a.DriveEntry[i];
        const DriveEntry& y = b.DriveEntry[i];
        if (std::memcmp(x.WWNN, y.WWNN, 8) != 0 || std::memcmp(x.WWPN, y.WWPN, 8) != 0 ||
            x.NamespaceId != y.NamespaceId || x.ControllerId != y.ControllerId || x.Flags != y.Flags ||
            std::memcmp(x.NQN, y.NQN, sizeof x.NQN) != 0)
            return false;
        // Only the first argument's reserved bytes are checked, so the block read back goes first
        // and the one from Entries second. Entries leaves 0xEE in them, and a 0 here shows that
        // the caller's bytes were not copied along.
        if (x.Reserved22[0] != 0 || x.Reserved25[0] != 0)
            return false;
    }
    return true;
}

TEST_F(NvramParams, NVMePortSlotOfAFourPortAdapterAlone)
{
    const Bytes before = vnsim::ReadFlashRegion(kFourPort, 0x21);
    const FcNVMeBootParams in = Entries(0x10);
    ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(kFourPort + 2), &in), 0u);
    const Bytes after = vnsim::ReadFlashRegion(kFourPort, 0x21);
    ASSERT_EQ(after.size(), before.size());
    // The third port's block begins at 0x2000 and is 0xA00, that is 2560, bytes long, the same as
    // the Length read back below. Everything outside it belongs to other slots and must be
    // unchanged.
    for (size_t i = 0; i < after.size(); ++i)
        if (i < 0x2000 || i >= 0x2A00) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    FcNVMeBootParams out{};
    ASSERT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(kFourPort + 2), &out), 0u);
    EXPECT_TRUE(SameDrives(out, in));
    EXPECT_EQ(out.Version, 2u);
    EXPECT_EQ(out.Length, 2560u);
}

TEST_F(NvramParams, NVMeOnTheNewestFamilyWritesTheOtherSetAndSwitches)
{
    HXLActiveRegions active{};
    ASSERT_EQ(CoreGetActiveRegions(Live(kTuro), &active), 0);
    // The test needs set 1 as its start; the regions it expects below would be the other way round
    // with set 2 active.
    ASSERT_EQ(active.ActiveNVMeParameters, 1);
    const Bytes set1 = vnsim::ReadFlashRegion(kTuro, 0x14E);
    const FcNVMeBootParams in = Entries(0x30);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(kTuro), &in), 0u);
    for (const auto& e : vnsim::Journal()) {
        // rfind with position 0 is a test for the start of the name, so it covers each variant of
        // the region write. Regions 293 and 294 are let through because switching the sets writes
        // there; any other write has to go to 0x179, the inactive set.
        if (e.function.rfind("HXUpdateOptionRom", 0) == 0 && e.region != 293 && e.region != 294) {
            EXPECT_EQ(e.region, 0x179);
        }
    }
    // The former set stays intact byte for byte, so there is a valid block to fall back on until
    // the switch is done.
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, 0x14E), set1);
    ASSERT_EQ(CoreGetActiveRegions(Live(kTuro), &active), 0);
    EXPECT_EQ(active.ActiveNVMeParameters, 2);

    FcNVMeBootParams out{};
    ASSERT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(kTuro), &out), 0u);
    EXPECT_TRUE(SameDrives(out, in));
    HXLNVMeHostInfo host{};
    ASSERT_EQ(HXGetNVMeHostInfo(Live(kTuro)->DeviceHandle, 0, &host), 0u);
    // Both host fields have to match the adapter's own host information. The block passed in had
    // nqn.caller and 0xEE bytes there, so a copy of the caller's values would fail.
    EXPECT_EQ(std::memcmp(out.HostNQN, host.HostNQN, sizeof out.HostNQN), 0);
    EXPECT_EQ(std::memcmp(out.HostId, host.HostId, sizeof out.HostId), 0);
    EXPECT_EQ(out.Version, 2u);
    EXPECT_EQ(out.Length, 2560u);
    EXPECT_EQ(out.Signature, kNVMeParamsSignature);
}

TEST_F(NvramParams, NVMeRefusalsAndFailures)
{
    // Port 2's slot was never written: no valid block, the caller's record untouched.
    FcNVMeBootParams out;
    // A fixed pattern over the whole record shows any byte the getter writes before it finds out
    // that there is no valid block.
    std::memset(&out, 0xA5, sizeof out);
    const FcNVMeBootParams untouched = out;
    EXPECT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(kTamso2), &out), 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
    // The export gives the same 0xFFFFFFFF for a slot without a valid block and for an adapter
    // without support. The routine beneath it tells them apart, with 88 and 121.
    EXPECT_EQ(GetNVMeBootDeviceEntries(Live(kTamso2), &out), 88);
    EXPECT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(kOlder), &out), 0xFFFFFFFFu);
    EXPECT_EQ(GetNVMeBootDeviceEntries(Live(kOlder), &out), 121);
    EXPECT_EQ(ZELTA_GetNVMeBootDeviceEntries(nullptr, &out), 114u);

    // A failing region write: nothing changes.
    const FcNVMeBootParams in = Entries(0x50);
    const Bytes region = vnsim::ReadFlashRegion(kTamso, 0x21);
    // Both variants of the region write are made to fail, with no limit on how often, so a writer
    // that falls back from one to the other or tries again cannot get through.
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "0x20000073"}});
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx"}, {"status", "0x20000073"}});
    EXPECT_NE(ZELTA_SetNVMeBootDeviceEntries(View(kTamso), &in), 0u);
    vnsim::ClearFaults();
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 0x21), region);

    const Bytes turo1 = vnsim::ReadFlashRegion(kTuro, 0x14E);
    // Limited to the inactive set's region. When the data cannot be written there, the switch must
    // not happen, and set 1 stays both active and unchanged.
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 0x179}, {"status", "0x20000073"}});
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx"}, {"region", 0x179}, {"status", "0x20000073"}});
    EXPECT_NE(ZELTA_SetNVMeBootDeviceEntries(View(kTuro), &in), 0u);
    vnsim::ClearFaults();
    HXLActiveRegions active{};
    ASSERT_EQ(CoreGetActiveRegions(Live(kTuro), &active), 0);
    EXPECT_EQ(active.ActiveNVMeParameters, 1);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, 0x14E), turo1);

    // The auxiliary status cannot be rewritten: the active set stays.
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 293}, {"status", "0x20000073"}});
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx"}, {"region", 293}, {"status", "0x20000073"}});
    EXPECT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(kTuro), &in), 6u);
    vnsim::ClearFaults();
    ASSERT_EQ(CoreGetActiveRegions(Live(kTuro), &active), 0);
    EXPECT_EQ(active.ActiveNVMeParameters, 1);
    FcNVMeBootParams back{};
    EXPECT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(kTuro), &back), 0u);
}

// A write the adapter takes at the next reboot is a success that needs a reboot.
TEST_F(NvramParams, NVMeWriteTakenAtTheNextRebootSucceeds)
{
    for (uint32_t instance : {kFourPort, kTamso}) {
        SCOPED_TRACE(instance);
        vnsim::SetPort(instance, {{"flashWriteNeedsReboot", true}});
        // Done again at the head of each round, because the round before ended with a reboot
        // required and its 1 could pass for the result of this one.
        SetNVRAMActivatedFlag(1);
        const FcNVMeBootParams in = Entries(0x20);
        EXPECT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(instance), &in), 0u);
        // A null value takes the setting away, so it does not affect the steps that follow.
        vnsim::SetPort(instance, {{"flashWriteNeedsReboot", nullptr}});
        EXPECT_EQ(RebootRequired(), 1);
        FcNVMeBootParams out{};
        ASSERT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(instance), &out), 0u);
        EXPECT_TRUE(SameDrives(out, in));
    }
}

// A valid block of a shorter length is rewritten whole, and reads back.
TEST_F(NvramParams, NVMeBlockOfAShorterLengthIsRewritten)
{
    Bytes region = vnsim::ReadFlashRegion(kTamso, 0x21);
    FcNVMeBootParams old{};
    old.Signature = kNVMeParamsSignature;
    old.Version = 1;
    old.Length = 1000;
    std::memset(old.DriveEntry[5].NQN, 'x', 20);  // past the old length
    // Runs last, as the sum covers the fields set before it. Only the first 1000 bytes go in, so
    // the marker text in drive 5 is not covered by the checksum.
    CoreCalculateChecksum32(&old, old.Length, 12);
    ASSERT_EQ(CheckNVMeBootParametersAndDriveMapping(&old), 0u);
    // Instance 0 is the first port, and its slot lies at the start of the region. The rest of the
    // region is written back as it was read.
    std::memcpy(region.data(), &old, sizeof old);
    vnsim::WriteFlashRegion(kTamso, 0x21, region);

    const FcNVMeBootParams in = Entries(0x60);
    ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(kTamso), &in), 0u);
    FcNVMeBootParams out{};
    ASSERT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(kTamso), &out), 0u);
    EXPECT_TRUE(SameDrives(out, in));
    // The length grows to the full 2560 while the version stays at the old block's 1. The checksum
    // has to be made over the new length, which the check after it confirms.
    EXPECT_EQ(out.Length, 2560u);
    EXPECT_EQ(out.Version, 1u);
    EXPECT_EQ(CheckNVMeBootParametersAndDriveMapping(&out), 0u);
}

// A port that has no adapter-list entry has no known slot: refused, and every slot stays.
TEST_F(NvramParams, NVMePortWithoutItsNumberIsRefused)
{
    HXLDevice* second = Live(kFourPort + 1);
    ASSERT_NE(second, nullptr);
    KCLIAdapterEntry* entry = FindAdapterInAdapterListByHXLDevice(second);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(DeleteAdapterNodeFromAdapterList(entry), 0u);
    ASSERT_EQ(FindAdapterInAdapterListByHXLDevice(second), nullptr);
    const Bytes before = vnsim::ReadFlashRegion(kFourPort, 0x21);
    const FcNVMeBootParams in = Entries(0x70);
    // Setter and getter both give 8 here, and the export turns that into 114. Falling back to a
    // default slot would overwrite another port's entries, so the whole region is compared at the
    // end.
    EXPECT_EQ(SetNVMeBootDeviceEntries(second, &in), 8);
    EXPECT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(kFourPort + 1), &in), 114u);
    FcNVMeBootParams out{};
    EXPECT_EQ(GetNVMeBootDeviceEntries(second, &out), 8);
    EXPECT_EQ(vnsim::ReadFlashRegion(kFourPort, 0x21), before);
}

// A failure at each device call of an NVMe boot write: success only with the new entries read
// back, and otherwise the port reads the entries it had.
TEST_F(NvramParams, NVMeWriteFailureAtEachDeviceCall)
{
    for (uint32_t instance : {kTamso, kTuro}) {
        SCOPED_TRACE(instance);
        const FcNVMeBootParams first = Entries(0x11), second = Entries(0x22);
        ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(instance), &first), 0u);
        vnsim::ClearJournal();
        ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(instance), &second), 0u);
        // Counted on a clean write of the second block, as the upper bound for the position of the
        // fault.
        const size_t calls = vnsim::JournalFunctions("HX").size();
        for (size_t n = 1; n <= calls; ++n) {
            // Each round begins by putting the first block back, since the round before may have
            // left either one. Only then is it known which entries the port had before the faulty
            // write.
            ASSERT_EQ(ZELTA_SetNVMeBootDeviceEntries(View(instance), &first), 0u) << n;
            vnsim::AddFault({{"function", "*"}, {"call", n}, {"status", "failed"}});
            const uint32_t status = ZELTA_SetNVMeBootDeviceEntries(View(instance), &second);
            vnsim::ClearFaults();
            FcNVMeBootParams out{};
            // Reading must work after every fault, so a port left without a valid block ends the
            // test at once.
            ASSERT_EQ(ZELTA_GetNVMeBootDeviceEntries(View(instance), &out), 0u) << "call " << n;
            if (status == 0)
                EXPECT_TRUE(SameDrives(out, second)) << "call " << n;
            else
                EXPECT_TRUE(SameDrives(out, first) || SameDrives(out, second)) << "call " << n;
        }
    }
}

TEST(NVMeBlock, ValidationStaysInsideTheBlock)
{
    FcNVMeBootParams b{};
    b.Signature = kNVMeParamsSignature;
    b.Version = 2;
    struct Case {
        uint32_t length;
        uint32_t expected;
    } cases[] = {{2560, 0}, {2561, 88}, {0xFFFFFFFF, 88}, {1001, 0}, {0, 0}};
    for (const Case& c : cases) {
        b.Length = c.length;
        // The checksum field is itself part of the summed range, so it has to be 0 while the sum
        // is taken.
        b.Checksum = 0;
        b.DriveEntry[0].WWNN[0] = 0x77;  // in range for every length but 0
        uint32_t sum = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&b);
        // Cut to the real size, so that the test does not read past its own struct for the two
        // oversized cases.
        const uint32_t n = c.length > 2560 ? 2560 : c.length;
        for (uint32_t i = 0; i < n; i += 4) {
            uint32_t w = 0;
            // Builds each word from its low byte up and fills a short last word with zeros. For
            // length 1001 the last round starts at 1000 and takes a single byte.
            for (uint32_t k = 0; k < 4 && i + k < n; ++k)
                w |= uint32_t(bytes[i + k]) << (8 * k);
            sum += w;
        }
        // The negated sum brings the total to 0 modulo 2^32. A range below 16 bytes does not
        // contain the whole checksum word at offset 12, so it is left at 0.
        b.Checksum = n >= 16 ? 0u - sum : 0;
        if (n < 16)
            b.DriveEntry[0].WWNN[0] = 0;
        EXPECT_EQ(CheckNVMeBootParametersAndDriveMapping(&b), c.expected) << c.length;
    }
    b.Signature = 0;
    EXPECT_EQ(CheckNVMeBootParametersAndDriveMapping(&b), 88u);
    EXPECT_EQ(CheckNVMeBootParametersAndDriveMapping(nullptr), 88u);
    EXPECT_EQ(isValidNVMeParamsSignature(0x4D564E56), 1);
}

// --- the file operations' translations, given any inner result -----------------------------------

uint32_t g_inner = 0;

TEST_F(NvramParams, FileOperationsTranslateTheirRoutinesResults)
{
    // A reference to the table in use, so the assignments take effect at once and last until
    // TearDown. The entries are function pointers and their lambdas cannot capture anything, which
    // is why the result comes from the global g_inner.
    FCConfigFileRoutines& r = FCConfigRoutines();
    r.UpdateAdapterMpiCfgFromDatFile = [](HXLDevice*, const char*) { return g_inner; };
    r.UpdateAdapterPEPBoardConfigFromFile = [](HXLDevice*, const char*, uint32_t, uint32_t) { return g_inner; };
    r.RestoreDefaultNVRAM = [](HXLDevice*) { return g_inner; };
    r.UpdateAdapterFirmwareTableFromFile = [](HXLDevice*, const char*) { return g_inner; };
    // Lists the result of the inner routine and the status the export must make of it. Several
    // non-zero results are successes, such as 201, 214 and 32769, and neighbours can differ: for
    // the PEP file 214 gives 0 and 213 gives 62.
    struct Case {
        uint32_t (*op)(ZELTAHXLDevice*);
        uint32_t inner;
        uint32_t expected;
    } cases[] = {
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterMpiCfgFromDatFile(v, "m.dat"); }, 201, 0},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterMpiCfgFromDatFile(v, "m.dat"); }, 470, 15},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterMpiCfgFromDatFile(v, "m.dat"); }, 66, 150},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterPEPCfgFromFile(v, "p.dat"); }, 214, 0},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterPEPCfgFromFile(v, "p.dat"); }, 32769, 0},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterPEPCfgFromFile(v, "p.dat"); }, 201, 0},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterPEPCfgFromFile(v, "p.dat"); }, 213, 62},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterPEPCfgFromFile(v, "p.dat"); }, 24, 133},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterPEPCfgFromFile(v, "p.dat"); }, 8, 62},
        {[](ZELTAHXLDevice* v) { return FC_RestoreDefaultNVRAM(v); }, 63, 116},
        {[](ZELTAHXLDevice* v) { return FC_RestoreDefaultNVRAM(v); }, 13, 11},
        {[](ZELTAHXLDevice* v) { return FC_UpdateAdapterFirmwareTableFromFile(v, "f.dat"); }, 354, 120},
    };
    for (const Case& c : cases) {
        g_inner = c.inner;
        EXPECT_EQ(c.op(View(kTamso)), c.expected) << c.inner;
    }
    g_inner = 0;
    // The inner routine would report success now, so the 113 shows that the adapter kind is
    // refused apart from its result.
    EXPECT_EQ(FC_UpdateAdapterFirmwareTableFromFile(View(kTuro), "f.dat"), 113u);
    // Without a view each export gives its own general error, the same 15 and 62 that the table
    // expects for inner results 470 and 213.
    EXPECT_EQ(FC_UpdateAdapterMpiCfgFromDatFile(nullptr, "m.dat"), 15u);
    EXPECT_EQ(FC_UpdateAdapterPEPCfgFromFile(nullptr, "p.dat"), 62u);
}

}  // namespace

// Two adapters whose serial numbers cannot be told (both read "N/A"): the boot-from-SAN answer of
// one adapter's port looks at its own adapter's other port only.
class NoSerialBootFromSan : public NvramParams {
protected:
    static json Spec()
    {
        json spec = vntest::TestMachine::Minimal();
        // The setting of the second port is passed as json because it may be text or a number. The
        // first port gets 1 on both adapters, so they differ only in their second port.
        auto adapter = [](int node, const char* tail, const json& secondPortBfs) {
            auto port = [&](int n, const json& bfs) {
                char wwpn[32];
                std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:%s:%02x", tail, n);
                // Ports 1 and 2 become functions 0 and 1 of one PCI device, which ties them
                // together when the serial number cannot.
                return json{{"wwpn", wwpn}, {"state", "online"}, {"pciFunction", n - 1}, {"bfs", bfs}};
            };
            return json{{"deviceId", "0xC726"}, {"serialText", "N/A"}, {"serialNumber", node},
                        {"ports", {port(1, 1), port(2, secondPortBfs)}}};
        };
        spec["adapters"] = json::array({adapter(901, "01:01", "san"), adapter(902, "02:02", 1)});
        return spec;
    }
    NoSerialBootFromSan() : NvramParams(Spec()) {}
};

TEST_F(NoSerialBootFromSan, EachAdapterAnswersForItsOwnPorts)
{
    // Looks the port up by WWPN and not by instance number. The tail 01:01 fills bytes 5 and 6 and
    // the port number byte 7, so adapter 2, port 1 is found by 2 and 1. Null if no device matches,
    // which the two ASSERTs rule out before the answers are asked.
    auto port = [](uint8_t adapter, uint8_t n) -> HXLDevice* {
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
            if (d->DevicePortProperty.WWPN[5] == adapter && d->DevicePortProperty.WWPN[7] == n)
                return d;
        return nullptr;
    };
    ASSERT_NE(port(1, 1), nullptr);
    ASSERT_NE(port(2, 1), nullptr);
    // Both are asked on port 1, which has the same setting on each adapter. The 1 comes from the
    // first adapter's own port 2; comparing serial numbers would match N/A with N/A and give the
    // second adapter a 1 as well.
    EXPECT_EQ(IsConfigureToBootFromSAN(port(1, 1)), 1u);
    EXPECT_EQ(IsConfigureToBootFromSAN(port(2, 1)), 0u);
}
