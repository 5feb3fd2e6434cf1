// The later converged families' updates end to end through ZELTA_doOptionROMUpdate: T5R adapters
// of both chip revisions, the default machine's Torva adapter and an Ombra adapter; checked with
// the journal, the simulated flash, the debug log and the user messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "Messages.h"
#include "ServiceSeam.h"
#include "FCHelper/DeviceView.h"
#include "flash/ConvergedCombination.h"
#include "flash/ConvergedFlashUpdate.h"
#include "flash/FlashUpdate.h"
#include "flash/ImageLayout.h"
#include "flash/OptionROMRequest.h"
#include "flash/tests/flash_update_fixture.hpp"
#include "flash/tests/converged_images.hpp"
#include "flash/tests/image_cases.hpp"
#include "flash/tests/image_fixtures.hpp"

namespace {

using namespace flashtest;

std::vector<int64_t> WrittenRegions()
{
    std::vector<int64_t> regions;
    for (const Write& w : FlashWrites())
        regions.push_back(w.region);
    return regions;
}

// The user messages of one run.
struct Messages {
    std::vector<std::string> shown;
    ScopedServiceAnswer<&PrintMessage> sink{[this](const char* text) { shown.emplace_back(text); }};
    bool Has(const std::string& text) const
    {
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
};

std::string RegionText(uint32_t instance, uint32_t region)
{
    const Bytes b = vnsim::ReadFlashRegion(instance, region);
    return std::string(b.begin(), b.end());
}

// The writes of the journal with their disable-reset flags.
std::vector<std::pair<int64_t, int32_t>> WritesWithReset()
{
    std::vector<std::pair<int64_t, int32_t>> out;
    for (const auto& e : vnsim::Journal())
        if (e.function.starts_with("HXUpdateOptionRom"))
            out.emplace_back(e.region, e.disableReset);
    return out;
}

// --- T5R -------------------------------------------------------------------------------------------

// The chip revision picks the firmware region: 0x54 writes 116 and never 151, another revision
// the reverse; the VPD then carries the image's version.
TEST(ConvergedUpdate, T5RWritesTheFirmwareOfItsChipRevision)
{
    struct Case {
        uint16_t revision;
        std::vector<int64_t> written;
    } cases[] = {{0x54, {7, 79, 46, 112, 114, 115, 116, 129}}, {0x58, {7, 79, 46, 112, 114, 115, 151, 129}}};
    for (const Case& c : cases) {
        UpdateMachine m(T5RMachine(c.revision));
        Messages shown;
        const std::string path = m.WriteFile("t5r.bin", Built(T5RImage()));
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 1), 0u) << c.revision;
        EXPECT_EQ(WrittenRegions(), c.written) << c.revision;
        EXPECT_TRUE(shown.Has("Flash update complete. Changes have been saved to adapter(s).")) << c.revision;
        const std::string vpd = RegionText(0, 129);
        EXPECT_NE(vpd.find("V9\x06" "050103"), std::string::npos) << c.revision;
        EXPECT_NE(vpd.find("VV\x0B" "FFV05.01.03"), std::string::npos) << c.revision;
        // The FCoE boot code carries the combined image's layout table behind it.
        const Bytes boot = vnsim::ReadFlashRegion(0, 7);
        EXPECT_EQ(std::string(boot.begin(), boot.begin() + 2), "\x55\xAA");
    }
}

// Seven image regions or nothing: a missing firmware leaves six, a second CRBinit makes eight; both
// are refused after the writes, and the VPD is not touched.
TEST(ConvergedUpdate, T5RNeedsExactlySevenRegions)
{
    struct Case {
        const char* name;
        T5ROptions image;
        size_t written;
    } cases[] = {{"no firmware for revision 0x54", {.firmware116 = false}, 6},
                 {"two CRBinit entries", {.secondCrbinit = true}, 8}};
    for (const Case& c : cases) {
        UpdateMachine m(T5RMachine(0x54));
        Messages shown;
        const Bytes vpdBefore = vnsim::ReadFlashRegion(0, 129);
        const std::string path = m.WriteFile("t5r.bin", Built(T5RImage(c.image)));
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 1), 6u) << c.name;
        EXPECT_EQ(WrittenRegions().size(), c.written) << c.name;
        EXPECT_TRUE(shown.Has("Unable to complete updating all flash regions (" + std::to_string(c.written) + " of 7)"))
            << c.name;
        EXPECT_EQ(vnsim::ReadFlashRegion(0, 129), vpdBefore) << c.name;
    }
}

