// The flash-image utility through its glue and the two version exports, on simulated machines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "FCHelper/tests/operations_fixture.hpp"
#include "fcVNFU/fcVNFU.h"
#include "flash/vnfu/Vnfu.h"
#include "imagefmt/imagefmt.hpp"

namespace {

using optest::json;
namespace fs = std::filesystem;

// Finds a port by its DeviceNumber in the library's own device list; null when no entry has that
// number.
HXLDevice* Instance(uint32_t number)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (d->DeviceNumber == number)
            return d;
    return nullptr;
}

// The regions of the journalled HXGetOptionRomEx calls, in journal order, so a test can check
// which regions were read and in what sequence.
std::vector<int64_t> RegionReads()
{
    std::vector<int64_t> regions;
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXGetOptionRomEx")
            regions.push_back(e.region);
    return regions;
}

// The default machine; the Torva adapter's flash layout changed as given.
json DefaultWithTorvaLayout(json layout)
{
    // Each adapter with device ID 0xB766 gets the given layout object; the others keep their
    // default settings.
    json spec = vntest::TestMachine::Default();
    for (auto& adapter : spec["adapters"])
        if (adapter["deviceId"] == "0xB766")
            adapter["flash"] = {{"layout", layout}};
    return spec;
}

class AdapterVersionsTest : public optest::LibraryTest {
protected:
    AdapterVersionsTest() : LibraryTest(vntest::TestMachine::Default()) {}
};

TEST_F(AdapterVersionsTest, TorvaPortGivesTheTextOfEveryStep)
{
    HXLDevice* port = Instance(4);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->DeviceChipProperty.DeviceId, 0xB766);
    optest::View view = optest::ViewOf(port);
    VNFUFlashVersions v;
    // The 0x5A fill makes a text that the export leaves unset or unterminated show up in the
    // comparisons below.
    std::memset(&v, 0x5A, sizeof v);
    // Cleared after the lookup and the view are done, so the journal holds the reads of the export
    // alone.
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_FCGetAdapterVersions(view.get(), &v), 0u);
    // Pins the exact order of the eleven reads. The failure tests below depend on it: a read that
    // fails leaves the texts of later regions empty.
    EXPECT_EQ(RegionReads(), (std::vector<int64_t>{129, 151, 164, 1, 46, 162, 7, 79, 115, 112, 114}));
    // The same version is spelt differently by its source: MultiBootVersion pads the middle
    // number, "8.08.207", while MultiBootVersionF2 does not, "8.8.207".
    const std::pair<const char*, const char*> texts[] = {
        {v.MultiBootVersion, "8.08.207"}, {v.MultiBootVersionF2, "8.8.207"}, {v.NICFirmwareVersion, "4.2.16"},
        {v.FCoEFirmwareVersion, "8.08.207"}, {v.FCFirmwareVersion, "8.08.207"}, {v.NicBiosBoot, "0.0.3.2b"},
        {v.NicFCodeBoot, "4.2"}, {v.NicEFIBoot, "0.0.6.15"}, {v.FCoEBiosBoot, "3.43"}, {v.FCoEFCodeBoot, "4.2"},
        {v.FCoEEFIBoot, "6.21"}, {v.FCBiosBoot, "3.43"}, {v.FCFCodeBoot, "4.2"}, {v.FCEFIBoot, "6.21"},
        {v.iSCSIBiosBoot, "3.43"}, {v.iSCSIFCodeBoot, "4.2"}, {v.iSCSIEFIBoot, "6.21"}, {v.PegTune, "1.3.5"},
        {v.CRBInit, "1.2.3"}, {v.BootLoader, "1.4.2"},
    };
    for (const auto& [text, want] : texts)
        EXPECT_STREQ(text, want);
}

TEST_F(AdapterVersionsTest, RefusalsAndAPortThatIsGone)
{
    VNFUFlashVersions v{};
    HXLDevice* port = Instance(4);
    ASSERT_NE(port, nullptr);
    optest::View view = optest::ViewOf(port);
    // A null result structure is refused with 2, a status different from those of an unknown port
    // or device ID.
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(view.get(), nullptr), 2u);
    optest::View stranger = optest::StrangerView(port);
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(stranger.get(), &v), 37u) << "no device: its reads fail";
    // Port 0 has a device ID without registered operations. 38 is also what fcVNFUMapStatus gives
    // for 2, and 37 what it gives for unlisted statuses.
    optest::View tamso = optest::ViewOf(Instance(0));
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(tamso.get(), &v), 38u) << "no row for the device ID";
}

