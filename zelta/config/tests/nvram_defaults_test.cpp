// A port's NVRAM back to the factory defaults: the BIOS region's default image on the older
// families, the per-port default region on chip type 27, through the export and in process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "Preferences.h"
#include "ServiceSeam.h"
#include "config/ConfigServices.h"
#include "config/NvramAccess.h"
#include "config/NvramDefaults.h"
#include "core/AdapterList.h"
#include "imagefmt/imagefmt.hpp"
#include "test_machine.hpp"
#include "KCLIUtils.h"
#include "flash/FlashRegionIO.h"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// Instances: 0-1 Tamso (chip 25), 2-3 chip 27, 4-5 converged FCoE, 6 chip 10 (the default
// machine), then one port of each adapter below.
constexpr uint32_t kTamso = 0, kTuro = 2, kTuroPort2 = 3, kChip5 = 7, kNoMarker = 8, kOtherIds = 9, kNearEnd = 10,
                   kAtStart = 11, kTuroBadChecksum = 12, kTuroEmptyRegion = 13, kEntryLevel = 14, kInboxDriver = 15,
                   kChip10 = 6;

// Builds one adapter with a single online port. The number n keeps the port name, PCI bus and
// serial number distinct: n = 1 gives a name ending in 01, bus 91 and serial 901. The extra object
// is merged at the top level, where a key it repeats replaces the whole earlier value.
json OnePortAdapter(const char* deviceId, int n, json extra = json::object())
{
    char wwpn[32];
    std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:dd:02:%02x", n);
    json a = {{"deviceId", deviceId},
              {"pciBus", 90 + n},
              {"serialNumber", 900 + n},
              {"ports", {{{"wwpn", wwpn}, {"state", "online"}}}}};
    a.update(extra);
    return a;
}

// The order of the adapters here fixes the instance numbers. The default machine fills 0 to 6 and
// the nine pushed adapters take 7 to 15 in turn, so one inserted in the middle shifts every
// constant above that follows it.
json Machine()
{
    json spec = vntest::TestMachine::Default();
    // A port whose settings are not the defaults.
    spec["adapters"][0]["ports"][0]["nvram"] = {{"FrameSize", 1024}, {"ExecutionThrottle", 32}, {"LoginRetryCount", 3}};
    // Instance 1 gets a virtual port beside its physical one. The refusal test selects it by the
    // same instance number and expects this port name in the message.
    json& physical = spec["adapters"][0]["ports"][1];
    physical["npivVersion"] = 2;
    physical["maxVports"] = 64;
    physical["vports"] = json::array({{{"wwpn", "21:05:f4:c7:aa:10:2e:41"}, {"wwnn", "20:05:f4:c7:aa:10:2e:41"},
                                       {"vpIndex", 1}, {"fcId", "0x020101"}, {"virtualName", "VirtualPort-1"}}});
    spec["adapters"].push_back(OnePortAdapter("0xC098", 1));
    spec["adapters"].push_back(OnePortAdapter("0xC726", 2, {{"defaultNvram", {{"marker", "none"}}}}));
    spec["adapters"].push_back(OnePortAdapter("0xC726", 3, {{"defaultNvram", {{"ssvid", "0x1234"}}}}));
    spec["adapters"].push_back(OnePortAdapter("0xC726", 4, {{"defaultNvram", {{"marker", "end"}}}}));
    spec["adapters"].push_back(OnePortAdapter("0xC726", 5, {{"defaultNvram", {{"marker", "start"}}}}));
    spec["adapters"].push_back(OnePortAdapter("0xC7A6", 6, {{"defaultNvram", {{"checksum", "bad"}}}}));
    spec["adapters"].push_back(OnePortAdapter("0xC7A6", 7, {{"flash", {{"layout", {{"0x191", 0}}}}}}));
    spec["adapters"].push_back(OnePortAdapter("0xD398", 8));
    spec["adapters"].push_back(OnePortAdapter("0xC726", 9, {{"driver", "9.1.4.52"}}));
    return spec;
}

