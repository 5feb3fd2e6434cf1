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
#include "Messages.h"
#include "OSSConsole.h"
#include "ServiceSeam.h"
#include "core/Devices.h"
#include "flash/ConvergedCombination.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSteps.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/OptionROMRequest.h"
#include "flash/TamsoFlashUpdate.h"
#include "flash/tests/fault_loop.hpp"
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

    // The old set's record is cleared before the new set's is written active.
    const std::vector<int64_t> expected = {159, 9, 229, 211, 209, 103, 210, 2, 149, 150, 223, 20, 22, 212, 214};
    EXPECT_EQ(WrittenRegions(), expected);
    // Each image region and record is read back right after its write.
    const auto journal = vnsim::Journal();
    for (size_t i = 0; i < journal.size(); ++i) {
        const auto& e = journal[i];
        if (!e.function.starts_with("HXUpdateOptionRom") || e.region == 223 || e.region == 20 || e.region == 22 ||
            e.region == 212 || e.region == 214)
            continue;
        const bool readBack = i + 1 < journal.size() && journal[i + 1].function == "HXGetOptionRomEx" &&
                              journal[i + 1].region == e.region;
        EXPECT_TRUE(readBack) << e.region;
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
    // A record the adapter does not accept: an interrupted write left it with a wrong signature.
    auto invalid = [](bool active, uint16_t generation) {
        Bytes b = imagefmt::BuildImageStatus({.active = active, .generation = generation, .signature = 0xFACEFADE});
        b[12] ^= 0x40;
        return b;
    };
    struct Case {
        const char* name;
        bool activeOne, activeTwo;
        uint16_t one, two;
        uint32_t set;
        uint16_t generation;
        bool invalidOne = false, invalidTwo = false;
    } cases[] = {
        {"both active 5/5", true, true, 5, 5, 1, 6},
        {"both active 3/7", true, true, 3, 7, 1, 8},
        {"both active 7/3", true, true, 7, 3, 2, 8},
        {"both inactive at 0", false, false, 0, 0, 1, 0},
        {"only set 2 active", false, true, 4, 6, 1, 7},
        // The set 1 record gets a header the adapter accepts, and set 1 is then what runs.
        {"set 1 record invalid, set 2 active", true, true, 4, 6, 1, 7, true},
        // The set the adapter runs is never the one written.
        {"set 2 record invalid, set 1 active", true, false, 3, 9, 2, 4, false, true},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::WriteFlashRegion(kTamso, 149, c.invalidOne ? invalid(c.activeOne, c.one) : StatusRecord(c.activeOne, c.one));
        vnsim::WriteFlashRegion(kTamso, 150, c.invalidTwo ? invalid(c.activeTwo, c.two) : StatusRecord(c.activeTwo, c.two));
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u) << c.name;
        const uint32_t written = c.set == 1 ? 149 : 150, other = c.set == 1 ? 150 : 149;
        const StatusOnFlash now = ReadStatus(kTamso, written, 0xFACEFADE);
        EXPECT_TRUE(now.valid && now.active) << c.name;
        EXPECT_EQ(now.generation, c.generation) << c.name;
        EXPECT_FALSE(ReadStatus(kTamso, other, 0xFACEFADE).active) << c.name;
        HXLActiveRegionsRecord active{};
        EXPECT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(kTamso))->DeviceHandle, 0, &active), 0u);
        EXPECT_EQ(active.ActiveGlobalRegions, c.set) << c.name;
        const std::vector<int64_t> regions = WrittenRegions();
        ASSERT_GE(regions.size(), 10u) << c.name;
        EXPECT_EQ(regions[0], c.set == 1 ? 158 : 159) << c.name;
        EXPECT_EQ(regions[7], c.set == 1 ? 1 : 2) << c.name;
        EXPECT_EQ(regions[8], other) << c.name;
        EXPECT_EQ(regions[9], written) << c.name;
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

