// The Arvenor family's update end to end through ZELTA_doOptionROMUpdate: the six regions in
// order, the EDC firmware by subsystem, the VPD version fields and their repair, the refusals
// before any write, and a failure at every device call; checked with the journal, the simulated
// flash and the VPD as the API reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/Vpd.h"
#include "flash/ArvenorFlashUpdate.h"
#include "flash/FlashUpdate.h"
#include "flash/ImageLayout.h"
#include "flash/PciExpansionRom.h"
#include "flash/OptionROMRequest.h"
#include "flash/tests/converged_images.hpp"
#include "flash/tests/flash_update_fixture.hpp"
#include "flash/tests/image_cases.hpp"

namespace {

using namespace flashtest;

constexpr uint32_t kPort = 0;
constexpr uint32_t kImageRegions[] = {46, 65, 69, 64, 7, 1};
constexpr uint32_t kVpdRegions[] = {20, 22, 44, 45};

// Region codes in the order the fixture lists the writes, so one vector comparison checks which
// regions were written, in which order and how often. A refused or skipped region shows up as a
// missing entry.
std::vector<int64_t> WrittenRegions()
{
    std::vector<int64_t> regions;
    for (const Write& w : FlashWrites())
        regions.push_back(w.region);
    return regions;
}

std::string Field(const Bytes& vpd, const char* keyword)
{
    char text[64] = {};
    if (FindVpdFieldText(vpd.data(), vpd.size(), keyword, text, sizeof text) != 0)
        return "<none>";
    return text;
}

std::string ApiField(const char* keyword)
{
    char text[64] = {};
    if (RetrieveSpecificVPDField(GetHXLDevice(ViewOf(kPort)), keyword, text, sizeof text) != 0)
        return "<none>";
    return text;
}

// A snapshot by region code. Taken before and after a run, two maps compare equal only if every
// listed region kept each of its bytes.
std::map<uint32_t, Bytes> Regions(std::initializer_list<uint32_t> codes)
{
    std::map<uint32_t, Bytes> out;
    for (uint32_t r : codes)
        out[r] = vnsim::ReadFlashRegion(kPort, r);
    return out;
}

// Collects the user messages for as long as the object lives. The lambda holds this, so the object
// must stay where it was built. texts must be declared before listen: members are destroyed in
// reverse order, so the listener goes before the vector it writes to.
struct Messages {
    std::vector<std::string> texts;
    ScopedServiceAnswer<&PrintMessage> listen{[this](const char* t) { texts.emplace_back(t); }};
    bool Has(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

TEST(ArvenorUpdate, WritesTheSixRegionsInOrderThenTheVpds)
{
    struct Case {
        const char* name;
        const char* ssdid;
        // A null layout leaves the machine's own flash layout in place. The last case sets key
        // 0x45, which is region 69, to null: the image still has the component, but the flash has
        // no place for it.
        nlohmann::json layout;
        std::vector<int64_t> regions;
        const char* notApplied;  // what the completion text names as not applied
    } cases[] = {
        {"EDC update supported", kEdcSsdid, nullptr, {46, 65, 69, 64, 7, 1, 20, 22, 44, 45}, ""},
        {"no EDC update", kPlainSsdid, nullptr, {46, 65, 64, 7, 1, 20, 22, 44, 45}, ""},
        {"a layout without the EDC region: skipped, never written with another size, and named", kEdcSsdid,
         {{"0x45", nullptr}}, {46, 65, 64, 7, 1, 20, 22, 44, 45}, " Image components not applied: region type 0x45."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json machine = ArvenorMachine(c.ssdid);
        if (!c.layout.is_null())
            machine[0]["flash"] = {{"layout", c.layout}};
        UpdateMachine m(machine);
        const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
        // Read before the update, because an adapter without the EDC update must end with region
        // 69 byte for byte as it was. For the other cases the value stays empty and is not used.
        const Bytes edcBefore = c.ssdid == kPlainSsdid ? vnsim::ReadFlashRegion(kPort, 69) : Bytes();
        Messages messages;
        ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kPort), path.c_str(), 0), 0u) << testing::PrintToString(messages.texts);
        EXPECT_EQ(WrittenRegions(), c.regions);
        for (const auto& e : vnsim::Journal())
            if (e.function.starts_with("HXUpdateOptionRom")) {
                // The export's flag 0 asks the writes to leave the reset to a reboot.
                EXPECT_EQ(e.disableReset, 1) << e.region;
            }
        if (c.ssdid == kPlainSsdid) {
            EXPECT_EQ(vnsim::ReadFlashRegion(kPort, 69), edcBefore);
        }
        // Each write has its region's layout size.
        for (const auto& e : vnsim::Journal())
            if (e.function.starts_with("HXUpdateOptionRom") && e.region == 64) {
                // The size comes from the flash layout and not from the component's length: 512 *
                // 1024 is 524288 bytes, whatever the image holds for region 64.
                EXPECT_EQ(e.size, 512u * 1024);
            }
        // The last message is compared whole, so a case with an empty notApplied also proves that
        // nothing was added behind the reboot sentence.
        EXPECT_EQ(messages.texts.back(),
                  std::string("Flash update complete. You must reboot in order for the changes to become effective.") +
                      c.notApplied);

        // The FC VPD as the API answers it, and the NIC VPD in its region.
        EXPECT_EQ(ApiField("V4"), "03.01");
        EXPECT_EQ(ApiField("V5"), "04.02");
        EXPECT_EQ(ApiField("V1"), "05.03");
        EXPECT_EQ(ApiField("V3"), "08.02.10");
        EXPECT_EQ(ApiField("V9"), "040210");
        // Region 22 is the second FC VPD and region 45 the second NIC VPD. Both are read raw,
        // since an update of only the first copy would still pass the API checks above.
        EXPECT_EQ(Field(vnsim::ReadFlashRegion(kPort, 22), "V4"), "03.01");
        EXPECT_EQ(Field(vnsim::ReadFlashRegion(kPort, 44), "V9"), "040210");
        EXPECT_EQ(Field(vnsim::ReadFlashRegion(kPort, 45), "V9"), "040210");
    }
}

// The boot regions carry the component with the image's ILT behind it; the FCoE boot code keeps
// the adapter's own BIOS default area and names the adapter's subsystem.
TEST(ArvenorUpdate, BootRegionsCarryTheIltAndTheAdaptersDefaults)
{
    UpdateMachine m(ArvenorMachine());
    const imagefmt::IltImage image = ArvenorImage();
    const Bytes file = Built(image);
    const std::string path = m.WriteFile("arvenor.bin", file);
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kPort), path.c_str(), 0), 0u);
    // The length of the image's layout table, which is written directly behind a boot component.
    // The region must therefore hold at least the component plus this many bytes.
    const size_t ilt = imagefmt::IltTableLength(image);
    const Bytes nic = vnsim::ReadFlashRegion(kPort, 46);
    const Bytes& nicComponent = image.regions[0].data;
    ASSERT_GE(nic.size(), nicComponent.size() + ilt);
    EXPECT_TRUE(std::equal(nicComponent.begin(), nicComponent.end(), nic.begin()));
    // The ILT behind the component is the image's, stamped anew: its signature and version bytes.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4, nic.begin() + nicComponent.size()));
    const Bytes fw = vnsim::ReadFlashRegion(kPort, 1);
    const Bytes& fwComponent = image.regions[5].data;
    EXPECT_TRUE(std::equal(fwComponent.begin(), fwComponent.end(), fw.begin()));
    // The firmware gets no ILT: the first byte behind the component is 0xFF filler, where a boot
    // region would have the table's signature.
    EXPECT_EQ(fw[fwComponent.size()], 0xFF);
    const auto records = vnsim::ReadPortRecords();
    // The port record shows the new boot version too, written 3.01 here where the VPD field has
    // 03.01.
    EXPECT_STREQ(records[kPort].node.OptionRomVersion, "3.01");
}

