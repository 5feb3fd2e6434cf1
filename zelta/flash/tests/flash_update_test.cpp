// The flash update road end to end through ZELTA_doOptionROMUpdate on fresh machines, checked
// with the call journal, the simulated flash and a second process; the request keywords, the
// update eligibility of multi-port adapters, the API version rule and the standard BIOS update.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "CoreLog.h"
#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/Devices.h"
#include "diag/DiagServices.h"
#include <optional>
#include "core/HXLDevice.h"
#include <map>
#include <set>
#include "flash/BiosImage.h"
#include "flash/FlashRegionIO.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/OptionROMRequest.h"
#include "flash/PciExpansionRom.h"
#include "flash/tests/fault_loop.hpp"
#include "flash/tests/flash_update_fixture.hpp"
#include "zelta/Lifecycle.h"

namespace {

using namespace flashtest;

constexpr uint32_t kOlder = 6;  // the C398 of the default machine
constexpr uint32_t kTorvaFCoE = 4;
constexpr uint32_t kMB = 0x100000;

// Joins two bytes low byte first, so 0x98 followed by 0xC3 gives 0xC398. The index is unchecked:
// at + 1 must still lie inside the buffer.
uint16_t LE16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Vector equality compares order as well as content, so a repeated write or a changed order fails
// the tests that use this list. Success and the 201 answer for an undone reset share it.
const std::vector<Write> kCombinedWrites = {
    {"HXUpdateOptionRomEx", 7}, {"HXUpdateOptionRomEx", 5}, {"HXUpdateOptionRomEx", 1}};

TEST(FlashUpdate, ACombinedImageUpdatesTheOlderAdapterRegionByRegion)
{
    UpdateMachine m;
    const Bytes image = CombinedImage();
    const std::string path = m.WriteFile("c398.bin", image);
    // Copied into a string before the update, because the same record is looked up again
    // afterwards and has to show another text.
    const std::string firmwareBefore = AdapterWithSerial("RFC0948R98112")->FlashFirmwareVersion;
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kOlder), path.c_str(), 0), 0u);
    EXPECT_EQ(FlashWrites(), kCombinedWrites);
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXUpdateOptionRomEx") {
            // The reset has to stay enabled on each region write, the first ones included, not
            // just on the last.
            EXPECT_EQ(e.disableReset, 0) << e.region;
        }

    // Read back from the simulated flash and not from the file's buffer, so the patched bytes that
    // reached the adapter are what is judged.
    const Bytes boot = vnsim::ReadFlashRegion(kOlder, 7);
    EXPECT_EQ(LE16(boot, 42), 0xC398);
    EXPECT_EQ(LE16(boot, 32), 0xF72A) << "the adapter's SSVID";
    // Changing a word such as the SSVID changes the byte sum, so the patching must also bring the
    // checksum back into balance; 1 means it holds.
    EXPECT_EQ(BiosChecksumHolds(ImageView(boot.data(), boot.size()), 0), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 68, 6), "VN2560");
    const Bytes firmware = vnsim::ReadFlashRegion(kOlder, 1);
    // Unlike the boot region, the firmware has to arrive unpatched. The three-iterator std::equal
    // takes its length from the region, so the file must reach at least that far beyond 0x80000.
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), image.begin() + 0x80000));
    // The node property refresh carries the flash version words; the BIOS text follows at the
    // next inventory, as the second process shows.
    EXPECT_NE(std::string(AdapterWithSerial("RFC0948R98112")->FlashFirmwareVersion), firmwareBefore);
    // A finished update lowers the shared in-progress flag but leaves its shared request in place,
    // set to region 255, which stands for the whole image.
    EXPECT_EQ(FlashUpdateInProgressFlag, 0u);
    EXPECT_EQ(getUserOptionROMRequest()->Region, 255u);

    m.Stop();
    // The machine is stopped before the child begins, and the child's result tells the failures
    // apart: 1 when the library does not initialize, 2 when the adapter is missing or shows a BIOS
    // text other than 3.30, 0 when all is right.
    EXPECT_EQ(vntest::RunInChild([] {
                  if (ZELTA_Initialize(31, nullptr) != 0)
                      return 1;
                  AdapterEntry* a = AdapterWithSerial("RFC0948R98112");
                  const int result = a != nullptr && std::string(a->FlashBIOSVersion) == "3.30" ? 0 : 2;
                  ZELTA_Uninitialize();
                  return result;
              }),
              0);
}

// A common chain of BIOS, FCode and EFI images is checked against the adapter's device code and
// each image patched for it.
TEST(FlashUpdate, ACommonBiosFCodeAndEfiChainFitsTheOlderAdapter)
{
    UpdateMachine m;
    imagefmt::LegacyImage legacy;
    imagefmt::PciImage fcode, efi;
    fcode.codeType = imagefmt::CodeType::FCode;
    efi.codeType = imagefmt::CodeType::Efi;
    // Common images of the chip family: the patching writes the adapter's own ID.
    fcode.deviceId = 0xD398;
    efi.deviceId = 0xC098;
    fcode.revisionMajor = 3, efi.revisionMajor = 2;
    legacy.bootCode = imagefmt::BuildPciChain({CommonBios(0xC398, "C398", 34, 0x8000), fcode, efi}, false);
    imagefmt::RiscFirmware firmware;
    firmware.version = {8, 9, 1};
    firmware.deviceSupport = 128;
    legacy.firmware = imagefmt::BuildRiscFirmware(firmware);
    const std::string path = m.WriteFile("c398.bin", imagefmt::BuildLegacyImage(legacy));
    EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kOlder), path.c_str(), 0), 0u);
    EXPECT_EQ(FlashWrites(), kCombinedWrites);
    const Bytes boot = vnsim::ReadFlashRegion(kOlder, 7);
    const ImageView chain(boot.data(), boot.size());
    std::vector<uint16_t> devices;
    // Walks the chain by each image's own length. It ends at the region's end, at the image
    // flagged as last, or where no PCI data structure is found, so padding after the chain is not
    // taken for an image.
    for (size_t at = 0; at < boot.size();) {
        const ImageView pcir = GetPciDataStructure(chain.From(at));
        if (pcir.empty())
            break;
        // Offset 6 of the PCI data structure holds the device ID, behind the four signature bytes
        // and the vendor ID.
        devices.push_back(pcir.LE16(6));
        if (IsLastPciImage(pcir) != 0)
            break;
        at += GetPciImageLength(pcir);
    }
    // Three entries show that the walk met the whole chain. The BIOS was built with 0xC398
    // already, so it is the FCode image (0xD398 before) and the EFI image (0xC098 before) that
    // prove the patching.
    EXPECT_EQ(devices, (std::vector<uint16_t>{0xC398, 0xC398, 0xC398}));
}

