// The Turo family's online update through ZELTA_doOptionROMUpdate on port 2 of the default
// machine (set 1 active): the writes to set 2, the memo block and records, the board-config
// carry-over, the refusals and failures, a failure at every device call; and the single-region
// firmware update of the two-set and Torva families.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "config/ConfigServices.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/OptionROMRequest.h"
#include "flash/TamsoFlashUpdate.h"
#include "flash/TuroFlashUpdate.h"
#include "flash/tests/fault_loop.hpp"
#include "flash/tests/flash_update_fixture.hpp"
#include "winplat/winplat.h"

namespace {

using namespace flashtest;

// Port numbers of the simulated machine, passed to ViewOf and to the vnsim region calls.
// kTamsoPort and kTorva appear only in the single-region procedure test, where the same file must
// be refused on one family and another region's file accepted on the other.
constexpr uint32_t kTuro = 2, kTamsoPort = 0, kTorva = 4;
constexpr uint16_t kTuroDevice = 0xC7A6, kSsvid = 0xF72A, kTuroSsdid = 0x02D3;

struct TuroVersions {
    imagefmt::Version3 mpi{3, 4, 10};            // the adapter's
    std::array<uint8_t, 4> pep{1, 2, 3, 0};      // the adapter's
    std::array<uint8_t, 4> pepBoard{1, 0, 0, 0};  // the adapter's
    std::array<uint8_t, 4> preload{1, 0, 0, 0};   // the adapter's
    std::array<uint8_t, 4> fcBoard{2, 0, 0, 0};
    // When false, the image carries no entry of type 158, and the Turo procedure is expected to
    // answer 203.
    bool withSignature = true;
};

// Builds a layout image with nine region entries, each aimed at set 1 by its type. The order of
// the entries is part of the contract with the tests: the expected write list follows it, and the
// malformed-image test looks up the firmware as the ninth entry.
Bytes TuroImage(const TuroVersions& v = {})
{
    imagefmt::IltImage image;
    image.signature = "VILT";
    image.mbi = {14, 4, 2};
    image.ffv = {14, 4, 2, 0};
    // Wraps a component in a layout entry. The version argument fills the entry's own version
    // field and stays zero unless given; here the MPI firmware (211) and the RISC firmware (1)
    // pass one.
    auto region = [](uint16_t type, Bytes data, imagefmt::Version3 version = {}) {
        imagefmt::IltRegion r;
        r.type = type;
        r.version = version;
        r.data = std::move(data);
        return r;
    };
    imagefmt::PciImage bios;
    bios.codeType = imagefmt::CodeType::Bios;
    bios.deviceId = kTuroDevice;
    bios.revisionMajor = 14;
    bios.revisionMinor = 4;
    bios.size = 0x8000;
    bios.svid = kSsvid;
    bios.defaultArea = Bytes(512, 0x22);
    imagefmt::RiscFirmware firmware;
    firmware.version = {9, 16, 1};
    firmware.deviceSupport = 128;
    firmware.attribute = 0x20;
    // The signature goes in first. Adding it after the loop would move the firmware from ninth to
    // eighth place and change the order of the writes that the tests compare.
    if (v.withSignature)
        image.regions.push_back(region(158, imagefmt::BuildTuroSignatureRegion({1, 0, 0})));
    for (auto r : {region(7, imagefmt::BuildPciChain({bios}, false)),
                   region(210, imagefmt::BuildPepComponent({1, 1, 0, 0}, 256)),
                   region(209, imagefmt::BuildPepComponent(v.pep, 256)),
                   region(207, imagefmt::BuildPepBoardConfig({v.pepBoard, kSsvid, 0x0100, 0})),
                   region(19, imagefmt::BuildFwPreload({v.preload, kSsvid, 0x0100, 0})),
                   region(211, imagefmt::BuildMpiFirmware(v.mpi, 256), v.mpi),
                   region(186, imagefmt::BuildFcBoardConfig({v.fcBoard, kSsvid, 0x0100, 0})),
                   region(1, imagefmt::BuildRiscFirmware(firmware), firmware.version)})
        image.regions.push_back(r);
    // One card list with one entry: vendor, device, subsystem vendor, subsystem device. It must
    // name the card on port 2, or the header check refuses the image before anything is written.
    image.cardLists = {{0, {{imagefmt::kMakerVendorId, kTuroDevice, kSsvid, kTuroSsdid}}}};
    return imagefmt::BuildIltImage(image);
}

// The written region numbers in the order of the writes, with repeats kept. Tests compare the
// whole list to prove an order, or count one number in it to prove that a region was written once
// or not at all.
std::vector<int64_t> WrittenRegions()
{
    std::vector<int64_t> regions;
    for (const Write& w : FlashWrites())
        regions.push_back(w.region);
    return regions;
}

size_t Calls(const char* function)
{
    size_t n = 0;
    for (const auto& e : vnsim::Journal())
        n += e.function == function ? 1 : 0;
    return n;
}

// Asks the device library which set is active instead of decoding the status records by hand. The
// struct starts zeroed, so if the call fails the caller sees set 0, which matches neither set 1
// nor set 2 and makes the later checks fail too.
HXLActiveRegionsRecord ActiveRegions(uint32_t instance)
{
    HXLActiveRegionsRecord active{};
    EXPECT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(instance))->DeviceHandle, 0, &active), 0u);
    return active;
}

