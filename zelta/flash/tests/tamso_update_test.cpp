// The Tamso family's update end to end through ZELTA_doOptionROMUpdate on port 0 of the default
// machine (set 1 active, generation 1): the online form's writes, records and activation, its
// set and generation rule, its refusals and failures, the offline form, a package-wrapped image,
// and a failure at every device call; checked with the journal, the simulated flash and the
// library's own readers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "FCHelper/DeviceView.h"
#include "OSSConsole.h"
#include "core/Devices.h"
#include "flash/ConvergedCombination.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/OptionROMRequest.h"
#include "flash/TamsoFlashUpdate.h"
#include "flash/tests/flash_update_fixture.hpp"
#include "flash/tests/tamso_image.hpp"

namespace {

using namespace flashtest;

Bytes StatusRecord(bool active, uint16_t generation)
{
    return imagefmt::BuildImageStatus({.active = active, .generation = generation, .signature = 0xFACEFADE});
}

struct RecordState {
    bool active;
    uint16_t generation;
};
RecordState Record(uint32_t region)
{
    const Bytes b = vnsim::ReadFlashRegion(kTamso, region);
    return {(b[0] & 1) != 0, static_cast<uint16_t>(b[1] | b[2] << 8)};
}

std::vector<int64_t> WrittenRegions()
{
    std::vector<int64_t> regions;
    for (const Write& w : FlashWrites())
        regions.push_back(w.region);
    return regions;
}

// The component bytes of an image entry, in a region-sized erased buffer's first bytes.
bool RegionStartsWith(uint32_t region, const Bytes& expected)
{
    const Bytes now = vnsim::ReadFlashRegion(kTamso, region);
    return now.size() >= expected.size() && std::equal(expected.begin(), expected.end(), now.begin());
}

std::vector<std::string> Functions(std::initializer_list<const char*> wanted)
{
    std::vector<std::string> out;
    for (const auto& e : vnsim::Journal())
        for (const char* w : wanted)
            if (e.function == w)
                out.push_back(e.function);
    return out;
}

TEST(TamsoUpdate, OnlineWritesTheOtherSetRecordsItAndActivates)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    const Bytes oldSetOneFirmware = vnsim::ReadFlashRegion(kTamso, 1);
    // Read before: what the library kept from it must not outlive the update.
    ZELTA_FLASH_COMPONENT_VERSIONS before{};
    EXPECT_EQ(ZELTA_GetFlashComponentVersion(ViewOf(kTamso), &before), 0u);
    EXPECT_NE(std::memcmp(before.RiscFwVersion, "\x09\x0e\x02", 3), 0);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u);

    const std::vector<int64_t> expected = {159, 9, 229, 211, 209, 103, 210, 2, 150, 149, 223, 20, 22, 212, 214};
    EXPECT_EQ(WrittenRegions(), expected);
    // Each image region but the signature is read back right after its write.
    const auto journal = vnsim::Journal();
    for (size_t i = 0; i < journal.size(); ++i) {
        const auto& e = journal[i];
        if (!e.function.starts_with("HXUpdateOptionRom") || e.region == 223 || e.region == 20 || e.region == 22 ||
            e.region == 212 || e.region == 214)
            continue;
        const bool readBack = i + 1 < journal.size() && journal[i + 1].function == "HXGetOptionRomEx" &&
                              journal[i + 1].region == e.region;
        EXPECT_EQ(readBack, e.region != 159) << e.region;
    }
    EXPECT_EQ(Functions({"HXStartFlashUpdate", "HXEndFlashUpdate", "HXOnlineActivateFlashUpdate"}),
              (std::vector<std::string>{"HXStartFlashUpdate", "HXEndFlashUpdate", "HXOnlineActivateFlashUpdate"}));
    EXPECT_TRUE(Record(150).active);
    EXPECT_EQ(Record(150).generation, 2);
    EXPECT_FALSE(Record(149).active);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 1), oldSetOneFirmware);

    HXLActiveRegionsRecord active{};
    EXPECT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(kTamso))->DeviceHandle, 0, &active), 0u);
    EXPECT_EQ(active.ActiveGlobalRegions, 2);

    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    EXPECT_EQ(ZELTA_GetFlashComponentVersion(ViewOf(kTamso), &versions), 0u);
    EXPECT_EQ(versions.RiscFwVersion[0], 9);
    EXPECT_EQ(versions.RiscFwVersion[1], 14);
    EXPECT_EQ(versions.RiscFwVersion[2], 2);
    const auto records = vnsim::ReadPortRecords();
    EXPECT_EQ(std::string(records[kTamso].node.FirmwareVersion).substr(0, 7), "9.14.02");
}