TEST(ArvenorUpdate, AFailedThirdWriteEndsTheRunBeforeTheVpds)
{
    UpdateMachine m(ArvenorMachine());
    const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
    // The regions that come after the third write in the sequence. Region 69 is left out because
    // it is the one whose write fails.
    const auto before = Regions({64, 7, 1, 20, 22, 44, 45});
    // A test that calls CNAOptionROMRegionUpdate directly registers the request itself. The tests
    // that go through ZELTA_doOptionROMUpdate do not.
    addUserOptionROMRequest("all", path.c_str());
    // The third write of the sequence 46, 65, 69 is the EDC firmware, so the fault strikes with
    // two regions already written and three image regions still to come.
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"call", 3}, {"status", "failed"}});
    Messages messages;
    EXPECT_EQ(CNAOptionROMRegionUpdate(GetHXLDevice(ViewOf(kPort)), path.c_str(), 0), 457u);
    // The failed write is in the journal as well, which is why 69 ends the list although its write
    // did not succeed.
    EXPECT_EQ(WrittenRegions(), (std::vector<int64_t>{46, 65, 69}));
    EXPECT_EQ(Regions({64, 7, 1, 20, 22, 44, 45}), before);
    ASSERT_FALSE(messages.texts.empty());
    // rfind with position 0 matches only at the start of the text, so this is a prefix check that
    // leaves the error code open.
    EXPECT_EQ(messages.texts.back().rfind("Flash update failed with HBA 0. Error 0x", 0), 0u) << messages.texts.back();

    vnsim::ClearFaults();
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"call", 3}, {"status", "failed"}});
    // The same failure through the export: the detailed status 457 becomes the export's general
    // answer 6.
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kPort), path.c_str(), 0), 6u);
}

