// The global NVRAM region of the chip-type-12 adapters and its signature test.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "config/NvramFiles.h"
#include "test_machine.hpp"
#include "vnsim.hpp"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

json Adapter(const char* ssdid, int n)
{
    char wwpn[32];
    std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:ee:%02x:00", n);
    // 0xC106 is no device the classifier lists: chip type 12.
    return {{"deviceId", "0xC106"}, {"ssvid", "0xF72A"},       {"ssdid", ssdid},
            {"pciBus", 70 + n},     {"serialNumber", 950 + n}, {"ports", {{{"wwpn", wwpn}, {"state", "online"}}}}};
}

TEST(GlobalNvram, ChipType12AdaptersKeepASignedRegion)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array({Adapter("0x0101", 1), Adapter("0x0102", 2)});
    spec["adapters"][1]["edcStatus"] = 0x23;
    vntest::TestMachine machine(spec);
    for (uint32_t instance : {0u, 1u}) {
        const auto layout = vnsim::FlashLayout(instance);
        const auto region = std::find_if(layout.begin(), layout.end(), [](const auto& r) { return r.region == 0x18; });
        ASSERT_NE(region, layout.end());
        EXPECT_EQ(region->size, 4096u);
        const Bytes bytes = vnsim::ReadFlashRegion(instance, 0x18);
        EXPECT_EQ(isValidGlobalNVRAMSignature(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
        EXPECT_EQ(bytes[8], instance == 0 ? 0x11 : 0x23);
    }
}

TEST(GlobalNvram, TheSignatureIsTheFirstLittleEndianWord)
{
    const uint8_t signed_[] = {0x52, 0x4E, 0x58, 0x20, 0};
    const uint8_t reversed[] = {0x20, 0x58, 0x4E, 0x52, 0};
    EXPECT_EQ(isValidGlobalNVRAMSignature(signed_, sizeof signed_), 1);
    EXPECT_EQ(isValidGlobalNVRAMSignature(reversed, sizeof reversed), 0);
    EXPECT_EQ(isValidGlobalNVRAMSignature(nullptr, 0), 27);
}

}  // namespace