// The C098 edition (SSDID 0x170, SSVID 0xF791) takes a common boot image of its own code, 33:
// the checks and the patching agree on its chip text "RNXC098s".
TEST(FlashUpdate, TheC098EditionTakesItsCommonBootImage)
{
    UpdateMachine m;
    // The request is shared by the whole process; dropping it keeps the keywords of an earlier
    // update out of this check.
    freeUserOptionROMReq();
    Bytes image = CombinedImage(0xC098, "C098", 33);
    // Called directly, without any flash write. The view is mutable because the validation also
    // patches the image in place, which is why the fields below are read from the same buffer.
    EXPECT_EQ(validateUpdateMultibootOptionROM(0x0170, 0xF791, MutableImageView(image.data(), image.size()), static_cast<uint32_t>(image.size()),
                                               "VN-EDITION", 0xC098, 0),
              0u);
    EXPECT_EQ(image[20], 33);
    EXPECT_EQ(LE16(image, 42), 0xC098);
    EXPECT_EQ(LE16(image, 32), 0xF791);
}

// A read-back that differs shows both buffers whole in the debug log.
TEST(FlashUpdate, AMiscompareDumpsBothBuffersWhole)
{
    UpdateMachine m;
    HXLDevice* device = GetHXLDevice(ViewOf(0));
    // The region's present content serves as the expected data, so the single byte changed below
    // is the only difference.
    Bytes expected = vnsim::ReadFlashRegion(0, 223);
    // An assertion that stops the test, since the index below and the length handed to the compare
    // both rely on 0x10000 bytes being there.
    ASSERT_EQ(expected.size(), 0x10000u);
    // Exclusive-or with 0xFF changes the byte whatever it held, so the buffers differ even if the
    // flash holds 0x00 or 0xFF there.
    expected[0x100] ^= 0xFF;
    // The log's length is noted first, so that only text written after this point is searched.
    const size_t logged = ReadLog(m).size();
    EXPECT_EQ(CoreCheckOptionRomData(device, 223, 0x10000, expected.data(), 0x10000), 235u);
    const std::string log = ReadLog(m).substr(logged);
    EXPECT_NE(log.find("CoreCheckOptionRomData: Data miscompared!"), std::string::npos);
    // The last row of sixteen bytes starts at 0x10000 - 0x10 = 0xfff0. Finding the first and last
    // offsets for both buffers shows that neither dump was cut short.
    for (const char* line : {"flash    00000000", "flash    0000fff0", "expected 00000000", "expected 0000fff0"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The EDC edition's files carry the EDC signature whatever region they are for.
TEST(FlashUpdate, TheEdcEditionRefusesAFileWithoutItsEdcSignatureForAnyRegion)
{
    UpdateMachine m(json::array({Adapter("0xC868", "EDC", {Port("ff:00:01", 0)}, "0xF72A", "0x0176")}));
    // The chain carries the adapter's own device ID, so a wrong ID cannot be the reason for the
    // refusal.
    Bytes boot = imagefmt::BuildPciChain({CommonBios(0xC868, "C868", 47, 0x8000)}, false);
    boot.resize(0x40000, 0xFF);
    const std::string path = m.WriteFile("boot.bin", boot);
    const Bytes before = vnsim::ReadFlashRegion(0, 255);
    // The region travels in the shared request, not as an argument, so it has to be set before
    // OptionROMRegionUpdate is called.
    ASSERT_EQ(addUserOptionROMRequest("region", "7"), 0u);
    EXPECT_EQ(OptionROMRegionUpdate(GetHXLDevice(ViewOf(0)), path.c_str()), 32u);
    EXPECT_EQ(FlashWrites(), std::vector<Write>{});
    EXPECT_EQ(vnsim::ReadFlashRegion(0, 255), before);
    // Dropped so that region 7 does not carry over into a later test through the shared request.
    freeUserOptionROMReq();
}

TEST(FlashUpdate, BadImagesAndFailedWritesNeverReportSuccess)
{
    // Each case is one full update on its own machine. The returned status, the ordered write
    // calls, the log, the messages and the final flash are judged together, since one of them
    // alone could look right after a half-done update.
    struct Case {
        const char* name;
        // A function and not a buffer, so the image is built only when its case runs.
        std::function<Bytes()> image;
        // Null means that no device call is disturbed and the image itself is the reason for the
        // refusal.
        json fault;
        uint32_t expected;
        // Put-backs are listed too. When region 1 fails the list is 7, 5, 1, 7, 5, 1: the region
        // whose write failed is restored as well, since it may be partly changed. When lockdown
        // refuses region 5 it is 7, 5, 7, as only region 7 was written.
        std::vector<Write> writes;
        // The log holds the inner code that the caller does not get: the image one byte too long
        // logs 32 and answers 103, while the missing ROM signature logs 22 and answers 6.
        const char* logged;
        bool partlyWritten = false;  // a region could not be put back
    } cases[] = {
        {"one byte longer", [] { Bytes b = CombinedImage(); b.push_back(0); return b; }, nullptr, 103, {},
         "return code = 32"},
        {"no ROM signature", [] { Bytes b = CombinedImage(); b[0] = 0; return b; }, nullptr, 6, {},
         "return code = 22"},
        {"reset left undone", [] { return CombinedImage(); },
         {{"function", "HXUpdateOptionRomEx"}, {"region", 1}, {"status", "writtenNoReset"}}, 201, kCombinedWrites,
         "return code as reboot required = 201"},
        {"region 1 write fails", [] { return CombinedImage(); },
         {{"function", "HXUpdateOptionRomEx"}, {"region", 1}, {"status", "failed"}}, 6,
         // the boot regions written first are put back; region 1 refuses its put-back too
         {{"HXUpdateOptionRomEx", 7}, {"HXUpdateOptionRomEx", 5}, {"HXUpdateOptionRomEx", 1},
          {"HXUpdateOptionRomEx", 7}, {"HXUpdateOptionRomEx", 5}, {"HXUpdateOptionRomEx", 1}},
         "return code = 34", true},
        // One call per region: an adapter that is resetting fails the update at once, and what
        // was written is put back.
        {"adapter resetting at region 5", [] { return CombinedImage(); },
         {{"function", "HXUpdateOptionRomEx"}, {"region", 5}, {"status", "resetInProgress"}, {"times", 30}}, 6,
         {{"HXUpdateOptionRomEx", 7}, {"HXUpdateOptionRomEx", 5}, {"HXUpdateOptionRomEx", 7},
          {"HXUpdateOptionRomEx", 5}},
         "return code = 34", true},
        // Refused for lockdown: nothing written, nothing to put back.
        {"region 5 refused for lockdown", [] { return CombinedImage(); },
         {{"function", "HXUpdateOptionRomEx"}, {"region", 5}, {"status", "0x20000113"}}, 6,
         {{"HXUpdateOptionRomEx", 7}, {"HXUpdateOptionRomEx", 5}, {"HXUpdateOptionRomEx", 7}},
         "return code = 34"},
    };
    for (const Case& c : cases) {
        // A new machine for each case keeps flash content, journal and added faults from reaching
        // the next one.
        UpdateMachine m;
        const Bytes before = vnsim::ReadFlashRegion(kOlder, 255);
        const std::string path = m.WriteFile("image.bin", c.image());
        if (!c.fault.is_null())
            vnsim::AddFault(c.fault);
        const size_t logged = ReadLog(m).size();
        std::vector<std::string> shown;
        {
            // Collects the printed messages for as long as the sink lives, so the inner block
            // covers just the update. The vector is declared outside because it is read after the
            // sink is gone.
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kOlder), path.c_str(), 0), c.expected) << c.name;
        }
        // 201 means that the bytes were written and only the reset is outstanding, so no failure
        // text is expected for it.
        if (c.expected != 0 && c.expected != 201) {
            SCOPED_TRACE(c.name);
            ExpectFailureText(shown, c.partlyWritten);
        }
        EXPECT_EQ(FlashWrites(), c.writes) << c.name;
        EXPECT_NE(ReadLog(m).substr(logged).find(c.logged), std::string::npos) << c.name;
        if (c.expected != 201) {
            // This holds for the cases marked partlyWritten too. There the put-back call was
            // refused, so the message must warn of a partly written image even though the
            // simulated bytes turn out unchanged.
            EXPECT_EQ(vnsim::ReadFlashRegion(kOlder, 255), before) << c.name;
        }
    }
}

