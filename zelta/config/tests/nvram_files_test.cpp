// NVRAM images built from text files and loaded into a port, on one port of each image size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "config/NvramAccess.h"
#include "config/NvramFiles.h"
#include "config/tests/config_machines.hpp"
#include "config/tests/shipped_templates.hpp"
#include "flash/FlashRegionIO.h"
#include "nvram_template.hpp"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Ties a PCI device ID to its image size and template file name. The ssdid value also decides the
// folder in which a specific template is placed.
struct Family {
    const char* deviceId;
    uint16_t pciId, ssdid;
    uint32_t imageSize;
    const char* specificTemplate;
};
// One family has 256-byte images and two have 512. Tests that need a single port take an entry by
// index, and their replaced texts rely on its values: the 305 in the bad-file cases is 0x0131 of
// the last entry.
constexpr Family kFamilies[] = {{"0xE098", 0xE098, 0x0111, 256, "nvramC0.dat"},
                                {"0xD398", 0xD398, 0x0121, 512, "nvramC3.dat"},
                                {"0xC706", 0xC706, 0x0131, 512, "nvramC7fc.dat"}};

json Machine() { return cfgtest::SinglePortMachine(kFamilies, 0xFF, 40, 980); }

// Replaces the first match only. If the text is not there the test fails, since a case meant to
// spoil a template would otherwise run with an intact one.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class NvramFiles : public ::testing::Test {
protected:
    // The supported-adapter lists are written in the constructor, so they are in place before
    // SetUp initializes the library.
    NvramFiles() : machine_(Machine()) { cfgtest::ListAdaptersSupported(machine_, kFamilies); }
    void SetUp() override
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    void TearDown() override { ZELTA_Uninitialize(); }
    // Searching by PCI device ID is enough because the machine has a single port for each family.
    ZELTAHXLDevice* View(uint16_t pciId)
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->Device.DeviceChipProperty.DeviceId == pciId)
                        return &e->Device;
        ADD_FAILURE() << std::hex << pciId;
        return nullptr;
    }
    std::string Template(const Family& f) const
    {
        return vnpack::NvramTemplateText(vnsim::NvramLayoutForDevice(f.pciId), 0xF72A, f.ssdid);
    }
    fs::path DataDirectory() const { return machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"; }
    // A family's template where the library looks for it: specific (with these IDs) or default.
    void InstallTemplate(const Family& f, bool specific, uint16_t ssdid)
    {
        // The folder name and the IDs inside the file both come from the ssdid argument, not from
        // the family, so a test can install a template whose IDs do not fit the port. A specific
        // one for 0x0131 goes to nvramdefs/x0131.
        const fs::path folder = DataDirectory() / "nvramdefs" / (specific ? Folder(ssdid) : std::string("default"));
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the library looks for it.
        std::ofstream(folder / f.specificTemplate)
            << vnpack::NvramTemplateText(vnsim::NvramLayoutForDevice(f.pciId), 0xF72A, ssdid);
    }
    static std::string Folder(uint16_t ssdid)
    {
        // The name takes an x, four hex digits and the terminator, six bytes in all, since a
        // 16-bit value never needs more than four digits.
        char name[8];
        std::snprintf(name, sizeof name, "x%04x", ssdid);
        return name;
    }
    fs::path Write(const std::string& text)
    {
        // Each call overwrites the same file, so only the latest text exists. Callers use c_str()
        // on the returned path within the same expression, which keeps the temporary alive for the
        // duration of the call.
        const fs::path file = machine_.dir() / "nvram.dat";
        std::ofstream(file) << text;
        return file;
    }
    // Counts the NVRAM writes since the journal was last cleared. The size is that of the last
    // write and stays unchanged when there was none, so it means something only together with a
    // count above zero.
    size_t Writes(uint32_t* size = nullptr)
    {
        size_t n = 0;
        for (const auto& e : vnsim::Journal())
            if (e.function == "HXUpdateNVRam") {
                ++n;
                if (size != nullptr)
                    *size = e.size;
            }
        return n;
    }

    vntest::TestMachine machine_;
};

