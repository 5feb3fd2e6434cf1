// Boot-code chains of expansion-ROM images: the chain end, the header checks of each function,
// the version readers of every family, the patching of every image for an adapter, the BIOS
// default area carried from one chain into another, and the BIOS checksum and fit check.
//
// Input: the adapter's PCI device ID (2 bytes, little-endian), then the chain.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/HXLDevice.h"
#include "flash/BiosImage.h"
#include "flash/ImageValidation.h"
#include "flash/PciExpansionRom.h"
#include "fuzz_support.hpp"

namespace {

using Extractor = uint8_t (*)(ImageView, SImageComponentVersions*, uint16_t);
constexpr Extractor kExtractors[] = {GetImageVersions, GetT5RImageVersions, GetTorvaImageVersions,
                                     GetOmbraImageVersions, GetTamsoImageVersions};
constexpr uint16_t kBootTypes[] = {0xB753, 0xB756, 0xB793, 0xB796, 0xB798, 0xB799, 0xB763,
                                   0xB766, 0xB768, 0xC766, 0xB783, 0xB785, 0xB788, 0xC726};

const HXLDevice& Device()
{
    static HXLDevice* device = [] {
        auto* d = new HXLDevice();
        std::memset(d, 0, sizeof(HXLDevice));
        d->DeviceChipProperty.DeviceId = 0xC766;
        return d;
    }();
    return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vnfuzz::Input in(data, size);
    const uint16_t deviceId = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    const std::string_view body = in.rest();
    auto bytes = std::make_unique<uint8_t[]>(body.size() + 1);
    std::memcpy(bytes.get(), body.data(), body.size());
    const ImageView chain(bytes.get(), body.size());

    const std::optional<size_t> end = FindPciImageChainEnd(chain);
    if (end && *end > body.size())
        std::abort();
    ValidateNICPciHeaders(chain, deviceId);
    ValidateFCoEPciHeaders(chain, deviceId);
    ValidateiSCSIPciHeaders(chain, deviceId);
    for (Extractor extract : kExtractors)
        for (uint16_t bootType : kBootTypes) {
            SImageComponentVersions versions{};
            extract(chain, &versions, bootType);
        }
    ZELTA_FLASH_COMPONENT_VERSIONS flash{};
    GetImageBootCodesVersion(chain, &flash, deviceId);
    char typeText[8];
    std::snprintf(typeText, sizeof typeText, "%04X", deviceId);
    validateFCode(chain, typeText, 1, 0);
    validateFCode(chain, typeText, 0, 0);
    Validate(chain, typeText, 0);

    std::vector<uint8_t> patched(body.begin(), body.end());
    UpdateAllPciHeaders(MutableImageView(patched.data(), patched.size()), 0xF72A, 0x0123, deviceId, "VN2560-32G");
    std::vector<uint8_t> iscsi(body.begin(), body.end());
    UpdateiSCSIPciHeaders(MutableImageView(iscsi.data(), iscsi.size()), 0xF72A, 0x0123, 0xB798, "VN");
    std::vector<uint8_t> fresh(body.begin(), body.end());
    PreserveBIOSDefaultArea(&Device(), ImageView(patched.data(), patched.size()),
                            MutableImageView(fresh.data(), fresh.size()), static_cast<uint32_t>(fresh.size()));
    ComputeChecksum(1, MutableImageView(fresh.data(), fresh.size()), 0);
    return 0;
}