// Every device call of the update fails in turn, and every read returns a damaged byte in turn:
// the adapter holds either its old image or the whole new one, and only the whole new one after
// a success.
struct LegacyFaultReference {
    // The device calls to disturb, derived from the journal of one undisturbed update.
    std::vector<FaultCase> cases;
    // The whole flash around that undisturbed update; a disturbed run may end in one of these two
    // states and in no mixture of them.
    Bytes before, after;
};
// The parameter is a shard number. The tests of the suite share one reference, so the undisturbed
// update need not be repeated for each shard.
class LegacyFaults : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        // Googletest calls this once before the suite's first test. The machine below ends with
        // the function, so everything the shards need is copied into the reference.
        reference = new LegacyFaultReference;
        UpdateMachine m;
        reference->before = vnsim::ReadFlashRegion(kOlder, 255);
        const std::string path = m.WriteFile("image.bin", CombinedImage());
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kOlder), path.c_str(), 0), 0u);
        // Taking the cases from the journal means that a device call added to the update road gets
        // its own fault without a list being edited by hand.
        reference->cases = FaultCases(vnsim::Journal());
        reference->after = vnsim::ReadFlashRegion(kOlder, 255);
    }
    static void TearDownTestSuite() { delete reference; }
    static inline LegacyFaultReference* reference = nullptr;
};

TEST_P(LegacyFaults, EachCallFailsOrReadsDamaged)
{
    // If the update changed nothing, old and new flash would be equal and the checks below could
    // not tell success from failure.
    ASSERT_NE(reference->before, reference->after);
    RunShard(reference->cases, GetParam(), [](const FaultCase& c) {
        UpdateMachine m;
        const std::string path = m.WriteFile("image.bin", CombinedImage());
        // The contents of the three written regions before the update. Together with the call
        // journal they decide whether the failure text has to speak of a partly written image.
        std::map<uint32_t, Bytes> ran;
        for (uint32_t r : {7u, 5u, 1u})
            ran[r] = vnsim::ReadFlashRegion(kOlder, r);
        // Added after the file and the starting contents are in place, so the rule is there for
        // the update itself.
        vnsim::AddFault(c.Rule());
        std::vector<std::string> shown;
        uint32_t status = 0;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            status = ZELTA_doOptionROMUpdate(ViewOf(kOlder), path.c_str(), 0);
        }
        // Kept as a copy of the calls made up to here, because the failure check needs them after
        // the faults are cleared and the flash is read.
        const std::vector<vnsim::JournalEntry> calls = vnsim::Journal();
        // Cleared before the flash is judged, so that a rule which has not been used up cannot
        // outlast the update.
        vnsim::ClearFaults();
        const Bytes now = vnsim::ReadFlashRegion(kOlder, 255);
        EXPECT_TRUE(now == reference->before || now == reference->after);
        // A failure names a partly written image exactly when a region may hold other bytes.
        if (status != 0 && status != 201) {
            ExpectFailureText(shown, RunningRegionsChanged(kOlder, ran, calls));
        }
        if (status == 0 || status == 201) {
            // Both success answers demand the complete new image; 201 gives no leave for a region
            // to stay old.
            EXPECT_EQ(now, reference->after);
        }
        if (now != reference->after) {
            // The same rule seen from the flash: a run that left the old bytes must not answer 0.
            EXPECT_NE(status, 0u);
        }
    });
}
// Range excludes its end, so the shards run from 0 to kFaultShards - 1. Run in separate processes,
// each shard builds its own reference.
INSTANTIATE_TEST_SUITE_P(Shards, LegacyFaults, ::testing::Range(0, kFaultShards));