TEST_F(NvramFiles, EveryGeneratedTemplateBuildsItsFamilysDefaultImage)
{
    for (const Family& f : kFamilies) {
        HXLDevice* device = GetHXLDevice(View(f.pciId));
        // The 0xEE filler makes bytes the builder failed to set show up as wrong variables or a
        // wrong checksum, which a zeroed buffer could hide.
        Bytes image(f.imageSize, 0xEE);
        ASSERT_EQ(updateNvramBuffer(device, Write(Template(f)).c_str(), nullptr, image.data(), f.imageSize, 0, 0), 0u)
            << f.deviceId;
        EXPECT_TRUE(CoreIsValidNvram(device, image.data(), f.imageSize)) << f.deviceId;
        for (const auto& v : vnsim::NvramLayoutForDevice(f.pciId).variables) {
            // Variables 127 and 128 carry the two IDs given to the template generator; the rest
            // must come out with the layout's default value.
            const int32_t expected = v.id == 127 ? 0xF72A : v.id == 128 ? f.ssdid : v.defaultValue;
            // Both sides are cut to the variable's width, so a value that is sign-extended on one
            // side still matches: width 8 gives the mask 0xFF. Width 32 needs its own branch
            // because shifting a 32-bit value by 32 is undefined.
            const uint32_t mask = v.width >= 32 ? 0xFFFFFFFFu : (1u << v.width) - 1;
            EXPECT_EQ(static_cast<uint32_t>(HXGetVariableValue(device->DeviceHandle, image.data(), v.id)) & mask,
                      static_cast<uint32_t>(expected) & mask)
                << f.deviceId << " " << v.name;
        }
    }
}

TEST_F(NvramFiles, AFileLoadsIntoThePortWithItsImageSize)
{
    for (const Family& f : kFamilies) {
        vnsim::ClearJournal();
        ASSERT_EQ(ZELTA_UpdateAdapterNVRAMFromFile(View(f.pciId), Write(Template(f)).c_str()), 0u) << f.deviceId;
        uint32_t size = 0;
        EXPECT_EQ(Writes(&size), 1u) << f.deviceId;
        EXPECT_EQ(size, f.imageSize) << f.deviceId;
        // The port is looked up again after the load, and its record must hold a valid image
        // without the library being restarted.
        HXLDevice* device = GetHXLDevice(View(f.pciId));
        EXPECT_TRUE(CoreIsValidNvram(device, device->DeviceCurrentNVRAM, f.imageSize)) << f.deviceId;
    }
}

TEST_F(NvramFiles, ABadFileIsRefusedAndNothingWritten)
{
    const Family& f = kFamilies[2];
    const std::string text = Template(f);
    HXLDevice* device = GetHXLDevice(View(f.pciId));
    struct Case {
        const char* name;
        std::string file;
        // The code returned by the in-process function, which tells the causes apart. The export
        // reports 11 for all of them.
        uint32_t inner;
    } cases[] = {
        {"shorter than the image", "Short field [0-1] = 1\n", 6},
        {"511 bytes", Replace(text, "Image checksum [0-65535] = 0", "Image checksum [0-255] = 0"), 13},
        {"past the image", text + "One more field [0-255] = 0\n", 13},
        {"a missing value", Replace(text, "Image checksum [0-65535] = 0", "Image checksum [0-65535] ="), 15},
        {"a value that is no number", Replace(text, "Image checksum [0-65535] = 0", "Image checksum [0-65535] = 1x"), 15},
        {"another adapter's device ID", Replace(text, "subsystem device ID [0-65535] = 305", "subsystem device ID [0-65535] = 306"), 5},
    };
    for (const Case& c : cases) {
        // The journal is cleared once for both calls, so the zero below covers the in-process load
        // and the export.
        vnsim::ClearJournal();
        EXPECT_EQ(UpdateAdapterNVRAMFromFile(device, Write(c.file).c_str()), c.inner) << c.name;
        EXPECT_EQ(ZELTA_UpdateAdapterNVRAMFromFile(View(f.pciId), Write(c.file).c_str()), 11u) << c.name;
        EXPECT_EQ(Writes(), 0u) << c.name;
    }
}

