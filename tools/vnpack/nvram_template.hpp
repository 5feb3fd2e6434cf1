// An NVRAM .dat template made from the simulator's layout table of an adapter family: one field per
// variable in image order (its name, range 0 to its maximum, its default), reserved fields for the
// gaps, the signature, the subsystem ID names the library's NVRAM dialect recognises, and the
// checksum (512-byte images: a reserved 16-bit field at 508 and a 16-bit "checksum" at 510;
// 256-byte images: a 32-bit "checksum" at 252).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vnsim.hpp"

namespace vnpack {

// values: variables whose field carries another value than the layout's default.
inline std::string NvramTemplateText(const vnsim::NvramLayoutInfo& layout, uint16_t ssvid, uint16_t ssdid,
                                     const std::map<uint32_t, uint64_t>& values = {})
{
    std::vector<vnsim::NvramVariableInfo> vars = layout.variables;
    std::sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) {
        return a.byte * 8 + a.bit < b.byte * 8 + b.bit;
    });
    const uint32_t checksumBits = 32;
    const uint32_t end = layout.size * 8u - checksumBits;
    std::string out = "; NVRAM template of the " + layout.name + " family (" + std::to_string(layout.size) +
                      " bytes), values in decimal.\n";
    auto field = [&](const std::string& name, uint32_t width, uint64_t value) {
        const uint64_t maximum = (uint64_t{1} << width) - 1;
        out += name + " [0-" + std::to_string(maximum) + "] = " + std::to_string(value & maximum) + "\n";
    };
    uint32_t at = 0, reserved = 0;
    auto gap = [&](uint32_t to) {
        while (at < to) {
            // Up to the next byte boundary first, then whole words.
            uint32_t width = at % 8 != 0 ? std::min(8 - at % 8, to - at) : std::min<uint32_t>(to - at, 32);
            if (at % 8 == 0 && width > 8 && width % 8 != 0)
                width -= width % 8;
            const uint32_t offset = at / 8;
            field(at == 0 && width == 32 ? std::string("Signature RNX") : "Reserved field " + std::to_string(++reserved),
                  width, at == 0 && width == 32 ? 0x20584E52u : 0u);
            (void)offset;
            at += width;
        }
    };
    for (const auto& v : vars) {
        const uint32_t start = v.byte * 8u + v.bit;
        if (start < at || start + v.width > end)
            continue;
        gap(start);
        std::string name = v.name;
        uint64_t value = static_cast<uint32_t>(v.defaultValue);
        if (const auto other = values.find(v.id); other != values.end())
            value = other->second;
        if (v.id == 127) {
            name += " subsystem vendor ID";
            value = ssvid;
        } else if (v.id == 128) {
            name += " subsystem device ID";
            value = ssdid;
        }
        field(name, v.width, value);
        at = start + v.width;
    }
    gap(end);
    if (layout.size >= 512) {
        field("Reserved pad word", 16, 0);
        field("Image checksum", 16, 0);
    } else {
        field("Image checksum", 32, 0);
    }
    return out;
}

// The operating parameters an OEM template sets, by variable: a switch takes the other value than
// its default, a number base + OEM type x step, so every OEM's template differs from the defaults
// and from the other OEMs' templates at each of them.
struct OemParameter {
    uint32_t Variable;
    uint64_t Base, Step;
};
constexpr OemParameter kOemParameters512[] = {
    {21, 64, 16},   // execution throttle
    {13, 0, 0},     // descending loop ID search
    {83, 256, 8},   // max LUNs per target
    {82, 45, 1},    // port down retry count
    {97, 60, 5},    // link down timeout
};
constexpr OemParameter kOemParameters256[] = {
    {3, 0, 0},    {13, 0, 0},  {21, 64, 16}, {22, 16, 1}, {32, 100, 1}, {48, 0, 0}, {49, 0, 0},
    {188, 0, 0},  {189, 0, 0}, {68, 0, 0},   {82, 45, 1}, {83, 32, 8},  {97, 60, 5},
};

inline std::map<uint32_t, uint64_t> OemTemplateValues(const vnsim::NvramLayoutInfo& layout, uint32_t oemType)
{
    std::map<uint32_t, uint64_t> values;
    const auto apply = [&](const auto& parameters) {
        for (const OemParameter& p : parameters)
            for (const auto& v : layout.variables) {
                if (v.id != p.Variable)
                    continue;
                const uint64_t def = static_cast<uint32_t>(v.defaultValue);
                values[v.id] = v.width == 1 ? (def ^ 1u) : p.Base + oemType * p.Step;
            }
    };
    if (layout.size >= 512)
        apply(kOemParameters512);
    else
        apply(kOemParameters256);
    return values;
}

}  // namespace vnpack