// The generation of a status record, a little-endian 16-bit number at bytes 1 and 2: bytes 02 00
// there give 2. Byte 0 is not part of it.
uint16_t Generation(uint32_t region)
{
    const Bytes b = vnsim::ReadFlashRegion(kTuro, region);
    return static_cast<uint16_t>(b[1] | b[2] << 8);
}

// Reads a little-endian dword. The top byte is widened to uint32_t before its shift, because a
// value of 0x80 or more shifted by 24 does not fit a signed int. The caller must keep at + 3
// inside the buffer.
uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

TEST(TuroUpdate, WritesSetTwoRecordsItAndActivates)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("turo.bin", TuroImage());
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 0u);
    // The old set's record is cleared before the new set's is written active.
    const std::vector<int64_t> expected = {159, 9, 261, 241, 262, 263, 240, 267, 2, 292, 149, 150, 293, 294};
    // The first nine numbers are the image's entries in file order, moved to set 2: 158 to 159, 7
    // to 9, 210 to 261, 209 to 241, 207 to 262, 19 to 263, 211 to 240, 186 to 267 and 1 to 2. The
    // other five do not come from entries of the image. Record 149 before 150 matters: in the
    // other order both sets would be marked active for a moment.
    EXPECT_EQ(WrittenRegions(), expected);
    EXPECT_EQ(Calls("HXEndFlashUpdate"), 1u);
    EXPECT_EQ(Calls("HXOnlineActivateFlashUpdate"), 1u);
    const HXLActiveRegionsRecord active = ActiveRegions(kTuro);
    EXPECT_EQ(active.ActiveGlobalRegions, 2);
    EXPECT_EQ(active.ActiveBoardConfig, 2);
    EXPECT_EQ(Generation(150), 2);
    SFlashMemoBlock memo{};
    ASSERT_EQ(ZELTA_GetAdapterFlashMemoBlock(ViewOf(kTuro), &memo), 0u);
    // The memo block is searched as raw bytes for 14, 4, 2, so the check does not depend on where
    // the version sits in the struct. std::search returns the end pointer when the sequence is
    // absent, which is why the result is compared with bytes + sizeof memo.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&memo);
    const uint8_t mbi[] = {14, 4, 2};
    EXPECT_NE(std::search(bytes, bytes + sizeof memo, std::begin(mbi), std::end(mbi)), bytes + sizeof memo);
}

TEST(TuroUpdate, TheBoardConfigKeepsTheAdaptersSettings)
{
    UpdateMachine m;
    // The adapter's settings are planted in region 186, the board config of the active set, before
    // the update. The update must merge them into the image's board config and write the result to
    // region 267.
    Bytes current = vnsim::ReadFlashRegion(kTuro, 186);
    current[448] = 0x3C;
    current[449] = 0xFF;
    // One byte per port, 960 bytes apart, and a second byte 4 further on. The values 0x70 + p % 7
    // come out as 0x76, 0x70, 0x71 and 0x72, all different, so a setting copied to the wrong port
    // is noticed.
    const size_t ports[] = {818, 1778, 2738, 3698}, fec[] = {822, 1782, 2742, 3702};
    for (size_t p : ports)
        current[p] = static_cast<uint8_t>(0x70 + p % 7);
    for (size_t f : fec)
        current[f] = 0xFF;
    vnsim::WriteFlashRegion(kTuro, 186, current);
    const std::string path = m.WriteFile("turo.bin", TuroImage());
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 0u);
    const Bytes written = vnsim::ReadFlashRegion(kTuro, 267);
    EXPECT_EQ(written[4], 0);  // the image's version bytes 7..4: 2.0.0.0
    EXPECT_EQ(written[7], 2);
    EXPECT_EQ(written[448], 0x3C);
    EXPECT_EQ(written[449], 0x01);  // only bit 0 is the adapter's
    for (size_t p : ports)
        EXPECT_EQ(written[p], 0x70 + p % 7) << p;
    // The adapter's byte was 0xFF, yet 0x02 is expected: just bit 1 is carried over and the
    // image's zero bits stay. A plain byte copy would give 0xFF here.
    for (size_t f : fec)
        EXPECT_EQ(written[f], 0x02) << f;
    // The subsystem IDs at bytes 16 to 19 must be those of the card, 0xF72A and 0x02D3. The
    // image's board config was built with 0x0100 beside kSsvid, so this value cannot simply have
    // come from the file.
    EXPECT_EQ(written[16] | written[17] << 8, kSsvid);
    EXPECT_EQ(written[18] | written[19] << 8, kTuroSsdid);
    uint32_t sum = 0;
    // The dword at offset 12 gives the length of the config in dwords, and all of them must add up
    // to 0 modulo 2^32. Every merged setting changes that sum, so the checksum has to be made
    // again after the merge; a plain patch of the bytes would fail here.
    for (size_t i = 0; i < size_t{Le32(written, 12)} * 4; i += 4)
        sum += Le32(written, i);
    EXPECT_EQ(sum, 0u);
}

