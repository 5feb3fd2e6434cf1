// The PEP board configuration from .dat files on the default machine's Tamso (instance 0) and
// Turo (instance 2) adapters: the image checks and versions, the file walk with its identity rules,
// the version-gated update through the export with its messages, a failure at every device call
// of the update, and the payload files a flash update leaves; checked with the journal and the
// simulated flash.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "config/BoardConfigFiles.h"
#include "config/ConfigServices.h"
#include "config/TemplateEngine.h"
#include "core/HXLDevice.h"
#include "flash/tests/flash_update_fixture.hpp"
#include "flash/tests/tamso_image.hpp"

namespace {

using namespace flashtest;

constexpr uint32_t kTuro = 2;
constexpr int64_t kPepRegion = 0xCF, kPepRegionSet2 = 0x106;

uint32_t Le32(const Bytes& b, size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

uint32_t WordSum(const Bytes& b)
{
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= b.size(); at += 4)
        sum += Le32(b, at);
    return sum;
}

// A PEP board configuration file: the header fields, then a text and a number that the
// simulator's region leaves zero.
struct PepFile {
    std::string signature = "5F4C545F";
    std::string version = "1000001";  // 1.0.0.1, newer than the simulator's 1.0.0.0
    std::string ssvid = "F72A";
    std::string ssdid = "02E1";
    std::string vendorRange = "FFFFh";  // the subsystem vendor ID field's maximum
    bool checksum = true;
    std::string extra = "";  // further lines
};

std::string PepText(const PepFile& f)
{
    std::string t = "; PEP board configuration\n";
    t += "Signature [0-FFFFFFFFh] = " + f.signature + "\n";
    t += "Board Config Version [0-FFFFFFFFh] = " + f.version + "\n";
    t += std::string(f.checksum ? "Checksum" : "Reserved Word") + " [0-FFFFFFFFh] = 0\n";
    t += "Data Length [0-FFFFFFFFh] = 8000\n";
    t += "subsystem vendor ID [0-" + f.vendorRange + "] = " + f.ssvid + "\n";
    t += "subsystem device id [0-FFFFh] = " + f.ssdid + "\n";
    t += "Board Name [\"16\"] = \"VN2772 PEP BOARD\"\n";
    t += "Lane Settings [0-FFFFh] = 1234\n";
    return t + f.extra;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

size_t RegionWrites(int64_t region)
{
    size_t n = 0;
    for (const Write& w : FlashWrites())
        n += w.region == region;
    return n;
}

// The user messages of a call.
struct Shown {
    std::vector<std::string> lines;
    ScopedServiceAnswer<&PrintMessage> listen{[this](const char* text) { lines.emplace_back(text); }};
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + " | ";
        return all;
    }
    bool Has(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST(PepBoardConfig, ImageChecksAndVersions)
{
    using Reader = uint32_t (*)(const uint8_t*, uint8_t*);
    const Reader adapter = [](const uint8_t* i, uint8_t* v) { return GetAdapterPEPBrdCfgVersion(i, v, 0); };
    const Reader turo = [](const uint8_t* i, uint8_t* v) { return GetTuroAdapterPEPBrdCfgVersion(i, v, 0); };
    struct Case {
        const char* name;
        Reader read;
        uint32_t signature;
        bool badSum;
        uint32_t expected;
    } cases[] = {
        {"the Tamso signature", adapter, imagefmt::kTamsoPepBoardConfigSignature, false, 0},
        {"the Turo signature", adapter, imagefmt::kPepBoardConfigSignature, false, 0},
        {"a bad word sum", adapter, imagefmt::kTamsoPepBoardConfigSignature, true, 22},
        {"Turo's own signature", turo, imagefmt::kPepBoardConfigSignature, false, 0},
        {"Turo with the Tamso signature", turo, imagefmt::kTamsoPepBoardConfigSignature, false, 22},
        {"a file image", GetPEPBrdCfgVersionFromFile, imagefmt::kTamsoPepBoardConfigSignature, false, 0},
        {"a file image with a bad sum", GetPEPBrdCfgVersionFromFile, imagefmt::kPepBoardConfigSignature, true, 22},
        {"another signature", GetPEPBrdCfgVersionFromFile, 0xC1464243, false, 22},
    };
    for (const Case& c : cases) {
        Bytes image = imagefmt::BuildPepBoardConfigRegion(c.signature, {{7, 6, 5, 4}, 0xF72A, 0x02E1, 0});
        ASSERT_EQ(image.size(), kPepBoardConfigSize);
        // A change in the image's last word: only a sum over all 32768 words sees it.
        if (c.badSum)
            image[kPepBoardConfigSize - 1] ^= 0x40;
        uint8_t version[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(c.read(image.data(), version), c.expected) << c.name;
        const uint8_t shown[4] = {7, 6, 5, 4}, untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(std::memcmp(version, c.expected == 0 ? shown : untouched, 4), 0) << c.name;
        EXPECT_EQ(c.read(nullptr, version), 0u) << c.name;
    }
    EXPECT_EQ(isPEPBoardConfigImage(0x5F4C545F), 1u);
    EXPECT_EQ(isPEPBoardConfigImage(0x444F5649), 1u);
    EXPECT_EQ(isPEPBoardConfigImage(0x444F564A), 0u);
    EXPECT_EQ(isTuroPEPBoardConfigImage(0x5F4C545F), 0u);
}

TEST(PepBoardConfig, TheSimulatedRegionsAreWholeImages)
{
    UpdateMachine m;
    for (uint32_t instance : {kTamso, kTuro}) {
        for (int64_t region : {kPepRegion, kPepRegionSet2}) {
            if (instance == kTamso && region == kPepRegionSet2)
                continue;
            const Bytes b = vnsim::ReadFlashRegion(instance, static_cast<uint32_t>(region));
            ASSERT_EQ(b.size(), kPepBoardConfigSize) << instance << " " << region;
            EXPECT_EQ(WordSum(b), 0u) << instance << " " << region;
            EXPECT_EQ(Le32(b, 0), instance == kTamso ? kPepSignature : kTuroPepSignature);
        }
    }
    uint8_t version[4] = {};
    ASSERT_EQ(getPEPBrdCfgVersionFromAdapter(GetHXLDevice(ViewOf(kTamso)), version), 0u);
    EXPECT_EQ(version[0], 1);
    EXPECT_EQ(version[3], 0);
    ASSERT_EQ(getPEPBrdCfgVersionFromAdapter(GetHXLDevice(ViewOf(kTuro)), version), 0u);
}

// The export on the Tamso adapter: what is written and what the caller sees.
TEST(PepBoardConfig, VersionGatedUpdateThroughTheExport)
{
    struct Case {
        const char* name;
        PepFile file;
        nlohmann::json fault;
        uint32_t exported;
        bool written;
        const char* message;
    } cases[] = {
        {"newer with SSVID 0", {.ssvid = "0"}, nullptr, 0, true, "Successful, please reboot"},
        {"newer with SSDID FFFF", {.ssdid = "FFFF"}, nullptr, 0, true, "Successful, please reboot"},
        {"the same version", {.version = "1000000"}, nullptr, 0, false, "already has up-to-date version"},
        {"an older file", {.version = "0FFFFFF"}, nullptr, 62, false, "already has latest version"},
        // A file that cannot be read is no older version.
        {"another adapter's SSDID", {.ssdid = "0176"}, nullptr, 62, false, "File validation failed"},
        {"another vendor", {.ssvid = "1077"}, nullptr, 62, false, "File validation failed"},
        {"a foreign signature", {.signature = "12345678"}, nullptr, 111, false, "File validation failed"},
        // Written with the reset left undone: done, a reboot due.
        {"written, reboot due",
         {},
         {{"function", "HXUpdateOptionRomEx2"}, {"status", 0x20000100}},
         0,
         true,
         "Successful, please reboot"},
        {"the write refused",
         {},
         {{"function", "HXUpdateOptionRomEx2"}, {"status", "failed"}},
         62,
         false,
         "File validation failed"},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const Bytes before = vnsim::ReadFlashRegion(kTamso, kPepRegion);
        const std::string path = m.WriteFile("pep.dat", TextBytes(PepText(c.file)));
        if (!c.fault.is_null())
            vnsim::AddFault(c.fault);
        Shown shown;
        EXPECT_EQ(ZELTA_UpdateAdapterPEPCfgFromFile(ViewOf(kTamso), path.c_str()), c.exported) << c.name;
        EXPECT_TRUE(shown.Has(c.message)) << c.name << ": " << shown.All();
        const Bytes after = vnsim::ReadFlashRegion(kTamso, kPepRegion);
        EXPECT_EQ(WordSum(after), 0u) << c.name;
        if (!c.written) {
            EXPECT_EQ(after, before) << c.name;
            continue;
        }
        EXPECT_EQ(RegionWrites(kPepRegion), 1u) << c.name;
        EXPECT_EQ(after[16], 0x2A) << c.name;
        EXPECT_EQ(after[17], 0xF7) << c.name;
        EXPECT_EQ(after[18] | after[19] << 8, 0x02E1) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + 20), 16), "VN2772 PEP BOARD") << c.name;
        EXPECT_EQ(after[7], 1) << c.name;
        EXPECT_EQ(after[4], 1) << c.name;
        // Bytes past the file's last field keep the adapter's.
        EXPECT_TRUE(std::equal(after.begin() + 38, after.end() - 4, before.begin() + 38)) << c.name;
        uint8_t version[4] = {};
        ASSERT_EQ(getPEPBrdCfgVersionFromAdapter(GetHXLDevice(ViewOf(kTamso)), version), 0u) << c.name;
        EXPECT_EQ(version[3], 1) << c.name;
    }
}

// The Turo adapter: the image goes back in place, into the active set's region, with the
// adapter's identity patched in; a file of the other family's signature is refused.
TEST(PepBoardConfig, TuroWritesTheActiveRegionInPlace)
{
    struct Case {
        const char* name;
        const char* signature;
        int globalSet;
        uint32_t exported;
    } cases[] = {{"Turo's signature, set 1", "444F5649", 1, 0},
                 {"Turo's signature, set 2", "444F5649", 2, 0},
                 {"the Tamso signature", "5F4C545F", 1, 62}};
    for (const Case& c : cases) {
        UpdateMachine m;
        vnsim::SetPort(kTuro, {{"activeRegions", {c.globalSet, 1, 1, 1, 1, 1}}});
        const int64_t active = c.globalSet == 1 ? kPepRegion : kPepRegionSet2;
        const int64_t other = c.globalSet == 1 ? kPepRegionSet2 : kPepRegion;
        const Bytes before = vnsim::ReadFlashRegion(kTuro, static_cast<uint32_t>(active));
        const Bytes otherSet = vnsim::ReadFlashRegion(kTuro, static_cast<uint32_t>(other));
        const std::string path =
            m.WriteFile("pep.dat", TextBytes(PepText({.signature = c.signature, .ssvid = "0", .ssdid = "0"})));
        EXPECT_EQ(ZELTA_UpdateAdapterPEPCfgFromFile(ViewOf(kTuro), path.c_str()), c.exported) << c.name;
        EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, static_cast<uint32_t>(other)), otherSet) << c.name;
        const Bytes after = vnsim::ReadFlashRegion(kTuro, static_cast<uint32_t>(active));
        EXPECT_EQ(WordSum(after), 0u) << c.name;
        if (c.exported != 0) {
            EXPECT_EQ(after, before) << c.name;
            continue;
        }
        const HXLDevice* d = GetHXLDevice(ViewOf(kTuro));
        const std::vector<Write> writes = FlashWrites();
        ASSERT_EQ(writes.size(), 1u) << c.name;
        EXPECT_EQ(writes[0].region, active) << c.name;
        EXPECT_EQ(after[264] | after[265] << 8, d->DeviceChipProperty.SubSystemId) << c.name;
        EXPECT_EQ(after[266] | after[267] << 8, d->DeviceChipProperty.SubVendorId) << c.name;
        EXPECT_EQ(after[18] | after[19] << 8, 0x02D3) << c.name;
        uint8_t version[4] = {};
        ASSERT_EQ(getPEPBrdCfgVersionFromAdapter(GetHXLDevice(ViewOf(kTuro)), version), 0u) << c.name;
        EXPECT_EQ(version[3], 1) << c.name;
    }
}