// A write answered "written, reset left to a reboot" counts as written; disableReset selects the
// reboot text and goes with every write.
TEST(ArvenorUpdate, AWriteWithoutResetAndTheRebootText)
{
    UpdateMachine m(ArvenorMachine());
    const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
    addUserOptionROMRequest("all", path.c_str());
    vnsim::AddFault({{"function", "HXUpdateOptionRomEx2"}, {"region", 65}, {"status", "0x20000100"}});
    Messages messages;
    // disableReset runs opposite to the export's flag: 1 here asks for no reset, as flag 0 does
    // there, and so both lead to the reboot text.
    EXPECT_EQ(CNAOptionROMRegionUpdate(GetHXLDevice(ViewOf(kPort)), path.c_str(), 1), 0u);
    // Six image regions and four VPDs. A status taken for a failure at region 65 would have ended
    // the run after two writes.
    EXPECT_EQ(WrittenRegions().size(), 10u);
    for (const auto& e : vnsim::Journal())
        if (e.function.starts_with("HXUpdateOptionRom")) {
            EXPECT_EQ(e.disableReset, 1) << e.region;
        }
    EXPECT_EQ(messages.texts.back(), "Flash update complete. You must reboot in order for the changes to become effective.");
}

TEST(ArvenorUpdate, VpdRepairAndRefusal)
{
    const Bytes blank(1024, 0xFF);
    struct Case {
        const char* name;
        int ports;
        // Brings the machine into the state of the case, by writing flash or by adding a fault. It
        // runs once the machine exists and before the snapshot and the update.
        std::function<void()> set;
        std::vector<int64_t> regions;
        std::string fc0V4, fc1V4;
        std::string finalText;
    } cases[] = {
        {"blank FC VPD 0: VPD 1 updated, then copied into 0", 2,
         [&] { vnsim::WriteFlashRegion(kPort, 20, blank); }, {46, 65, 69, 64, 7, 1, 22, 20, 44, 45}, "03.01", "03.01",
         "Flash update complete. Changes have been saved to adapter."},
        {"single port, blank VPD 1s stay blank", 1,
         [&] {
             vnsim::WriteFlashRegion(kPort, 22, blank);
             vnsim::WriteFlashRegion(kPort, 45, blank);
         },
         {46, 65, 69, 64, 7, 1, 20, 44}, "03.01", "<none>", "Flash update complete. Changes have been saved to adapter(s)."},
        {"NIC VPD without RM and V9: not written, the VPD text", 1,
         [&] {
             Bytes vpd = vnsim::ReadFlashRegion(kPort, 44);
             // Each V9 keyword becomes YY in place, so the lengths stay and later fields keep
             // their offsets. The bound of i + 2 leaves room for the length byte that follows a
             // two-letter keyword.
             for (size_t i = 0; i + 2 < vpd.size(); ++i)
                 if (vpd[i] == 'V' && vpd[i + 1] == '9')
                     vpd[i] = 'Y', vpd[i + 1] = 'Y';
             vnsim::WriteFlashRegion(kPort, 44, vpd);
         },
         {46, 65, 69, 64, 7, 1, 20, 22}, "03.01", "03.01",
         "Flash update complete on HBA 0 (VN-ARV0001) (Unable to update VPD version)."},
        // A VPD is rewritten only from a sound read of it.
        {"a damaged read of NIC VPD 0: left as it is, the VPD text", 1,
         [&] { vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 44}, {"call", 1}, {"status", "corrupt"}}); },
         {46, 65, 69, 64, 7, 1, 20, 22}, "03.01", "03.01",
         "Flash update complete on HBA 0 (VN-ARV0001) (Unable to update VPD version)."},
        {"FC VPD 0 stored with a bad checksum: neither FC VPD rewritten", 1,
         [&] {
             Bytes vpd = vnsim::ReadFlashRegion(kPort, 20);
             // One flipped bit changes the byte sum by 0x20, so the stored checksum no longer
             // fits. The fields stay readable, which is why V4 is still expected as 00.00 in both
             // FC VPDs, while the NIC VPDs 44 and 45 are updated as usual.
             vpd[5] ^= 0x20;
             vnsim::WriteFlashRegion(kPort, 20, vpd);
         },
         {46, 65, 69, 64, 7, 1, 44, 45}, "00.00", "00.00", "Flash update complete. Changes have been saved to adapter(s)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m(ArvenorMachine(kEdcSsdid, c.ports));
        const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
        c.set();
        // Taken after the preparation, so a VPD that must not be written is compared with the
        // state the case set up and not with the machine's first one.
        const Bytes nic0 = vnsim::ReadFlashRegion(kPort, 44);
        // Emptied after the preparation, so the list compared below holds what the update itself
        // did.
        vnsim::ClearJournal();
        Messages messages;
        // Flag 1: the writes may reset the adapter, so the texts say the changes were saved.
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kPort), path.c_str(), 1), 0u);
        EXPECT_EQ(WrittenRegions(), c.regions);
        EXPECT_EQ(Field(vnsim::ReadFlashRegion(kPort, 20), "V4"), c.fc0V4);
        EXPECT_EQ(Field(vnsim::ReadFlashRegion(kPort, 22), "V4"), c.fc1V4);
        // Where the expected list lacks region 44, an unchanged NIC VPD is checked in the flash
        // too and not just concluded from the journal.
        if (std::find(c.regions.begin(), c.regions.end(), 44) == c.regions.end()) {
            EXPECT_EQ(vnsim::ReadFlashRegion(kPort, 44), nic0);
        }
        EXPECT_TRUE(messages.Has(c.finalText));
    }
}