TEST(FlashUpdate, RefusalsComeBeforeAnyFlashCall)
{
    UpdateMachine m(json::array({Adapter("0xC398", "SERA", {Port("aa:00:01", 0)}),
                                 Adapter("0xB796", "SERC", {Port("cc:00:01", 0), Port("cc:00:02", 1)}),
                                 Adapter("0xB786", "SERD", {Port("dd:00:01", 0), Port("dd:00:02", 1)})}));
    const std::string path = m.WriteFile("image.bin", CombinedImage());
    // A copy of the view, so that changing its port name turns it into an unlisted port without
    // touching the real one.
    ZELTAHXLDevice stranger = *ViewOf(0);
    stranger.DevicePortProperty.WWPN[7] ^= 0x55;
    // Returns the first listed port of that serial number with an odd port index, or nullptr,
    // which the loop's assertion catches before the view is used.
    auto oddPort = [](const char* serial) -> ZELTAHXLDevice* {
        for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
            char text[32];
            GetDeviceSerialNo(d, text);
            if (std::string(text) == serial && GetPortIndex(d) % 2 == 1)
                return ViewOf(d->DeviceNumber);
        }
        return nullptr;
    };
    // The replaced answer lasts as long as the object. Holding it in an optional lets one case
    // switch it on and off, and it is declared before the table because a lambda there refers to
    // it.
    std::optional<ScopedServiceAnswer<&GetAdapterLockdownMode>> lockdown;
    struct Case {
        const char* name;
        ZELTAHXLDevice* view;
        // Called with true before the update and with false after it. Several cases use port 0 of
        // the same machine, so a state not undone would decide the next answer. Null where the
        // view alone causes the refusal.
        std::function<void(bool)> set;
        uint32_t expected;
    } cases[] = {
        {"no such port", &stranger, nullptr, 6},
        {"virtual port", ViewOf(0),
         [](bool on) { GetHXLDevice(ViewOf(0))->DeviceNodeProperty.InterfaceType = on ? kInterfaceNPIV : kInterfaceFC; },
         6},
        {"FCoE function", ViewOf(0),
         [](bool on) { GetHXLDevice(ViewOf(0))->DeviceNodeProperty.InterfaceType = on ? kInterfaceFCoE : kInterfaceFC; },
         6},
        {"odd port of chip type 17", oddPort("SERC"), nullptr, 6},
        {"odd port of chip type 26", oddPort("SERD"), nullptr, 6},
        {"maintenance mode", ViewOf(0), [](bool on) { vnsim::SetMaintenance(0, on); }, 150},
        {"lockdown", ViewOf(0),
         [&](bool on) {
             if (on)
                 lockdown.emplace([](HXLDevice*, uint32_t, uint8_t* locked) -> uint32_t {
                     *locked = 1;
                     // The query itself succeeds and reports the lock through its output byte, so
                     // the refusal comes from the lock and not from a failed query.
                     return 0;
                 });
             else
                 lockdown.reset();
         },
         133},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.view, nullptr) << c.name;
        if (c.set)
            c.set(true);
        // Cleared after the state is set, so that calls made by the setting up are not counted
        // against the update.
        vnsim::ClearJournal();
        EXPECT_EQ(ZELTA_doOptionROMUpdate(c.view, path.c_str(), 0), c.expected) << c.name;
        // The search is for any name containing OptionRom, so a flash read such as
        // HXGetOptionRomEx counts as a violation as well as a write.
        for (const std::string& f : vnsim::JournalFunctions("HX"))
            EXPECT_TRUE(f.find("OptionRom") == std::string::npos) << c.name << ": " << f;
        if (c.set)
            c.set(false);
    }
}

TEST(FlashUpdate, RequestKeywords)
{
    UpdateMachine m;
    // One byte above 256 KB (0x40000), the size that both the boot and the fw keyword refuse
    // below. The files hold only zeros, so the accepted ones show that the keyword step goes by
    // size and not by content.
    const std::string big = m.WriteFile("big.bin", Bytes(262145));
    const std::string rom64 = m.WriteFile("rom64.bin", Bytes(65536));
    const std::string rom128 = m.WriteFile("rom128.bin", Bytes(131072));
    const std::string combined = m.WriteFile("combined.bin", Bytes(kMB));
    freeUserOptionROMReq();
    // Without a keyword the call still creates the request, which the loop below dereferences on
    // each row.
    EXPECT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0u);
    ASSERT_NE(getUserOptionROMRequest(), nullptr);
    // The rows run in order on one shared request, so each expects what the rows before it left.
    // The refused boot file keeps region 7, the refused fw file keeps 255, and act changes
    // ActivateFw alone. With all, 64 KB and 128 KB files give region 0 and a 1 MB file gives 255.
    struct Case {
        const char* keyword;
        const char* argument;
        uint32_t expected;
        uint32_t region;
        uint8_t activate;
    } cases[] = {
        {"region", "7", 0, 7, 0},
        {"boot", big.c_str(), 31, 7, 0},  // the region stays as it was
        {"all", rom64.c_str(), 0, 0, 0},
        {"ALL", rom128.c_str(), 0, 0, 0},
        {"all", combined.c_str(), 0, 255, 0},
        {"fw", big.c_str(), 30, 255, 0},
        {"act", "1", 0, 255, 1},
        {"act", "0", 0, 255, 0},
        {"region", "0x1f", 0, 31, 0},
        {"region", "31", 0, 31, 0},
        {"sp", nullptr, 0, 43, 0},
        {"edc", nullptr, 0, 254, 0},
        {"unknown", "x", 0, 254, 0},
        {"boot", "C:\\Temp\\missing.bin", 1, 254, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addUserOptionROMRequest(c.keyword, c.argument), c.expected) << c.keyword << " " << c.argument;
        EXPECT_EQ(getUserOptionROMRequest()->Region, c.region) << c.keyword << " " << c.argument;
        EXPECT_EQ(getUserOptionROMRequest()->ActivateFw, c.activate) << c.keyword << " " << c.argument;
    }
    // This is the size from the fw row: the file was refused, yet its size was recorded. The rows
    // after it size no file, and the missing one leaves the value alone.
    EXPECT_EQ(getUserOptionROMRequest()->FileSize, 262145u) << "the last file that was sized";
    freeUserOptionROMReq();
    EXPECT_EQ(getUserOptionROMRequest(), nullptr);
}

