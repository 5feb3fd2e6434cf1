// A multi-boot image for the default machine's Tamso adapter (instance 0), shared by the tests of
// its flash update and of what follows a successful one.
#pragma once

#include <array>

#include "flash/tests/flash_update_fixture.hpp"

namespace flashtest {

constexpr uint32_t kTamso = 0;
constexpr uint16_t kTamsoDevice = 0xC726;
constexpr uint16_t kTamsoSsvid = 0xF72A, kTamsoSsdid = 0x02E1;

struct TamsoVersions {
    imagefmt::Version3 firmware{9, 14, 2};
    imagefmt::Version3 mpi{3, 4, 10};         // the adapter's
    std::array<uint8_t, 4> pep{1, 2, 3, 0};   // the adapter's
    std::array<uint8_t, 4> pepSoftRom{1, 1, 0, 0};
    bool withCardType = true;
    bool wildcardCard = false;  // only the entry {F72A, B796, FFFF, FFFF}
};

// A Tamso multi-boot image: signature, boot code, extended MPI, MPI, PEP, trunking PEP, PEP
// SoftROM and RISC firmware, with a card-type list naming the default machine's Tamso adapter.
inline Bytes TamsoImage(const TamsoVersions& v = {})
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
    if (v.wildcardCard)
        image.cardLists = {{0, {{imagefmt::kMakerVendorId, 0xB796, 0xFFFF, 0xFFFF}}}};
    return imagefmt::BuildIltImage(image);
}

}  // namespace flashtest