// Status 201 stands for an update that is written but needs a reboot, so the online activation
// must not be called. One changed version out of the four, or one write that answers 0x20000100,
// is enough to bring it about.
TEST(TuroUpdate, ChangedVersionsOrAnUnresetWriteAskForAReboot)
{
    struct Case {
        const char* name;
        TuroVersions versions;
        bool unresetWrite;
    } cases[] = {
        {"MPI firmware", {.mpi = {3, 5, 0}}, false},
        {"PEP firmware", {.pep = {1, 2, 4, 0}}, false},
        {"PEP board config", {.pepBoard = {1, 0, 0, 1}}, false},
        {"FW preload", {.preload = {1, 0, 1, 0}}, false},
        {"a write left unreset", {}, true},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("turo.bin", TuroImage(c.versions));
        if (c.unresetWrite)
            vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 159}, {"status", "0x20000100"}});
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 201u) << c.name;
        EXPECT_EQ(Calls("HXOnlineActivateFlashUpdate"), 0u) << c.name;
    }
}

TEST(TuroUpdate, RefusalsAndFailures)
{
    // In each row, procedure is the answer of TuroOnlineFlashUpdate itself, not of the exported
    // call. With anyWrite false the list of writes must be empty; true sets no condition of its
    // own. boardWritten tells whether region 267 must have been written once or not at all, which
    // shows how far the run came before it stopped.
    struct Case {
        const char* name;
        std::function<void()> set;
        TuroVersions versions;
        uint32_t procedure;
        bool anyWrite;
        bool boardWritten;
    } cases[] = {
        {"board config without its signature",
         [] { vnsim::WriteFlashRegion(kTuro, 186, Bytes(64, 0)); }, {}, kTuroFcBoardConfigFailed, true, false},
        {"no signature entry", nullptr, {.withSignature = false}, 203, true, true},
        {"rejected firmware attributes",
         [] { vnsim::AddFault({{"function", "HXSendFlashUpdateFWAttributes"}, {"status", "failed"}}); }, {},
         kTamsoFirmwareFailed, true, true},
        {"lockdown", [] { vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "0x20000113"}}); }, {},
         kTamsoLockdown, true, false},
        {"port disabled", [] { vnsim::SetPortDisabled(kTuro, true); }, {}, 36, false, false},
        {"another session", [] { vnsim::AddFault({{"function", "HXStartFlashUpdate"}, {"status", "0x200000C0"}}); }, {},
         kSessionInProgress, false, false},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("turo.bin", TuroImage(c.versions));
        // The procedure is called directly here, not through ZELTA_doOptionROMUpdate, so the test
        // enters the request for the file itself.
        addUserOptionROMRequest("all", path.c_str());
        // Both status records are saved before the case's fault or damage is put in place.
        // Afterwards they must be byte for byte the same: a refused or failed run may leave data
        // in the inactive set, but must not change which set is active.
        const Bytes one = vnsim::ReadFlashRegion(kTuro, 149), two = vnsim::ReadFlashRegion(kTuro, 150);
        if (c.set)
            c.set();
        // Cleared after the case's preparation, so that the write list and the call counts below
        // cover the update alone.
        vnsim::ClearJournal();
        EXPECT_EQ(TuroOnlineFlashUpdate(GetHXLDevice(ViewOf(kTuro)), path.c_str(), 1, 0), c.procedure) << c.name;
        const std::vector<int64_t> regions = WrittenRegions();
        if (!c.anyWrite) {
            EXPECT_TRUE(regions.empty()) << c.name;
        }
        EXPECT_EQ(std::count(regions.begin(), regions.end(), 267), c.boardWritten ? 1 : 0) << c.name;
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, 149), one) << c.name;
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, 150), two) << c.name;
        EXPECT_EQ(Calls("HXOnlineActivateFlashUpdate"), 0u) << c.name;
        // The port is enabled again on every round. The case after the disabled port expects
        // kSessionInProgress, and with the port still disabled it could meet the answer 36
        // instead.
        vnsim::SetPortDisabled(kTuro, false);
    }
    // The lockdown once more, this time through the exported call, which turns the procedure's
    // kTamsoLockdown into the caller's status 133.
    UpdateMachine m;
    const std::string path = m.WriteFile("turo.bin", TuroImage());
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "0x20000113"}});
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 133u);
}