// Each test runs on a fresh simulated machine: the constructor builds it, SetUp then initializes
// the library against it, and TearDown clears the faults before shutting the library down.
class NvramDefaults : public ::testing::Test {
protected:
    NvramDefaults() : machine_(Machine()) {}
    void SetUp() override
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        // Initialization makes device calls of its own, so the journal is emptied here and a test
        // counts only what it causes itself.
        vnsim::ClearJournal();
    }
    void TearDown() override
    {
        vnsim::ClearFaults();
        ZELTA_Uninitialize();
    }
    // Closes and opens the library again so that its port records are built anew from the
    // adapters. Pointers taken from View or Live before this call must be looked up again. Going
    // through SetUp also empties the journal, which the fault test depends on for its call count.
    void Restart()
    {
        ZELTA_Uninitialize();
        SetUp();
    }
    // Walks adapters, ports and protocols to the entry with this instance number. A virtual port
    // carries the number of its physical port, so the number alone is ambiguous: interface type 3
    // marks the virtual one, and the comparison with virtualPort picks exactly one kind.
    ZELTAHXLDevice* View(uint32_t instance, bool virtualPort = false)
    {
        for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
            for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
                for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                    if (e->Device.DeviceNumber == instance &&
                        (e->Device.DeviceNodeProperty.InterfaceType == 3) == virtualPort)
                        return &e->Device;
        ADD_FAILURE() << instance;
        return nullptr;
    }
    HXLDevice* Live(uint32_t instance) { return GetHXLDevice(View(instance)); }
    // What the adapter holds for the port, read through the API.
    Bytes Stored(uint32_t instance)
    {
        HXLDevice* d = Live(instance);
        // The buffer follows the port's own image size, 256 bytes on chip type 5 and 512 on the
        // others read here. The read is itself a journaled device call, so tests clear or read the
        // journal with that in mind.
        Bytes image(NvramImageSize(d));
        EXPECT_EQ(HXGetNVRam(d->DeviceHandle, 0, 1, image.data(), static_cast<uint32_t>(image.size())), 0u);
        return image;
    }
    int32_t Variable(uint32_t instance, const Bytes& image, uint32_t variable)
    {
        return HXGetVariableValue(Live(instance)->DeviceHandle, image.data(), variable);
    }
    // Gives the port settings other than the defaults (frame size 512) and the record the image.
    void Dirty(uint32_t instance)
    {
        HXLDevice* d = Live(instance);
        // Starts from the port's current image so that only variable 19 changes. The tests expect
        // 2048 there after a restore, so a restore that did nothing still shows 512.
        Bytes image(d->DeviceCurrentNVRAM, d->DeviceCurrentNVRAM + NvramImageSize(d));
        ASSERT_EQ(HXSetVariableValue(d->DeviceHandle, image.data(), 19, 512), 0u);
        Seal(image);
        ASSERT_EQ(HXUpdateNVRam(d->DeviceHandle, 1, 3, image.data(), static_cast<uint32_t>(image.size())), 0u);
        // Without this step the adapter would hold the new image while the library's record still
        // held the old one, and the restore under test would start from a record that is out of
        // step.
        ASSERT_EQ(PostVerifyHBAParameter(d), 0u);
    }
    // Counts journaled calls of one function, for one region or, with a negative number, for all
    // of them. 0xFF cannot serve as the wildcard because it is a real region here, the one chip
    // type 5 reads.
    size_t Calls(const char* function, int64_t region = -1)
    {
        size_t n = 0;
        for (const auto& e : vnsim::Journal())
            n += e.function == function && (region < 0 || e.region == region);
        return n;
    }
    // The default image the BIOS region of an instance's adapter carries.
    static Bytes BiosDefault(uint32_t instance, uint32_t region, size_t size)
    {
        const Bytes bios = vnsim::ReadFlashRegion(instance, region);
        // The image begins inside the marker: skipping two bytes of "MERNX " leaves "RNX ", which
        // is the signature an NVRAM image opens with.
        const size_t at = imagefmt::kMernxOffset + 2;
        EXPECT_EQ(std::memcmp(bios.data() + imagefmt::kMernxOffset, "MERNX ", 6), 0);
        return Bytes(bios.begin() + static_cast<std::ptrdiff_t>(at),
                     bios.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    // True when two images agree except in the checksum word and the port's identity settings
    // (the port name, the node-name option and the node name).
    static bool SameButIdentity(uint16_t deviceId, const Bytes& a, const Bytes& b)
    {
        // Images of different sizes are never equal here, and the minimum of four bytes guarantees
        // that there is a checksum word to leave out.
        if (a.size() != b.size() || a.size() < 4)
            return false;
        // The mask works on whole bytes, so a setting that shares a byte with an identity setting
        // is not compared either. The byte count rounds up from the bit offset: bit 3 with width 1
        // gives 11 / 8 = 1 byte, bit 6 with width 4 gives 17 / 8 = 2 bytes.
        std::vector<bool> identity(a.size(), false);
        for (const auto& v : vnsim::NvramLayoutForDevice(deviceId).variables)
            if ((v.id >= 24 && v.id <= 31) || v.id == 17 || (v.id >= 35 && v.id <= 42))
                for (size_t i = v.byte; i < v.byte + (v.bit + v.width + 7u) / 8u && i < a.size(); ++i)
                    identity[i] = true;
        // The bound leaves out the last four bytes: in a 512-byte image the last index compared is
        // 507, and the checksum word at 508 to 511 is skipped.
        for (size_t i = 0; i + 4 < a.size(); ++i)
            if (!identity[i] && a[i] != b[i]) {
                // The first difference is reported here with its offset, so the test fails even if
                // a caller drops the returned value.
                ADD_FAILURE() << "byte " << i << ": " << int{a[i]} << " against " << int{b[i]};
                return false;
            }
        return true;
    }
    // A variable set edits the buffer only: a writer seals the image (last word) itself.
    static void Seal(Bytes& image)
    {
        // The checksum goes into the last word, at offset 508 of a 512-byte image and 252 of a
        // 256-byte one. Any edit made after sealing needs another call.
        ComputeDataChecksum(image.data(), image.size(), image.size() - 4, 1);
    }
    static bool Sealed(const Bytes& image)
    {
        // An image is sealed when all its 32-bit words, the checksum included, add up to zero
        // modulo 2^32. If the other words sum to 0x10, the last word has to be 0xFFFFFFF0. The
        // unsigned sum wraps by definition, and memcpy reads each word without needing an aligned
        // buffer.
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= image.size(); i += 4) {
            uint32_t word;
            std::memcpy(&word, image.data() + i, 4);
            sum += word;
        }
        return sum == 0;
    }

    // Declared first, so the machine exists before the other members and is destroyed after them.
    vntest::TestMachine machine_;
    // Has to stay ahead of sink_: members are destroyed in reverse order, so the callback that
    // appends to this vector goes away before the vector does.
    std::vector<std::string> messages_;
    ScopedServiceAnswer<&PrintMessage> sink_{[this](const char* text) { messages_.emplace_back(text); }};
};