class TorvaWithout151 : public optest::LibraryTest {
protected:
    TorvaWithout151() : LibraryTest(DefaultWithTorvaLayout({{"151", nullptr}})) {}
};

TEST_F(TorvaWithout151, StopsAfterTheMultiBootTexts)
{
    optest::View view = optest::ViewOf(Instance(4));
    VNFUFlashVersions v;
    std::memset(&v, 0x5A, sizeof v);
    // The failure at region 151 comes after the multi-boot texts were read, so they stay in the
    // result although the status is 37.
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(view.get(), &v), 37u);
    EXPECT_STREQ(v.MultiBootVersion, "8.08.207");
    EXPECT_STREQ(v.MultiBootVersionF2, "8.8.207");
    // Both multi-boot texts lie within the first 48 bytes. All later bytes must be 0 despite the
    // 0x5A fill, so the export has to clear the structure before it stops.
    const char* rest = reinterpret_cast<const char*>(&v) + 48;
    for (size_t i = 0; i < sizeof v - 48; ++i)
        ASSERT_EQ(rest[i], 0) << i;
}

class TorvaShortFirmware : public optest::LibraryTest {
protected:
    // Region 1 is still listed but is only 255 bytes long, which is a different case from a region
    // that cannot be read.
    TorvaShortFirmware() : LibraryTest(DefaultWithTorvaLayout({{"1", 255}})) {}
};

TEST_F(TorvaShortFirmware, LeavesTheFCFirmwareTextEmptyAndGoesOn)
{
    optest::View view = optest::ViewOf(Instance(4));
    VNFUFlashVersions v{};
    // A firmware region too short for its version costs one text only: the status stays 0, and the
    // last step still fills BootLoader.
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(view.get(), &v), 0u);
    EXPECT_STREQ(v.FCFirmwareVersion, "");
    EXPECT_STREQ(v.FCoEFirmwareVersion, "8.08.207");
    EXPECT_STREQ(v.BootLoader, "1.4.2");
}

TEST_F(AdapterVersionsTest, AReadFailureEndsTheSteps)
{
    optest::View view = optest::ViewOf(Instance(4));
    // Region 46 is read directly after region 1, so the FC firmware text is already there when the
    // fault ends the steps, and the NIC BIOS text is not.
    vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 46}, {"status", "0x20000071"}});
    VNFUFlashVersions v{};
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(view.get(), &v), 37u);
    vnsim::ClearFaults();
    EXPECT_STREQ(v.FCFirmwareVersion, "8.08.207");
    EXPECT_STREQ(v.NicBiosBoot, "");
    // Without a layout not even the first text is produced, unlike the region fault above, which
    // keeps the earlier ones.
    vnsim::AddFault({{"function", "HXGetOptionRomLayout"}, {"status", "0x20000071"}});
    EXPECT_EQ(ZELTA_FCGetAdapterVersions(view.get(), &v), 37u);
    vnsim::ClearFaults();
    EXPECT_STREQ(v.MultiBootVersion, "");
}

// --- image files -------------------------------------------------------------------------------

class ImageVersionsTest : public optest::LibraryTest {
protected:
    ImageVersionsTest() : LibraryTest(vntest::TestMachine::Minimal()) {}
    std::string Write(const imagefmt::Bytes& bytes)
    {
        // The counter gives each call its own file name, image0.bin, then image1.bin, so one test
        // can write several images to the machine's directory.
        const fs::path path = machine_.dir() / ("image" + std::to_string(files_++) + ".bin");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }
    int files_ = 0;
};