// A data file without a checksum field is sealed in its image's last word, its serial number
// area zeroed as with one: the image is the one the same file with a checksum field makes.
TEST_F(NvramFiles, ADataFileWithoutAChecksumFieldIsSealedAsWithOne)
{
    const struct {
        const Family& family;
        const char* checksum;
        const char* serial;
    } cases[] = {
        {kFamilies[2], "Image checksum [0-65535] = 0", "Reserved field 6 [0-4294967295] = 0"},
        {kFamilies[0], "Image checksum [0-4294967295] = 0", "Reserved field 10 [0-4294967295] = 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.deviceId);
        HXLDevice* device = GetHXLDevice(View(c.family.pciId));
        // An all-ones serial number makes the zeroed byte visible; with the template's zero value
        // the test could not tell whether anything had been cleared.
        const std::string sealed =
            Replace(Template(c.family), c.serial, "Reserved serial number [0-4294967295] = 4294967295");
        // Only the field's name changes. The part from the bracket on is kept, so range, width and
        // value stay the same, and the builder can no longer recognize the checksum by its name.
        const std::string unsealed = Replace(sealed, c.checksum, std::string("Image trailer ") + std::strchr(c.checksum, '['));
        Bytes expected(c.family.imageSize), image(c.family.imageSize);
        ASSERT_EQ(updateNvramBuffer(device, Write(sealed).c_str(), nullptr, expected.data(), c.family.imageSize, 0, 0), 0u);
        ASSERT_EQ(updateNvramBuffer(device, Write(unsealed).c_str(), nullptr, image.data(), c.family.imageSize, 0, 0), 0u);
        EXPECT_EQ(image, expected);
        EXPECT_TRUE(CoreIsValidNvram(device, image.data(), c.family.imageSize));
        // The serial number's fourth byte zeroed.
        const uint8_t zeroed[] = {0xFF, 0xFF, 0xFF, 0x00};
        EXPECT_NE(std::search(image.begin(), image.end(), std::begin(zeroed), std::end(zeroed)), image.end());
    }
}

// Quoted fields: one longer than 80 characters takes 80 bytes and the next field follows them;
// a quoted serial number counts its length, not its bits, so eight characters zero nothing.
TEST_F(NvramFiles, QuotedFieldsTakeTheirCutLength)
{
    const Family& f = kFamilies[2];
    HXLDevice* device = GetHXLDevice(View(f.pciId));
    // 104 words of four bytes make 416. With 4 bytes of signature, 8 of serial number, 80 of model
    // text and 4 of checksum the file fills exactly 512 bytes, so a quoted field of any other
    // length would miss the image size.
    const std::string tail = [] {
        std::string t;
        for (int i = 0; i < 104; ++i)
            t += "Reserved word " + std::to_string(i) + " [0-4294967295] = 0\n";
        return t + "Image checksum [0-4294967295] = 0\n";
    }();
    const std::string serial = "Adapter serial number [\"8\"] = \"ABCDEFGH\"\n";
    // 542658130 is 0x20584E52, which little-endian order stores as "RNX ". The model text declares
    // 100 characters but must advance the position by 80.
    const std::string text = "Signature RNX [0-4294967295] = 542658130\n" + serial +
                             "Model text [\"100\"] = \"" + std::string(80, 'M') + "\"\n" + tail;
    Bytes image(512);
    ASSERT_EQ(updateNvramBuffer(device, Write(text).c_str(), nullptr, image.data(), 512, 0, 0), 0u);
    EXPECT_EQ(std::string(image.begin() + 4, image.begin() + 12), "ABCDEFGH");
    EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 92), std::string(80, 'M'));
    // The first reserved word starts at 12 + 80 = 92. Another M or a gap in the layout would show
    // here or in the validity check.
    EXPECT_EQ(image[92], 0);
    EXPECT_TRUE(CoreIsValidNvram(device, image.data(), 512));
}