// The waits of the region step on the virtual clock, from the message before a write to the one
// after its read-back: 5 seconds, and 5 more before the firmware is read back.
TEST(TuroUpdate, TheFirmwareIsReadBackTenSecondsAfterItsWrite)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("turo.bin", TuroImage());
    std::vector<std::pair<std::string, uint64_t>> shown;
    {
        // While the sink is in scope it receives every PrintMessage text and stores it with the
        // virtual tick count of that moment. The differences are therefore exact, and the test
        // does not really wait.
        ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text, WinGetTickCount64()); }};
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 0u);
    }
    // Time from the last message starting with before to the first one starting with after that
    // follows it. With a start at tick 3000 and the end at 13000 it gives 10000. A from of 0 means
    // the start was not seen yet, and a result of 0 means the pair was not found, which fails both
    // expectations below.
    auto gap = [&](const std::string& before, const std::string& after) -> uint64_t {
        uint64_t from = 0;
        for (const auto& [text, at] : shown) {
            if (text.starts_with(before))
                from = at;
            if (text.starts_with(after) && from != 0)
                return at - from;
        }
        return 0;
    };
    EXPECT_EQ(gap("Updating Adapter FC RISC Fw version", "Verifying Adapter FC RISC Firmware"), 10000u);
    EXPECT_EQ(gap("Updating Adapter MPI Fw version", "Verifying Adapter MPI Fw"), 5000u);
}

TEST(TuroUpdate, ActivationAnswers)
{
    // 0xFACEFADF is the signature that the Turo status records carry; the same value is used below
    // to build and to read them.
    CheckActivationAnswers(kTuro, TuroImage(), 0xFACEFADF);
}

// Malformed images: what the validated table names and the layout holds is written whole, or
// nothing is.
TEST(TuroUpdate, MalformedImages)
{
    const Bytes good = TuroImage();
    const ComponentPlace fw = PlaceOf(good, 9);  // the ninth region entry
    std::vector<ImageDamage> cases = CommonImageDamages(fw);
    // The header check finds no card of the adapter (451): a header refusal, export 6.
    const size_t firstCardEntry = (size_t{good[10]} + 1) * 32 + 16;
    cases.push_back({"no card of the adapter", [=](Bytes& b) { b[firstCardEntry + 6] ^= 0x10; }, 6, false});
    CheckMalformedImages(kTuro, good, fw, cases);
}

// Every device call of a run fails in turn, and every read returns a damaged byte in turn: set 1
// always reads as before; a failed write, read-back, record or activation is never success;
// success only with the image written; and the records name set 1 as before or set 2 with its
// regions holding the image.
struct TuroFaultReference {
    // Taken once from a clean run and shared by all shards: one fault case list made from that
    // run's journal, the bytes of set 1 before it and the bytes of set 2 after it.
    std::vector<FaultCase> cases;
    std::map<uint32_t, Bytes> before, after;
};
// The two lists pair up by position, set 1's region with its counterpart in set 2. Only the first
// has a status record at its end, 149, and the comparisons skip it because a good update rewrites
// it.
constexpr uint32_t kTuroSetOne[] = {158, 7, 210, 209, 207, 19, 211, 186, 1, 149};
constexpr uint32_t kTuroSetTwo[] = {159, 9, 261, 241, 262, 263, 240, 267, 2};

class TuroFaults : public ::testing::TestWithParam<int> {
protected:
    // The order matters: set 1 is read before the update, the fault cases are made from the
    // journal of the finished run, and set 2 is read last. Since the cases come from the journal,
    // a device call added to the update gets its own fault case without a change here.
    static void SetUpTestSuite()
    {
        reference = new TuroFaultReference;
        UpdateMachine m;
        for (uint32_t r : kTuroSetOne)
            reference->before[r] = vnsim::ReadFlashRegion(kTuro, r);
        const std::string path = m.WriteFile("turo.bin", TuroImage());
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 0u);
        reference->cases = FaultCases(vnsim::Journal());
        for (uint32_t r : kTuroSetTwo)
            reference->after[r] = vnsim::ReadFlashRegion(kTuro, r);
    }
    static void TearDownTestSuite() { delete reference; }
    static inline TuroFaultReference* reference = nullptr;
};