TEST_F(NvramDefaults, TamsoPortTakesTheBiosDefaultAndKeepsItsOwnSettings)
{
    // Raw bytes the C726 keeps from the port's image.
    HXLDevice* d = Live(kTamso);
    Bytes own(d->DeviceCurrentNVRAM, d->DeviceCurrentNVRAM + 512);
    // These patterns stand out from the default image, so the checks below can tell which bits
    // came from the port and which from the BIOS region.
    std::memset(own.data() + 0x180, 0xA5, 16);
    own[0x101] = 0xFF;
    own[0x103] = 0xFF;
    ASSERT_EQ(HXUpdateNVRam(d->DeviceHandle, 1, 3, own.data(), 512), 0u);
    ASSERT_EQ(PostVerifyHBAParameter(d), 0u);
    const Bytes before = Stored(kTamso);
    // Confirms the starting point: the port really holds the frame size 1024 set in Machine, so
    // the later 2048 can only come from the restore.
    ASSERT_EQ(Variable(kTamso, before, 19), 1024);
    vnsim::ClearJournal();
    messages_.clear();

    ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(kTamso)), 0u);

    // The expected image is put together by hand: the BIOS default first, then each piece the port
    // is meant to keep laid over it.
    Bytes expected = BiosDefault(kTamso, 7, 512);
    for (size_t i = 24; i < 32; ++i)  // variables 24-31: the port name
        expected[i] = before[i];
    std::memset(expected.data() + 0x180, 0xA5, 16);
    // The top three bits come from the port, which held 0xFF, and the low five from the default. A
    // default of 0x05 would give 0xE5.
    expected[0x101] = static_cast<uint8_t>((expected[0x101] & 0x1F) | 0xE0);
    // Of the low two bits only bit 1 is kept from the port. Bit 0 ends up clear although the
    // port's byte had it set, and the upper six bits stay as in the default.
    expected[0x103] = static_cast<uint8_t>((expected[0x103] & ~0x03) | 0x02);
    const Bytes after = Stored(kTamso);
    // Only 508 bytes are compared because the preserved bytes change the sum, so the checksum word
    // differs from the default's. Sealed checks that word separately.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 508, expected.begin()));
    EXPECT_EQ(after[0x103] & 0x01, 0);
    EXPECT_TRUE(Sealed(after));
    EXPECT_EQ(Variable(kTamso, after, 19), 2048);
    EXPECT_EQ(Variable(kTamso, after, 21), 65535);
    // The restore must also refresh the library's record, not just the adapter, or later reads
    // through the record would show the old settings.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), Live(kTamso)->DeviceCurrentNVRAM));

    // The two counts together prove that region 7 was read once and that no other region was read
    // with this call.
    EXPECT_EQ(Calls("HXGetOptionRomEx", 7), 1u);
    EXPECT_EQ(Calls("HXGetOptionRomEx"), 1u);
    ASSERT_EQ(Calls("HXUpdateNVRam"), 1u);
    for (const auto& e : vnsim::Journal()) {
        if (e.function == "HXUpdateNVRam") {
            EXPECT_EQ(e.size, 512u);
        }
    }
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "HBA Parameters Restore Defaults Complete. Changes have been saved to HBA 0.");
    // 9 is neither of the two answers, so a call that left the variable untouched would be
    // noticed.
    uint8_t reboot = 9;
    ASSERT_EQ(ZELTA_IsRebootRequired(&reboot), 0u);
    EXPECT_EQ(reboot, 0);
}