// The completion text of a run that wrote the image, by what else it did or could not do; the
// answer stays the image's. A memo block that was not written is named, so that the memo block
// still showing the previous update is explained.
TEST(TamsoUpdate, CompletionTexts)
{
    constexpr const char* kSaved = "Flash update complete. Changes have been saved to adapter.";
    constexpr const char* kReboot = "Flash update complete. You must reboot in order for the changes to become effective.";
    constexpr const char* kVpd = "Flash update complete with errors (Unable to update VPD version).";
    const std::string kNoMemo = " (Unable to update flash memo block)";
    const std::string kNotApplied = " Image components not applied: region type 0x3.";
    const json resetting = {{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000067"}};
    const std::string kActivationFailed = std::string("Flash update complete. Online activation failed (Error 0x20000067 (") +
                                          HXGetErrorString(0x20000067) + ")); the new image takes effect at the next reboot.";
    auto fails = [](int64_t region) {
        return json{{"function", "HXUpdateOptionRomEx2"}, {"region", region}, {"status", "failed"}};
    };
    struct Case {
        const char* name;
        bool online;
        TamsoVersions versions;
        json fault;
        uint32_t expected;
        std::string text;
        bool memoWritten;
        bool firmwareTypeLacking = false;  // the firmware entry's type flipped to 3
    } cases[] = {
        {"online, activated", true, {}, nullptr, 0, kSaved, true},
        {"online, MPI firmware changed", true, {.mpi = {3, 5, 0}}, nullptr, 201, kReboot, true},
        {"online, last VPD not updated", true, {}, fails(214), 0, kVpd, true},
        {"online, memo block not written", true, {}, fails(223), 0, kSaved + kNoMemo, false},
        {"online, neither memo block nor VPD", true, {.mpi = {3, 5, 0}}, fails(223), 201, kReboot + kNoMemo, false},
        // The export asks for no reset: the offline form's new code runs after a reboot.
        {"offline", false, {}, nullptr, 0, kReboot, true},
        {"offline, last VPD not updated", false, {}, fails(214), 0, kVpd, true},
        {"offline, memo block not written", false, {}, fails(223), 0, kReboot + kNoMemo, false},
        {"online, memo block not written, a type the adapter lacks", true, {}, fails(223), 0,
         kSaved + kNoMemo + kNotApplied, false, true},
        {"offline, a type the adapter lacks", false, {}, nullptr, 0, kReboot + kNotApplied, true, true},
        {"online, activation failed, last VPD not updated", true, {}, json::array({fails(214), resetting}), 201,
         kActivationFailed + " (Unable to update VPD version)", true},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        Bytes image = TamsoImage(c.versions);
        if (c.firmwareTypeLacking)
            image[PlaceOf(image, 8).entry] ^= 0x02;
        const std::string path = m.WriteFile("tamso.bin", image);
        SFlashMemoBlock memoBefore{};
        EXPECT_EQ(ZELTA_GetAdapterFlashMemoBlock(ViewOf(kTamso), &memoBefore), 0u) << c.name;
        if (!c.online)
            vnsim::AddFault({{"function", "HXGetFlashUpdateCapabilities"}, {"status", "0x20000066"}});
        for (const json& rule : c.fault.is_array() ? c.fault : json::array({c.fault}))
            if (!rule.is_null())
                vnsim::AddFault(rule);
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), c.expected) << c.name;
        }
        ASSERT_FALSE(shown.empty()) << c.name;
        EXPECT_EQ(shown.back(), c.text) << c.name;
        vnsim::ClearFaults();
        SFlashMemoBlock memo{};
        EXPECT_EQ(ZELTA_GetAdapterFlashMemoBlock(ViewOf(kTamso), &memo), 0u) << c.name;
        EXPECT_EQ(std::memcmp(&memo, &memoBefore, sizeof memo) != 0, c.memoWritten) << c.name;
        EXPECT_EQ(ReadStatus(kTamso, c.online ? 150 : 149, 0xFACEFADE).active, true) << c.name;
    }
}

TEST(TamsoUpdate, ActivationAnswers)
{
    CheckActivationAnswers(kTamso, TamsoImage(), 0xFACEFADE);
    // An adapter still resetting when the activation is tried again succeeds in the end.
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000067"}, {"times", 29}, {"call", 1}});
    EXPECT_EQ(updateOptionROMSingleHBA(GetHXLDevice(ViewOf(kTamso)), path.c_str(), nullptr, 0, 1), 0u);
    EXPECT_EQ(Functions({"HXOnlineActivateFlashUpdate"}).size(), 30u);
}