TEST_P(TuroFaults, EachCallFailsOrReadsDamaged)
{
    // Guards against an empty run. If the reference update had stopped early, the list would be
    // short and the shards would pass with next to nothing tested.
    ASSERT_GT(reference->cases.size(), 100u);
    RunShard(reference->cases, GetParam(), [](const FaultCase& c) {
        const TuroFaultReference& ref = *reference;
        UpdateMachine m;
        const std::string path = m.WriteFile("turo.bin", TuroImage());
        vnsim::AddFault(c.Rule());
        std::vector<std::string> shown;
        uint32_t status = 0;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            status = ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0);
        }
        // The journal is copied and the faults are removed before anything is inspected. The
        // checks below make device calls themselves, which would otherwise show up among the
        // update's calls or run into the fault.
        const std::vector<vnsim::JournalEntry> calls = vnsim::Journal();
        vnsim::ClearFaults();
        for (uint32_t r : kTuroSetOne) {
            if (r == 149)
                continue;
            EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, r), ref.before.at(r)) << "region " << r;
        }
        // A failed write, activation or attribute call must be visible in the status, though 201
        // is allowed. Damaged reads are left out, as a wrong byte in data that does not decide the
        // outcome may still end in 0.
        const bool critical = !c.damagedRead && (c.function.starts_with("HXUpdateOptionRom") ||
                                                 c.function == "HXOnlineActivateFlashUpdate" ||
                                                 c.function == "HXSendFlashUpdateFWAttributes");
        if (critical) {
            EXPECT_NE(status, 0u);
        }
        const StatusOnFlash one = ReadStatus(kTuro, 149, 0xFACEFADF), two = ReadStatus(kTuro, 150, 0xFACEFADF);
        EXPECT_FALSE(one.active && two.active);
        const HXLActiveRegionsRecord active = ActiveRegions(kTuro);
        if (status == 0 || status == 201) {
            EXPECT_EQ(active.ActiveGlobalRegions, 2);
        } else {
            // Any other answer leaves the set that ran as the only active one (a failed activation
            // whose written set is recorded answers 201).
            EXPECT_EQ(active.ActiveGlobalRegions, 1) << status;
        }
        // The condition also looks at the active set and not just at the status. Whatever the call
        // answered, once set 2 is recorded as active each of its regions must equal the clean
        // run's bytes, since the adapter would start from them.
        if (status == 0 || status == 201 || active.ActiveGlobalRegions == 2) {
            for (uint32_t r : kTuroSetTwo)
                EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, r), ref.after.at(r)) << "region " << r;
        }
        // Set 1 stays the only active one (its record switched back, with a newer generation, when
        // the auxiliary records could not follow).
        if (active.ActiveGlobalRegions != 2) {
            EXPECT_TRUE(one.active && !two.active);
        }
        // A failure names a partly written image exactly when set 1's regions, its records or its
        // board config may have changed.
        if (status != 0 && status != 201) {
            // The regions that were running, with the bytes they held before. Record 149 is left
            // out and judged through its active flag, because a record switched back has a newer
            // generation and so differs without naming another set.
            std::map<uint32_t, Bytes> ran;
            for (uint32_t r : kTuroSetOne)
                if (r != 149)
                    ran[r] = ref.before.at(r);
            const bool changed = RunningRegionsChanged(kTuro, ran, calls) || !(one.active && !two.active) ||
                                 active.ActiveBoardConfig != 1;
            ExpectFailureText(shown, changed);
        }
    });
}
// The parameter is the shard number, from 0 up to but not including kFaultShards. RunShard
// receives it with the full case list, so the range here must cover every shard or some cases
// would never run.
INSTANTIATE_TEST_SUITE_P(Shards, TuroFaults, ::testing::Range(0, kFaultShards));

TEST(BoardConfigPreserve, RefusesWhatItCannotCarry)
{
    UpdateMachine m;
    HXLDevice* turo = GetHXLDevice(ViewOf(kTuro));
    // The first call, with two matching configs, must succeed. It shows that the refusals below
    // come from the one thing each of them changes and not from the test data.
    Bytes current = imagefmt::BuildFcBoardConfig({{1, 0, 0, 0}, kSsvid, 0x0100, 0});
    Bytes updated = current;
    EXPECT_EQ(CorePreserveFCBrdCfgData(turo, current.data(), static_cast<uint32_t>(current.size()), updated.data(),
                                       static_cast<uint32_t>(updated.size())),
              0u);
    Bytes foreign = imagefmt::BuildPepBoardConfig({{1, 0, 0, 0}, kSsvid, 0x0100, 0});
    // Brought to the same length as the real config, so that the refusal can only come from its
    // contents.
    foreign.resize(updated.size(), 0);
    EXPECT_EQ(CorePreserveFCBrdCfgData(turo, current.data(), static_cast<uint32_t>(current.size()), foreign.data(),
                                       static_cast<uint32_t>(foreign.size())),
              0xFFFFFFFFu);
    Bytes longLength = updated;
    // Raises the low half of the dword count to 0xFFFF. The config then claims at least 65535 * 4
    // = 262140 bytes, and the claim must be checked before the checksum loop trusts it.
    longLength[12] = 0xFF;
    longLength[13] = 0xFF;
    EXPECT_EQ(CorePreserveFCBrdCfgData(turo, current.data(), static_cast<uint32_t>(current.size()), longLength.data(),
                                       static_cast<uint32_t>(longLength.size())),
              0xFFFFFFFFu);
    // Here the current config is passed with a length of 2000, which ends before the third and
    // fourth port's settings at 2738 and 3698. The carry-over must refuse rather than read on.
    EXPECT_EQ(CorePreserveFCBrdCfgData(turo, current.data(), 2000, updated.data(), static_cast<uint32_t>(updated.size())),
              0xFFFFFFFFu);
    EXPECT_EQ(CorePreserveFCBrdCfgData(GetHXLDevice(ViewOf(6)), current.data(), static_cast<uint32_t>(current.size()),
                                       updated.data(), static_cast<uint32_t>(updated.size())),
              0xFFFFFFFFu);
}

