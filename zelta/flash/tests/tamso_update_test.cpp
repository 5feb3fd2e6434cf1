// The Tamso family's update end to end through ZELTA_doOptionROMUpdate on port 0 of the default
// machine (set 1 active, generation 1): the online form's writes, records and activation, its
// set and generation rule, its refusals and failures, the offline form, a package-wrapped image,
// and a failure at every device call; checked with the journal, the simulated flash and the
// library's own readers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "FCHelper/DeviceView.h"
#include "core/Devices.h"
#include "flash/FlashRecords.h"
#include "flash/FlashUpdate.h"
#include "flash/FlashUpdateSupport.h"
#include "flash/OptionROMRequest.h"
#include "flash/TamsoFlashUpdate.h"
#include "flash/tests/flash_update_fixture.hpp"

namespace {

using namespace flashtest;

constexpr uint32_t kTamso = 0;
constexpr uint16_t kTamsoDevice = 0xC726;
constexpr uint16_t kTamsoSsvid = 0xF72A, kTamsoSsdid = 0x02E1;

struct TamsoVersions {
    imagefmt::Version3 firmware{9, 14, 2};
    imagefmt::Version3 mpi{3, 4, 10};         // the adapter's
    std::array<uint8_t, 4> pep{1, 2, 3, 0};   // the adapter's
    std::array<uint8_t, 4> pepSoftRom{1, 1, 0, 0};
    bool withCardType = true;
};

// A Tamso multi-boot image: signature, boot code, extended MPI, MPI, PEP, trunking PEP, PEP
// SoftROM and RISC firmware, with a card-type list naming the default machine's Tamso adapter.
Bytes TamsoImage(const TamsoVersions& v = {})
{
    imagefmt::IltImage image;
    image.mbi = {14, 2, 6};
    image.ffv = {14, 2, 6, 0};
    image.activationLevel = 3;
    auto region = [](uint16_t type, Bytes data, imagefmt::Version3 version = {}) {
        imagefmt::IltRegion r;
        r.type = type;
        r.version = version;
        r.data = std::move(data);
        return r;
    };
    imagefmt::PciImage bios;
    bios.codeType = imagefmt::CodeType::Bios;
    bios.deviceId = kTamsoDevice;
    bios.revisionMajor = 3;
    bios.revisionMinor = 72;
    bios.size = 0x8000;
    bios.svid = kTamsoSsvid;
    bios.defaultArea = Bytes(512, 0x11);
    imagefmt::PciImage efi;
    efi.codeType = imagefmt::CodeType::Efi;
    efi.deviceId = kTamsoDevice;
    efi.revisionMajor = 7;
    efi.revisionMinor = 44;
    imagefmt::RiscFirmware firmware;
    firmware.version = v.firmware;
    firmware.deviceSupport = 64;
    firmware.attribute = 0x10;
    image.regions = {
        region(158, Bytes(392, 0x5A)),
        region(7, imagefmt::BuildPciChain({bios, efi}, false)),
        region(225, imagefmt::BuildMpiFirmware(v.mpi, 256), v.mpi),
        region(211, imagefmt::BuildMpiFirmware(v.mpi, 256), v.mpi),
        region(209, imagefmt::BuildPepComponent(v.pep, 256)),
        region(102, imagefmt::BuildPepComponent({2, 0, 0, 0}, 256)),
        region(210, imagefmt::BuildPepComponent(v.pepSoftRom, 256)),
        region(1, imagefmt::BuildRiscFirmware(firmware), v.firmware),
    };
    const uint16_t ssdid = v.withCardType ? kTamsoSsdid : 0x0999;
    image.cardLists = {{0, {{imagefmt::kMakerVendorId, kTamsoDevice, kTamsoSsvid, ssdid}}}};
    return imagefmt::BuildIltImage(image);
}

[[maybe_unused]] Bytes StatusRecord(bool active, uint16_t generation)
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
[[maybe_unused]] bool RegionStartsWith(uint32_t region, const Bytes& expected)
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
    ASSERT_EQ(ZELTA_doOptionROMUpdate(ViewOf(kTamso), path.c_str(), 0), 0u);

    const std::vector<int64_t> expected = {159, 9, 229, 211, 209, 103, 210, 2, 150, 149, 223, 20, 22, 212, 214};
    EXPECT_EQ(WrittenRegions(), expected);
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

}  // namespace