// The raw copies change bytes behind the checksum: the preserved image checks out again.
TEST_F(NvramDefaults, PreservationResealsTheImageAfterItsRawCopies)
{
    HXLDevice* d = Live(kTamso);
    Bytes own(d->DeviceCurrentNVRAM, d->DeviceCurrentNVRAM + 512);
    // Offset 0x185 lies within the 16 bytes at 0x180 that a restore keeps. The port's byte is
    // inverted so that it differs from the default, which is asserted below before the copy.
    own[0x185] = static_cast<uint8_t>(~own[0x185]);
    Seal(own);
    ASSERT_EQ(HXUpdateNVRam(d->DeviceHandle, 1, 3, own.data(), 512), 0u);
    ASSERT_EQ(PostVerifyHBAParameter(d), 0u);
    Bytes image = BiosDefault(kTamso, 7, 512);
    // The default is valid on its own at this point. Copying a differing byte in breaks the word
    // sum, so the second validity check can pass only if the function sealed the image after its
    // copies.
    ASSERT_TRUE(CoreIsValidNvram(d, image.data(), 512));
    ASSERT_NE(image[0x185], own[0x185]);
    ASSERT_EQ(PreserveNvramSettings(d, image.data(), 1, NvramImageOrigin::Elsewhere), 0u);
    EXPECT_EQ(image[0x185], own[0x185]);
    EXPECT_TRUE(CoreIsValidNvram(d, image.data(), 512));
}