// --- the single-region road ------------------------------------------------------------------------------

Bytes FirmwareFile(uint32_t support, size_t size = 0)
{
    // A RISC firmware file for the families in support. A nonzero size sets the exact file length,
    // with zeros added at the end, so that a test can hit a limit or pass it by one byte. With 0
    // the file keeps its natural length.
    imagefmt::RiscFirmware fw;
    fw.version = {9, 20, 0};
    fw.deviceSupport = support;
    Bytes b = imagefmt::BuildRiscFirmware(fw);
    if (size != 0)
        b.resize(size, 0);
    return b;
}

TEST(SingleRegionUpdate, TheProcedure)
{
    UpdateMachine m;
    HXLDevice* turo = GetHXLDevice(ViewOf(kTuro));
    HXLDevice* tamso = GetHXLDevice(ViewOf(kTamsoPort));
    HXLDevice* torva = GetHXLDevice(ViewOf(kTorva));
    const std::string good = m.WriteFile("fw128.bin", FirmwareFile(128));
    EXPECT_EQ(VMFGFlashRegionUpdate(turo, good.c_str(), 1), 0u);
    // Written without reset: the region reads back as written (it already held the file).
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "0x20000100"}, {"call", 1}});
    EXPECT_EQ(VMFGFlashRegionUpdate(turo, good.c_str(), 1), 201u);
    vnsim::ClearFaults();
    // The data is written, but the session does not close. The procedure reports this as 459 and
    // not as success; the dispatcher turns it into kUpdateFailed, as the next test shows.
    vnsim::AddFault({{"function", "HXEndFlashUpdate"}, {"status", "failed"}, {"call", 1}});
    EXPECT_EQ(VMFGFlashRegionUpdate(turo, good.c_str(), 1), 459u);
    vnsim::ClearFaults();

    vnsim::ClearJournal();
    EXPECT_EQ(VMFGFlashRegionUpdate(tamso, good.c_str(), 1), 30u);
    EXPECT_TRUE(FlashWrites().empty());
    // The limit for region 164 from both sides: 524288 bytes are accepted and one byte more is
    // answered with 27. The files differ in nothing else.
    const std::string fcoe = m.WriteFile("fcoe.bin", FirmwareFile(16, 524288));
    const std::string fcoeLong = m.WriteFile("fcoe-long.bin", FirmwareFile(16, 524289));
    EXPECT_EQ(VMFGFlashRegionUpdate(torva, fcoe.c_str(), 164), 0u);
    // The journal is cleared once for the rest of the test, so the empty write list at the end
    // covers four refusals together: the file that is one byte too long, the session that did not
    // start, the file of 0x100001 bytes and the one of 100 bytes.
    vnsim::ClearJournal();
    EXPECT_EQ(VMFGFlashRegionUpdate(torva, fcoeLong.c_str(), 164), 27u);
    vnsim::AddFault({{"function", "HXStartFlashUpdate"}, {"status", "failed"}});
    EXPECT_EQ(VMFGFlashRegionUpdate(turo, good.c_str(), 1), kSessionInProgress);
    vnsim::ClearFaults();
    const std::string tooLong = m.WriteFile("long.bin", FirmwareFile(128, 0x100001));
    EXPECT_EQ(VMFGFlashRegionUpdate(turo, tooLong.c_str(), 1), 27u);
    const std::string shortFile = m.WriteFile("short.bin", Bytes(100, 0));
    EXPECT_EQ(VMFGFlashRegionUpdate(turo, shortFile.c_str(), 1), 30u);
    EXPECT_TRUE(FlashWrites().empty());
}