// The T5R writers take only their own regions: the Ethernet writer the NIC boot code and
// partitions, the FC writer the others of the revision; a request for one region only that one.
TEST(ConvergedUpdate, TheT5RWritersTakeOnlyTheirRegions)
{
    UpdateMachine m(T5RMachine(0x54));
    const std::string path = m.WriteFile("t5r.bin", Built(T5RImage()));
    HXLDevice* device = GetHXLDevice(ViewOf(0));
    const Bytes buffer(4096, 0x5A);
    using Writer = uint32_t (*)(HXLDevice*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    struct Case {
        const char* name;
        Writer write;
        const char* region;  // the request's region keyword argument; nullptr: every region
        uint32_t target;
        bool withBuffer;
        uint32_t expected;
    } cases[] = {
        {"NIC boot code", EthernetUpdateT5ROptionRom, nullptr, 46, true, 0},
        {"NIC partition", EthernetUpdateT5ROptionRom, nullptr, 122, true, 0},
        {"boot code to the Ethernet writer", EthernetUpdateT5ROptionRom, nullptr, 7, true, 8},
        {"no buffer to the Ethernet writer", EthernetUpdateT5ROptionRom, nullptr, 46, false, 8},
        {"NIC boot code for one region", EthernetUpdateT5ROptionRom, "0x2E", 46, true, 8},
        {"boot code", FCUpdateT5ROptionRom, nullptr, 7, true, 0},
        {"firmware of revision 0x54", FCUpdateT5ROptionRom, nullptr, 116, true, 0},
        {"firmware of another revision", FCUpdateT5ROptionRom, nullptr, 151, true, 19},
        {"NIC boot code to the FC writer", FCUpdateT5ROptionRom, nullptr, 46, true, 19},
        {"no buffer to the FC writer", FCUpdateT5ROptionRom, nullptr, 7, false, 19},
        {"the one region asked for", FCUpdateT5ROptionRom, "0x97", 151, true, 0},
        {"another region than asked for", FCUpdateT5ROptionRom, "0x97", 7, true, 19},
    };
    for (const Case& c : cases) {
        addUserOptionROMRequest("all", path.c_str());
        if (c.region != nullptr)
            addUserOptionROMRequest("region", c.region);
        vnsim::ClearJournal();
        EXPECT_EQ(c.write(device, c.withBuffer ? buffer.data() : nullptr, c.target, 4096, 1), c.expected) << c.name;
        EXPECT_EQ(FlashWrites().size(), c.expected == 0 ? 1u : 0u) << c.name;
    }
}

// --- Torva -----------------------------------------------------------------------------------------

TEST(ConvergedUpdate, TorvaWritesItsSequenceTheMemoBlockAndTheVpds)
{
    UpdateMachine m;
    Messages shown;
    const Bytes memoBefore = vnsim::ReadFlashRegion(kTorva, 137);
    const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 1), 0u);
    const std::vector<int64_t> expected = {7, 46, 162, 79, 112, 114, 115, 164, 1, 151, 137, 129, 20, 22};
    EXPECT_EQ(WrittenRegions(), expected);
    const Bytes memo = vnsim::ReadFlashRegion(kTorva, 137);
    EXPECT_NE(memo, memoBefore);
    const uint8_t mbi[] = {5, 1, 3};
    EXPECT_NE(std::search(memo.begin(), memo.end(), std::begin(mbi), std::end(mbi)), memo.end());
    for (uint32_t vpd : {129u, 20u, 22u})
        EXPECT_NE(RegionText(kTorva, vpd).find("FFV05.01.03"), std::string::npos) << vpd;
    EXPECT_TRUE(shown.Has("Flash update complete. Changes have been saved to adapter."));
    // Another process sees the new NIC firmware at the start of its region, the rest erased.
    const Bytes firmware = imagefmt::BuildNicFirmware({6, 1, 2}, 4096);
    EXPECT_EQ(vntest::RunInChild([&] {
                  const Bytes region = vnsim::ReadFlashRegion(kTorva, 151);
                  const bool starts = std::equal(firmware.begin(), firmware.end(), region.begin());
                  return starts && region[firmware.size()] == 0xFF && region.back() == 0xFF ? 0 : 1;
              }),
              0);
    // Every write but the FCoE firmware's went with the reset allowed.
    for (const auto& [region, reset] : WritesWithReset())
        EXPECT_EQ(reset, 0) << region;
}

