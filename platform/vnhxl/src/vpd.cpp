// PCI VPD images: the identifier string, the read-only keywords with their checksum, the end tag.
#include <cstring>

#include "sim.hpp"

namespace vnsim {

std::vector<uint8_t> BuildVpd(const AdapterSpec& adapter, size_t size) {
    std::vector<uint8_t> out;
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::string id = adapter.description.substr(0, 200);
    out.push_back(0x82);
    out.push_back(0);
    out.push_back(0);
    put16(1, static_cast<uint16_t>(id.size()));
    out.insert(out.end(), id.begin(), id.end());

    // Keywords: defaults first, the machine file's "vpd" object overrides or adds.
    std::vector<std::pair<std::string, std::string>> keywords = {
        {"PN", adapter.modelName},
        {"EC", "A0"},
        {"SN", adapter.serialText},
        {"MN", "F72A"},
        {"V1", adapter.modelName},
        {"V3", adapter.firmware.substr(0, adapter.firmware.find(' '))},
        {"V4", adapter.optionRom},
        {"V5", adapter.efi},
    };
    if (auto it = adapter.spec.find("vpd"); it != adapter.spec.end() && it->is_object()) {
        for (auto& [k, v] : it->items()) {
            bool replaced = false;
            for (auto& kw : keywords)
                if (kw.first == k) {
                    kw.second = v.get<std::string>();
                    replaced = true;
                }
            if (!replaced) keywords.emplace_back(k, v.get<std::string>());
        }
    }
    size_t ro = out.size();
    out.push_back(0x90);
    out.push_back(0);
    out.push_back(0);
    for (const auto& [k, v] : keywords) {
        std::string value = v.substr(0, 255);
        out.push_back(static_cast<uint8_t>(k[0]));
        out.push_back(static_cast<uint8_t>(k.size() > 1 ? k[1] : ' '));
        out.push_back(static_cast<uint8_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    // RV: one checksum byte making the sum of every byte up to it zero.
    out.push_back('R');
    out.push_back('V');
    out.push_back(1);
    out.push_back(0);
    put16(ro + 1, static_cast<uint16_t>(out.size() - ro - 3));
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out.back() = static_cast<uint8_t>(0u - sum);
    out.push_back(0x78);
    if (out.size() > size) out.resize(size);  // the machine file asked for more than fits
    out.resize(size, 0);
    return out;
}

}  // namespace vnsim