// A four-port adapter of chip type 11 whose ports share one serial number, a two-port one, an
// edition that always updates every port, and a single-port adapter.
json MultiPortAdapters()
{
    // The second argument of Port counts from 0 while the port numbers used by the tests count
    // from 1, so aa:00:03 with function 2 is port 3.
    return json::array({Adapter("0xC368", "FOUR", {Port("aa:00:01", 0), Port("aa:00:02", 1), Port("aa:00:03", 2),
                                                   Port("aa:00:04", 3)}),
                        Adapter("0xC368", "TWO", {Port("bb:00:01", 0), Port("bb:00:02", 1)}),
                        Adapter("0xC368", "OEMALL", {Port("cc:00:01", 0), Port("cc:00:02", 1), Port("cc:00:03", 2)},
                                "0xF96A", "0x004A"),
                        Adapter("0xC398", "ONE", {Port("dd:00:01", 0)})});
}

// Looks a port up by serial text and port number from 1, nullptr when there is none. It needs
// distinct serial texts; adapters that all read N/A are told apart with PortNamed.
HXLDevice* PortOf(const char* serial, uint32_t port)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next) {
        char text[32];
        GetDeviceSerialNo(d, text);
        if (std::string(text) == serial && GetPortIndex(d) == port)
            return d;
    }
    return nullptr;
}

TEST(FlashUpdate, EligibilityOfThePortsOfMultiPortAdapters)
{
    UpdateMachine m(MultiPortAdapters());
    struct Case {
        const char* serial;
        uint32_t port;
        // The answer with the second argument 0; kindAll is the answer with 1. Port 2 of FOUR
        // changes from 2 to 8 between them, whereas port 2 of OEMALL gives 8 both times because
        // that edition updates every port anyway.
        uint32_t kind;
        uint32_t kindAll;
    } cases[] = {
        {"FOUR", 1, 1, 1}, {"FOUR", 2, 2, 8}, {"FOUR", 3, 10, 3}, {"FOUR", 4, 4, 9},
        {"OEMALL", 2, 8, 8}, {"OEMALL", 3, 3, 3}, {"ONE", 1, 1, 1},
    };
    for (const Case& c : cases) {
        HXLDevice* d = PortOf(c.serial, c.port);
        ASSERT_NE(d, nullptr) << c.serial << c.port;
        const size_t logged = ReadLog(m).size();
        EXPECT_EQ(CheckAdapterFlashUpdateStatus(d, 0), c.kind) << c.serial << c.port;
        EXPECT_EQ(CheckPortUpdateOption(d, 1), c.kindAll) << c.serial << c.port;
        // The kind line is written for the even-numbered ports only; a single port needs no walk.
        const bool line = ReadLog(m).substr(logged).find("CheckPortUpdateOption: kind=") != std::string::npos;
        // Compared in both directions: the line must appear for even ports and must be absent for
        // odd ones.
        EXPECT_EQ(line, c.port % 2 == 0) << c.serial << c.port;
    }
    // The single-port adapter needs no walk: a record the list does not hold still gets 1.
    HXLDevice copy = *PortOf("ONE", 1);
    // The record was copied by value, so the changed name matches no listed port while the list
    // itself stays as it was.
    copy.DevicePortProperty.WWPN[7] ^= 0x55;
    EXPECT_EQ(CheckPortUpdateOption(&copy, 0), 1u);
    HXLDevice stranger = *PortOf("TWO", 1);
    stranger.DevicePortProperty.WWPN[7] ^= 0x55;
    // The counterpart of the single-port case: a two-port adapter has to be walked, and a port the
    // walk does not find gets 6.
    EXPECT_EQ(CheckPortUpdateOption(&stranger, 0), 6u);
    EXPECT_EQ(CheckAdapterFlashUpdateStatus(nullptr, 0), 6u);
    // A listed port the adapter list does not hold has no number, so it never writes as port 1.
    HXLDevice* second = PortOf("TWO", 2);
    // Only the adapter list loses the port. The device record is still used through the same
    // pointer below.
    ASSERT_EQ(DeleteAdapterNodeFromAdapterList(FindAdapterInAdapterListByHXLDevice(second)), 0u);
    EXPECT_EQ(CheckPortUpdateOption(second, 0), 6u);
    EXPECT_EQ(CheckPortUpdateOption(second, 1), 6u);
    EXPECT_EQ(CheckAdapterFlashUpdateStatus(second, 0), 6u);
}