TEST(SingleRegionUpdate, ThroughTheDispatcher)
{
    UpdateMachine m;
    const std::string good = m.WriteFile("fw128.bin", FirmwareFile(128));
    HXLDevice* turo = GetHXLDevice(ViewOf(kTuro));
    // The single-region road is chosen by two request entries, the file under "all" and the region
    // number as text under "region". The dispatcher passes 0 and 201 through but answers
    // kUpdateFailed where the procedure itself gives 30 or 459.
    addUserOptionROMRequest("all", good.c_str());
    addUserOptionROMRequest("region", "1");
    EXPECT_EQ(updateOptionROMSingleHBA(turo, good.c_str(), nullptr, 0, 1), 0u);
    EXPECT_EQ(WrittenRegions(), std::vector<int64_t>{1});
    vnsim::ClearJournal();
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "0x20000100"}, {"call", 1}});
    EXPECT_EQ(updateOptionROMSingleHBA(turo, good.c_str(), nullptr, 0, 1), 201u);
    vnsim::ClearFaults();
    const std::string shortFile = m.WriteFile("short.bin", Bytes(100, 0));
    EXPECT_EQ(updateOptionROMSingleHBA(turo, shortFile.c_str(), nullptr, 0, 1), kUpdateFailed);
    // With set 2 active the firmware of set 2 is written.
    vnsim::WriteFlashRegion(kTuro, 149, imagefmt::BuildImageStatus({.active = false, .generation = 1, .signature = 0xFACEFADF}));
    // The request still says region 1, yet the write must go to region 2: the number names the
    // kind of component, and the active status record decides which set's copy is written.
    vnsim::WriteFlashRegion(kTuro, 150, imagefmt::BuildImageStatus({.active = true, .generation = 2, .signature = 0xFACEFADF}));
    vnsim::ClearJournal();
    EXPECT_EQ(updateOptionROMSingleHBA(turo, good.c_str(), nullptr, 0, 1), 0u);
    EXPECT_EQ(WrittenRegions(), std::vector<int64_t>{2});
    // A session that did not close fails the road.
    vnsim::AddFault({{"function", "HXEndFlashUpdate"}, {"status", "failed"}});
    EXPECT_EQ(updateOptionROMSingleHBA(turo, good.c_str(), nullptr, 0, 1), kUpdateFailed);
}

}  // namespace

namespace {

// The single-region road of the two-set families by its input, judged by the firmware regions of
// both sets: what the file holds over the start of the active set's region, or nothing at all.
TEST(SingleRegionUpdate, InputsAndRecords)
{
    const Bytes good = FirmwareFile(128);
    struct Case {
        const char* name;
        Bytes file;
        std::function<void()> set;
        uint32_t expected;
        bool written;
        bool partlyWritten = false;  // written, and the old bytes could not be put back
    } cases[] = {
        {"a good firmware file", good, nullptr, 0, true},
        {"a short file", Bytes(100, 0), nullptr, kUpdateFailed, false},
        {"another family's attribute", FirmwareFile(64), nullptr, kUpdateFailed, false},
        {"larger than the region", FirmwareFile(128, 0x100001), nullptr, kUpdateFailed, false},
        // A bare file is read as it is: a package around it is no firmware header.
        {"a packaged file", imagefmt::BuildPldmPackage(2, good, "9.20.0"), nullptr, kUpdateFailed, false},
        // Without a usable primary record no set is known to write.
        {"primary record invalid",
         good, [] { vnsim::WriteFlashRegion(kTuro, 149, Bytes(16, 0x5A)); }, kUpdateFailed, false},
        {"primary record unreadable", good,
         [] { vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 149}, {"status", "failed"}}); },
         kUpdateFailed, false},
        // A failed write may have left part of the file: the old bytes go back, and when they
        // cannot, the text says so.
        {"the write fails", good,
         [] { vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "failed"}, {"call", 1}}); },
         kUpdateFailed, false},
        {"the write and the put-back fail", good,
         [] { vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "failed"}, {"times", 2}}); },
         kUpdateFailed, false, true},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("fw.bin", c.file);
        addUserOptionROMRequest("all", path.c_str());
        addUserOptionROMRequest("region", "1");
        // Both sets' firmware is saved before the case's fault is armed, since some cases make
        // reads fail. Region 2 belongs to the inactive set and must stay unchanged in every case.
        const Bytes one = vnsim::ReadFlashRegion(kTuro, 1), two = vnsim::ReadFlashRegion(kTuro, 2);
        if (c.set)
            c.set();
        vnsim::ClearJournal();
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            EXPECT_EQ(updateOptionROMSingleHBA(GetHXLDevice(ViewOf(kTuro)), path.c_str(), nullptr, 0, 1), c.expected)
                << c.name;
        }
        vnsim::ClearFaults();
        if (c.expected != 0) {
            SCOPED_TRACE(c.name);
            ExpectFailureText(shown, c.partlyWritten);
        }
        const Bytes now = vnsim::ReadFlashRegion(kTuro, 1);
        if (c.written) {
            // The file is shorter than the region, so the expected result is the file followed by
            // the region's old bytes. An update that erased or zero-filled the rest would fail
            // here.
            Bytes expected = one;
            std::copy(c.file.begin(), c.file.end(), expected.begin());
            EXPECT_EQ(now, expected) << c.name;
        } else {
            EXPECT_EQ(now, one) << c.name;
            // Cases without preparation are refused because of the file alone, so no write may
            // have been tried at all. The others may write and then put the old bytes back, so for
            // them only the final contents count.
            if (!c.set) {
                EXPECT_TRUE(FlashWrites().empty()) << c.name;
            }
        }
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, 2), two) << c.name;
    }
}