// A write that left the reset undone disables it for every later write of the run, the VPD writes
// included, and the run asks for a reboot.
// A memo block that cannot be written leaves the image's answer, is logged as a warning and is
// named in the completion text, so that the memo block still showing the previous update is
// explained.
TEST(ConvergedUpdate, TorvaKeepsItsAnswerWithoutTheMemoBlock)
{
    UpdateMachine m;
    Messages shown;
    const Bytes memoBefore = vnsim::ReadFlashRegion(kTorva, 137);
    const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 137}, {"status", "failed"}});
    const size_t logged = ReadLog(m).size();
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 1), 0u);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTorva, 137), memoBefore);
    EXPECT_TRUE(shown.Has("Flash update complete. Changes have been saved to adapter. (Unable to update flash memo block)"));
    EXPECT_NE(ReadLog(m).substr(logged).find("flash memo block not updated"), std::string::npos);
    for (uint32_t vpd : {129u, 20u, 22u})
        EXPECT_NE(RegionText(kTorva, vpd).find("FFV05.01.03"), std::string::npos) << vpd;
}

TEST(ConvergedUpdate, TorvaCarriesAnUndoneResetToEveryLaterWrite)
{
    UpdateMachine m;
    Messages shown;
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"call", 1}, {"status", "writtenNoReset"}});
    const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 1), 0u);
    const auto writes = WritesWithReset();
    ASSERT_GT(writes.size(), 10u);
    EXPECT_EQ(writes.front().second, 0);
    // The memo block's write among them.
    ASSERT_NE(std::find_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 137; }), writes.end());
    for (size_t i = 1; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].second, 1) << writes[i].first;
    EXPECT_TRUE(shown.Has("Flash update complete. You must reboot in order for the changes to become effective."));
}

// A caller that forbids the reset has it forbidden on every write of the run, the memo block's too.
TEST(ConvergedUpdate, TorvaForbiddenResetGoesWithEveryWrite)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 0), 0u);
    const auto writes = WritesWithReset();
    ASSERT_NE(std::find_if(writes.begin(), writes.end(), [](const auto& w) { return w.first == 137; }), writes.end());
    for (const auto& [region, reset] : writes)
        EXPECT_EQ(reset, 1) << region;
}

TEST(ConvergedUpdate, TorvaStopsAtALockedWrite)
{
    UpdateMachine m;
    Messages shown;
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 162}, {"status", "lockdown"}});
    const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
    const size_t logged = ReadLog(m).size();
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 1), 6u);
    const std::vector<int64_t> expected = {7, 46, 162};
    EXPECT_EQ(WrittenRegions(), expected);
    EXPECT_NE(ReadLog(m).substr(logged).find("Flash update status = 467"), std::string::npos);
    EXPECT_TRUE(shown.Has("Unable to complete updating all flash regions (2 of 10)"));
}

// Without the NIC/CNA VPD region the flash update completes and says the VPD was not updated.
TEST(ConvergedUpdate, TorvaWithoutTheNicVpdRegionCompletesWithTheVpdNotUpdated)
{
    json adapters = vntest::TestMachine::Default()["adapters"];
    adapters[2]["flash"] = {{"layout", {{"129", nullptr}}}};
    UpdateMachine m(adapters);
    Messages shown;
    const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 1), 0u);
    EXPECT_TRUE(shown.Has("Unable to validate flash layout tables of HBA 4 (VN8362)!"));
    EXPECT_TRUE(shown.Has("Flash update complete with errors (Unable to update VPD version)."));
    const auto written = WrittenRegions();
    EXPECT_EQ(std::count(written.begin(), written.end(), 129), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), 22), 1);
}