// With set 1 active but neither the driver's record nor the image status readable, the active
// set is unknown: the in-place write would be a guess, so nothing is written and the update fails.
TEST(PepBoardConfig, TuroRefusesWhenTheActiveSetCannotBeRead)
{
    UpdateMachine m;
    vnsim::SetPort(kTuro, {{"activeRegions", {1, 1, 1, 1, 1, 1}}});
    const Bytes set1 = vnsim::ReadFlashRegion(kTuro, kPepRegion);
    const Bytes set2 = vnsim::ReadFlashRegion(kTuro, kPepRegionSet2);
    const std::string path = m.WriteFile("pep.dat", TextBytes(PepText({.signature = "444F5649", .ssvid = "0",
                                                                       .ssdid = "0"})));
    vnsim::AddFault({{"function", "HXGetActiveRegions"}, {"status", "failed"}});
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 149}, {"status", "failed"}});
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 150}, {"status", "failed"}});
    Shown shown;
    EXPECT_NE(ZELTA_UpdateAdapterPEPCfgFromFile(ViewOf(kTuro), path.c_str()), 0u);
    EXPECT_EQ(UpdatePEPBrdCfgFromDatFile(GetHXLDevice(ViewOf(kTuro)), path.c_str()), 36u);
    vnsim::ClearFaults();
    EXPECT_TRUE(shown.Has("Unable to retrieve firmware area data of HBA")) << shown.All();
    EXPECT_FALSE(shown.Has("Success")) << shown.All();
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kPepRegion), set1);
    EXPECT_EQ(vnsim::ReadFlashRegion(kTuro, kPepRegionSet2), set2);
    EXPECT_TRUE(FlashWrites().empty());
}

