// Field writers and the two checksums the formats share.
#include "imagefmt/imagefmt.hpp"

namespace imagefmt {

namespace {

void Reserve(Bytes& bytes, size_t end)
{
    if (bytes.size() < end)
        bytes.resize(end, 0);
}

}  // namespace

void PutU8(Bytes& bytes, size_t offset, uint8_t value)
{
    Reserve(bytes, offset + 1);
    bytes[offset] = value;
}

void PutLE16(Bytes& bytes, size_t offset, uint16_t value)
{
    Reserve(bytes, offset + 2);
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLE32(Bytes& bytes, size_t offset, uint32_t value)
{
    Reserve(bytes, offset + 4);
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutBE32(Bytes& bytes, size_t offset, uint32_t value)
{
    Reserve(bytes, offset + 4);
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

void PutText(Bytes& bytes, size_t offset, const std::string& text)
{
    Reserve(bytes, offset + text.size());
    for (size_t i = 0; i < text.size(); ++i)
        bytes[offset + i] = static_cast<uint8_t>(text[i]);
}

uint32_t GetLE32(const Bytes& bytes, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

void FixDwordSum(Bytes& bytes, size_t start, size_t length, size_t position)
{
    Reserve(bytes, start + length);
    PutLE32(bytes, position, 0);
    uint32_t sum = 0;
    for (size_t at = start; at + 4 <= start + length; at += 4)
        sum += GetLE32(bytes, at);
    PutLE32(bytes, position, 0u - sum);
}

uint16_t WordSumComplement(const Bytes& bytes, size_t start, size_t length)
{
    uint16_t sum = 0;
    for (size_t at = start; at + 2 <= start + length && at + 2 <= bytes.size(); at += 2)
        sum = static_cast<uint16_t>(sum + (bytes[at] | (bytes[at + 1] << 8)));
    return static_cast<uint16_t>(~sum);
}

}  // namespace imagefmt