TEST_F(ImageVersionsTest, FilesOfEachKind)
{
    auto torva = [](bool badLoader, size_t listEntries) {
        auto image = imagefmt::ConvergedImage(imagefmt::ConvergedFamily::Torva);
        // One flipped bit in region type 114 spoils the boot loader while the rest of the image
        // stays as built.
        for (auto& r : image.regions)
            if (badLoader && r.type == 114)
                r.data[8] ^= 1;
        // Grows the first card list to the wanted length with copies of its first entry; 0 leaves
        // the list alone.
        if (listEntries != 0)
            image.cardLists[0].entries.resize(listEntries, image.cardLists[0].entries[0]);
        return imagefmt::BuildIltImage(image);
    };
    // A legacy image with version 3.1.4, cut or zero-extended to exactly the given size, so the
    // two block cases differ in length only.
    auto block = [](size_t size) {
        imagefmt::LegacyImage legacy;
        legacy.multiBootVersion = imagefmt::Version3{3, 1, 4};
        imagefmt::Bytes bytes = imagefmt::BuildLegacyImage(legacy);
        bytes.resize(size);
        return bytes;
    };
    // One row per image with the expected status and three sample texts. The bad boot loader still
    // gives status 0 and a multi-boot version but no component texts, while the refused files
    // leave all three empty.
    struct Case {
        const char* name;
        imagefmt::Bytes image;
        uint32_t status;
        const char* multiBoot;
        const char* fcFirmware;
        const char* fcoeBios;
    } cases[] = {
        {"Torva", torva(false, 0), 0, "4.02.10", "8.02.11", "3.1"},
        {"bad boot loader", torva(true, 0), 0, "4.02.10", "", ""},
        {"a list of 1025", torva(false, 1025), 58, "", "", ""},
        {"1 MB block file", block(0x100000), 0, "3.01.04", "", ""},
        {"block file of 0xC0006 bytes", block(0xC0006), 58, "", "", ""},
    };
    for (const auto& c : cases) {
        // Declared and filled again for each case, so no text of the preceding image can satisfy a
        // check.
        VNFUFlashVersions v;
        std::memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(ZELTA_FCGetFlashImageVersion(&v, Write(c.image).c_str(), 0), c.status) << c.name;
        EXPECT_STREQ(v.MultiBootVersion, c.multiBoot) << c.name;
        EXPECT_STREQ(v.FCFirmwareVersion, c.fcFirmware) << c.name;
        EXPECT_STREQ(v.FCoEBiosBoot, c.fcoeBios) << c.name;
    }
    VNFUFlashVersions v{};
    // A null path is refused with 2, and a path to a file that does not exist gives 3.
    EXPECT_EQ(ZELTA_FCGetFlashImageVersion(&v, nullptr, 0), 2u);
    EXPECT_EQ(ZELTA_FCGetFlashImageVersion(&v, (machine_.dir() / "none.bin").c_str(), 0), 3u);
}

// --- the glue ----------------------------------------------------------------------------------

TEST(FlashUtilityGlue, RegisteringTwiceLeavesFourRows)
{
    // Other tests of this program may have registered rows of their own devices, or these.
    const uint32_t ids[] = {0xB796u, 0xB766u, 0xB786u, 0xC766u};
    const size_t before = vnfu::vnfuDeviceOpsCount();
    // Only IDs without a row may add one: with none registered the count grows by 4, with all
    // present by 0, however often registration runs.
    size_t missing = 0;
    for (uint32_t id : ids)
        missing += vnfu::vnfuFindDeviceOps(id) == nullptr ? 1 : 0;
    fcVNFURegisterDevices();
    fcVNFURegisterDevices();
    EXPECT_EQ(vnfu::vnfuDeviceOpsCount(), before + missing);
    for (uint32_t id : ids) {
        const vnfu::VNFUDeviceOps* row = vnfu::vnfuFindDeviceOps(id);
        ASSERT_NE(row, nullptr) << std::hex << id;
        // Checked even for rows that were there before this test, since an existing row must lead
        // to the same callbacks.
        EXPECT_EQ(row->ReadRegion, fcVNFUReadFlashRegion);
        EXPECT_EQ(row->WriteRegion, fcVNFUWriteFlashRegion);
        EXPECT_EQ(row->GetLayout, fcVNFUGetFlashLayoutTable);
        EXPECT_EQ(row->Log, fcVNFULogMessage);
        EXPECT_EQ(row->GetFirmwareVersion, fcVNFUGetFirmwareVersion);
    }
}