// Refusals and unusable defaults: the export's status, and nothing written.
TEST_F(NvramDefaults, RefusalsWriteNothing)
{
    struct Case {
        const char* name;
        uint32_t instance;
        uint32_t status;
        const char* message;  // the last message, "" for any
        bool virtualPort = false;
    };
    const Case cases[] = {
        {"no marker", kNoMarker, 115, "HBA 8 (VN2772) subsystem vendor/device id mismatched!"},
        {"other subsystem IDs", kOtherIds, 115, "HBA 9 (VN2772) subsystem vendor/device id mismatched!"},
        {"marker too near the region's end", kNearEnd, 115, ""},
        {"chip type 5 without the preference", kChip5, 113, "This feature is not supported with HBA 7 (VN2342)!"},
        {"entry-level adapter without the preference", kEntryLevel, 113,
         "This feature is not supported with HBA 14 (VNEC95)!"},
        {"chip type 27 default with a bad checksum", kTuroBadChecksum, 116, ""},
        {"chip type 27 default region of size 0", kTuroEmptyRegion, 116, ""},
        {"Windows Server 2008 inbox driver", kInboxDriver, 118,
         "Command aborted! Please update existing driver (9.1.4.52) and try again."},
        {"virtual port", 1, 100, "Option not supported with NPIV port (WWPN 21:05:f4:c7:aa:10:2e:41)!", true},
    };
    for (const Case& c : cases) {
        // The image is read before the journal is cleared, so this read does not appear among the
        // calls counted for the restore.
        const Bytes before = Stored(c.instance);
        vnsim::ClearJournal();
        messages_.clear();
        EXPECT_EQ(ZELTA_RestoreDefaultNVRAM(View(c.instance, c.virtualPort)), c.status) << c.name;
        EXPECT_EQ(Calls("HXUpdateNVRam"), 0u) << c.name;
        // Flash writes are counted as well, because a refusal has to leave the flash regions alone
        // and not only the NVRAM.
        EXPECT_EQ(Calls("HXUpdateOptionRomEx") + Calls("HXUpdateOptionRomEx2"), 0u) << c.name;
        EXPECT_TRUE(Stored(c.instance) == before) << c.name;
        if (*c.message != '\0') {
            ASSERT_FALSE(messages_.empty()) << c.name;
            EXPECT_EQ(messages_.back(), c.message) << c.name;
        }
    }
    // The marker near the end was read with the region, never past it.
    vnsim::ClearJournal();
    // The status was already checked in the loop. This run looks only at the read sizes, each of
    // which must be the region's 256 KiB.
    ZELTA_RestoreDefaultNVRAM(View(kNearEnd));
    for (const auto& e : vnsim::Journal()) {
        if (e.function == "HXGetOptionRomEx") {
            EXPECT_EQ(e.size, 256u * 1024u);
        }
    }
}

TEST_F(NvramDefaults, MaintenanceModeIsRefusedBeforeAnyRead)
{
    vnsim::SetMaintenance(kTamso, true);
    vnsim::ClearJournal();
    // Status 150 has to come before any flash read: a check made only ahead of the write would
    // also leave the NVRAM unchanged but would show up in the read count.
    EXPECT_EQ(ZELTA_RestoreDefaultNVRAM(View(kTamso)), 150u);
    EXPECT_EQ(Calls("HXGetOptionRomEx"), 0u);
    EXPECT_EQ(Calls("HXUpdateNVRam"), 0u);
    vnsim::SetMaintenance(kTamso, false);
}

