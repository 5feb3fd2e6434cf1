// VPD images as an adapter hands them over: the checksum check, the field lookup, the field
// update and the multi-boot version reader of the adapter tree.
//
// Input: keyword (2 bytes), output size, update data length, then the image.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FCHelper/AdapterTree.h"
#include "core/Vpd.h"
#include "fuzz_support.hpp"

namespace {

// Heap blocks of exactly the size asked for, so that the sanitizer sees a byte past the end.
std::unique_ptr<uint8_t[]> Exact(std::string_view bytes)
{
    auto block = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    if (!bytes.empty())
        std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

void CheckText(const char* text, size_t size)
{
    if (::strnlen(text, size) >= size)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vnfuzz::Input in(data, size);
    const char keyword[3] = {static_cast<char>(in.byte()), static_cast<char>(in.byte()), '\0'};
    const size_t outSize = size_t{in.byte()} + 1;
    const size_t dataLength = in.byte();
    const std::string_view image = in.rest();

    auto original = Exact(image);
    const int32_t checksum = verifyVpdChecksum(original.get(), image.size());
    if (checksum != 0 && checksum != kVpdStatusChecksum)
        std::abort();

    auto out = std::make_unique<char[]>(outSize);
    if (FindVpdFieldText(original.get(), image.size(), keyword, out.get(), outSize) == 0)
        CheckText(out.get(), outSize);

    auto updated = Exact(image);
    std::vector<uint8_t> fill(dataLength, 'Z');
    auto field = Exact({reinterpret_cast<const char*>(fill.data()), fill.size()});
    if (UpdateVpdField(updated.get(), image.size(), keyword, field.get(), dataLength) == 0 &&
        verifyVpdChecksum(updated.get(), image.size()) != 0)
        std::abort();

    if (FindVpdMultiBootVersion(original.get(), static_cast<uint32_t>(image.size()), out.get(),
                                static_cast<uint32_t>(outSize)))
        CheckText(out.get(), outSize);
    return 0;
}