// The procedure's own statuses: 523 for an activation that needs a reboot; a failed activation is
// 201 while the records name the written set, 524 once they do not.
TEST(TamsoUpdate, ProcedureStatusesOfTheActivation)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("tamso.bin", TamsoImage());
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000063"}});
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kTamsoActivationNeedsReboot);
    vnsim::ClearFaults();
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "0x20000067"}});
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kUpdateRebootRequired);
    vnsim::ClearFaults();
    // Both records active: the adapter would boot by their generations, not surely the new set.
    vnsim::AddFault({{"function", "HXOnlineActivateFlashUpdate"}, {"status", "failed"}});
    vnsim::SetCallHook([](const vnsim::JournalEntry& e) {
        if (e.function != "HXOnlineActivateFlashUpdate")
            return;
        vnsim::WriteFlashRegion(kTamso, 149, StatusRecord(true, 1));
        vnsim::WriteFlashRegion(kTamso, 150, StatusRecord(true, 1));
    });
    EXPECT_EQ(TamsoOnlineFlashUpdate(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 1), kTamsoActivationFailed);
    vnsim::SetCallHook({});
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
    TamsoVersions wildcard;
    wildcard.wildcardCard = true;
    struct Case {
        const char* name;
        Bytes image;
        const char* keyword;
        uint32_t procedure;
        uint32_t exported;
    } cases[] = {
        // The header check finds no card of the adapter in the file (451): a header refusal.
        {"no card type for the adapter", TamsoImage(noCard), nullptr, kUpdateFailed, 6},
        // The wildcard entry passes the header check; the card-type lookup then finds none.
        {"only a wildcard card entry", TamsoImage(wildcard), nullptr, kTamsoNoCardType, 103},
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

// A write refused by firmware lockdown: 467 (export 133) for every region but the offline MPI
// regions, which give 511; the records are left as they were.
TEST(TamsoUpdate, LockdownAnswers)
{
    struct Case {
        bool online;
        int64_t region;
        uint32_t procedure, exported;
    } cases[] = {
        {false, 211, kTamsoMpiFailed, 6}, {false, 225, kTamsoMpiFailed, 6}, {false, 209, kTamsoLockdown, 133},
        {false, 1, kTamsoLockdown, 133},  {true, 211, kTamsoLockdown, 133},  {true, 209, kTamsoLockdown, 133},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.online ? "online " : "offline ") + std::to_string(c.region);
        UpdateMachine m;
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        addUserOptionROMRequest("all", path.c_str());
        const Bytes one = RecordBytes(kTamso, 149), two = RecordBytes(kTamso, 150);
        vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", c.region}, {"status", "0x20000113"}});
        HXLDevice* device = GetHXLDevice(ViewOf(kTamso));
        EXPECT_EQ(c.online ? TamsoOnlineFlashUpdate(device, path.c_str(), 1) : TamsoFlashUpdate(device, path.c_str(), 1),
                  c.procedure)
            << name;
        if (!c.online)
            vnsim::AddFault({{"function", "HXGetFlashUpdateCapabilities"}, {"status", "0x20000066"}});
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), c.exported) << name;
        EXPECT_EQ(RecordBytes(kTamso, 149), one) << name;
        EXPECT_EQ(RecordBytes(kTamso, 150), two) << name;
    }
}

// Malformed images: what the validated table names and the layout holds is written whole, or
// nothing is.
TEST(TamsoUpdate, MalformedImages)
{
    const Bytes good = TamsoImage();
    const ComponentPlace fw = PlaceOf(good, 8);  // the eighth region entry
    std::vector<ImageDamage> cases = CommonImageDamages(fw);
    cases.push_back({"flipped bit in the firmware entry's offset", [fw](Bytes& b) { b[fw.entry + 7] ^= 0x01; }, 522,
                     false});
    CheckMalformedImages(kTamso, good, fw, cases);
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
        const std::vector<int64_t> expected = {158, 7, 225, 211, 209, 102, 210, 1, 150, 149, 223, 20, 22, 212, 214};
        EXPECT_EQ(WrittenRegions(), expected);
        EXPECT_TRUE(Record(149).active);
        EXPECT_EQ(Record(149).generation, 9);
        EXPECT_FALSE(Record(150).active);
        EXPECT_EQ(Record(150).generation, 8);
        EXPECT_TRUE(Functions({"HXStartFlashUpdate", "HXOnlineActivateFlashUpdate"}).empty());
    }
}