TEST(TamsoUpdate, TheOnlineSetAndGenerationFollowTheRecords)
{
    struct Case {
        const char* name;
        bool activeOne, activeTwo;
        uint16_t one, two;
        uint32_t set;
        uint16_t generation;
    } cases[] = {
        {"both active 5/5", true, true, 5, 5, 1, 6},
        {"both active 3/7", true, true, 3, 7, 1, 8},
        {"both active 7/3", true, true, 7, 3, 2, 8},
        {"both inactive at 0", false, false, 0, 0, 1, 0},
        {"only set 2 active", false, true, 4, 6, 1, 7},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::WriteFlashRegion(kTamso, 149, StatusRecord(c.activeOne, c.one));
        vnsim::WriteFlashRegion(kTamso, 150, StatusRecord(c.activeTwo, c.two));
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u) << c.name;
        const uint32_t written = c.set == 1 ? 149 : 150, other = c.set == 1 ? 150 : 149;
        EXPECT_TRUE(Record(written).active) << c.name;
        EXPECT_EQ(Record(written).generation, c.generation) << c.name;
        EXPECT_FALSE(Record(other).active) << c.name;
        const std::vector<int64_t> regions = WrittenRegions();
        ASSERT_GE(regions.size(), 10u) << c.name;
        EXPECT_EQ(regions[0], c.set == 1 ? 158 : 159) << c.name;
        EXPECT_EQ(regions[7], c.set == 1 ? 1 : 2) << c.name;
        EXPECT_EQ(regions[8], written) << c.name;
        EXPECT_EQ(regions[9], other) << c.name;
    }
}

// The MPI firmware's change asks for a reboot; a new PEP SoftROM, later in the sequence, comes
// with an activation that starts it all.
TEST(TamsoUpdate, VersionChangesDecideBetweenRebootAndActivation)
{
    struct Case {
        const char* name;
        TamsoVersions versions;
        uint32_t expected;
        size_t activations;
    } cases[] = {
        {"MPI firmware changed", {.mpi = {3, 5, 0}}, 201, 0},
        {"MPI firmware and PEP SoftROM changed", {.mpi = {3, 5, 0}, .pepSoftRom = {1, 2, 0, 0}}, 0, 1},
        {"PEP firmware changed", {.pep = {1, 3, 0, 0}}, 201, 0},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage(c.versions));
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), c.expected) << c.name;
        EXPECT_EQ(Functions({"HXOnlineActivateFlashUpdate"}).size(), c.activations) << c.name;
        EXPECT_TRUE(Record(150).active) << c.name;
    }
}