TEST_F(NvramDefaults, AMarkerAtTheRegionStartPlacesTheImageTwoBytesIn)
{
    // The port is moved off the defaults first, so the frame size of 2048 below shows that the
    // image was really written.
    Dirty(kAtStart);
    ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(kAtStart)), 0u);
    const Bytes bios = vnsim::ReadFlashRegion(kAtStart, 7);
    ASSERT_EQ(std::memcmp(bios.data(), "MERNX ", 6), 0);
    const Bytes after = Stored(kAtStart);
    EXPECT_EQ(Variable(kAtStart, after, 19), 2048);
    // With the marker at offset 0 the image covers bytes 2 to 513 of the region. A search that
    // started later, or took offset 0 for "not found", would fail here.
    EXPECT_TRUE(SameButIdentity(0xC726, after, Bytes(bios.begin() + 2, bios.begin() + 2 + 512)));
}

TEST_F(NvramDefaults, Chip5RestoresItsSmallImageOnlyWithThePreference)
{
    Dirty(kChip5);
    // The same instance is refused with status 113 while this preference is off. It is set for the
    // one restore and put back right after it.
    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), kSetDefaultPreference, "1", 1), 0);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(kChip5)), 0u);
    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), kSetDefaultPreference, "0", 1), 0);
    EXPECT_EQ(Calls("HXGetOptionRomEx", 0xFF), 1u);
    ASSERT_EQ(Calls("HXUpdateNVRam"), 1u);
    for (const auto& e : vnsim::Journal()) {
        if (e.function == "HXUpdateNVRam") {
            EXPECT_EQ(e.size, 256u);
        }
    }
    const Bytes expected = BiosDefault(kChip5, 0xFF, 256);
    const Bytes after = Stored(kChip5);
    ASSERT_EQ(after.size(), 256u);
    // Compared with the value in the region's own image, not with a fixed number, so the test does
    // not depend on which frame size this chip's default carries.
    EXPECT_EQ(Variable(kChip5, after, 19), Variable(kChip5, expected, 19));
    EXPECT_TRUE(SameButIdentity(0xC098, after, expected));
    EXPECT_TRUE(Sealed(after));
}

TEST_F(NvramDefaults, Chip10RestoresWithoutThePreference)
{
    Dirty(kChip10);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(kChip10)), 0u);
    // Status 0 is reached with the preference left alone, and the image comes from region 7 as on
    // instance 0.
    EXPECT_EQ(Calls("HXGetOptionRomEx", 7), 1u);
    const Bytes after = Stored(kChip10);
    EXPECT_TRUE(SameButIdentity(0xC398, after, BiosDefault(kChip10, 7, 512)));
}

TEST_F(NvramDefaults, Chip27PortTakesItsOwnDefaultRegion)
{
    Dirty(kTuroPort2);
    vnsim::ClearJournal();
    ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(kTuroPort2)), 0u);
    // At least one read of 0x193 is required, not exactly one. The other port's region 0x191 must
    // not be touched, or this port could receive its neighbour's identity.
    EXPECT_GE(Calls("HXGetOptionRomEx", 0x193), 1u);
    EXPECT_EQ(Calls("HXGetOptionRomEx", 0x191), 0u);
    const Bytes region = vnsim::ReadFlashRegion(kTuroPort2, 0x193);
    const Bytes after = Stored(kTuroPort2);
    // All 512 bytes are compared, names and checksum included: on this chip type the region is
    // written as it stands and nothing of the port's own image is carried over.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), region.begin()));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), Live(kTuroPort2)->DeviceCurrentNVRAM));
    uint8_t reboot = 9;
    ASSERT_EQ(ZELTA_IsRebootRequired(&reboot), 0u);
    EXPECT_EQ(reboot, 0);

    // Written but waiting for a reboot: success with an empty message.
    Dirty(kTuro);
    vnsim::SetPort(kTuro, {{"reloadNeedsReboot", true}});
    messages_.clear();
    ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(kTuro)), 0u);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "");
    ASSERT_EQ(ZELTA_IsRebootRequired(&reboot), 0u);
    EXPECT_EQ(reboot, 1);
    // The new image is already on the adapter although its reload waits for a reboot, which is why
    // the restore counts as a success.
    EXPECT_EQ(Variable(kTuro, Stored(kTuro), 19), 2048);
}

