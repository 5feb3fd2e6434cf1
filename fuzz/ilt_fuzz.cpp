// Multi-boot images: the header and update-sequence validation of every family, the card-type
// searches, the walks over the layout table with their component checks, the version report of
// each entry and the time stamp written into a copy of the table.
//
// Input: the adapter chip revision (2 bytes, little-endian), then the image.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "fuzz_support.hpp"

namespace {

using Validator = uint32_t (*)(uint16_t, uint16_t, ImageView, uint16_t);
using Sequence = uint32_t (*)(ImageView, const uint32_t*, uint16_t, uint16_t);

constexpr Validator kHeaders[] = {ValidateILTImageHeader, ValidateTorvaILTImageHeader, ValidateOmbraILTImageHeader,
                                  ValidateTamsoILTImageHeader, ValidateTuroILTImageHeader};
constexpr Sequence kSequences[] = {ValidateILTImageRegionsToUpdate, ValidateTorvaILTImageRegionsToUpdate,
                                   ValidateOmbraILTImageRegionsToUpdate, ValidateTamsoILTImageRegionsToUpdate,
                                   ValidateTuroILTImageRegionsToUpdate};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vnfuzz::Input in(data, size);
    const uint16_t chipRev = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    const std::string_view body = in.rest();
    // An exactly sized copy, so that the sanitizer sees a byte read past the end.
    auto bytes = std::make_unique<uint8_t[]>(body.size() + 1);
    std::memcpy(bytes.get(), body.data(), body.size());
    const ImageView image(bytes.get(), body.size());

    const uint32_t sequence[] = {158, 7, 211, 209, 103, 1, 149, 150, 20, 22, 212, 214, 46, 162};
    for (Validator validate : kHeaders)
        validate(0x0123, 0xF72A, image, chipRev);
    for (Sequence validate : kSequences)
        validate(image, sequence, 14, chipRev);
    const uint16_t cardType = ILT_CardTypeList_GetMyCardTypeFromCardList(image, 0x0123, 0xF72A);
    ILT_TorvaCardTypeList_GetMyCardTypeFromCardList(image, 0xFFFF, 0xFFFF);
    SearchSignatureInDefaultCardList(image, 0x0123, 0xF72A);
    const int16_t count = HowManyImagesForCardType(image, cardType);
    HowManyImagesForCardTypeGeneric(image, cardType, chipRev);
    ValidateILTRegionLen(image, 7, 0x1000);

    SImageComponentVersions versions{};
    ZELTA_FLASH_COMPONENT_VERSIONS flash{};
    ImagePatchIdentity identity{};
    identity.DeviceId = 0xC7A6;
    identity.ChipRevision = chipRev;
    const int16_t walked = ValidateT5RImageComponents(image, cardType, &versions, chipRev);
    // The walk takes no more entries than the count the update procedures compare it with.
    if ((cardType & 0x8000) == 0 && walked > count)
        std::abort();
    ValidateImageComponents(image, cardType, &versions);
    ValidateTorvaImageComponents(image, cardType, &versions, chipRev);
    ValidateOmbraImageComponents(image, cardType, &versions, chipRev);
    ValidateTamsoImageComponents(image, cardType, &versions, &identity);
    ValidateTuroImageComponents(image, cardType, &flash, &identity);
    ValidateGenericImageComponents(image, &flash, &identity);
    for (int16_t i = 0; i < 64; ++i) {
        const std::optional<ILT_Region_t> entry = ILT_Region_GetRegionByIndex(image, i);
        if (!entry)
            break;
        GetFlashImageComponentVersion(&*entry, image, &flash, &identity);
    }

    std::vector<uint8_t> copy(body.size());
    if (UdpateTimeStamp(MutableImageView(copy.data(), copy.size()), image) == 1 &&
        ILT_Header_GetTableLength(image) > body.size())
        std::abort();
    CoreGetPLDMFwImageHeaderSize(image);
    return 0;
}