TEST(TamsoUpdate, ActivationAnswers)
{
    struct Case {
        const char* name;
        nlohmann::json rule;
        uint32_t expected;
        size_t tries;
    } cases[] = {
        {"needs a reboot", {{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000063"}}, 201, 1},
        {"written without reset", {{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000100"}}, 201, 1},
        {"resetting for ten minutes", {{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000067"}}, 6, 30},
        {"refused", {{"function", "HXOnlineActivateFlashUpdate"}, {"status", "failed"}}, 6, 1},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::AddFault(c.rule);
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), c.expected) << c.name;
        EXPECT_EQ(Functions({"HXOnlineActivateFlashUpdate"}).size(), c.tries) << c.name;
        // The written set stays recorded: it runs after the reboot.
        EXPECT_TRUE(Record(150).active) << c.name;
    }
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000067"}, {"times", 29}, {"call", 1}});
    EXPECT_EQ(updateOptionROMSingleHBA(GetHXLDevice(ViewOf(kTamso)), path.c_str(), nullptr, 0, 1), 0u);
    EXPECT_EQ(Functions({"HXOnlineActivateFlashUpdate"}).size(), 30u);
}

TEST(TamsoUpdate, ProcedureStatusesOfTheActivation)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000063"}});
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kTamsoActivationNeedsReboot);
    vnsim::ClearFaults();
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000067"}});
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kTamsoActivationFailed);
}

TEST(TamsoUpdate, RejectedFirmwareAttributesFailBeforeTheRecords)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    const Bytes one = vnsim::ReadFlashRegion(kTamso, 149), two = vnsim::ReadFlashRegion(kTamso, 150);
    vnsim::AddFault({{"function", "HXSendFlashUpdateFWAttributes"}, {"status", "failed"}});
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 6u);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 149), one);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 150), two);
    EXPECT_EQ(Functions({"HXEndFlashUpdate", "HXOnlineActivateFlashUpdate"}), std::vector<std::string>{"HXEndFlashUpdate"});
    const std::vector<int64_t> regions = WrittenRegions();
    EXPECT_EQ(std::count(regions.begin(), regions.end(), 2), 0);
    vnsim::ClearFaults();
    vnsim::AddFault({{"function", "HXSendFlashUpdateFWAttributes"}, {"status", "failed"}});
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kTamsoFirmwareFailed);
}

TEST(TamsoUpdate, TheSessionStart)
{
    {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::AddFault({{"function", "HXStartFlashUpdate"}, {"status", "0x200000C0"}});
        EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kSessionInProgress);
        EXPECT_TRUE(FlashWrites().empty());
        EXPECT_TRUE(Functions({"HXEndFlashUpdate"}).empty());
    }
    // Any other failure of the start lets the update go on; with no session to close, the new
    // set is recorded and runs after a reboot.
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    vnsim::AddFault({{"function", "HXStartFlashUpdate"}, {"status", "failed"}});
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 201u);
    EXPECT_EQ(WrittenRegions().size(), 15u);
    EXPECT_TRUE(Record(150).active);
    EXPECT_TRUE(Functions({"HXOnlineActivateFlashUpdate"}).empty());
}

TEST(TamsoUpdate, RefusedImagesWriteNothing)
{
    TamsoVersions noCard;
    noCard.withCardType = false;
    struct Case {
        const char* name;
        Bytes image;
        const char* keyword;
        uint32_t procedure;
        uint32_t exported;
    } cases[] = {
        {"no card type for the adapter", TamsoImage(noCard), nullptr, kTamsoNoCardType, 103},
        {"a legacy image", CombinedImage(), nullptr, 450, 6},
        {"firmware request", TamsoImage(), "fwC153", kUpdateWrongSize, 103},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", c.image);
        if (c.keyword != nullptr)
            ASSERT_EQ(addUserOptionROMRequest(c.keyword, path.c_str()), 0u);
        else
            addUserOptionROMRequest("all", path.c_str());
        vnsim::ClearJournal();
        EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), c.procedure) << c.name;
        EXPECT_EQ(TamsoFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), c.procedure) << c.name;
        EXPECT_TRUE(FlashWrites().empty()) << c.name;
        if (c.keyword == nullptr) {
            EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), c.exported) << c.name;
        }
        EXPECT_TRUE(FlashWrites().empty()) << c.name;
    }
}