TEST_F(NvramDefaults, PortNumbersPickTheDefaultRegion)
{
    // Port 2 of the adapter reads 0x193 (above); port 1 reads 0x191.
    vnsim::ClearJournal();
    // The in-process functions are called directly here. They return the kDefaults codes, whereas
    // the export has its own status numbers.
    ASSERT_EQ(RestoreNVRAMDefaultFromFlash(Live(kTuro)), 0u);
    EXPECT_GE(Calls("HXGetOptionRomEx", 0x191), 1u);
    EXPECT_EQ(Calls("HXGetOptionRomEx", 0x193), 0u);
    // Instance 0 is not chip type 27 and has no per-port default region, so this path turns it
    // down and does not fall back to the BIOS region.
    EXPECT_EQ(RestoreNVRAMDefaultFromFlash(Live(kTamso)), kDefaultsNotAllowed);
    EXPECT_EQ(RestoreNVRAMDefaultFromFlash(nullptr), kDefaultsNoDevice);
    EXPECT_EQ(RestoreNVRAMDefault(nullptr), kDefaultsNoDevice);
    EXPECT_EQ(RestoreDefaultNVRAM(nullptr), kDefaultsNoDevice);
}

// A chip-27 port the adapter list does not hold has no known default region: refused, and
// neither port of the adapter is written.
TEST_F(NvramDefaults, Chip27PortWithoutItsNumberIsRefused)
{
    // Both ports are moved off the defaults, so a write to either one, even of the wrong region,
    // would change its stored image.
    Dirty(kTuro);
    Dirty(kTuroPort2);
    KCLIAdapterEntry* entry = FindAdapterInAdapterListByHXLDevice(Live(kTuroPort2));
    ASSERT_NE(entry, nullptr);
    // Removes the entry that the port number is looked up from. View walks the exported list,
    // which still finds the port, so the restore can be attempted.
    ASSERT_EQ(DeleteAdapterNodeFromAdapterList(entry), 0u);
    const Bytes first = Stored(kTuro), second = Stored(kTuroPort2);
    vnsim::ClearJournal();
    EXPECT_EQ(RestoreNVRAMDefaultFromFlash(Live(kTuroPort2)), kDefaultsNoDevice);
    EXPECT_EQ(ZELTA_RestoreDefaultNVRAM(View(kTuroPort2)), 114u);
    EXPECT_EQ(Calls("HXUpdateNVRam"), 0u);
    EXPECT_EQ(Stored(kTuro), first);
    EXPECT_EQ(Stored(kTuroPort2), second);
    EXPECT_EQ(Variable(kTuroPort2, second, 19), 512);
}

TEST_F(NvramDefaults, ValidateNvramDataChecksSignatureAndChecksum)
{
    HXLDevice* d = Live(kTuro);
    Bytes image = vnsim::ReadFlashRegion(kTuro, 0x191);
    // The flash region can be longer than the image, and only the first 512 bytes are the image
    // that the checksum covers.
    image.resize(512);
    EXPECT_EQ(ValidateNvramData(d, image.data(), 512), 0u);
    Bytes badSum = image;
    // Flipping one bit in the middle changes the word sum and leaves the signature intact, so this
    // case fails on the checksum alone.
    badSum[300] ^= 1;
    EXPECT_EQ(ValidateNvramData(d, badSum.data(), 512), kDefaultsInvalidImage);
    Bytes badSignature = image;
    badSignature[0] = 'X';
    EXPECT_EQ(ValidateNvramData(d, badSignature.data(), 512), kDefaultsInvalidImage);
    EXPECT_EQ(ValidateNvramData(d, nullptr, 512), kDefaultsInvalidImage);
    EXPECT_EQ(ValidateNvramData(nullptr, image.data(), 512), kDefaultsNoDevice);
}