// The file walk's refusals, through the writer: none writes anything.
TEST(PepBoardConfig, FileRefusals)
{
    struct Case {
        const char* name;
        std::string text;
        uint32_t expected;
        const char* message;
    } cases[] = {
        {"a foreign signature", PepText({.signature = "12345678"}), 35, "Incorrect PEP board config file"},
        {"another vendor", PepText({.ssvid = "1077"}), 11, "(ssvid or ssvid)"},
        {"another device", PepText({.ssdid = "0176"}), 11, "(ssvid or ssvid)"},
        {"no checksum field", PepText({.checksum = false}), 15, "has invalid data"},
        // The last checksum field counts, and it lies off a word.
        {"a checksum field off a word",
         PepText({.extra = "Pad [0-FFh] = 0\nChecksum Copy [0-FFFFFFFFh] = 0\n"}), 15, "has invalid data"},
        {"a value too wide", PepText({.extra = "Small Field [0-Fh] = 1F\n"}), 15, "has invalid data"},
        {"a field past the region", PepText({.extra = "Big Text [\"200000\"] = \"x\"\n"}), 15, "has invalid data"},
        {"an empty file", "", 13, "appears to be corrupted"},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        const std::string path = m.WriteFile("pep.dat", TextBytes(c.text));
        Shown shown;
        EXPECT_EQ(UpdatePEPBrdCfgFromDatFile(GetHXLDevice(ViewOf(kTamso)), path.c_str()), c.expected) << c.name;
        EXPECT_TRUE(shown.Has(c.message)) << c.name << ": " << shown.All();
        EXPECT_TRUE(FlashWrites().empty()) << c.name;
    }
    UpdateMachine m;
    const std::string path = m.WriteFile("pep.dat", TextBytes(PepText({})));
    EXPECT_EQ(UpdatePEPBrdCfgFromDatFile(GetHXLDevice(ViewOf(kTamso)), "C:\\Temp\\none.dat"), 1u);
    EXPECT_EQ(UpdatePEPBrdCfgFromDatFile(nullptr, path.c_str()), 8u);
    EXPECT_EQ(UpdatePEPBrdCfgFromDatFile(GetHXLDevice(ViewOf(6)), path.c_str()), 121u);
    EXPECT_EQ(ReadPEPBoardConfigBufferFromFile(GetHXLDevice(ViewOf(6)), path.c_str(), nullptr, 7), 121u);
    EXPECT_EQ(ReadPEPBoardConfigBufferFromFile(GetHXLDevice(ViewOf(kTamso)), nullptr, nullptr, 7), 135u);
    // The file type must fit the chip type.
    EXPECT_EQ(VMFGUpdatePEPBoardConfigFromFileToHBAPort(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 9), 211u);
    EXPECT_EQ(VMFGUpdatePEPBoardConfigFromFileToHBAPort(GetHXLDevice(ViewOf(kTuro)), path.c_str(), 7), 211u);
    EXPECT_EQ(VMFGUpdatePEPBoardConfigFromFileToHBAPort(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 6), 211u);
    // Only the port that writes the adapter's flash updates it; an unknown file type is refused.
    EXPECT_EQ(UpdateAdapterPEPBoardConfigFromFile(GetHXLDevice(ViewOf(1)), path.c_str(), 0, 7), 215u);
    EXPECT_EQ(UpdateAdapterPEPBoardConfigFromFile(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 0, 6), 8u);
    EXPECT_TRUE(FlashWrites().empty());
    vnsim::SetMaintenance(kTamso, true);
    EXPECT_EQ(UpdateAdapterPEPBoardConfigFromFile(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 0, 7), 66u);
}