// The dump tells its user which file it could not open, and logs where a bad template stopped it.
TEST_F(NvramFiles, TheDumpNamesTheFileItCannotOpenAndWhereItStopped)
{
    const Family& f = kFamilies[2];
    HXLDevice* device = GetHXLDevice(View(f.pciId));
    // A copy of the current record image is dumped, so the calls work on a buffer that does not
    // belong to the device.
    const Bytes image(device->DeviceCurrentNVRAM, device->DeviceCurrentNVRAM + 512);
    std::vector<std::string> shown;
    ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
    const std::string templatePath = Write(Template(f)).string();
    const std::string missing = (machine_.dir() / "no-such.dat").string();
    const std::string unwritable = (machine_.dir() / "no-such-folder" / "out.dat").string();
    // Both unopenable files return 1, so the message is what tells a missing template from an
    // output that cannot be created.
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 512, missing.c_str(), (machine_.dir() / "out.dat").c_str()), 1u);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Unable to open file '" + missing + "' for reading!");
    EXPECT_EQ(DumpNVRAMtoFile(image.data(), 512, templatePath.c_str(), unwritable.c_str()), 1u);
    EXPECT_EQ(shown.back(), "Unable to open file '" + unwritable + "' for writing!");

    // The range runs backwards, from 9 down to 1. The field follows the four-byte signature, which
    // is why the log has to name byte offset 4 and bit offset 0.
    const std::string bad = Replace(Template(f), "NvramVersion [0-65535] = 1", "NvramVersion [9-1] = 1");
    const fs::path badPath = machine_.dir() / "bad-template.dat";
    std::ofstream(badPath) << bad;
    EXPECT_NE(DumpNVRAMtoFile(image.data(), 512, badPath.c_str(), (machine_.dir() / "out.dat").c_str()), 0u);
    std::ifstream in(DebugLogFilePath, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find(":DumpNVRAMtoFile: Aborting at byte offset 4 bit offset=0\n"), std::string::npos);
}

TEST_F(NvramFiles, ASavedNvramLoadsBackByteIdentical)
{
    for (const Family& f : kFamilies) {
        // The save builds its text from a template, so the family's specific one must be installed
        // first, with IDs that match the port.
        InstallTemplate(f, true, f.ssdid);
        ZELTAHXLDevice* view = View(f.pciId);
        const Bytes before(GetHXLDevice(view)->DeviceCurrentNVRAM, GetHXLDevice(view)->DeviceCurrentNVRAM + f.imageSize);
        const fs::path file = machine_.dir() / (std::string(f.deviceId) + ".dat");
        ASSERT_EQ(ZELTA_SaveSingleAdapterNVRAMToFile(view, file.c_str()), 0u) << f.deviceId;
        std::ifstream saved(file);
        std::string line;
        size_t fields = 0;
        while (std::getline(saved, line))
            if (line.find('[') != std::string::npos) {
                ++fields;
                // A field line has to end in its value. One saved without a number, or with
                // something after it, would be caught here before the load. The cast matters
                // because isdigit is undefined for negative char values.
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line.back()))) << line;
            }
        // Guards the loop above, which would pass without checking anything if the saved file had
        // no field lines.
        EXPECT_GT(fields, 10u);
        vnsim::ClearJournal();
        ASSERT_EQ(ZELTA_UpdateAdapterNVRAMFromFile(view, file.c_str()), 0u) << f.deviceId;
        uint32_t size = 0;
        EXPECT_EQ(Writes(&size), 1u);
        EXPECT_EQ(size, f.imageSize);
        HXLDevice* device = GetHXLDevice(View(f.pciId));
        // The whole image is compared, checksum included, so a field lost or rounded in the text
        // would show up.
        EXPECT_EQ(Bytes(device->DeviceCurrentNVRAM, device->DeviceCurrentNVRAM + f.imageSize), before) << f.deviceId;
    }
}