TEST(TamsoUpdate, AComponentLongerThanItsRegionIsRefused)
{
    imagefmt::IltImage image;
    image.mbi = {14, 2, 6};
    imagefmt::IltRegion signature;
    signature.type = 158;
    signature.data = Bytes(4097, 0x5A);
    image.regions = {signature};
    image.cardLists = {{0, {{imagefmt::kMakerVendorId, kTamsoDevice, kTamsoSsvid, kTamsoSsdid}}}};
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", imagefmt::BuildIltImage(image));
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kUpdateFailed);
    EXPECT_TRUE(FlashWrites().empty());
}

// An image with nothing for this adapter's chip revision writes nothing and switches nothing.
TEST(TamsoUpdate, ARunThatWritesNoRegionSwitchesNothing)
{
    imagefmt::IltImage image;
    image.mbi = {14, 2, 6};
    imagefmt::IltRegion mpi;
    mpi.type = 211;
    mpi.chipRev = 0x99;
    mpi.data = imagefmt::BuildMpiFirmware({3, 5, 0}, 256);
    image.regions = {mpi};
    image.cardLists = {{0, {{imagefmt::kMakerVendorId, kTamsoDevice, kTamsoSsvid, kTamsoSsdid}}}};
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", imagefmt::BuildIltImage(image));
    const Bytes one = vnsim::ReadFlashRegion(kTamso, 149), two = vnsim::ReadFlashRegion(kTamso, 150);
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kUpdateFailed);
    EXPECT_TRUE(FlashWrites().empty());
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 149), one);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 150), two);
    EXPECT_EQ(Functions({"HXEndFlashUpdate", "HXOnlineActivateFlashUpdate"}), std::vector<std::string>{"HXEndFlashUpdate"});
    EXPECT_EQ(TamsoFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kUpdateFailed);
    EXPECT_TRUE(FlashWrites().empty());
}

TEST(TamsoUpdate, APackagedImageUpdatesLikeTheBareOne)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.pldm", imagefmt::BuildPldmPackage(2, TamsoImage(), "14.2.6"));
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u);
    EXPECT_EQ(WrittenRegions().size(), 15u);
    EXPECT_TRUE(Record(150).active);
}

// The offline form writes set 1 and only then makes it the active one.
TEST(TamsoUpdate, OfflineWritesThePrimarySetAndThenItsRecords)
{
    for (bool faultOnFirmware : {false, true}) {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::WriteFlashRegion(kTamso, 149, StatusRecord(false, 8));
        vnsim::WriteFlashRegion(kTamso, 150, StatusRecord(true, 9));
        vnsim::AddFault({{"function", "HXGetFlashUpdateCapabilities"}, {"status", "0x20000066"}});
        if (faultOnFirmware)
            vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 1}, {"status", "failed"}});
        const uint32_t status = ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0);
        if (faultOnFirmware) {
            EXPECT_EQ(status, 6u);
            EXPECT_FALSE(Record(149).active);
            EXPECT_TRUE(Record(150).active);
            EXPECT_EQ(Record(150).generation, 9);
            continue;
        }
        EXPECT_EQ(status, 0u);
        const std::vector<int64_t> expected = {158, 7, 225, 211, 209, 102, 210, 1, 149, 150, 223, 20, 22, 212, 214};
        EXPECT_EQ(WrittenRegions(), expected);
        EXPECT_TRUE(Record(149).active);
        EXPECT_EQ(Record(149).generation, 9);
        EXPECT_FALSE(Record(150).active);
        EXPECT_EQ(Record(150).generation, 8);
        EXPECT_TRUE(Functions({"HXStartFlashUpdate", "HXOnlineActivateFlashUpdate"}).empty());
    }
}