TEST(FlashUtilityGlue, StatusMap)
{
    // The closing rows, 1, 8, 27, 28 and 99, are absent from the map and check the fallback 37.
    const uint32_t rows[][2] = {{0, 0},   {2, 38},  {3, 39},  {4, 40},  {5, 41},  {6, 42},  {7, 43},  {9, 44},
                                {10, 52}, {19, 52}, {11, 45}, {12, 46}, {13, 47}, {15, 47}, {14, 48}, {16, 49},
                                {17, 50}, {18, 51}, {20, 53}, {21, 54}, {22, 55}, {23, 56}, {24, 57}, {25, 58},
                                {26, 59}, {34, 60}, {35, 61}, {1, 37},  {8, 37},  {27, 37}, {28, 37}, {99, 37}};
    for (const auto& r : rows)
        EXPECT_EQ(fcVNFUMapStatus(r[0]), r[1]) << r[0];
}

class GlueOnMachine : public optest::LibraryTest {
protected:
    GlueOnMachine() : LibraryTest(vntest::TestMachine::Default()) {}
};

TEST_F(GlueOnMachine, DeviceOperations)
{
    HXLDevice* port = Instance(4);
    ASSERT_NE(port, nullptr);
    uint8_t* table = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(fcVNFUGetFlashLayoutTable(port, &table, &size), 0u);
    // The entry count is the little-endian 32-bit value at offset 4; with the 8-byte header it has
    // to account for the whole size.
    const uint32_t count = ImageView(table, size).LE32(4);
    EXPECT_EQ(size, 8 + 8 * count);
    EXPECT_GT(count, 10u);
    CoreFree(table);
    // The fault hits the second layout call, after the count was learned and the buffer allocated.
    // The table pointer still holds the freed address from above, so the null check proves that
    // the function resets it.
    vnsim::AddFault({{"function", "HXGetOptionRomLayout"}, {"call", 2}, {"status", "0x20000071"}});
    EXPECT_EQ(fcVNFUGetFlashLayoutTable(port, &table, &size), 1u);
    EXPECT_EQ(table, nullptr);
    vnsim::ClearFaults();

    uint8_t vpd[1024];
    EXPECT_EQ(fcVNFUReadFlashRegion(port, 129, sizeof vpd, vpd), 0u);
    // 0x82 is the PCI VPD tag of the identifier string, with which a VPD begins.
    EXPECT_EQ(vpd[0], 0x82);
    EXPECT_EQ(fcVNFUReadFlashRegion(port, 0x3FF, sizeof vpd, vpd), 1u);
    EXPECT_EQ(fcVNFUReadFlashRegion(nullptr, 129, sizeof vpd, vpd), 1u);

    // A region write: written, or failed at its one device call with the region left as it was.
    std::vector<uint8_t> before(128 * 1024), after(128 * 1024), fresh(128 * 1024, 0x3C);
    // The contents are read before the fault is set, to show afterwards that the failed write
    // changed nothing.
    ASSERT_EQ(fcVNFUReadFlashRegion(port, 115, before.size(), before.data()), 0u);
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"status", "0x20000071"}});
    EXPECT_EQ(fcVNFUWriteFlashRegion(port, 115, fresh.size(), fresh.data()), 1u);
    vnsim::ClearFaults();
    ASSERT_EQ(fcVNFUReadFlashRegion(port, 115, after.size(), after.data()), 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(fcVNFUWriteFlashRegion(port, 115, fresh.size(), fresh.data()), 0u);
    ASSERT_EQ(fcVNFUReadFlashRegion(port, 115, after.size(), after.data()), 0u);
    EXPECT_EQ(after, fresh);
    EXPECT_EQ(fcVNFUWriteFlashRegion(nullptr, 115, fresh.size(), fresh.data()), 1u);

    uint32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(fcVNFUGetFirmwareVersion(port, &a, &b, &c), 0u);
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(c, 207u);
    // The outputs hold 8, 8 and 207 from the call before, so their sum of bits is 0 only if a null
    // device clears them.
    EXPECT_EQ(fcVNFUGetFirmwareVersion(nullptr, &a, &b, &c), 1u);
    EXPECT_EQ(a | b | c, 0u);
}

}  // namespace
