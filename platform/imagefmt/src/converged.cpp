// Whole multi-boot images of the converged families: every component a family's image carries,
// with versions that tell them apart.
#include "imagefmt/imagefmt.hpp"

namespace imagefmt {

namespace {

IltRegion Component(uint16_t type, Bytes data, Version3 version = {})
{
    IltRegion region;
    region.type = type;
    region.version = version;
    region.data = std::move(data);
    return region;
}

PciImage Boot(CodeType code, uint16_t device, uint8_t major, uint8_t minor)
{
    PciImage image;
    image.codeType = code;
    image.deviceId = device;
    image.revisionMajor = major;
    image.revisionMinor = minor;
    return image;
}

// BIOS (or PXE), FCode and EFI images of one function.
Bytes FunctionChain(uint16_t device, bool fltds, CodeType first = CodeType::Bios)
{
    return BuildPciChain({Boot(first, device, 3, 1), Boot(CodeType::FCode, device, 4, 2), Boot(CodeType::Efi, device, 5, 3)},
                         fltds);
}

Bytes Risc(Version3 version, uint32_t deviceSupport)
{
    RiscFirmware firmware;
    firmware.version = version;
    firmware.deviceSupport = deviceSupport;
    return BuildRiscFirmware(firmware);
}

void Trailers(std::vector<IltRegion>& regions)
{
    regions.push_back(Component(112, BuildTrailerComponent(kCRBinitMagic, {1, 2, 3}, 4096), {1, 2, 3}));
    regions.push_back(Component(114, BuildTrailerComponent(kBootloaderMagic, {1, 0, 7}, 4096), {1, 0, 7}));
    regions.push_back(Component(115, BuildTrailerComponent(kPegtuneMagic, {1, 3, 5}, 4096), {1, 3, 5}));
}

}  // namespace

IltImage ConvergedImage(ConvergedFamily family, Version3 mbi)
{
    IltImage image;
    image.mbi = mbi;
    auto& r = image.regions;
    uint16_t nic = 0;
    switch (family) {
    case ConvergedFamily::T5R:
        nic = 0xB793;
        r.push_back(Component(7, FunctionChain(0xB796, true)));
        r.push_back(Component(46, FunctionChain(0xB793, true, CodeType::Pxe)));
        r.push_back(Component(79, FunctionChain(0xB798, true)));
        Trailers(r);
        r.push_back(Component(113, Bytes(256, 0x5A)));
        r.push_back(Component(116, BuildNicFirmware({6, 1, 2}), {6, 1, 2}));
        break;
    case ConvergedFamily::Torva:
        nic = 0xB763;
        r.push_back(Component(1, Risc({8, 2, 10}, 32), {8, 2, 10}));
        r.push_back(Component(164, Risc({8, 2, 11}, 16), {8, 2, 11}));
        r.push_back(Component(7, FunctionChain(0xC766, false)));
        r.push_back(Component(46, FunctionChain(0xB763, false, CodeType::Pxe)));
        r.push_back(Component(79, FunctionChain(0xB768, false)));
        r.push_back(Component(162, FunctionChain(0xB766, false)));
        Trailers(r);
        r.push_back(Component(151, BuildNicFirmware({6, 1, 2}), {6, 1, 2}));
        break;
    case ConvergedFamily::Ombra:
        nic = 0xB783;
        r.push_back(Component(46, FunctionChain(0xB783, false, CodeType::Pxe)));
        r.push_back(Component(79, FunctionChain(0xB788, false)));
        r.push_back(Component(162, FunctionChain(0xB786, false)));
        Trailers(r);
        r.push_back(Component(113, Bytes(256, 0x5A)));
        r.push_back(Component(151, BuildNicFirmware({6, 1, 2}), {6, 1, 2}));
        break;
    case ConvergedFamily::Arvenor:
        nic = 0xB753;
        r.push_back(Component(64, BuildConvergedMpiFirmware({2, 3, 4}), {2, 3, 4}));
        break;
    }
    image.cardLists = {{0, {{kMakerVendorId, nic, 0xFFFF, 0xFFFF}}}};
    return image;
}

// --- Arvenor ------------------------------------------------------------------------------------

IltImage ArvenorMultiBootImage(Version3 mbi)
{
    IltImage image;
    image.mbi = mbi;
    auto& r = image.regions;
    r.push_back(Component(46, FunctionChain(0xB753, true, CodeType::Pxe)));
    r.push_back(Component(65, BuildMpiConfig({1, 4, 2}), {1, 4, 2}));
    r.push_back(Component(69, BuildEdcFirmware({2, 1, 0}), {2, 1, 0}));
    r.push_back(Component(64, BuildConvergedMpiFirmware({2, 3, 4}), {2, 3, 4}));
    r.push_back(Component(7, FunctionChain(0xB756, true)));
    r.push_back(Component(1, Risc({8, 2, 10}, 8), {8, 2, 10}));
    image.cardLists = {{0, {{kMakerVendorId, 0xB753, 0xFFFF, 0xFFFF}}}};
    return image;
}

}  // namespace imagefmt