// Every device call of an online run fails in turn: the old set's own regions always read as
// before; no failure of a write, read-back, record or activation is reported as success; and a
// success holds the image in every region written.
TEST(TamsoUpdate, AFailureAtEachDeviceCall)
{
    const Bytes image = TamsoImage();
    std::vector<vnsim::JournalEntry> calls;
    std::map<uint32_t, Bytes> before;
    std::map<uint32_t, Bytes> after;
    const uint32_t oldSet[] = {158, 7, 225, 102, 1};
    const uint32_t newSet[] = {159, 9, 229, 211, 209, 103, 210, 2};
    {
        UpdateMachine m;
        for (uint32_t r : oldSet)
            before[r] = vnsim::ReadFlashRegion(kTamso, r);
        const std::string path = m.WriteFile("tamso.bin", image);
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u);
        calls = vnsim::Journal();
        for (uint32_t r : newSet)
            after[r] = vnsim::ReadFlashRegion(kTamso, r);
    }
    std::map<std::string, int> seen;
    size_t failures = 0;
    for (const auto& call : calls) {
        const int nth = ++seen[call.function];
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", image);
        vnsim::AddFault({{"function", call.function}, {"call", nth}, {"status", "failed"}});
        const uint32_t status = ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0);
        const std::string where = call.function + " #" + std::to_string(nth);
        for (uint32_t r : oldSet)
            EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, r), before[r]) << where << " region " << r;
        const bool writeCall = call.function.starts_with("HXUpdateOptionRom");
        const bool critical = (writeCall && call.region != 223 && call.region != 20 && call.region != 22 &&
                               call.region != 212 && call.region != 214) ||
                              call.function == "HXOnlineActivateFlashUpdate" ||
                              call.function == "HXSendFlashUpdateFWAttributes";
        if (critical) {
            EXPECT_NE(status, 0u) << where;
        }
        if (status != 0)
            ++failures;
        if (status == 0 || status == 201) {
            for (uint32_t r : newSet)
                EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, r), after[r]) << where << " region " << r;
        }
        // The records name the old set, or the new one whose regions hold the image.
        HXLActiveRegionsRecord active{};
        vnsim::ClearFaults();
        ASSERT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(kTamso))->DeviceHandle, 0, &active), 0u) << where;
        if (active.ActiveGlobalRegions == 2) {
            for (uint32_t r : newSet)
                EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, r), after[r]) << where << " region " << r;
        }
    }
    EXPECT_GT(failures, 0u);
}

TEST(TamsoUpdate, BlobPatchersKeepToTheirBlobs)
{
    ImagePatchIdentity identity{};
    identity.SSVID = 0x1111;
    identity.SSDID = 0x2222;
    Bytes board = imagefmt::BuildFcBoardConfig({{1, 0, 0, 0}, 0xF72A, 0x0100, 0});
    Bytes badSerdes = board;
    badSerdes[0x1200] ^= 0xFF;
    EXPECT_EQ(UpdateFBCBuffer(board.data(), static_cast<uint32_t>(board.size()), &identity), 0);
    EXPECT_EQ(board[0x1210] | board[0x1211] << 8, 0x1111);
    EXPECT_EQ(UpdateFBCBuffer(badSerdes.data(), static_cast<uint32_t>(badSerdes.size()), &identity), 22);
    EXPECT_EQ(badSerdes[16] | badSerdes[17] << 8, 0x1111);  // the board config itself was patched
    EXPECT_EQ(UpdateFBCBuffer(board.data(), static_cast<uint32_t>(board.size()), nullptr), 9);
    EXPECT_EQ(UpdateFBCBuffer(nullptr, 0, &identity), 0);

    Bytes pep = imagefmt::BuildPepBoardConfig({{1, 0, 0, 0}, 0xF72A, 0x0100, 0});
    EXPECT_EQ(UpdatePEPBrdCfgBuffer(pep.data(), static_cast<uint32_t>(pep.size()), &identity), 0);
    EXPECT_EQ(pep[264] | pep[265] << 8, 0x2222);
    EXPECT_EQ(pep[266] | pep[267] << 8, 0x1111);
    Bytes pepSum = pep;
    pepSum[40] ^= 1;
    EXPECT_EQ(UpdatePEPBrdCfgBuffer(pepSum.data(), static_cast<uint32_t>(pepSum.size()), &identity), 22);
    // A length word past the blob is refused, not summed beyond it.
    Bytes preload = imagefmt::BuildFwPreload({{1, 0, 0, 0}, 0xF72A, 0x0100, 0});
    preload[12] = 0xFF;
    preload[13] = 0xFF;
    EXPECT_EQ(UpdateFWAPreloadBuffer(preload.data(), static_cast<uint32_t>(preload.size()), &identity), 22);
}