// A caller's path names the file it spells: "%TEMP%" in it is not the machine's temp folder,
// for the save and for the load.
TEST_F(NvramFiles, ACallersPathIsNeverExpanded)
{
    const Family& f = kFamilies[0];
    InstallTemplate(f, true, f.ssdid);
    ZELTAHXLDevice* view = View(f.pciId);
    const fs::path temp = machine_.dir() / "fs" / "Windows" / "Temp";
    fs::create_directories(temp);
    // Creates a folder whose name really is "%TEMP%", so the literal reading of the path is a
    // place where the save can succeed.
    fs::create_directories(machine_.dir() / "%TEMP%");
    const fs::path literal = machine_.dir() / "%TEMP%" / "saved.dat";
    const std::string spelled = (machine_.dir() / "%TEMP%").string() + "/saved.dat";
    ASSERT_EQ(ZELTA_SaveSingleAdapterNVRAMToFile(view, spelled.c_str()), 0u);
    EXPECT_TRUE(fs::exists(literal));
    EXPECT_FALSE(fs::exists(temp / "saved.dat"));

    // A file in the temp folder is not what "%TEMP%/saved.dat" names: nothing is loaded.
    fs::copy_file(literal, temp / "saved.dat");
    vnsim::ClearJournal();
    EXPECT_NE(ZELTA_UpdateAdapterNVRAMFromFile(view, "%TEMP%/saved.dat"), 0u);
    EXPECT_NE(ZELTA_UpdateAdapterNVRAMFromFile(view, "%TEMP%\\saved.dat"), 0u);
    uint32_t size = 0;
    EXPECT_EQ(Writes(&size), 0u);
    // The same file loads through the full path, which shows that the refusals above came from the
    // path and not from the content.
    ASSERT_EQ(ZELTA_UpdateAdapterNVRAMFromFile(view, spelled.c_str()), 0u);
    EXPECT_EQ(Writes(&size), 1u);
}

TEST_F(NvramFiles, ASpecificTemplateOfOtherIdsRefusesTheSave)
{
    const Family& f = kFamilies[2];
    ZELTAHXLDevice* view = View(f.pciId);
    const fs::path file = machine_.dir() / "saved.dat";
    // The specific template of the adapter's folder carries another device ID.
    InstallTemplate(f, true, f.ssdid);
    // Overwrites the template just installed: the folder stays x0131 while the IDs in the file
    // become those of 0x0132, so the file is found but does not match the port.
    std::ofstream(DataDirectory() / "nvramdefs" / Folder(f.ssdid) / f.specificTemplate)
        << vnpack::NvramTemplateText(vnsim::NvramLayoutForDevice(f.pciId), 0xF72A, f.ssdid + 1);
    EXPECT_EQ(ZELTA_SaveSingleAdapterNVRAMToFile(view, file.c_str()), 103u);
    EXPECT_FALSE(fs::exists(file));
    // A default template is never checked.
    fs::remove_all(DataDirectory() / "nvramdefs" / Folder(f.ssdid));
    InstallTemplate(f, false, f.ssdid + 7);
    EXPECT_EQ(ZELTA_SaveSingleAdapterNVRAMToFile(view, file.c_str()), 0u);
    EXPECT_TRUE(fs::exists(file));

    // A save that cannot write its file reports a failure and leaves none.
    const fs::path nowhere = machine_.dir() / "no-such-folder" / "saved.dat";
    std::vector<std::string> shown;
    {
        // The inner scope limits the listener to this one save, so the last message collected
        // belongs to it.
        ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
        EXPECT_NE(ZELTA_SaveSingleAdapterNVRAMToFile(view, nowhere.c_str()), 0u);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().find("saved successfully"), std::string::npos);
    EXPECT_FALSE(fs::exists(nowhere));
}