// A VPD is rewritten only from a sound read: a read that came back damaged, or a VPD whose own
// checksum fails, is left as it is, and so is a VPD whose write failed; the flash update itself
// completes and its text says the VPD version was not updated.
TEST(ConvergedUpdate, TorvaLeavesAVpdThatDoesNotCheckOut)
{
    struct Case {
        const char* name;
        uint32_t region;
        json fault;         // null: none
        bool damageStored;  // a byte of the VPD's identifier string changed on the flash first
    } cases[] = {
        {"the first read of FC VPD 1 damaged", 22,
         {{"function", "HXGetOptionRomEx"}, {"region", 22}, {"call", 1}, {"status", "corrupt"}}, false},
        {"the second read of the NIC/CNA VPD damaged", 129,
         {{"function", "HXGetOptionRomEx"}, {"region", 129}, {"call", 2}, {"status", "corrupt"}}, false},
        {"FC VPD 0 stored with a bad checksum", 20, nullptr, true},
        {"the write of FC VPD 1 failed", 22, {{"function", "HXUpdateOptionRomEx2"}, {"region", 22}, {"status", "failed"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m;
        Messages shown;
        Bytes before = vnsim::ReadFlashRegion(kTorva, c.region);
        if (c.damageStored) {
            before[5] ^= 0x20;
            vnsim::WriteFlashRegion(kTorva, c.region, before);
        }
        const std::string path = m.WriteFile("torva.bin", Built(TorvaImage()));
        if (!c.fault.is_null())
            vnsim::AddFault(c.fault);
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTorva), path.c_str(), 1), 0u);
        EXPECT_EQ(vnsim::ReadFlashRegion(kTorva, c.region), before);
        EXPECT_TRUE(shown.Has("Flash update complete with errors (Unable to update VPD version)."));
        // The other VPDs carry the new version.
        for (uint32_t vpd : {129u, 20u, 22u})
            if (vpd != c.region) {
                EXPECT_NE(RegionText(kTorva, vpd).find("FFV05.01.03"), std::string::npos) << vpd;
            }
    }
}

// Every NIC firmware that will be written is checked: a header length too short to hold the
// header, and an entry of chip revision 0 on an adapter of another revision, are refused when
// their bytes do not check out.
TEST(ConvergedUpdate, EveryNicFirmwareThatWillBeWrittenIsChecked)
{
    auto withFirmware = [](imagefmt::IltImage image, uint16_t type, Bytes firmware, uint16_t chipRev) {
        for (auto& r : image.regions)
            if (r.type == type) {
                r.data = std::move(firmware);
                r.chipRev = chipRev;
            }
        return Built(image);
    };
    auto shortLength = [](uint32_t length) {
        Bytes firmware = imagefmt::BuildNicFirmware({6, 1, 2}, 4096);
        imagefmt::PutLE32(firmware, 12, length);
        return firmware;
    };
    Bytes damaged = imagefmt::BuildNicFirmware({6, 1, 2}, 4096);
    damaged[2000] ^= 0x01;
    struct Case {
        const char* name;
        json adapters;
        uint32_t instance;
        Bytes image;
    } cases[] = {
        {"T5R, header length 0", T5RMachine(0x54), 0,
         withFirmware(T5RImage({.firmware151 = false}), 116, shortLength(0), 0x54)},
        {"T5R, header length 3", T5RMachine(0x54), 0,
         withFirmware(T5RImage({.firmware151 = false}), 116, shortLength(3), 0x54)},
        {"T5R, a damaged firmware of chip revision 0", T5RMachine(0x54), 0,
         withFirmware(T5RImage({.firmware151 = false}), 116, damaged, 0)},
        {"Torva, header length 0", nullptr, kTorva, withFirmware(TorvaImage(), 151, shortLength(0), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m(c.adapters);
        Messages shown;
        const std::string path = m.WriteFile("image.bin", c.image);
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(c.instance), path.c_str(), 1), 6u);
        EXPECT_TRUE(FlashWrites().empty());
        EXPECT_TRUE(shown.Has("Incorrect multiboot flash image file"));
    }
}