TEST_F(NvramDefaults, AnOutOfMemoryRestoreWritesNothing)
{
    const Bytes before = Stored(kTamso);
    // The failure is armed just before the restore and switched off straight after it, so the
    // checks that follow can allocate as usual.
    CoreFailAllocation(1);
    vnsim::ClearJournal();
    const uint32_t status = RestoreNVRAMDefault(Live(kTamso));
    CoreFailAllocation(0);
    EXPECT_EQ(status, kDefaultsNoMemory);
    EXPECT_EQ(Calls("HXUpdateNVRam"), 0u);
    EXPECT_TRUE(Stored(kTamso) == before);
}

// A failure at each device call of a restore in turn: success only with the defaults in place,
// and the port's NVRAM whole, the old or the new.
TEST_F(NvramDefaults, AFaultAtEachDeviceCallNeverReportsFalseSuccess)
{
    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), kSetDefaultPreference, "1", 1), 0);
    // One instance for each way of restoring: BIOS region 7, the per-port region of chip type 27,
    // and the 256-byte image in region 0xFF, which needs the preference set above.
    for (uint32_t instance : {kTamso, kTuro, kChip5}) {
        Dirty(instance);
        // The port keeps its node name through a restore only while its node-name option is set.
        Bytes dirty = Stored(instance);
        ASSERT_EQ(HXSetVariableValue(Live(instance)->DeviceHandle, dirty.data(), 17, 1), 0u);
        Seal(dirty);
        // Both images of the port back to the dirty one, and the record read again.
        auto reset = [&] {
            const uint32_t handle = Live(instance)->DeviceHandle;
            Bytes image = dirty;
            ASSERT_EQ(HXUpdateNVRam(handle, 1, 3, image.data(), static_cast<uint32_t>(image.size())), 0u);
            ASSERT_EQ(HXReloadNvramAndInitFw(handle, 0), 0u);
            Restart();
        };
        reset();
        ASSERT_EQ(ZELTA_RestoreDefaultNVRAM(View(instance)), 0u) << instance;
        // The fault-free run tells how many device calls there are to break. The count is taken
        // before Stored, whose own read would otherwise add one.
        const size_t calls = vnsim::JournalFunctions("HX").size();
        const Bytes restored = Stored(instance);
        // If the defaults equalled the dirty image, the comparisons in the loop could not tell a
        // finished restore from one that never happened.
        ASSERT_NE(Variable(instance, restored, 19), 512);
        // Chip type 27 writes its per-port default region whole, names included.
        for (uint32_t v = 35; v <= 42 && instance != kTuro; ++v)
            ASSERT_EQ(Variable(instance, restored, v), Variable(instance, dirty, v)) << instance << " variable " << v;
        // Round n breaks only the n-th device call, so n = 1 fails the first one and n = calls the
        // last. The reset is needed each time because an earlier round may have left the new image
        // in place.
        for (size_t n = 1; n <= calls; ++n) {
            reset();
            vnsim::AddFault({{"function", "*"}, {"call", n}, {"status", "failed"}});
            const uint32_t status = ZELTA_RestoreDefaultNVRAM(View(instance));
            // The fault is lifted before the image is read back, so that Stored reports the
            // adapter's real content.
            vnsim::ClearFaults();
            const Bytes after = Stored(instance);
            // The record holds what the adapter holds, whatever the outcome.
            EXPECT_TRUE(std::equal(after.begin(), after.end(), Live(instance)->DeviceCurrentNVRAM))
                << instance << " call " << n;
            if (status == 0) {
                EXPECT_TRUE(after == restored) << instance << " call " << n;
            } else {
                // A failure may strike before or after the write, so either image is accepted
                // along with an error status. A mixture of the two is not.
                EXPECT_TRUE(after == dirty || after == restored) << instance << " call " << n;
            }
            EXPECT_TRUE(Sealed(after)) << instance << " call " << n;
            EXPECT_EQ(std::memcmp(after.data(), "RNX ", 4), 0) << instance << " call " << n;
        }
    }
    ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), kSetDefaultPreference, "0", 1), 0);
}

}  // namespace
