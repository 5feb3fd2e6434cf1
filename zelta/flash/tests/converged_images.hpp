// Adapters and multi-boot images of the converged families (T5R, Torva, Ombra, Arvenor) for the
// flash update tests: each image carries every component its family writes, with card lists
// naming the adapter.
#pragma once

#include <fstream>
#include <vector>

#include "flash/tests/flash_update_fixture.hpp"
#include "flash/tests/image_fixtures.hpp"

namespace flashtest {

constexpr uint32_t kTorva = 4;  // the default machine's Torva FCoE function
constexpr const char* kEdcSsdid = "0x017B";
constexpr const char* kPlainSsdid = "0x0150";

// Single-port adapters on their FCoE function: the export updates a T5R or Ombra adapter through
// a port of even number, and only the first port of a pair is eligible.
inline json T5RMachine(uint16_t chipRevision)
{
    json adapter = Adapter("0xB796", "T5RA", {Port("75:00:01", 2)});
    adapter["chipRevision"] = chipRevision;
    return json::array({adapter});
}

inline json OmbraMachine()
{
    return json::array({Adapter("0xB786", "OMBA", {Port("0b:00:01", 2)})});
}

inline void EnableOmbra(const UpdateMachine& m)
{
    std::ofstream(m.dir() / "kfcli_cna_provider.properties") << "node.hba.utility.flash.enable=1\n";
}

inline Bytes Built(const imagefmt::IltImage& image) { return imagefmt::BuildIltImage(image); }

inline Bytes Chain(uint16_t device, bool fltds, imagefmt::CodeType first = imagefmt::CodeType::Bios)
{
    return imagefmt::BuildPciChain({flashtest::Image(first, device, 3, 1),
                                    flashtest::Image(imagefmt::CodeType::FCode, device, 4, 2),
                                    flashtest::Image(imagefmt::CodeType::Efi, device, 5, 3)},
                                   fltds);
}

inline Bytes Trailer(uint32_t magic, imagefmt::Version3 v, size_t size = 4096)
{
    return imagefmt::BuildTrailerComponent(magic, v, size);
}

// A family's image whose card lists name the adapter (a default list and card type 1).
inline imagefmt::IltImage WithCards(std::vector<imagefmt::IltRegion> regions, uint16_t device, uint16_t ssdid)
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
inline void AddTrailers(std::vector<imagefmt::IltRegion>& r, bool fixedSizes = false)
{
    r.push_back(Region(112, Trailer(imagefmt::kCRBinitMagic, {1, 2, 3}, fixedSizes ? 0x4000 : 4096), {1, 2, 3}));
    r.push_back(Region(114, Trailer(imagefmt::kBootloaderMagic, {1, 0, 7}, fixedSizes ? 0x20000 : 4096), {1, 0, 7}));
    r.push_back(Region(115, Trailer(imagefmt::kPegtuneMagic, {1, 3, 5}, fixedSizes ? 0x20000 : 4096), {1, 3, 5}));
}

struct T5ROptions {
    bool firmware116 = true, firmware151 = true;
    bool secondCrbinit = false;
};
inline imagefmt::IltImage T5RImage(const T5ROptions& o = {})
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

inline imagefmt::IltImage TorvaImage()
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
inline imagefmt::IltImage OmbraImage(const OmbraOptions& o = {})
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

// An Arvenor adapter (FCoE function) of two ports, or one; its VPD fields as wide as the texts
// the update writes.
inline nlohmann::json ArvenorMachine(const char* ssdid = kEdcSsdid, int ports = 2)
{
    std::vector<nlohmann::json> list = {Port("0a:0b:01", 0)};
    if (ports > 1)
        list.push_back(Port("0a:0b:02", 1));
    nlohmann::json adapter = Adapter("0xB756", "ARV0001", list, "0xF72A", ssdid);
    adapter["vpd"] = {{"V1", "00.00"}, {"V3", "00.00.00"}, {"V4", "00.00"}, {"V5", "00.00"}};
    return nlohmann::json::array({adapter});
}

inline imagefmt::IltImage ArvenorImage()
{
    return imagefmt::ArvenorMultiBootImage({4, 2, 10});
}

}  // namespace flashtest