TEST(FlashUpdate, TheProcedureRunsAgainOnTheSiblingOfAFourPortAdapter)
{
    UpdateMachine m(MultiPortAdapters());
    const std::string path = m.WriteFile("c368.bin", CombinedImage(0xC368, "C368", 37));
    addUserOptionROMRequest("all", path.c_str());
    struct Case {
        const char* serial;
        uint32_t port;
        uint32_t expected;
        // A round on the C368 image is three region writes, so 6 means that two rounds ran, 3
        // means one, and 0 that the port was refused before writing.
        size_t writes;
        uint16_t counter;
    } cases[] = {{"FOUR", 1, 0, 6, 1}, {"TWO", 1, 0, 3, 1}, {"FOUR", 2, 121, 0, 0}};
    for (const Case& c : cases) {
        vnsim::ClearJournal();
        // Starts at a value that no case expects, so a counter left unset would show. The refused
        // port 2 has to bring it to 0.
        uint16_t counter = 99;
        EXPECT_EQ(updateOptionROMSingleHBA(PortOf(c.serial, c.port), path.c_str(), &counter, 0, 1), c.expected)
            << c.serial << c.port;
        EXPECT_EQ(FlashWrites().size(), c.writes) << c.serial << c.port;
        EXPECT_EQ(counter, c.counter) << c.serial << c.port;
    }
    // On the four-port adapter the second round goes through port 3.
    vnsim::ClearJournal();
    uint16_t counter = 0;
    ASSERT_EQ(updateOptionROMSingleHBA(PortOf("FOUR", 1), path.c_str(), &counter, 0, 1), 0u);
    // A set folds the six writes into the distinct handles used, so the comparison shows which
    // ports wrote and that no third one did.
    std::set<uint32_t> handles;
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXUpdateOptionRomEx")
            handles.insert(e.handle);
    EXPECT_EQ(handles, (std::set<uint32_t>{PortOf("FOUR", 1)->DeviceHandle, PortOf("FOUR", 3)->DeviceHandle}));
}

// Matches two bytes of the port name: bb:00:03 is found with tag 0xbb and last 3. This works where
// serial texts are equal.
HXLDevice* PortNamed(uint8_t tag, uint8_t last)
{
    for (HXLDevice* d = GetMyDeviceList()->First; d != nullptr; d = d->Next)
        if (d->DevicePortProperty.WWPN[5] == tag && d->DevicePortProperty.WWPN[7] == last)
            return d;
    return nullptr;
}

// Two four-port adapters and a single-port one whose serial numbers cannot be told (all read
// "N/A"): each adapter's ports are counted and chosen apart.
TEST(FlashUpdate, AdaptersWithoutSerialNumbersKeepTheirOwnPorts)
{
    // Takes the adapter by value and returns the changed copy. The text is the same for all of
    // them, while the number differs, so something other than the text has to separate the
    // adapters.
    auto unknown = [](json adapter, int node) {
        adapter["serialText"] = "N/A";
        adapter["serialNumber"] = node;
        return adapter;
    };
    UpdateMachine m(json::array(
        {unknown(Adapter("0xC368", "A", {Port("aa:00:01", 0), Port("aa:00:02", 1), Port("aa:00:03", 2),
                                         Port("aa:00:04", 3)}), 1001),
         unknown(Adapter("0xC368", "B", {Port("bb:00:01", 0), Port("bb:00:02", 1), Port("bb:00:03", 2),
                                         Port("bb:00:04", 3)}), 1002),
         unknown(Adapter("0xC368", "C", {Port("cc:00:01", 1)}), 1003)}));
    HXLDevice* lone = PortNamed(0xcc, 1);
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(GetAdapterPortCount(lone), 1u);
    // Counting by the shared N/A text would give 4 + 4 + 1 = 9 for every port here; the right
    // answers are 4 and 1.
    EXPECT_EQ(GetAdapterPortCount(PortNamed(0xbb, 1)), 4u);
    // The lone port needs no walk of the port numbers: it writes.
    EXPECT_EQ(CheckPortUpdateOption(lone, 0), 1u);
    // The second round of B's update goes through B's own port 3.
    const std::string path = m.WriteFile("c368.bin", CombinedImage(0xC368, "C368", 37));
    addUserOptionROMRequest("all", path.c_str());
    vnsim::ClearJournal();
    uint16_t counter = 0;
    ASSERT_EQ(updateOptionROMSingleHBA(PortNamed(0xbb, 1), path.c_str(), &counter, 0, 1), 0u);
    std::set<uint32_t> handles;
    for (const auto& e : vnsim::Journal())
        if (e.function == "HXUpdateOptionRomEx")
            handles.insert(e.handle);
    // A search by serial text could have found port 3 of the first adapter, whose name begins with
    // aa; both handles have to belong to bb.
    EXPECT_EQ(handles, (std::set<uint32_t>{PortNamed(0xbb, 1)->DeviceHandle, PortNamed(0xbb, 3)->DeviceHandle}));
    freeUserOptionROMReq();
}

TEST(FlashUpdate, OnlineActivationByApiVersion)
{
    struct Case {
        const char* text;
        bool supported;
    } cases[] = {{"2.0.0.0", true},    {"1.29.0.0", true}, {"1.28.0.122", true}, {"1.5.1.0", true},
                 {"1.28.0.121", false}, {"1.28", false},   {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsOnlineActivationVersion(c.text), c.supported) << c.text;
    for (const Case& c : {cases[0], cases[4]}) {
        UpdateMachine m(json::array({Adapter("0xC398", "SERA", {Port("aa:00:01", 0)})}), {{"version", c.text}});
        EXPECT_EQ(CoreIsOnlineFlashUpdateSupportedHXLAPI(), c.supported ? 1u : 0u) << c.text;
    }
}

TEST(FlashUpdate, StandardBiosUpdateOfTheOldestChips)
{
    // An OEM edition of chip type 4 whose port pair writes from its first port.
    const json adapters =
        json::array({Adapter("0xC078", "OLD", {Port("ee:00:01", 0), Port("ee:00:02", 1)}, "0xF487", "0x0102")});
    struct Case {
        const char* name;
        // Held as finished bytes, so the oversized file's lambda is called on the spot while the
        // table is built.
        Bytes file;
        json fault;
        uint32_t expected;
        // This road writes the file with a single HXUpdateOptionRom call instead of one per
        // region. A failed call still counts as 1, while a refused file gives 0.
        size_t writes;
    } cases[] = {
        {"128 KB file", BiosFile(), nullptr, 0, 1},
        {"reset left undone", BiosFile(), {{"function", "HXUpdateOptionRom"}, {"status", "writtenNoReset"}}, 201, 1},
        {"one byte too many", [] { Bytes b = BiosFile(); b.push_back(0); return b; }(), nullptr, 6, 0},
        {"write fails", BiosFile(), {{"function", "HXUpdateOptionRom"}, {"status", "failed"}}, 6, 1},
    };
    for (const Case& c : cases) {
        UpdateMachine m(adapters);
        const Bytes before = vnsim::ReadFlashRegion(0, 255);
        const std::string path = m.WriteFile("bios.bin", c.file);
        if (!c.fault.is_null())
            vnsim::AddFault(c.fault);
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 0), c.expected == 201 ? 201u : c.expected) << c.name;
        EXPECT_EQ(FlashWrites().size(), c.writes) << c.name;
        const Bytes after = vnsim::ReadFlashRegion(0, 255);
        // After 201 the patched bytes must be in the flash just as after 0; the values compared
        // are the device ID and SSVID of the adapter built above.
        if (c.expected == 0 || c.expected == 201) {
            EXPECT_EQ(LE16(after, 42), 0xC078) << c.name;
            EXPECT_EQ(LE16(after, 32), 0xF487) << c.name;
            EXPECT_EQ(after[20], 26) << c.name;
            EXPECT_EQ(BiosChecksumHolds(ImageView(after.data(), after.size()), 0), 1u) << c.name;
        } else {
            EXPECT_EQ(after, before) << c.name;
        }
    }
    UpdateMachine m(adapters);
    const std::string path = m.WriteFile("bios.bin", BiosFile());
    vnsim::AddFault({{"function", "HXUpdateOptionRom"}, {"status", "writtenNoReset"}});
    // The inner routine is called directly here, to show that 201 comes from it and that a null
    // device is answered with 8, unlike the 6 seen on the outer road.
    EXPECT_EQ(DoStdBiosUpdate(GetHXLDevice(ViewOf(0)), path.c_str()), 201u);
    EXPECT_EQ(DoStdBiosUpdate(nullptr, path.c_str()), 8u);
}

}  // namespace