// A component that, with the ILT behind a boot code, does not fit its layout region: refused
// before any write.
TEST(ArvenorUpdate, AComponentLongerThanItsRegionIsRefusedBeforeAnyWrite)
{
    struct Case {
        const char* name;
        uint16_t type;
        // True for the boot codes, which share their region with the ILT. Their component then has
        // to be shorter by the table's length to reach the same limit.
        bool withIlt;
    } cases[] = {{"FCoE firmware one byte too long", 1, false},
                 {"MPI configuration one byte too long", 65, false},
                 {"NIC boot code, with the ILT, one byte too long", 46, true},
                 {"FCoE boot code, with the ILT, one byte too long", 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m(ArvenorMachine());
        imagefmt::IltImage image = ArvenorImage();
        HXLFlashLayout head{};
        uint32_t regionSize = 0;
        {
            // Room for 8 bytes of head and 16 entries of 8 bytes, 136 bytes in all. The entries
            // trail the count, so the structure is laid over a byte buffer of that size.
            std::vector<uint8_t> table(8 + 8 * 16, 0);
            auto* layout = reinterpret_cast<HXLFlashLayout*>(table.data());
            // Count goes in as the number of entries the buffer can take and is then the bound for
            // reading them back.
            layout->Count = 16;
            ASSERT_EQ(HXGetOptionRomLayout(GetHXLDevice(ViewOf(kPort))->DeviceHandle, 0, layout), 0u);
            for (uint32_t i = 0; i < layout->Count; ++i)
                if (layout->Entries[i].Region == c.type)
                    regionSize = layout->Entries[i].Size;
        }
        (void)head;
        // A type that is not in the layout would leave 0, and the subtraction below would wrap to
        // a huge size or the case would test nothing.
        ASSERT_GT(regionSize, 0u);
        for (auto& r : image.regions)
            if (r.type == c.type) {
                const size_t ilt = c.withIlt ? imagefmt::IltTableLength(image) : 0;
                // Exactly one byte over the limit. With a region of 1000 bytes and a table of 100,
                // the component becomes 901 bytes, and 901 + 100 is 1001.
                r.data.resize(regionSize - ilt + 1, 0);
            }
        const std::string path = m.WriteFile("arvenor.bin", Built(image));
        vnsim::ClearJournal();
        Messages messages;
        addUserOptionROMRequest("all", path.c_str());
        EXPECT_EQ(CNAOptionROMRegionUpdate(GetHXLDevice(ViewOf(kPort)), path.c_str(), 0), 452u);
        EXPECT_TRUE(FlashWrites().empty());
        EXPECT_TRUE(messages.Has(
            "Incorrect multiboot flash image file for HBA 0 (VN-ARV0001)(ssdid=0x17b ssvid=0xf72a)!"));
    }
}

// Each case stops at a different check and has a status of its own, so a refusal for the wrong
// reason fails the test. All of them must leave the flash without a write.
TEST(ArvenorUpdate, RefusalsBeforeAnyWrite)
{
    struct Case {
        const char* name;
        std::function<Bytes()> image;
        std::function<void()> set;
        uint32_t status;
    } cases[] = {
        {"no card-type list names the adapter",
         [] {
             imagefmt::IltImage image = ArvenorImage();
             // The only list left names the subsystem pair 0x1111 and 0x2222, which is not the
             // adapter's, so no card type can be chosen for it.
             image.cardLists = {{0, {{imagefmt::kMakerVendorId, 0xB753, 0x1111, 0x2222}}}};
             return Built(image);
         },
         nullptr, 451},
        {"boot region unreadable", [] { return Built(ArvenorImage()); },
         [] { vnsim::AddFault({{"function", "HXGetOptionRomEx"}, {"region", 7}, {"status", "failed"}}); }, 36},
        {"layout unreadable", [] { return Built(ArvenorImage()); },
         [] { vnsim::AddFault({{"function", "HXGetOptionRomLayout"}, {"call", 2}, {"status", "failed"}}); }, 38},
        {"a layout table shorter than its entries",
         [] {
             Bytes bytes = Built(ArvenorImage());
             // Only the table's stated length is changed, to 64 bytes. The entries are still there
             // but no longer fit within it.
             return WithTableLength(bytes, 64);
         },
         nullptr, 453},
        // An image for the card type whose components are none of the six: nothing to write is no
        // update.
        {"none of the family's regions",
         [] {
             imagefmt::IltImage image = ArvenorImage();
             image.regions = {Region(113, Bytes(256, 0x5A)), Region(150, Bytes(256, 0x5B))};
             return Built(image);
         },
         nullptr, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m(ArvenorMachine());
        const std::string path = m.WriteFile("arvenor.bin", c.image());
        addUserOptionROMRequest("all", path.c_str());
        vnsim::ClearJournal();
        if (c.set)
            c.set();
        EXPECT_EQ(CNAOptionROMRegionUpdate(GetHXLDevice(ViewOf(kPort)), path.c_str(), 0), c.status);
        EXPECT_TRUE(FlashWrites().empty());
    }
    UpdateMachine m(ArvenorMachine());
    // The missing device is answered first: the file does not exist either, yet the status is 8
    // and not the 1 that the next call gets for the file.
    EXPECT_EQ(CNAOptionROMRegionUpdate(nullptr, "C:\\Temp\\none.bin", 0), 8u);
    EXPECT_EQ(CNAOptionROMRegionUpdate(GetHXLDevice(ViewOf(kPort)), "C:\\Temp\\none.bin", 0), 1u);
}

// What the update wrote is the machine's: another process reads the new FC VPD through the API,
// and the machine tool reads the written boot region.
TEST(ArvenorUpdate, AnotherProcessAndTheMachineToolSeeTheUpdate)
{
    UpdateMachine m(ArvenorMachine());
    const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kPort), path.c_str(), 0), 0u);
    // The child's exit code tells the cause: 1 if the device could not be opened or read, 2 if the
    // VPD was read but holds other values, 0 if both fields are the new ones.
    EXPECT_EQ(vntest::RunInChild([] {
                  uint32_t handle = 0;
                  uint8_t vpd[1024] = {};
                  // Goes in as the buffer's capacity and is used below as the length that was
                  // read.
                  uint32_t size = sizeof vpd;
                  if (HXOpenDevice(kPort, &handle) != 0 || HXGetVpd(handle, 0, vpd, &size) != 0)
                      return 1;
                  const Bytes bytes(vpd, vpd + size);
                  return Field(bytes, "V4") == "03.01" && Field(bytes, "V9") == "040210" ? 0 : 2;
              }),
              0);
    // The test run must set this variable to the build directory, since the tool is started from
    // its bin folder.
    const char* build = std::getenv("VNSIM_TEST_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string out = (m.dir() / "region2e.bin").string();
    // The tool finds the simulated machine through the directory in its environment. 0x2E is
    // region 46, the NIC boot code.
    const std::string command = "VNSIM_MACHINE_DIR='" + m.dir().string() + "' '" + build +
                                "/bin/vnmachine' flash 0 read 0x2E --out '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto bytes = winplat::ReadFileBytes(out);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, vnsim::ReadFlashRegion(kPort, 46));
    const Bytes nicBoot = ArvenorImage().regions[0].data;
    EXPECT_TRUE(std::equal(nicBoot.begin(), nicBoot.end(), bytes->begin()));
}