// A failure's text says whether the image the adapter runs may be partly written: the offline form
// with set 1 running writes it in place; the regions of set 1 written while set 2 runs, or set 2
// written online, leave it as it was until a region with one code for both sets (211, 209, 210) is
// written. A write refused for lockdown writes nothing.
TEST(TamsoUpdate, AFailureSaysWhetherTheRunningImageWasTouched)
{
    struct Case {
        const char* name;
        bool online, setTwoRuns;
        json fault;
        bool refused;  // the image is refused before any write
        bool partlyWritten;
    } cases[] = {
        {"offline, set 1 runs, refused image", false, false, nullptr, true, false},
        {"offline, set 1 runs, signature write fails", false, false,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 158}, {"status", "failed"}}, false, true},
        {"offline, set 1 runs, firmware write fails", false, false,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 1}, {"status", "failed"}}, false, true},
        {"offline, set 1 runs, signature refused for lockdown", false, false,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 158}, {"status", "0x20000113"}}, false, false},
        {"offline, set 2 runs, signature write fails", false, true,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 158}, {"status", "failed"}}, false, false},
        {"offline, set 2 runs, firmware write fails", false, true,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 1}, {"status", "failed"}}, false, true},
        {"online, signature write fails", true, false,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 159}, {"status", "failed"}}, false, false},
        {"online, MPI firmware refused for lockdown", true, false,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 211}, {"status", "0x20000113"}}, false, false},
        {"online, PEP firmware write fails", true, false,
         {{"function", "HXUpdateOptionRomEx2"}, {"region", 209}, {"status", "failed"}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m;
        Bytes image = TamsoImage();
        if (c.refused)
            image[6] = image[7] = 0;
        const std::string path = m.WriteFile("tamso.bin", image);
        if (c.setTwoRuns) {
            vnsim::WriteFlashRegion(kTamso, 149, StatusRecord(false, 8));
            vnsim::WriteFlashRegion(kTamso, 150, StatusRecord(true, 9));
        }
        if (!c.online)
            vnsim::AddFault({{"function", "HXGetFlashUpdateCapabilities"}, {"status", "0x20000066"}});
        if (!c.fault.is_null())
            vnsim::AddFault(c.fault);
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            const bool lockdown = !c.fault.is_null() && c.fault["status"] == "0x20000113";
            EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), lockdown ? 133u : 6u);
        }
        ExpectFailureText(shown, c.partlyWritten);
        EXPECT_EQ(Record(c.setTwoRuns ? 150 : 149).active, true);
    }
}

// Every device call of a run fails in turn, and every read returns a damaged byte in turn. At no
// step are both records active; a success holds the image in every region of the written set and
// records that set as the only active one; any other answer leaves the set that ran recorded as
// the only active one, its own regions and record as they were. (The MPI and PEP firmware regions
// 211, 209 and 210 carry one code for both sets and are written in either form.) The text of a
// failure names a partly written image exactly when a region the adapter runs (a shared one
// included) may have changed or the records no longer name the set that ran.
struct TamsoFaultReference {
    std::vector<FaultCase> cases;
    std::map<uint32_t, Bytes> before, after;
};

// online: set 1 runs and set 2 is written; offline: set 2 runs (records 8/9) and set 1 is written.
class TamsoFaults : public ::testing::TestWithParam<int> {
protected:
    static constexpr uint32_t kSetOne[] = {158, 7, 225, 102, 1};
    static constexpr uint32_t kSetTwo[] = {159, 9, 229, 103, 2};
    static constexpr uint32_t kShared[] = {211, 209, 210};