TEST(TamsoSupport, VersionCompare)
{
    struct Case {
        const char* one;
        const char* two;
        int32_t expected;
    } cases[] = {{"1.2", "1.2.3", -1}, {"1.2.3", "1.2", 0}, {"2-0", "1:9", 1}, {"1.2", "", -2},
                 {"9.14.02", "9.14.2", 0}, {nullptr, "1", -2}};
    for (const Case& c : cases)
        EXPECT_EQ(VersionCompare(c.one, c.two), c.expected) << (c.one ? c.one : "NULL") << " " << c.two;
}

TEST(TamsoSupport, SequencesAndSetCopies)
{
    uint32_t list[14];
    std::fill(std::begin(list), std::end(list), 7u);
    InitTamsoSecuredOnlineFlashUpdateSequence(list, 14, 0, 3);
    EXPECT_TRUE(std::all_of(std::begin(list), std::end(list), [](uint32_t v) { return v == 0; }));
    EXPECT_EQ(GetActualRegionToUpdate(103, nullptr, 2), 103u);
    EXPECT_EQ(GetActualRegionToUpdate(102, nullptr, 2), 103u);
    uint32_t out = 0;
    EXPECT_EQ(GetActiveRegionNumber(186, &out, 2), 267u);
    EXPECT_EQ(out, 267u);
    InitTamsoFlashUpdateSequence(list, 14, 0);
    EXPECT_EQ(list[5], 102u);
    EXPECT_EQ(list[12], 0u);
}

TEST(TamsoSupport, AdapterQueries)
{
    UpdateMachine m;
    HXLDevice* device = GetHXLDevice(ViewOf(kTamso));
    uint8_t active = 0;
    uint16_t generation = 0;
    EXPECT_EQ(GetAdapterFlashActiveRegionInfo(device, 149, &active, &generation), 0u);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(generation, 1);
    EXPECT_EQ(GetAdapterFlashActiveRegionInfo(device, 7, &active, &generation), 36u);
    vnsim::WriteFlashRegion(kTamso, 150, Bytes(16, 0));
    EXPECT_EQ(GetAdapterFlashActiveRegionInfo(device, 150, &active, &generation), 35u);
    EXPECT_EQ(GetAdapterFlashActiveRegionInfo(nullptr, 149, &active, &generation), 8u);
    EXPECT_EQ(GetAdapterFlashLayoutVersion(device), 2);
    uint64_t capability = 0;
    EXPECT_EQ(CheckFlashUpdateCapabilities(device, &capability), 0u);
    EXPECT_EQ(capability, 4u);
    vnsim::AddFault({{"function", "HXGetFlashUpdateCapabilities"}, {"status", "0x20000066"}});
    EXPECT_EQ(CheckFlashUpdateCapabilities(device, &capability), kTamsoNoCapabilities);
    vnsim::ClearFaults();
    // A blank VPD region is not worth updating.
    vnsim::WriteFlashRegion(kTamso, 22, Bytes(4096, 0xFF));
    EXPECT_EQ(CheckNumberOfValidVpdRegion(device, 22, 4096), 166u);
    EXPECT_EQ(CheckNumberOfValidVpdRegion(device, 20, 4096), 0u);
    EXPECT_EQ(CheckNumberOfValidVpdRegion(device, 7, 4096), 36u);
}