// --- Ombra -----------------------------------------------------------------------------------------

TEST(ConvergedUpdate, OmbraUpdatesOnlyWhereThePreferenceAllowsIt)
{
    UpdateMachine m(OmbraMachine());
    Messages shown;
    const std::string path = m.WriteFile("ombra.bin", Built(OmbraImage()));
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 1), 113u);
    EXPECT_TRUE(FlashWrites().empty());
    EXPECT_TRUE(shown.Has("Flash update is not supported with HBA 0"));
}

TEST(ConvergedUpdate, OmbraWritesWhatTheImageHolds)
{
    struct Case {
        const char* name;
        OmbraOptions image;
        std::vector<int64_t> written;
    } cases[] = {{"every component", {}, {46, 162, 79, 112, 114, 115, 177, 163, 151, 129}},
                 {"no minidump templates", {.minidump = false}, {46, 162, 79, 112, 114, 115, 177, 151, 129}}};
    for (const Case& c : cases) {
        UpdateMachine m(OmbraMachine());
        EnableOmbra(m);
        Messages shown;
        const std::string path = m.WriteFile("ombra.bin", Built(OmbraImage(c.image)));
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 1), 0u) << c.name;
        EXPECT_EQ(WrittenRegions(), c.written) << c.name;
        EXPECT_NE(RegionText(0, 129).find("VV\x0B" "FFV05.01.03"), std::string::npos) << c.name;
        EXPECT_TRUE(shown.Has("Flash update complete. Changes have been saved to adapter(s).")) << c.name;
    }
}

TEST(ConvergedUpdate, OmbraWithABlankVpdCompletesWithNA)
{
    UpdateMachine m(OmbraMachine());
    EnableOmbra(m);
    vnsim::WriteFlashRegion(0, 129, Bytes(1024, 0xFF));
    Messages shown;
    const std::string path = m.WriteFile("ombra.bin", Built(OmbraImage()));
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 1), 0u);
    EXPECT_TRUE(shown.Has("N/A"));
    EXPECT_TRUE(shown.Has("Flash update complete on HBA 0 (VN-OMBA) (Unable to update VPD version)."));
    EXPECT_EQ(vnsim::ReadFlashRegion(0, 129), Bytes(1024, 0xFF));
}

// A component longer than its region is refused before any write.
TEST(ConvergedUpdate, OmbraRefusesAComponentLongerThanItsRegion)
{
    UpdateMachine m(OmbraMachine());
    EnableOmbra(m);
    Messages shown;
    const std::string path = m.WriteFile("ombra.bin", Built(OmbraImage({.resetSequence = 4 * 1024 + 1})));
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 1), 6u);
    EXPECT_TRUE(FlashWrites().empty());
    EXPECT_TRUE(shown.Has("Incompatible flash image (Region size mismatched)!"));
}

// --- every family ----------------------------------------------------------------------------------

// Torva and Ombra take fewer regions than their sequence holds, but not more than 10 and 9: a
// second CRBinit entry makes one write too many.
TEST(ConvergedUpdate, MoreRegionsThanTheFamilyTakesFail)
{
    auto withSecondCrbinit = [](imagefmt::IltImage image) {
        image.regions.push_back(Region(112, Trailer(imagefmt::kCRBinitMagic, {1, 2, 4}), {1, 2, 4}));
        return image;
    };
    struct Case {
        const char* name;
        json adapters;
        uint32_t instance;
        imagefmt::IltImage image;
        size_t written;
        const char* text;
    } cases[] = {{"Torva", nullptr, kTorva, withSecondCrbinit(TorvaImage()), 11, "(11 of 10)"},
                 {"Ombra", OmbraMachine(), 0, withSecondCrbinit(OmbraImage()), 10, "(10 of 9)"}};
    for (const Case& c : cases) {
        UpdateMachine m(c.adapters);
        EnableOmbra(m);
        Messages shown;
        const std::string path = m.WriteFile("image.bin", Built(c.image));
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(c.instance), path.c_str(), 1), 6u) << c.name;
        EXPECT_EQ(WrittenRegions().size(), c.written) << c.name;
        EXPECT_TRUE(shown.Has(std::string("Unable to complete updating all flash regions ") + c.text)) << c.name;
    }
}