// A file that cannot be read: its error, naming the file, never "already has latest version".
TEST(PepBoardConfig, AnUnreadableFileIsAnErrorNamingIt)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("pep.dat", TextBytes(PepText({.ssdid = "0176"})));
    Shown shown;
    EXPECT_EQ(UpdateAdapterPEPBoardConfigFromFile(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 0, 7), 11u);
    EXPECT_TRUE(shown.Has("Unable to continue. File validation failed (" + path + ")!")) << shown.All();
    EXPECT_FALSE(shown.Has("already has latest version")) << shown.All();
    EXPECT_TRUE(FlashWrites().empty());
}

// The adapter's own version that cannot be read: an error naming it, never "Update not needed".
TEST(PepBoardConfig, AnUnreadableAdapterVersionIsAnErrorNamingIt)
{
    const struct {
        const char* name;
        nlohmann::json fault;
        uint32_t status, exported;
    } cases[] = {
        {"the region read fails", {{"function", "HXGetOptionRomEx"}, {"region", kPepRegion}, {"status", "failed"}}, 36, 62},
        {"the layout cannot be read", {{"function", "HXGetOptionRomLayout"}, {"status", "failed"}}, 0, 62},
    };
    for (const auto& c : cases) {
        UpdateMachine m;
        const Bytes before = vnsim::ReadFlashRegion(kTamso, kPepRegion);
        const std::string path = m.WriteFile("pep.dat", TextBytes(PepText({.version = "0FFFFFF"})));
        vnsim::AddFault(c.fault);
        vnsim::ClearJournal();
        Shown shown;
        const uint32_t status = UpdateAdapterPEPBoardConfigFromFile(GetHXLDevice(ViewOf(kTamso)), path.c_str(), 0, 7);
        if (c.status != 0) {
            EXPECT_EQ(status, c.status) << c.name;
        }
        EXPECT_NE(status, 0u) << c.name;
        EXPECT_NE(status, 213u) << c.name;
        EXPECT_TRUE(shown.Has("Unable to retrieve firmware area data of HBA 0 (")) << c.name << ": " << shown.All();
        EXPECT_FALSE(shown.Has("Update not needed")) << c.name << ": " << shown.All();
        EXPECT_EQ(ZELTA_UpdateAdapterPEPCfgFromFile(ViewOf(kTamso), path.c_str()), c.exported) << c.name;
        vnsim::ClearFaults();
        EXPECT_TRUE(FlashWrites().empty()) << c.name;
        EXPECT_EQ(vnsim::ReadFlashRegion(kTamso, kPepRegion), before) << c.name;
    }
}