namespace {

// The chip-12 edition whose combined image carries EDC firmware at 0xC0000.
json EdcAdapter() { return json::array({Adapter("0xC868", "EDC", {Port("ff:00:01", 0)}, "0xF72A", "0x0176")}); }

TEST(FlashUpdate, TheEdcEditionWritesItsEdcFirmwareWithEitherWriter)
{
    struct Case {
        const char* name;
        // Tells the simulated API whether to offer the application writer. With it all four
        // regions go through one function; without it regions 7, 5 and 1 use HXUpdateOptionRomEx
        // and region 18 needs HXUpdateOptionRomEx2.
        bool appWriter;
        bool edc;
        uint32_t expected;
        std::vector<Write> writes;
    } cases[] = {
        {"without the application writer", false, true, 0,
         {{"HXUpdateOptionRomEx", 7}, {"HXUpdateOptionRomEx", 5}, {"HXUpdateOptionRomEx", 1},
          {"HXUpdateOptionRomEx2", 18}}},
        {"with the application writer", true, true, 0,
         {{"HXAppUpdateOptionRomEx", 7}, {"HXAppUpdateOptionRomEx", 5}, {"HXAppUpdateOptionRomEx", 1},
          {"HXAppUpdateOptionRomEx", 18}}},
        {"an image without its EDC firmware", false, false, 103, {}},
        {"too short for the EDC firmware", false, true, 103, {}},
    };
    for (const Case& c : cases) {
        json api = {{"version", "1.30.0.134"}, {"appUpdateOptionRomEx", c.appWriter}};
        UpdateMachine m(EdcAdapter(), api);
        const Bytes before = vnsim::ReadFlashRegion(0, 255);
        Bytes image = CombinedImage(0xC868, "C868", 47, c.edc);
        // The case is recognized by its name, so renaming it would send the full image. The cut
        // leaves 0x10 bytes of the part that starts at 0xC0000: the EDC firmware begins but cannot
        // be complete.
        if (std::string(c.name).starts_with("too short"))
            image.resize(0xC0010);
        const std::string path = m.WriteFile("edc.bin", image);
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(0), path.c_str(), 0), c.expected) << c.name;
        EXPECT_EQ(FlashWrites(), c.writes) << c.name;
        const Bytes edc = vnsim::ReadFlashRegion(0, 18);
        if (c.expected == 0) {
            // The EDC firmware has to reach region 18 byte for byte as it stands in the file.
            EXPECT_TRUE(std::equal(edc.begin(), edc.end(), image.begin() + 0xC0000)) << c.name;
        } else {
            EXPECT_EQ(vnsim::ReadFlashRegion(0, 255), before) << c.name;
        }
    }
}

}  // namespace

namespace {

// The later families refuse an image of another family and write nothing.
TEST(FlashUpdate, LaterFamiliesAnswerUnsupportedAndWriteNothing)
{
    UpdateMachine m;
    const std::string path = m.WriteFile("image.bin", CombinedImage());
    struct Case {
        const char* name;
        uint32_t instance;
        uint32_t expected;
    } cases[] = {{"Tamso, an image of another family", 0, 6}, {"Turo, an image of another family", 2, 6}, {"Torva converged, an image of another family", kTorvaFCoE, 6}};
    for (const Case& c : cases) {
        // The three cases share one machine, so the journal is emptied to judge each family by its
        // own calls.
        vnsim::ClearJournal();
        EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(c.instance), path.c_str(), 0), c.expected) << c.name;
        EXPECT_TRUE(FlashWrites().empty()) << c.name;
    }
}

// Family 2 counts the port twice when the adapter has no sibling, and a write that left the
// reset undone counts as success.
TEST(FlashUpdate, TheStandardBiosFamilyCountsItsPorts)
{
    UpdateMachine m(
        json::array({Adapter("0xC078", "OLD", {Port("ee:00:01", 0), Port("ee:00:02", 1)}, "0xF487", "0x0102")}));
    const std::string path = m.WriteFile("bios.bin", BiosFile());
    addUserOptionROMRequest("all", path.c_str());
    HXLDevice* port = GetHXLDevice(ViewOf(0));
    // The empty status stands for an undisturbed write; the second pass repeats it with the reset
    // left undone.
    for (const char* status : {"", "writtenNoReset"}) {
        vnsim::ClearFaults();
        if (*status != '\0')
            vnsim::AddFault({{"function", "HXUpdateOptionRom"}, {"status", status}});
        uint16_t counter = 0;
        EXPECT_EQ(updateOptionROMSingleHBA(port, path.c_str(), &counter, 0, 1), *status != '\0' ? 201u : 0u) << status;
        // Both passes expect 2 although one call is made on one port, so the counter must not be
        // read as a number of adapters or of writes.
        EXPECT_EQ(counter, 2) << status;
    }
}

}  // namespace