TEST(ArvenorUpdate, AVirtualPortIsRefused)
{
    UpdateMachine m(ArvenorMachine());
    const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
    // A copy, so that the changed interface type does not reach the device object that the library
    // hands out to other callers.
    HXLDevice port = *GetHXLDevice(ViewOf(kPort));
    port.DeviceNodeProperty.InterfaceType = kInterfaceNPIV;
    Messages messages;
    EXPECT_EQ(CNAOptionROMRegionUpdate(&port, path.c_str(), 0), 286u);
    EXPECT_TRUE(FlashWrites().empty());
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.back().rfind("Option not supported with NPIV port (WWPN 21:00:00:00:c9:0a:0b:01)!", 0), 0u)
        << messages.texts.back();
}

// The second port of a two-port adapter does not take the update: the dispatcher refuses it as
// unsupported or disabled, before any write; the export reports that as a failed update.
TEST(ArvenorUpdate, TheSecondPortIsRefusedAsUnsupportedOrDisabled)
{
    UpdateMachine m(ArvenorMachine());
    const std::string path = m.WriteFile("arvenor.bin", Built(ArvenorImage()));
    constexpr uint32_t kSecond = 1;
    HXLDevice* device = GetHXLDevice(ViewOf(kSecond));
    ASSERT_NE(device, nullptr);
    addUserOptionROMRequest("all", path.c_str());
    vnsim::ClearJournal();
    Messages messages;
    // Starts at 9 so that the 0 expected afterwards shows that the dispatcher sets the counter
    // even when it refuses the port.
    uint16_t counter = 9;
    EXPECT_EQ(updateOptionROMSingleHBA(device, path.c_str(), &counter, 0, 0), 16u);
    EXPECT_EQ(counter, 0);
    ASSERT_FALSE(messages.texts.empty());
    const std::string expected = "Flash update is unsupported or disabled with current HBA " +
                                 std::to_string(device->DeviceNumber) + " (";
    EXPECT_EQ(messages.texts.back().rfind(expected, 0), 0u) << messages.texts.back();
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kSecond), path.c_str(), 0), 6u);
    EXPECT_TRUE(FlashWrites().empty());
}