// A subsystem vendor ID of 0 in a field wider than 16 bits: the low byte, then the high byte in
// every further byte.
TEST(PepBoardConfig, AWideSubsystemIdFieldRepeatsTheHighByte)
{
    UpdateMachine m;
    const std::string path =
        m.WriteFile("pep.dat", TextBytes(PepText({.ssvid = "0", .vendorRange = "FFFFFFFFh"})));
    Bytes image(0x20000, 0);
    ASSERT_EQ(GetPEPBoardConfigBufferFromFile(GetHXLDevice(ViewOf(kTamso)), path.c_str(), image.data(),
                                              static_cast<uint32_t>(image.size())),
              0u);
    EXPECT_EQ(Bytes(image.begin() + 16, image.begin() + 20), (Bytes{0x2A, 0xF7, 0xF7, 0xF7}));
}

// A failure at each device call of the update in turn: no false success (a success has written
// the whole new image, as after a read the library retries or does without) and the region is
// whole, the old image or the new.
TEST(PepBoardConfig, AFailureAtEveryDeviceCall)
{
    for (uint32_t instance : {kTamso, kTuro}) {
        UpdateMachine m;
        const Bytes before = vnsim::ReadFlashRegion(instance, kPepRegion);
        const std::string path = m.WriteFile(
            "pep.dat", TextBytes(PepText({.signature = instance == kTamso ? "5F4C545F" : "444F5649",
                                          .ssvid = "0",
                                          .ssdid = "0"})));
        ASSERT_EQ(ZELTA_UpdateAdapterPEPCfgFromFile(ViewOf(instance), path.c_str()), 0u);
        const Bytes updated = vnsim::ReadFlashRegion(instance, kPepRegion);
        ASSERT_NE(updated, before);
        const size_t calls = vnsim::Journal().size();
        ASSERT_GT(calls, 3u);
        size_t failures = 0;
        for (size_t k = 1; k <= calls; ++k) {
            vnsim::WriteFlashRegion(instance, kPepRegion, before);
            vnsim::ClearJournal();
            vnsim::AddFault({{"function", "*"}, {"call", k}, {"status", "failed"}});
            const uint32_t status = ZELTA_UpdateAdapterPEPCfgFromFile(ViewOf(instance), path.c_str());
            vnsim::ClearFaults();
            const Bytes after = vnsim::ReadFlashRegion(instance, kPepRegion);
            const std::vector<vnsim::JournalEntry> journal = vnsim::Journal();
            const std::string where = "instance " + std::to_string(instance) + " call " + std::to_string(k) + " " +
                                      (journal.size() >= k ? journal[k - 1].function : "");
            failures += status != 0;
            EXPECT_TRUE(status == 0 ? after == updated : after == before) << where << " status " << status;
            EXPECT_EQ(WordSum(after), 0u) << where;
        }
        EXPECT_GT(failures, calls / 2) << instance;
    }
}