// A request for one region writes nothing, and a run that wrote nothing is no success.
TEST(ConvergedUpdate, ARequestForOneRegionWritesNothingAndFails)
{
    struct Case {
        const char* name;
        json adapters;
        uint32_t instance;
        Bytes image;
    } cases[] = {{"T5R", T5RMachine(0x54), 0, Built(T5RImage())},
                 {"Torva", nullptr, kTorva, Built(TorvaImage())},
                 {"Ombra", OmbraMachine(), 0, Built(OmbraImage())}};
    for (const Case& c : cases) {
        UpdateMachine m(c.adapters);
        EnableOmbra(m);
        const std::string path = m.WriteFile("image.bin", c.image);
        HXLDevice* device = GetHXLDevice(ViewOf(c.instance));
        addUserOptionROMRequest("all", path.c_str());
        addUserOptionROMRequest("region", "0x72");
        uint16_t counter = 9;
        EXPECT_EQ(updateOptionROMSingleHBA(device, path.c_str(), &counter, 0, 0), kUpdateFailed) << c.name;
        EXPECT_TRUE(FlashWrites().empty()) << c.name;
        EXPECT_EQ(counter, 0) << c.name;
    }
}

// A boot region the family keeps that cannot be read: 36 before any write, the text naming the
// adapter's instance and model.
TEST(ConvergedUpdate, AnUnreadableKeptBootRegionStopsBeforeAnyWrite)
{
    struct Case {
        const char* name;
        json adapters;
        uint32_t instance;
        Bytes image;
        uint32_t region;
        const char* text;
    } cases[] = {{"T5R", T5RMachine(0x54), 0, Built(T5RImage()), 7, "Unable to read boot code region of HBA "},
                 {"Torva FC", nullptr, kTorva, Built(TorvaImage()), 7, "Unable to read FC boot code region of HBA "},
                 {"Torva FCoE", nullptr, kTorva, Built(TorvaImage()), 162,
                  "Unable to read FCoE boot code region of HBA "},
                 {"Ombra", OmbraMachine(), 0, Built(OmbraImage()), 162, "Unable to read FCoE boot code region of HBA "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m(c.adapters);
        EnableOmbra(m);
        const std::string path = m.WriteFile("image.bin", c.image);
        HXLDevice* device = GetHXLDevice(ViewOf(c.instance));
        char model[32] = {};
        BuildFlashDisplayModel(device, model, sizeof model);
        vnsim::ClearJournal();
        vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", c.region}, {"status", "failed"}});
        Messages shown;
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(c.instance), path.c_str(), 1), 6u);
        EXPECT_TRUE(FlashWrites().empty());
        EXPECT_TRUE(shown.Has(c.text + std::to_string(device->DeviceNumber) + " (" + model + ")!"));
    }
}