    static void Prepare(UpdateMachine& m, bool online)
    {
        if (online)
            return;
        vnsim::WriteFlashRegion(kTamso, 149, StatusRecord(false, 8));
        vnsim::WriteFlashRegion(kTamso, 150, StatusRecord(true, 9));
        vnsim::AddFault({{"function", "HXGetFlashUpdateCapabilities"}, {"status", "0x20000066"}});
        (void)m;
    }
    static TamsoFaultReference MakeReference(bool online)
    {
        TamsoFaultReference ref;
        UpdateMachine m;
        Prepare(m, online);
        for (const auto* set : {kSetOne, kSetTwo})
            for (size_t i = 0; i < 5; ++i)
                ref.before[set[i]] = vnsim::ReadFlashRegion(kTamso, set[i]);
        for (uint32_t r : kShared)
            ref.before[r] = vnsim::ReadFlashRegion(kTamso, r);
        for (uint32_t r : {149u, 150u})
            ref.before[r] = RecordBytes(kTamso, r);
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::ClearJournal();
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u);
        ref.cases = FaultCases(vnsim::Journal());
        for (const auto* set : {kSetOne, kSetTwo})
            for (size_t i = 0; i < 5; ++i)
                ref.after[set[i]] = vnsim::ReadFlashRegion(kTamso, set[i]);
        return ref;
    }
    static void Judge(const TamsoFaultReference& ref, bool online, const FaultCase& c)
    {
        UpdateMachine m;
        Prepare(m, online);
        const std::string path = m.WriteFile("tamso.bin", TamsoImage());
        vnsim::AddFault(c.Rule());
        std::vector<std::string> shown;
        uint32_t status = 0;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            status = ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0);
        }
        const std::vector<vnsim::JournalEntry> calls = vnsim::Journal();
        vnsim::ClearFaults();
        const auto* written = online ? kSetTwo : kSetOne;
        const auto* running = online ? kSetOne : kSetTwo;
        const uint32_t writtenSet = online ? 2 : 1, runningRecord = online ? 149 : 150;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, running[i]), ref.before.at(running[i])) << "region " << running[i];
        }
        const StatusOnFlash one = ReadStatus(kTamso, 149, 0xFACEFADE), two = ReadStatus(kTamso, 150, 0xFACEFADE);
        EXPECT_FALSE(one.active && two.active);
        HXLActiveRegionsRecord active{};
        ASSERT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(kTamso))->DeviceHandle, 0, &active), 0u);
        const bool newRecorded = (writtenSet == 1 ? one.active && !two.active : two.active && !one.active);
        if (status != 0 && status != 201) {
            std::map<uint32_t, Bytes> ran;
            for (size_t i = 0; i < 5; ++i)
                ran[running[i]] = ref.before.at(running[i]);
            for (uint32_t r : kShared)
                ran[r] = ref.before.at(r);
            const bool oldRecorded = writtenSet == 1 ? two.active && !one.active : one.active && !two.active;
            ExpectFailureText(shown, RunningRegionsChanged(kTamso, ran, calls) || !oldRecorded);
        }
        if (status == 0 || status == 201) {
            EXPECT_TRUE(newRecorded) << status;
            EXPECT_EQ(active.ActiveGlobalRegions, writtenSet);
        } else {
            // Any other answer leaves the set that ran as the only active one (a failed activation
            // whose written set is recorded answers 201).
            EXPECT_FALSE(newRecorded) << status;
            EXPECT_EQ(active.ActiveGlobalRegions, 3 - writtenSet) << status;
            EXPECT_EQ(RecordBytes(kTamso, runningRecord), ref.before.at(runningRecord));
        }
        if (active.ActiveGlobalRegions == writtenSet) {
            for (size_t i = 0; i < 5; ++i)
                EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, written[i]), ref.after.at(written[i])) << "region " << written[i];
        }
    }
};

class TamsoOnlineFaults : public TamsoFaults {
protected:
    static void SetUpTestSuite() { reference = new TamsoFaultReference(MakeReference(true)); }
    static void TearDownTestSuite() { delete reference; }
    static inline TamsoFaultReference* reference = nullptr;
};
class TamsoOfflineFaults : public TamsoFaults {
protected:
    static void SetUpTestSuite() { reference = new TamsoFaultReference(MakeReference(false)); }
    static void TearDownTestSuite() { delete reference; }
    static inline TamsoFaultReference* reference = nullptr;
};

TEST_P(TamsoOnlineFaults, EachCallFailsOrReadsDamaged)
{
    ASSERT_GT(reference->cases.size(), 100u);
    RunShard(reference->cases, GetParam(), [](const FaultCase& c) { Judge(*reference, true, c); });
}
TEST_P(TamsoOfflineFaults, EachCallFailsOrReadsDamaged)
{
    ASSERT_GT(reference->cases.size(), 50u);
    RunShard(reference->cases, GetParam(), [](const FaultCase& c) { Judge(*reference, false, c); });
}
INSTANTIATE_TEST_SUITE_P(Shards, TamsoOnlineFaults, ::testing::Range(0, kFaultShards));
INSTANTIATE_TEST_SUITE_P(Shards, TamsoOfflineFaults, ::testing::Range(0, kFaultShards));

// The note follows the failure's own text, and a text too long for both gives way to it.
TEST(FlashUpdateSteps, ThePartlyWrittenNoteIsNeverCut)
{
    UpdateMessage message;
    message.Set("Failed");
    NamePartlyWrittenImage(message, false);
    EXPECT_STREQ(message.text(), "Failed");
    NamePartlyWrittenImage(message, true);
    EXPECT_EQ(std::string(message.text()), "Failed" + kPartlyWrittenNote);
    message.Set("%s", std::string(300, 'x').c_str());
    NamePartlyWrittenImage(message, true);
    const std::string text = message.text();
    EXPECT_EQ(text.size(), kUserMessageSize - 1);
    EXPECT_TRUE(text.ends_with(kPartlyWrittenNote)) << text;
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