TEST(BoardConfigPayloads, FindMatchingPayloadFile)
{
    UpdateMachine m;
    const fs::path folder = m.dir() / "xF72Ax0176";
    fs::create_directories(folder);
    std::ofstream(folder / "VC4FWA.dat") << "; a preload table\n";
    char path[260] = {};
    ASSERT_EQ(FindMatchingPayloadFile("VC4FWA.dat", path, sizeof path, 0x0176, 0xF72A), 1u);
    EXPECT_EQ(fs::path(path), folder / "VC4FWA.dat");
    EXPECT_EQ(FindMatchingPayloadFile("VC4FWA.dat", path, sizeof path, 0x0177, 0xF72A), 0u);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(FindMatchingPayloadFile("VC1FWA.dat", path, sizeof path, 0x0176, 0xF72A), 0u);
    EXPECT_EQ(FindMatchingPayloadFile(nullptr, path, sizeof path, 0x0176, 0xF72A), 0u);
    EXPECT_EQ(FindMatchingPayloadFile("VC4FWA.dat", nullptr, 260, 0x0176, 0xF72A), 0u);
    // A path that does not fit the caller's buffer is not found.
    char small[16] = {};
    EXPECT_EQ(FindMatchingPayloadFile("VC4FWA.dat", small, sizeof small, 0x0176, 0xF72A), 0u);
}

// After a successful flash update of the Tamso adapter, the payload files of its folder.
TEST(BoardConfigPayloads, AfterAFlashUpdate)
{
    struct Case {
        const char* name;
        const char* pepVersion;  // nullptr: no PEP payload
        bool pepWritten;
        std::vector<std::string> logged;
    } cases[] = {
        {"no payload files",
         nullptr,
         false,
         {"Skipping Fw preload table update of HBA 0 (VN2772-32G) - Found no matching file!",
          "FC_UpdateFWPreloadTableToHBA call failed, return code = 350",
          "FC_UpdatePEPBoardConfigFromFileToAllHBAs call failed, return code = 211",
          "FC_UpdateFCBoardConfigFromFileToAllHBAs call failed, return code = 360"}},
        {"a newer PEP board config", "2000000", true, {"FC_UpdateFWPreloadTableToHBA call failed, return code = 350"}},
        {"the PEP board config the adapter has", "1000000", false, {"ComparePEPBoardConfigVersion: versions equal"}},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        if (c.pepVersion != nullptr) {
            const fs::path folder = m.dir() / "xF72Ax02E1";
            fs::create_directories(folder);
            std::ofstream(folder / "PEPC4BC.dat") << PepText({.version = c.pepVersion});
        }
        const std::string image = m.WriteFile("tamso.bin", TamsoImage());
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), image.c_str(), 0), 0u) << c.name;
        EXPECT_EQ(RegionWrites(kPepRegion), c.pepWritten ? 1u : 0u) << c.name;
        const Bytes pep = vnsim::ReadFlashRegion(kTamso, kPepRegion);
        EXPECT_EQ(WordSum(pep), 0u) << c.name;
        EXPECT_EQ(pep[7], c.pepWritten ? 2 : 1) << c.name;
        std::ifstream file(m.dir() / "fs" / "Windows" / "Temp" / "zelta.log");
        const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line;
        // A PEP payload written or not due is no failure.
        if (c.pepVersion != nullptr) {
            EXPECT_EQ(log.find("FC_UpdatePEPBoardConfigFromFileToAllHBAs call failed"), std::string::npos) << c.name;
        }
    }
}

// A shipped template with some of its field lines given other values.
std::string TemplateWith(const char* name, const std::vector<std::pair<std::string, std::string>>& values)
{
    std::ifstream in(fs::path(ZELTA_NVRAMDEFS_DIR) / name);
    std::string text, line;
    while (std::getline(in, line)) {
        for (const auto& [field, value] : values)
            if (line.starts_with(field + " ["))
                line = line.substr(0, line.find('=') + 1) + " " + value;
        text += line + "\n";
    }
    return text;
}