// A component one byte longer than its region (with the layout table behind a boot code) is
// refused before any write; only the T5R NIC firmware is cut to its region, as long as its own
// header length fits.
TEST(ConvergedUpdate, AComponentOneByteLongerThanItsRegionIsRefusedBeforeAnyWrite)
{
    constexpr uint32_t kBootRegion = 0x40000, kMB = 0x100000;
    // The boot code of type `type` padded so that, with the table behind it, it needs one byte more.
    auto longBoot = [](imagefmt::IltImage image, uint16_t type) {
        for (auto& r : image.regions)
            if (r.type == type)
                r.data.resize(kBootRegion - imagefmt::IltTableLength(image) + 1, 0xFF);
        return image;
    };
    auto withFirmware = [](Bytes firmware) {
        imagefmt::IltImage image = T5RImage({.firmware151 = false});
        for (auto& r : image.regions)
            if (r.type == 116)
                r.data = std::move(firmware);
        return image;
    };
    Bytes cut = imagefmt::BuildNicFirmware({6, 1, 2}, 4096);
    cut.resize(kMB + 1, 0xEE);
    struct Case {
        const char* name;
        json adapters;
        uint32_t instance;
        imagefmt::IltImage image;
        uint32_t expected;
    } cases[] = {
        {"T5R FCoE boot code", T5RMachine(0x54), 0, longBoot(T5RImage(), 7), 6},
        {"Torva FC boot code", nullptr, kTorva, longBoot(TorvaImage(), 7), 6},
        {"Ombra FCoE boot code", OmbraMachine(), 0, longBoot(OmbraImage(), 162), 6},
        {"T5R NIC firmware whose header is longer than its region", T5RMachine(0x54), 0,
         withFirmware(imagefmt::BuildNicFirmware({6, 1, 2}, kMB + 4)), 6},
        {"T5R NIC firmware whose header fits", T5RMachine(0x54), 0, withFirmware(cut), 0},
    };
    for (const Case& c : cases) {
        UpdateMachine m(c.adapters);
        EnableOmbra(m);
        Messages shown;
        const std::string path = m.WriteFile("image.bin", Built(c.image));
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(c.instance), path.c_str(), 1), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_TRUE(FlashWrites().empty()) << c.name;
            EXPECT_TRUE(shown.Has("Incompatible flash image (Region size mismatched)!")) << c.name;
        } else {
            const Bytes region = vnsim::ReadFlashRegion(c.instance, 116);
            EXPECT_EQ(region, Bytes(cut.begin(), cut.begin() + kMB)) << c.name;
        }
    }
}

// --- combination -----------------------------------------------------------------------------------

// The components of the card type at their image offsets, the layout table stamped at the start.
TEST(ConvergedCombination, EveryEntryOfTheCardTypeIsCopiedAtItsOffset)
{
    struct Case {
        const char* name;
        imagefmt::IltImage image;
        uint16_t chipRev;
        uint16_t (*combine)(MutableImageView, ImageView, uint16_t, const ImagePatchIdentity*, uint16_t);
        std::vector<uint16_t> notCopied;
    };
    constexpr auto t5r = +[](MutableImageView u, ImageView i, uint16_t c, const ImagePatchIdentity* id, uint16_t) {
        return CombineT5RImageComponentsInBuffer(u, i, c, id);
    };
    imagefmt::IltImage torva = TorvaImage();
    torva.regions.push_back(Region(151, imagefmt::BuildNicFirmware({6, 9, 9}, 4096), {6, 9, 9}, 7));
    Case cases[] = {
        // Both firmware entries are copied; the write loop picks the revision's.
        {"T5R", T5RImage(), 0x54, t5r, {}},
        // A firmware of another chip revision is neither copied nor counted.
        {"Torva", torva, 3, CombineTorvaImageComponentsInBuffer, {151}},
        {"Ombra", OmbraImage(), 1, CombineOmbraImageComponentsInBuffer, {}},
    };
    for (Case& c : cases) {
        const Bytes image = Built(c.image);
        Bytes update(image.size(), 0);
        ImagePatchIdentity identity{};
        identity.SSVID = 0xF72A;
        identity.SSDID = 0x0150;
        identity.ChipRevision = c.chipRev;
        const uint16_t combined = c.combine(Mutable(update), View(image), 1, &identity, c.chipRev);
        const size_t counted = c.image.regions.size() - c.notCopied.size();
        EXPECT_EQ(combined, counted) << c.name;
        const ImageView view = View(image);
        ForEachRegion(view, [&](const ILT_Region_t& e) {
            const bool skipped = c.combine != t5r && e.chipRev != 0 && e.chipRev != c.chipRev;
            const Bytes there(update.begin() + e.Offset(), update.begin() + e.Offset() + e.Length());
            const Bytes source(image.begin() + e.Offset(), image.begin() + e.Offset() + e.Length());
            const bool patched = e.regionType == 7 || e.regionType == 79 || e.regionType == 162;
            if (skipped) {
                EXPECT_EQ(there, Bytes(e.Length(), 0)) << c.name << " type " << e.regionType;
            } else if (!patched) {
                EXPECT_EQ(there, source) << c.name << " type " << e.regionType;
            }
            return true;
        });
        EXPECT_TRUE(std::equal(update.begin(), update.begin() + 4, image.begin())) << c.name;
    }
}