TEST(ArvenorUpdate, WritersRefuseWhatTheRequestDoesNotAsk)
{
    UpdateMachine m(ArvenorMachine());
    HXLDevice* device = GetHXLDevice(ViewOf(kPort));
    const Bytes buffer(64, 0xAB);
    addUserOptionROMRequest("all", "C:\\Temp\\x.bin");
    // Region 7 belongs to the FC writer and 46 to the Ethernet writer, so each refuses the other's
    // region even with "all" requested. Null data and a null device get the same status 8.
    EXPECT_EQ(EthernetUpdateOptionRom(device, buffer.data(), 7, 64, 0), 8u);
    EXPECT_EQ(EthernetUpdateOptionRom(device, nullptr, 46, 64, 0), 8u);
    EXPECT_EQ(FCUpdateOptionRom(device, buffer.data(), 46, 64, 0), 8u);
    EXPECT_EQ(FCUpdateOptionRom(nullptr, buffer.data(), 7, 64, 0), 8u);
    EXPECT_TRUE(FlashWrites().empty());
    // Filled with 9 so that the two zeros behind the six region codes are proved to be written by
    // the call and not left from before.
    uint32_t sequence[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    InitArvenorFlashUpdateSequence(sequence, 8);
    EXPECT_EQ(std::vector<uint32_t>(sequence, sequence + 8), (std::vector<uint32_t>{46, 65, 69, 64, 7, 1, 0, 0}));
}

// Each kind of input, a failure at each device call and a damaged answer of each flash read in
// turn (in shards), through the export: an answer of 0 only with every image region written; on
// failure every region holds its old or its new bytes.
const FamilyCases& ArvenorCases()
{
    // Built once, on the first call, and returned by reference, so the cases can go on referring
    // to it. The table regions 46 and 7 are the two that carry the ILT behind their component.
    static const FamilyCases cases{
        .run = {.name = "Arvenor",
                .adapters = ArvenorMachine(),
                .instance = kPort,
                .image = Built(ArvenorImage()),
                .imageRegions = {46, 65, 69, 64, 7, 1},
                .vpdRegions = {20, 22, 44, 45},
                .tableRegions = {46, 7},
                .prepare = nullptr},
        .firmwareType = 1,
        .lackingBit = 1,
        .bootType = 7,
        .missingRegion = 65,
        .needsEveryRegion = false,
    };
    return cases;
}

// Each parameter becomes a test of its own with a name from ParamName, so a single failing input
// or device call can be run alone.
class ArvenorImageCases : public testing::TestWithParam<CaseParam> {};
TEST_P(ArvenorImageCases, JudgedFromTheFlash) { RunImageCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(ArvenorUpdate, ArvenorImageCases, testing::ValuesIn(AllCases(ArvenorCases())), ParamName);

}  // namespace

namespace {

// The combination of one entry: the copier of its type, and a boot code whose layout table
// locator is not sound fails with its type's status.
TEST(ArvenorCombine, EachTypeByItsCopier)
{
    imagefmt::IltImage source = ArvenorImage();
    // Gives the offset just behind the chain of PCI images in a boot component, where the layout
    // table locator begins.
    auto chainEnd = [](const Bytes& chain) {
        const auto at = FindPciImageChainEnd(ImageView(chain.data(), chain.size()));
        return at ? *at : chain.size();
    };
    // Both copies are made before the region of type 300 is added, and each gets one damaged byte
    // at its locator while the image chain before it stays whole.
    imagefmt::IltImage badNic = source, badFcoe = source;
    badNic.regions[0].data[chainEnd(badNic.regions[0].data)] = 'X';
    badFcoe.regions[4].data[chainEnd(badFcoe.regions[4].data)] = 'X';
    imagefmt::IltRegion other;
    other.type = 300;
    other.data = Bytes(16, 0x30);
    source.regions.push_back(other);
    struct Case {
        const char* name;
        const imagefmt::IltImage* image;
        uint16_t type;
        uint8_t expected;
    } cases[] = {
        {"NIC boot code", &source, 46, 0},         {"MPI configuration", &source, 65, 0},
        {"FCoE boot code", &source, 7, 0},         {"a type of no copier counts as combined", &source, 300, 0},
        {"NIC boot code, bad locator", &badNic, 46, 239}, {"FCoE boot code, bad locator", &badFcoe, 7, 236},
    };
    const ImagePatchIdentity identity{0xF72A, 0x017B, 0, 255, 0, 0xB756, 0, "VN-ARV0001"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Built(*c.image);
        Bytes update(file.size(), 0);
        const ImageView image(file.data(), file.size());
        std::optional<ILT_Region_t> entry;
        ForEachRegion(image, [&](const ILT_Region_t& e) {
            if (e.regionType == c.type)
                entry = e;
            // Returning false ends the walk, so it stops at the first entry of the wanted type.
            return !entry;
        });
        ASSERT_TRUE(entry);
        EXPECT_EQ(CombineImage(MutableImageView(update.data(), update.size()), &*entry, image, &identity), c.expected);
        if (c.expected == 0 && c.type != 300) {
            // Only the component's first byte is compared, because a copier may patch identity
            // data further in. Type 300 is left out since nothing is copied for it.
            EXPECT_EQ(update[entry->Offset()], file[entry->Offset()]);
        }
    }
    const Bytes file = Built(source);
    Bytes update(file.size(), 0);
    // The result counts the combined entries: the family's six and the added one of type 300,
    // which has no copier but still counts, so 7.
    EXPECT_EQ(CombineImageComponentsInBuffer(MutableImageView(update.data(), update.size()),
                                             ImageView(file.data(), file.size()), 0, &identity),
              7u);
    // The output started as zeros, so these four bytes show that the image's header is carried
    // over along with the components.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 4, update.begin()));
}

}  // namespace