namespace {

// A layout whose entries would be written from past the working buffer is refused before any
// write is planned to run.
TEST(FlashUpdate, WritesThatWouldReadPastTheWorkingBufferAreRefused)
{
    // Builds a layout table in memory: two header words, the second holding the entry count, then
    // a region and a size for each entry. Two entries take 2 + 2 * 2 = 6 words. The shared pointer
    // keeps the words alive while they are read through the cast.
    auto layout = [](std::vector<std::pair<uint32_t, uint32_t>> entries) {
        auto bytes = std::make_shared<std::vector<uint32_t>>(2 + 2 * entries.size());
        (*bytes)[1] = static_cast<uint32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            (*bytes)[2 + 2 * i] = entries[i].first;
            (*bytes)[3 + 2 * i] = entries[i].second;
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        // 255 asks for the whole image, split over the table's entries; another number asks for
        // that region alone.
        uint32_t request;
        bool edc;
        bool accepted;
        // Region, offset in the buffer and length. Firmware is taken from 0x80000, which leaves
        // 0x80000 of the 1 MB, so 0x80001 is one byte too many. EDC data from 0xC0000 leaves
        // 0x40000, so 0x40001 is refused, unless the edition has no EDC and the entry is passed
        // over. A single region takes the buffer's full length, not the entry's size.
        std::vector<PlannedRegionWrite> plan;
    } cases[] = {
        {"combined", {{255, kMB}, {7, 0x40000}, {5, 0x80000}, {1, 0x40000}}, 255, false, true,
         {{7, 0, 0x40000}, {5, 0, 0x80000}, {1, 0x80000, 0x40000}}},
        {"firmware entry past the buffer", {{255, kMB}, {7, 0x40000}, {1, 0x80001}}, 255, false, false, {}},
        {"EDC entry past the buffer", {{255, kMB}, {18, 0x40001}}, 255, true, false, {}},
        {"EDC entry of another edition", {{255, kMB}, {18, 0x40001}}, 255, false, true, {}},
        {"one region", {{255, kMB}, {7, 0x40000}}, 7, false, true, {{7, 0, kMB}}},
    };
    for (const Case& c : cases) {
        auto table = layout(c.entries);
        std::vector<PlannedRegionWrite> plan;
        EXPECT_EQ(PlanOptionRomRegionWrites(reinterpret_cast<const HXLFlashLayout*>(table->data()), c.request, kMB,
                                            c.edc, &plan),
                  c.accepted)
            << c.name;
        // After a refusal the contents of the plan are left open, so only accepted plans are
        // compared.
        if (c.accepted) {
            EXPECT_EQ(plan, c.plan) << c.name;
        }
    }
}

}  // namespace

// The Torva FC adapter keeps its MPI firmware in region 211 as the newer families do: every region
// its component versions are read from is there, the answer is 0 and the versions are the
// regions' own, kept for the next ask.
TEST(FlashUpdate, TheTorvaFcComponentVersionsAreAllRead)
{
    json torva = Adapter("0xC766", "TORVA", {Port("ee:00:01", 0)}, "0xF72A", "0x0250");
    torva["mpiFirmware"] = "2.7.19";
    UpdateMachine m(json::array({torva}));
    HXLDevice* device = GetMyDeviceList()->First;
    ASSERT_NE(device, nullptr);
    ZELTA_FLASH_COMPONENT_VERSIONS versions{};
    // Starts false, so the call itself has to set it for the check to hold.
    bool everyRegionRead = false;
    EXPECT_EQ(GetAdapterFlashComponentsVersion(device, &versions, &everyRegionRead), 0u);
    EXPECT_TRUE(everyRegionRead);
    EXPECT_EQ(Bytes(versions.MpiFwVersion, versions.MpiFwVersion + 3), (Bytes{2, 7, 19}));
    const Bytes board = vnsim::ReadFlashRegion(0, 186);
    // The version is stored in the region with its bytes the other way round: bytes 7, 6, 5 and 4
    // become the first to the fourth.
    EXPECT_EQ(Bytes(versions.FcBoardConfigVersion, versions.FcBoardConfigVersion + 4),
              (Bytes{board[7], board[6], board[5], board[4]}));

    // The answer is kept only while no log file takes lines.
    char savedLog[sizeof DebugLogFilePath];
    // The path is global state and is put back at the end. The checks in between are EXPECT and
    // not ASSERT, so that a failed one does not leave the test before the restore.
    std::memcpy(savedLog, DebugLogFilePath, sizeof savedLog);
    DebugLogFilePath[0] = '\0';
    ZELTA_FLASH_COMPONENT_VERSIONS exported{};
    EXPECT_EQ(ZELTA_GetFlashComponentVersion(ViewOf(0), &exported), 0u);
    // Compares every byte, so the structures are zeroed when declared; leftover memory in an unset
    // field would otherwise look like a difference.
    EXPECT_EQ(std::memcmp(&exported, &versions, sizeof versions), 0);
    // Emptied between the two requests, so that only the reads of the second one are counted.
    vnsim::ClearJournal();
    ZELTA_FLASH_COMPONENT_VERSIONS again{};
    EXPECT_EQ(ZELTA_GetFlashComponentVersion(ViewOf(0), &again), 0u);
    EXPECT_EQ(std::memcmp(&again, &versions, sizeof versions), 0);
    size_t reads = 0;
    // Each comparison adds 1 or 0, so reads ends as the number of HXGetOptionRomEx calls.
    for (const auto& e : vnsim::Journal())
        reads += e.function == "HXGetOptionRomEx";
    EXPECT_EQ(reads, 0u) << "a complete read is kept";
    std::memcpy(DebugLogFilePath, savedLog, sizeof savedLog);
}