// A T5R boot code without its flash layout locator is not combined.
TEST(ConvergedCombination, AT5RBootCodeNeedsItsLocator)
{
    imagefmt::IltImage image = T5RImage();
    image.regions[1].data = Chain(0xB793, false, imagefmt::CodeType::Pxe);
    const Bytes bytes = Built(image);
    Bytes update(bytes.size(), 0);
    ImagePatchIdentity identity{};
    EXPECT_EQ(CombineT5RImageComponentsInBuffer(Mutable(update), View(bytes), 1, &identity), 239u);
}

// --- every kind of input, judged from the flash ---------------------------------------------------

const FamilyCases& T5RCases()
{
    static const FamilyCases cases{
        .run = {.name = "T5R",
                .adapters = T5RMachine(0x54),
                .instance = 0,
                .image = Built(T5RImage()),
                .imageRegions = {7, 79, 46, 112, 114, 115, 116},
                .vpdRegions = {129},
                .tableRegions = {7, 79, 46},
                .prepare = nullptr},
        .firmwareType = 116,
        .lackingBit = 0,
        .bootType = 7,
        .missingRegion = 112,
        .needsEveryRegion = true,
    };
    return cases;
}

const FamilyCases& TorvaCases()
{
    static const FamilyCases cases{
        .run = {.name = "Torva",
                .adapters = vntest::TestMachine::Default()["adapters"],
                .adapterIndex = 2,
                .instance = kTorva,
                .image = Built(TorvaImage()),
                .imageRegions = {7, 46, 162, 79, 112, 114, 115, 164, 1, 151},
                .vpdRegions = {129, 20, 22},
                .tableRegions = {7, 46, 162, 79},
                .memoRegion = 137,
                .prepare = nullptr},
        .firmwareType = 151,
        .lackingBit = 0,
        .bootType = 7,
        .missingRegion = 164,
        .needsEveryRegion = false,
    };
    return cases;
}

const FamilyCases& OmbraCases()
{
    static const FamilyCases cases{
        .run = {.name = "Ombra",
                .adapters = OmbraMachine(),
                .instance = 0,
                .image = Built(OmbraImage()),
                .imageRegions = {46, 162, 79, 112, 114, 115, 177, 163, 151},
                .vpdRegions = {129},
                .tableRegions = {46, 162, 79},
                .prepare = EnableOmbra},
        .firmwareType = 151,
        .lackingBit = 0,
        .bootType = 162,
        .missingRegion = 163,
        .needsEveryRegion = false,
    };
    return cases;
}

// Each kind of input for each family, a failure at each device call and a damaged answer of each
// flash read in turn (in shards): an answer of 0 only with every image region written; on failure
// every region holds its old or its new bytes.
class T5RImageCases : public testing::TestWithParam<CaseParam> {};
class TorvaImageCases : public testing::TestWithParam<CaseParam> {};
class OmbraImageCases : public testing::TestWithParam<CaseParam> {};
TEST_P(T5RImageCases, JudgedFromTheFlash) { RunImageCase(GetParam()); }
TEST_P(TorvaImageCases, JudgedFromTheFlash) { RunImageCase(GetParam()); }
TEST_P(OmbraImageCases, JudgedFromTheFlash) { RunImageCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(ConvergedUpdate, T5RImageCases, testing::ValuesIn(AllCases(T5RCases())), ParamName);
INSTANTIATE_TEST_SUITE_P(ConvergedUpdate, TorvaImageCases, testing::ValuesIn(AllCases(TorvaCases())), ParamName);
INSTANTIATE_TEST_SUITE_P(ConvergedUpdate, OmbraImageCases, testing::ValuesIn(AllCases(OmbraCases())), ParamName);

}  // namespace