// The checksum word at offset that makes the first bytes' words sum to zero.
void Reseal(Bytes& b, size_t offset, size_t bytes)
{
    b[offset] = b[offset + 1] = b[offset + 2] = b[offset + 3] = 0;
    uint32_t sum = 0;
    for (size_t at = 0; at < bytes; at += 4)
        sum += Le32(b, at);
    const uint32_t checksum = 0u - sum;
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<uint8_t>(checksum >> (8 * i));
}

// The Tamso preload table file of a version, its checksum field holding the table's checksum.
std::string PreloadText(const char* major)
{
    std::vector<std::pair<std::string, std::string>> values = {{"File Version Major", major},
                                                               {"Subsystem Device ID", "2E1"}};
    Bytes table(512, 0);
    EXPECT_EQ(tmpl::PackLines(tmpl::Dialect::FwArea, tmpl::TextLines(TemplateWith("pfwaC4xx.dat", values)), table), 0u);
    Reseal(table, 8, table.size());
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%X", Le32(table, 8));
    values.emplace_back("Checksum", checksum);
    return TemplateWith("pfwaC4xx.dat", values);
}

// After a successful flash update of the Tamso adapter, whose preload table is 0x10.0.0 and FC
// board configuration 1.0.0, the preload and board payloads of its folder: a newer file is
// written, an older one (0x9.0.0 is older by number, not by text) and the same one are not.
TEST(BoardConfigPayloads, ThePreloadAndBoardTablesAfterAFlashUpdate)
{
    constexpr uint32_t kPreloadRegion = 0x13, kBoardRegion = 0xBA;
    struct Case {
        const char* name;
        const char* preloadMajor;
        const char* boardMajor;
        bool preloadWritten;
        bool boardWritten;
    } cases[] = {
        {"newer tables", "11", "2", true, true},
        {"an older preload table, the same board config", "9", "1", false, false},
        {"the same preload table, an older board config", "10", "0", false, false},
    };
    for (const Case& c : cases) {
        UpdateMachine m;
        Bytes preload = vnsim::ReadFlashRegion(kTamso, kPreloadRegion);
        preload[7] = 0x10;
        Reseal(preload, 8, size_t{Le32(preload, 12)} * 4);
        vnsim::WriteFlashRegion(kTamso, kPreloadRegion, preload);
        const Bytes board = vnsim::ReadFlashRegion(kTamso, kBoardRegion);
        const fs::path folder = m.dir() / "xF72Ax02E1";
        fs::create_directories(folder);
        std::ofstream(folder / "VC4FWA.dat")
            << PreloadText(c.preloadMajor);
        std::ofstream(folder / "VC4FBC.dat")
            << TemplateWith("fbcC4xx.dat", {{"File Version Major", c.boardMajor}, {"Subsystem Device ID", "2E1"}});
        const std::string image = m.WriteFile("tamso.bin", TamsoImage());
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), image.c_str(), 0), 0u) << c.name;
        EXPECT_EQ(RegionWrites(kPreloadRegion), c.preloadWritten ? 1u : 0u) << c.name;
        EXPECT_EQ(RegionWrites(kBoardRegion), c.boardWritten ? 1u : 0u) << c.name;
        const Bytes preloadAfter = vnsim::ReadFlashRegion(kTamso, kPreloadRegion);
        EXPECT_EQ(preloadAfter[7], c.preloadWritten ? 0x11 : 0x10) << c.name;
        const Bytes boardAfter = vnsim::ReadFlashRegion(kTamso, kBoardRegion);
        if (c.boardWritten)
            EXPECT_EQ(boardAfter[7], 2) << c.name;
        else
            EXPECT_EQ(boardAfter, board) << c.name;
    }
}

