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
#include "flash/tests/image_fixtures.hpp"

namespace {

using namespace flashtest;

constexpr uint32_t kTorva = 4;  // the default machine's Torva FCoE function

std::string ReadLog(const UpdateMachine& m)
{
    std::ifstream file(m.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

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

// Single-port adapters on their FCoE function: the export updates a T5R or Ombra adapter through
// a port of even number, and only the first port of a pair is eligible.
json T5RMachine(uint16_t chipRevision)
{
    json adapter = Adapter("0xB796", "T5RA", {Port("75:00:01", 2)});
    adapter["chipRevision"] = chipRevision;
    return json::array({adapter});
}

json OmbraMachine()
{
    return json::array({Adapter("0xB786", "OMBA", {Port("0b:00:01", 2)})});
}

void EnableOmbra(const UpdateMachine& m)
{
    std::ofstream(m.dir() / "kfcli_cna_provider.properties") << "node.hba.utility.flash.enable=1\n";
}

Bytes Built(const imagefmt::IltImage& image) { return imagefmt::BuildIltImage(image); }

Bytes Chain(uint16_t device, bool fltds, imagefmt::CodeType first = imagefmt::CodeType::Bios)
{
    return imagefmt::BuildPciChain({flashtest::Image(first, device, 3, 1),
                                    flashtest::Image(imagefmt::CodeType::FCode, device, 4, 2),
                                    flashtest::Image(imagefmt::CodeType::Efi, device, 5, 3)},
                                   fltds);
}

Bytes Trailer(uint32_t magic, imagefmt::Version3 v, size_t size = 4096)
{
    return imagefmt::BuildTrailerComponent(magic, v, size);
}

// A family's image whose card lists name the adapter (a default list and card type 1).
imagefmt::IltImage WithCards(std::vector<imagefmt::IltRegion> regions, uint16_t device, uint16_t ssdid)
{
    imagefmt::IltImage image;
    image.mbi = {5, 1, 3};
    image.ffv = {5, 1, 3, 0};
    image.regions = std::move(regions);
    const imagefmt::IltCardEntry card{imagefmt::kMakerVendorId, device, 0xF72A, ssdid};
    image.cardLists = {{0, {card}}, {1, {card}}};
    return image;
}

// The T5R checks read its trailers at fixed sizes; the later families at the entry's length.
void AddTrailers(std::vector<imagefmt::IltRegion>& r, bool fixedSizes = false)
{
    r.push_back(Region(112, Trailer(imagefmt::kCRBinitMagic, {1, 2, 3}, fixedSizes ? 0x4000 : 4096), {1, 2, 3}));
    r.push_back(Region(114, Trailer(imagefmt::kBootloaderMagic, {1, 0, 7}, fixedSizes ? 0x20000 : 4096), {1, 0, 7}));
    r.push_back(Region(115, Trailer(imagefmt::kPegtuneMagic, {1, 3, 5}, fixedSizes ? 0x20000 : 4096), {1, 3, 5}));
}

struct T5ROptions {
    bool firmware116 = true, firmware151 = true;
    bool secondCrbinit = false;
};
imagefmt::IltImage T5RImage(const T5ROptions& o = {})
{
    std::vector<imagefmt::IltRegion> r;
    r.push_back(Region(7, Chain(0xB796, true)));
    r.push_back(Region(46, Chain(0xB793, true, imagefmt::CodeType::Pxe)));
    r.push_back(Region(79, Chain(0xB798, true)));
    AddTrailers(r, true);
    if (o.secondCrbinit)
        r.push_back(Region(112, Trailer(imagefmt::kCRBinitMagic, {1, 2, 4}, 0x4000), {1, 2, 4}));
    r.push_back(Region(113, Bytes(256, 0x5A)));
    if (o.firmware116)
        r.push_back(Region(116, imagefmt::BuildNicFirmware({6, 1, 2}, 4096), {6, 1, 2}, 0x54));
    if (o.firmware151)
        r.push_back(Region(151, imagefmt::BuildNicFirmware({6, 1, 4}, 4096), {6, 1, 4}, 0x58));
    return WithCards(std::move(r), 0xB796, 0x0150);
}

imagefmt::IltImage TorvaImage()
{
    std::vector<imagefmt::IltRegion> r;
    imagefmt::RiscFirmware fc;
    fc.version = {8, 2, 10};
    fc.deviceSupport = 32;
    imagefmt::RiscFirmware fcoe;
    fcoe.version = {8, 2, 11};
    fcoe.deviceSupport = 16;
    r.push_back(Region(1, imagefmt::BuildRiscFirmware(fc), {8, 2, 10}));
    r.push_back(Region(164, imagefmt::BuildRiscFirmware(fcoe), {8, 2, 11}));
    r.push_back(Region(7, Chain(0xC766, false)));
    r.push_back(Region(46, Chain(0xB763, false, imagefmt::CodeType::Pxe)));
    r.push_back(Region(79, Chain(0xB768, false)));
    r.push_back(Region(162, Chain(0xB766, false)));
    AddTrailers(r);
    r.push_back(Region(151, imagefmt::BuildNicFirmware({6, 1, 2}, 4096), {6, 1, 2}));
    return WithCards(std::move(r), 0xB766, 0x0211);
}

struct OmbraOptions {
    bool minidump = true;
    size_t resetSequence = 2048;
};
imagefmt::IltImage OmbraImage(const OmbraOptions& o = {})
{
    std::vector<imagefmt::IltRegion> r;
    r.push_back(Region(46, Chain(0xB783, false, imagefmt::CodeType::Pxe)));
    r.push_back(Region(79, Chain(0xB788, false)));
    r.push_back(Region(162, Chain(0xB786, false)));
    AddTrailers(r);
    r.push_back(Region(177, Bytes(o.resetSequence, 0x77)));
    if (o.minidump)
        r.push_back(Region(163, Bytes(8192, 0x63)));
    r.push_back(Region(151, imagefmt::BuildNicFirmware({6, 1, 2}, 4096), {6, 1, 2}));
    return WithCards(std::move(r), 0xB786, 0x0150);
}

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

// A failure at each device call of a run in turn: a run that reports success has written every
// region, and every region holds either its old or its new contents whole.
struct FaultWalk {
    const char* name;
    json adapters;
    uint32_t instance;
    Bytes image;
    std::vector<uint32_t> regions;
};

void WalkFaults(const FaultWalk& w)
{
    std::map<uint32_t, Bytes> before, after;
    std::vector<vnsim::JournalEntry> calls;
    {
        UpdateMachine m(w.adapters);
        EnableOmbra(m);
        for (uint32_t r : w.regions)
            before[r] = vnsim::ReadFlashRegion(w.instance, r);
        const std::string path = m.WriteFile("image.bin", w.image);
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(w.instance), path.c_str(), 1), 0u) << w.name;
        calls = vnsim::Journal();
        for (uint32_t r : w.regions)
            after[r] = vnsim::ReadFlashRegion(w.instance, r);
    }
    std::map<std::string, int> seen;
    size_t failed = 0;
    for (const auto& call : calls) {
        const int nth = ++seen[call.function];
        UpdateMachine m(w.adapters);
        EnableOmbra(m);
        const std::string path = m.WriteFile("image.bin", w.image);
        vnsim::AddFault({{"function", call.function}, {"call", nth}, {"status", "failed"}});
        const uint32_t status = ZELTA_doOptionROMUpdate(ViewOf(w.instance), path.c_str(), 1);
        const std::string where = std::string(w.name) + ": " + call.function + " #" + std::to_string(nth);
        bool complete = true;
        for (uint32_t r : w.regions) {
            const Bytes now = vnsim::ReadFlashRegion(w.instance, r);
            EXPECT_TRUE(now == before[r] || now == after[r]) << where << " region " << r;
            complete = complete && now == after[r];
        }
        if (status == 0) {
            EXPECT_TRUE(complete) << where;
        } else {
            ++failed;
        }
    }
    EXPECT_GT(failed, 0u) << w.name;
}

TEST(ConvergedUpdate, T5RFailureAtEachDeviceCall)
{
    WalkFaults({"T5R", T5RMachine(0x54), 0, Built(T5RImage()), {7, 79, 46, 112, 114, 115, 116, 151}});
}

TEST(ConvergedUpdate, TorvaFailureAtEachDeviceCall)
{
    WalkFaults({"Torva", nullptr, kTorva, Built(TorvaImage()), {7, 46, 162, 79, 112, 114, 115, 164, 1, 151}});
}

TEST(ConvergedUpdate, OmbraFailureAtEachDeviceCall)
{
    WalkFaults({"Ombra", OmbraMachine(), 0, Built(OmbraImage()), {46, 162, 79, 112, 114, 115, 177, 163, 151}});
}

}  // namespace