// Runs without the fixture because it needs the default machine, so it initializes and shuts down
// the library itself.
TEST(NvramFilesOnTheDefaultMachine, TheTamsoPortsNvramSavedAndLoadedBack)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    cfgtest::InstallShippedTemplates(machine);
    // The adapter list is written to both the module folder and the program's data folder, so the
    // port's IDs are known whichever of the two is read.
    for (const fs::path& folder : {machine.moduleDir(), machine.dir() / "fs" / "Program Files" / "Vantor" / "bin"})
        std::ofstream(folder / "adapters_cna_provider.properties")
            << "0x02E1,0xF72A,C726,Vantor 32Gb 2-port Fibre Channel HBA,TRUE,FALSE,FALSE\n";
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    ZELTAHXLDevice* view = nullptr;
    // The view == nullptr conditions end both loops at the first port with this device ID, so on
    // the adapter with two such ports the first one listed is used.
    for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr && view == nullptr; a = a->Next)
        for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr && view == nullptr; p = p->Next)
            if (p->Protocols->First != nullptr && p->Protocols->First->Device.DeviceChipProperty.DeviceId == 0xC726)
                view = &p->Protocols->First->Device;
    ASSERT_NE(view, nullptr);
    const Bytes before(GetHXLDevice(view)->DeviceCurrentNVRAM, GetHXLDevice(view)->DeviceCurrentNVRAM + 512);
    const fs::path file = machine.dir() / "tamso.dat";
    EXPECT_EQ(ZELTA_SaveSingleAdapterNVRAMToFile(view, file.c_str()), 0u);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_UpdateAdapterNVRAMFromFile(view, file.c_str()), 0u);
    size_t writes = 0;
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXUpdateNVRam") {
            ++writes;
            EXPECT_EQ(e.size, 512u);
        }
    EXPECT_EQ(writes, 1u);
    HXLDevice* device = GetHXLDevice(view);
    // Exactly one 512-byte write was made, and the record after it must equal the image from
    // before the save.
    EXPECT_TRUE(Bytes(device->DeviceCurrentNVRAM, device->DeviceCurrentNVRAM + 512) == before);
    ZELTA_Uninitialize();
}

}  // namespace

namespace {

// The OEM template of a port: named by its OEM kind and PCI device ID, found only when present.
TEST_F(NvramFiles, TheOemTemplateIsNamedByKindAndDeviceId)
{
    const Family& f = kFamilies[2];
    ZELTAHXLDevice* view = View(f.pciId);
    HXLDevice* device = GetHXLDevice(view);
    ASSERT_NE(device, nullptr);
    // Kind 9 lies outside the run from 0 to 6 and yields the same file name as kind 3.
    const struct {
        uint32_t kind;
        const char* name;
    } kinds[] = {{0, "XRTc706.dat"}, {1, "KXc706.dat"},   {2, "DXWc706.dat"},     {3, "VNTRc706.dat"},
                 {4, "ZYRc706.dat"}, {5, "KXRc706.dat"}, {6, "CORVELSc706.dat"}, {9, "VNTRc706.dat"}};
    const fs::path folder = DataDirectory() / "nvramdefs" / "templates" / "RNXc706";
    for (const auto& k : kinds) {
        char path[256] = {};
        // A return of 1 means that the file does not exist, yet the path is filled in all the
        // same, so a caller can still say which file was looked for.
        EXPECT_EQ(GetNVRamTemplatesDir(device, path, k.kind), 1u) << k.kind;
        const std::string text = path;
        EXPECT_NE(text.find("RNXc706"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - std::strlen(k.name)), k.name) << text;
        fs::create_directories(folder);
        // Only the presence of the file matters to this function, so one short line is enough for
        // the result to turn to 0.
        std::ofstream(folder / k.name) << "end\n";
        EXPECT_EQ(GetNVRamTemplatesDir(device, path, k.kind), 0u) << k.kind;
        // The file has to be removed again because kinds 3 and 9 share a name: if it were left
        // behind, kind 9 would not return 1 on its first call.
        fs::remove(folder / k.name);
    }
    char path[256] = {};
    // A null device gives 0 as well, the same value as a template that was found, so the return
    // value alone does not prove that the path was filled in.
    EXPECT_EQ(GetNVRamTemplatesDir(nullptr, path, 0), 0u);
}

}  // namespace