// Every device call of the road fails in turn, and every read returns a damaged byte in turn: the
// region holds the file over its old bytes after a success, and its old bytes after anything else.
struct SingleRegionReference {
    std::vector<FaultCase> cases;
    Bytes before, after;
};
class SingleRegionFaults : public ::testing::TestWithParam<int> {
protected:
    // The reference run and every fault run go through this one function, so the calls of a fault
    // run line up with the journal that the cases were made from.
    static uint32_t Run(UpdateMachine& m)
    {
        const std::string path = m.WriteFile("fw.bin", FirmwareFile(128));
        addUserOptionROMRequest("all", path.c_str());
        addUserOptionROMRequest("region", "1");
        return updateOptionROMSingleHBA(GetHXLDevice(ViewOf(kTuro)), path.c_str(), nullptr, 0, 1);
    }
    static void SetUpTestSuite()
    {
        reference = new SingleRegionReference;
        UpdateMachine m;
        reference->before = vnsim::ReadFlashRegion(kTuro, 1);
        // Drops whatever the setup left in the journal, so that the fault cases name only calls
        // made by the road itself.
        vnsim::ClearJournal();
        EXPECT_EQ(Run(m), 0u);
        reference->cases = FaultCases(vnsim::Journal());
        reference->after = vnsim::ReadFlashRegion(kTuro, 1);
    }
    static void TearDownTestSuite() { delete reference; }
    static inline SingleRegionReference* reference = nullptr;
};

TEST_P(SingleRegionFaults, EachCallFailsOrReadsDamaged)
{
    ASSERT_GT(reference->cases.size(), 5u);
    // Without a difference between the two states, the checks for success and for failure would
    // accept the same bytes and prove nothing.
    ASSERT_NE(reference->before, reference->after);
    RunShard(reference->cases, GetParam(), [](const FaultCase& c) {
        UpdateMachine m;
        const Bytes two = vnsim::ReadFlashRegion(kTuro, 2);
        vnsim::AddFault(c.Rule());
        std::vector<std::string> shown;
        uint32_t status = 0;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            status = Run(m);
        }
        const std::vector<vnsim::JournalEntry> calls = vnsim::Journal();
        vnsim::ClearFaults();
        const Bytes now = vnsim::ReadFlashRegion(kTuro, 1);
        // Only two outcomes are allowed: the whole file in place with 0 or 201, or the old bytes
        // with any other status. For a failure the text must also agree with what the journal
        // shows was done to the region.
        if (status == 0 || status == 201) {
            EXPECT_EQ(now, reference->after);
        } else {
            EXPECT_EQ(now, reference->before) << status;
            ExpectFailureText(shown, RunningRegionsChanged(kTuro, {{1, reference->before}}, calls));
        }
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, 2), two);
    });
}
INSTANTIATE_TEST_SUITE_P(Shards, SingleRegionFaults, ::testing::Range(0, kFaultShards));

}  // namespace
namespace {

// With the secured-firmware preference the road only analyses the file: nothing is written, and
// the payload routines, which read the adapter and could write its board data, do not run.
TEST(TuroUpdate, AnAnalysisAppliesNoPayload)
{
    UpdateMachine m;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the update looks for the preference.
    std::ofstream(m.dir() / "kfcli_cna_provider.properties") << "node.hba.securedfw.flash.enable=1\n";
    const std::string path = m.WriteFile("turo.bin", TuroImage());
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTuro), path.c_str(), 0), 0u);
    EXPECT_TRUE(FlashWrites().empty());
    std::ifstream file(m.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // This text must be present before the absences below mean anything: with an empty or missing
    // log, each search for a routine's name would find nothing and pass.
    EXPECT_NE(log.find("no port updated, payload files left alone"), std::string::npos);
    for (const char* routine : {"FC_UpdateFWPreloadTableToHBA", "FC_UpdatePEPBoardConfigFromFileToAllHBAs",
                                "FC_UpdateFCBoardConfigFromFileToAllHBAs", "Fw preload table update"})
        EXPECT_EQ(log.find(routine), std::string::npos) << routine;
}

}  // namespace