// The payload routines' refusals and the answers that need no version read.
TEST(BoardConfigPayloads, RefusalsAndMissingFiles)
{
    UpdateMachine m;
    HXLDevice* tamso = GetHXLDevice(ViewOf(kTamso));
    HXLDevice* older = GetHXLDevice(ViewOf(6));
    const fs::path folder = m.dir() / "xF72Ax02E1";
    fs::create_directories(folder);
    std::ofstream(folder / "empty.dat").flush();
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t expected;
    } cases[] = {
        {"preload, no device", [] { return UpdateFWPreloadTableToAllHBAs(nullptr); }, 215},
        {"preload, a chip type without payload", [&] { return UpdateFWPreloadTableToAllHBAs(older); }, 0},
        {"preload, no file", [&] { return UpdateFWPreloadTableToAllHBAs(tamso); }, 350},
        {"PEP, no device", [] { return UpdatePEPBoardConfigFromFileToAllHBAs(nullptr, "PEPC4BC.dat", 7); }, 0},
        {"PEP, file type 6", [&] { return UpdatePEPBoardConfigFromFileToAllHBAs(tamso, "PEPC4BC.dat", 6); }, 0},
        {"PEP, another chip type", [&] { return UpdatePEPBoardConfigFromFileToAllHBAs(older, "PEPC4BC.dat", 7); }, 0},
        {"PEP, no file", [&] { return UpdatePEPBoardConfigFromFileToAllHBAs(tamso, "PEPC4BC.dat", 7); }, 211},
        // An empty file has no version newer than the adapter's.
        {"PEP, an empty file", [&] { return UpdatePEPBoardConfigFromFileToAllHBAs(tamso, "empty.dat", 7); }, 211},
        {"FC, file type 9", [&] { return UpdateFCBoardConfigFromFileToAllHBAs(tamso, "VC4FBC.dat", 9); }, 0},
        {"FC, another chip type", [&] { return UpdateFCBoardConfigFromFileToAllHBAs(older, "VC4FBC.dat", 8); }, 0},
        {"FC, no file", [&] { return UpdateFCBoardConfigFromFileToAllHBAs(tamso, "VC4FBC.dat", 8); }, 360},
        {"FC, an empty file", [&] { return UpdateFCBoardConfigFromFileToAllHBAs(tamso, "empty.dat", 8); }, 360},
        {"FC update, no path", [&] { return UpdateAdapterFCBoardConfigFromFile(tamso, nullptr, 0, 8); }, 8},
        {"FC update, file type 9", [&] { return UpdateAdapterFCBoardConfigFromFile(tamso, "a.dat", 0, 9); }, 8},
        {"FC update, another chip type", [&] { return UpdateAdapterFCBoardConfigFromFile(older, "a.dat", 0, 8); }, 8},
        {"FC update, the second port",
         [&] { return UpdateAdapterFCBoardConfigFromFile(GetHXLDevice(ViewOf(1)), "a.dat", 0, 8); }, 215},
        {"FC version, no path", [&] { return CompareFCBoardConfigVersion(tamso, nullptr); }, 32768},
        {"FC version, no device", [] { return CompareFCBoardConfigVersion(nullptr, "a.dat"); }, 32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_TRUE(FlashWrites().empty());
}

// The adapter's port 2 with credit recovery on, BB_SC_N 7 and host FEC on keeps them in a new FC
// board configuration whatever that carried, with the chip's subsystem IDs and a sound checksum.
TEST(BoardConfigPreserve, CarriesPortTwosSettings)
{
    UpdateMachine m;
    HXLDevice* turo = GetHXLDevice(ViewOf(kTuro));
    Bytes current = imagefmt::BuildFcBoardConfig({{1, 0, 0, 0}, 0xF72A, 0x0100, 0});
    constexpr uint8_t kCreditRecoveryOn = 0x08, kScn7 = 0x70, kTrainingBit = 0x01, kHostFec = 0x02;
    current[1778] = kScn7 | kCreditRecoveryOn | kTrainingBit;
    current[1782] = kHostFec;
    Bytes updated = imagefmt::BuildFcBoardConfig({{2, 0, 0, 0}, 0x1111, 0x2222, 0});
    updated[1778] = 0;
    updated[1782] = static_cast<uint8_t>(~kHostFec);
    ASSERT_EQ(CorePreserveFCBrdCfgData(turo, current.data(), static_cast<uint32_t>(current.size()), updated.data(),
                                       static_cast<uint32_t>(updated.size())),
              0u);
    EXPECT_EQ(updated[1778], kScn7 | kCreditRecoveryOn | kTrainingBit);
    EXPECT_EQ(updated[1782], 0xFF);
    EXPECT_EQ(updated[7], 2);  // the new image's own version
    EXPECT_EQ(updated[16] | updated[17] << 8, turo->DeviceChipProperty.SubVendorId);
    EXPECT_EQ(updated[18] | updated[19] << 8, turo->DeviceChipProperty.SubSystemId);
    uint32_t sum = 0;
    for (size_t at = 0; at < size_t{Le32(updated, 12)} * 4; at += 4)
        sum += Le32(updated, at);
    EXPECT_EQ(sum, 0u);
}

}  // namespace