// A VPD region that cannot be read is told on the console at each try; nothing is written.
TEST(TamsoSupport, VpdReadFailuresGoToTheConsole)
{
    UpdateMachine m;
    HXLDevice* device = GetHXLDevice(ViewOf(kTamso));
    const Bytes before = vnsim::ReadFlashRegion(kTamso, 20);
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 20}, {"status", "failed"}});
    SImageComponentVersions versions{};
    const int32_t consoleOff = ConsoleOutputOff;
    ConsoleOutputOff = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint32_t status = UpdateAndRestoreTorvaFcVPD(device, &versions, 4096, 20, 0);
    const std::string console = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ConsoleOutputOff = consoleOff;
    EXPECT_EQ(status, 37u);
    EXPECT_NE(console.find("read of region 0x14 failed, try 1 "), std::string::npos) << console;
    EXPECT_NE(console.find("read of region 0x14 failed, try 18 "), std::string::npos);
    EXPECT_EQ(FlashWrites(), std::vector<Write>{});
    EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, 20), before);
}

// The VPD update shows in every reader of the port's VPD.
TEST(TamsoUpdate, TheVpdCarriesTheImageVersion)
{
    nlohmann::json adapters = vntest::TestMachine::Default()["adapters"];
    adapters[0]["vpd"] = {{"RM", "000000"}, {"VV", "FFV00.00.00"}};
    UpdateMachine m(adapters);
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u);
    uint8_t vpd[512] = {};
    uint32_t size = sizeof vpd;
    ASSERT_EQ(HXGetVpd(GetHXLDevice(ViewOf(kTamso))->DeviceHandle, 0, vpd, &size), 0u);
    const std::string text(reinterpret_cast<const char*>(vpd), size);
    EXPECT_NE(text.find("RM\x06" "140206"), std::string::npos);
    EXPECT_NE(text.find("VV\x0B" "FFV14.02.06"), std::string::npos);
    EXPECT_TRUE(RegionStartsWith(20, Bytes(vpd, vpd + 512)));
}

TEST(TamsoSupport, AnalyzeFlashImageFile)
{
    UpdateMachine m;
    HXLDevice* tamso = GetHXLDevice(ViewOf(kTamso));
    TamsoVersions noCard;
    noCard.withCardType = false;
    const std::string good = m.WriteFile("good.bin", TamsoImage());
    const std::string foreign = m.WriteFile("foreign.bin", TamsoImage(noCard));
    const std::string empty = m.WriteFile("empty.bin", {});
    EXPECT_EQ(AnalyzeFlashImageFile(tamso, good.c_str(), 0), 0u);
    EXPECT_EQ(AnalyzeFlashImageFile(tamso, good.c_str(), 1), 0u);
    EXPECT_EQ(AnalyzeFlashImageFile(tamso, foreign.c_str(), 0), 5u);
    EXPECT_EQ(AnalyzeFlashImageFile(tamso, empty.c_str(), 0), kUpdateCorruptFile);
    EXPECT_EQ(AnalyzeFlashImageFile(tamso, "C:\\Temp\\missing.bin", 0), 1u);
    EXPECT_EQ(AnalyzeFlashImageFile(nullptr, good.c_str(), 0), 7u);
    EXPECT_EQ(AnalyzeFlashImageFile(GetHXLDevice(ViewOf(6)), good.c_str(), 0), 121u);
    EXPECT_TRUE(FlashWrites().empty());
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    ImagePatchIdentity identity{};
    Bytes image = TamsoImage();
    image[0] = 'X';
    EXPECT_EQ(ReadFlashImageILT(ImageView(image.data(), image.size()), &identity, &versions, 0), 450u);
}

// With the secured-firmware preference, the Turo family's road only analyses the file.
TEST(TamsoSupport, TheSecuredFirmwarePreferenceOnlyAnalyses)
{
    UpdateMachine m;
    std::ofstream(m.dir() / "kfcli_cna_provider.properties") << "node.hba.securedfw.flash.enable=1\n";
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(2), path.c_str(), 0), 6u);
    EXPECT_TRUE(FlashWrites().empty());
}

}  // namespace
