/*
 * Exercises the settings image of a simulated port, from reading it and editing variables in a
 * caller's buffer to writing it back and reloading the firmware. HXSetVariableValue changes the
 * buffer alone; the stored current image changes at HXUpdateNVRam and the initial image at
 * HXReloadNvramAndInitFw, so a new setting takes effect only after those calls in that order.
 * ChecksumValid serves both these images and the NVMe boot blocks, whose 32-bit words must also
 * sum to zero. The later tests cover boot-from-SAN answers, the reload setting and the boot blocks
 * of a new adapter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim_fixture.hpp"

using namespace vntest;

namespace {

// Sums the image as 32-bit words modulo 2^32 and expects zero, so the checksum word itself is part
// of the sum. The memcpy avoids an unaligned read. The size must be a multiple of four, or the
// last copy runs past the image.
bool ChecksumValid(const uint8_t* img, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i += 4) {
        uint32_t w;
        std::memcpy(&w, img + i, 4);
        sum += w;
    }
    return sum == 0;
}

// A device ID as hexadecimal text and the image size in bytes that its layout must have.
struct Family {
    const char* deviceId;
    uint32_t size;
};

class NvramFamilies : public ::testing::TestWithParam<Family> {};

// Runs once per Family. All variables are written before any is read back, so a variable whose
// bits overlap a neighbour's is caught by the second loop.
TEST_P(NvramFamilies, EveryVariableRoundTripsThroughTheLayoutAndLeavesTheChecksumWord) {
    const Family f = GetParam();
    TestMachine m(MachineWith({Adapter(f.deviceId, 1)}));
    uint32_t h = Open(0);
    // Large enough for the biggest layout. The 256-byte family fills only the first half, which is
    // why the checks below use f.size and not sizeof img.
    uint8_t img[512];
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, img, sizeof img), 0u);
    ASSERT_EQ(std::memcmp(img, "RNX ", 4), 0);
    ASSERT_TRUE(ChecksumValid(img, f.size));
    // With base 16, stoul accepts the 0x prefix of the device ID.
    auto layout = vnsim::NvramLayoutForDevice(static_cast<uint16_t>(std::stoul(f.deviceId, nullptr, 16)));
    ASSERT_EQ(layout.size, f.size);
    // Write a distinct value into every variable, then read them all back.
    uint8_t checksum[4];
    std::memcpy(checksum, img + f.size - 4, 4);
    for (const auto& v : layout.variables) {
        // The mask cuts the product to the variable's width: for id 21 a 16-bit width would give
        // 0xFB85. Width 32 has its own branch because shifting a 32-bit value by 32 is undefined;
        // there 0u - 1u gives the full mask. The read-back loop must use the same formula.
        int32_t value = static_cast<int32_t>((v.id * 2654435761u) & ((v.width == 32 ? 0u : 1u << v.width) - 1u));
        ASSERT_EQ(HXSetVariableValue(h, img, v.id, value), 0u) << v.name;
    }
    // A set edits the variable only; the checksum word is the writer's.
    EXPECT_EQ(std::memcmp(img + f.size - 4, checksum, 4), 0);
    EXPECT_FALSE(ChecksumValid(img, f.size));
    for (const auto& v : layout.variables) {
        int32_t value = static_cast<int32_t>((v.id * 2654435761u) & ((v.width == 32 ? 0u : 1u << v.width) - 1u));
        EXPECT_EQ(HXGetVariableValue(h, img, v.id), value) << v.name;
    }
    // Reading an unknown variable gives 0, which looks the same as a variable holding zero; only
    // the set call reports that the ID does not exist.
    EXPECT_EQ(HXGetVariableValue(h, img, 9999), 0);
    EXPECT_EQ(HXSetVariableValue(h, img, 9999, 1), HX_STATUS_NOT_FOUND);
    // One byte less than the layout's size is refused, so the limit is the family's own image size
    // and not a fixed 512.
    EXPECT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, img, f.size - 1), HX_STATUS_BUFFER_TOO_SMALL);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NvramFamilies,
                         ::testing::Values(Family{"0xC098", 256}, Family{"0xC726", 512}, Family{"0xB766", 512}),
                         [](const auto& p) { return std::string("Device") + (p.param.deviceId + 2); });

TEST(Nvram, TheDefaultImageCarriesThePortsIdentity) {
    json ad = Adapter("0xC726", 1, 0, {{"ssdid", "0x02E1"}});
    // The nvram section takes a variable by its number or by its name: FrameSize is read back
    // below as variable 19.
    ad["ports"][0]["nvram"] = {{"21", 64}, {"FrameSize", 1024}};
    TestMachine m(MachineWith({ad}));
    uint32_t h = Open(0);
    uint8_t img[512];
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, img, sizeof img), 0u);
    EXPECT_EQ(HXGetVariableValue(h, img, 127), 0xF72A);
    EXPECT_EQ(HXGetVariableValue(h, img, 128), 0x02E1);
    // The same two IDs as variables 127 and 128, read directly as little-endian bytes to pin their
    // place in the image.
    EXPECT_EQ(img[504] | img[505] << 8, 0xF72A);  // subsystem IDs at bytes 504-507
    EXPECT_EQ(img[506] | img[507] << 8, 0x02E1);
    EXPECT_EQ(HXGetVariableValue(h, img, 24), 0x21);
    EXPECT_EQ(HXGetVariableValue(h, img, 31), 0x00);
    EXPECT_EQ(HXGetVariableValue(h, img, 35), 0x20);
    EXPECT_EQ(HXGetVariableValue(h, img, 21), 64);
    EXPECT_EQ(img[14] | img[15] << 8, 64);  // execution throttle at byte 14
    EXPECT_EQ(HXGetVariableValue(h, img, 19), 1024);
}

TEST(Nvram, AWriteTakesEffectAtTheReloadAndIsReadByAnotherProcess) {
    TestMachine m(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h = Open(0);
    uint8_t img[512];
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, img, sizeof img), 0u);
    HXSetVariableValue(h, img, 21, 32);
    std::memset(img + 508, 0, 4);  // the writer's seal
    uint32_t sum = 0;
    // The checksum word is zeroed first so its old value does not enter the sum. Storing the
    // negated sum then brings the total to zero: if the other words add up to 0x10, the word
    // becomes 0xFFFFFFF0.
    for (size_t i = 0; i < 512; i += 4) {
        uint32_t w;
        std::memcpy(&w, img + i, 4);
        sum += w;
    }
    sum = 0u - sum;
    std::memcpy(img + 508, &sum, 4);
    // The child opens its own handle and writes from there. Its exit code tells the failures
    // apart: 1 for the open, 2 for the write.
    ASSERT_EQ(RunInChild([&] {
                  uint32_t c = 0;
                  if (HXOpenDevice(0, &c)) return 1;
                  return HXUpdateNVRam(c, 1, 3, img, 512) == 0 ? 0 : 2;
              }),
              0);
    uint8_t cur[512], init[512];
    // The parent reads through the handle it opened before the child's write, so the new image
    // must come from state shared by both processes.
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, cur, sizeof cur), 0u);
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_INITIAL, init, sizeof init), 0u);
    EXPECT_EQ(HXGetVariableValue(h, cur, 21), 32);
    EXPECT_TRUE(ChecksumValid(cur, 512));
    EXPECT_NE(HXGetVariableValue(h, init, 21), 32);  // the firmware still runs the old image
    // With reloadNeedsReboot set, the reload answers with its own status instead of 0.
    vnsim::SetPort(0, {{"reloadNeedsReboot", true}});
    EXPECT_EQ(HXReloadNvramAndInitFw(h, 0), HX_STATUS_WRITTEN_NO_RESET);
    // A null removes the setting again, and the reload then succeeds.
    vnsim::SetPort(0, {{"reloadNeedsReboot", nullptr}});
    EXPECT_EQ(HXReloadNvramAndInitFw(h, 0), 0u);
    // The initial image has to be read again, since the earlier copy dates from before the reload.
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_INITIAL, init, sizeof init), 0u);
    EXPECT_EQ(HXGetVariableValue(h, init, 21), 32);
}

// The whole-image write stores a 512-byte image as given and seals a 256-byte one, whose
// builders leave a byte sum in its last byte.
TEST(Nvram, TheWriteSealsOnlyTheSmallImages) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0), Adapter("0xC098", 1, 1)}));
    for (const auto& [instance, size] : {std::pair<uint32_t, size_t>{0, 512}, {1, 256}}) {
        SCOPED_TRACE(size);
        uint32_t h = Open(instance);
        uint8_t img[512];
        ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, img, sizeof img), 0u);
        // Flipping bits in the last byte breaks the checksum word and certainly makes the sum
        // non-zero.
        img[size - 1] ^= 0x5A;
        ASSERT_EQ(HXUpdateNVRam(h, 1, 3, img, static_cast<uint32_t>(size)), 0u);
        uint8_t stored[512];
        ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, stored, sizeof stored), 0u);
        // The 512-byte image comes back still broken, while the 256-byte one comes back with a
        // valid sum because the write computed it anew.
        EXPECT_EQ(ChecksumValid(stored, size), size == 256);
        // The last word is left out, since sealing replaces it in the small image.
        EXPECT_EQ(std::memcmp(stored, img, size - 4), 0);
    }
}

TEST(Nvram, LockdownRefusesWrites) {
    TestMachine m(MachineWith({Adapter("0xC726", 1, 0, {{"lockdown", true}})}));
    uint32_t h = Open(0);
    uint8_t img[512];
    ASSERT_EQ(HXGetNVRam(h, 0, HX_NVRAM_CURRENT, img, sizeof img), 0u);
    // Lockdown blocks only the write; the read just above succeeds on the same port.
    EXPECT_EQ(HXUpdateNVRam(h, 1, 3, img, 512), HX_STATUS_FIRMWARE_LOCKDOWN);
    std::memset(img, 0, 4);
    // The second machine has no lockdown, so the refusal below comes from the cleared signature
    // bytes alone. Open(0) now refers to this machine.
    TestMachine m2(MachineWith({Adapter("0xC726", 1)}));
    uint32_t h2 = Open(0);
    EXPECT_EQ(HXUpdateNVRam(h2, 1, 3, img, 512), HX_STATUS_INVALID_PARAMETER);  // no signature
}

}  // namespace

namespace {

// The adapter's three ports become instances 0 to 2, each with a different setting, so an answer
// taken from a neighbouring port would be noticed.
TEST(BootFromSan, EachPortAnswersFromItsMachineFileAndReloadsByItsOwnSetting) {
    json ad = Adapter("0xC726", 3, 0);
    ad["ports"][0]["bfs"] = "san";
    ad["ports"][1]["bfs"] = 0x20000065;
    ad["ports"][2]["reloadNeedsReboot"] = true;
    TestMachine m(MachineWith({ad}));
    // The answer for san is the same status constant that a reload returns when it needs a reboot;
    // its meaning depends on the call.
    EXPECT_EQ(HXGetBFSInfo(Open(0), 0), HX_STATUS_WRITTEN_NO_RESET);
    // A number in the bfs field is returned unchanged as the call's status, and a port without the
    // field leaves the decision to the NVRAM.
    EXPECT_EQ(HXGetBFSInfo(Open(1), 0), 0x20000065u);
    EXPECT_EQ(HXGetBFSInfo(Open(2), 0), HX_STATUS_BFS_NVRAM_DECIDES);
    EXPECT_EQ(HXReloadNvramAndInitFw(Open(1), 0), 0u);
    EXPECT_EQ(HXReloadNvramAndInitFw(Open(2), 0), HX_STATUS_WRITTEN_NO_RESET);
    vnsim::SetPort(2, {{"reloadNeedsReboot", false}});
    EXPECT_EQ(HXReloadNvramAndInitFw(Open(2), 0), 0u);
}

TEST(BootFromSan, ABadFieldIsNamed) {
    // A word that bfs does not know, a negative status, and text where a boolean belongs.
    const struct {
        const char* field;
        json value;
    } cases[] = {{"bfs", "disk"}, {"bfs", -1}, {"reloadNeedsReboot", "yes"}};
    for (const auto& c : cases) {
        json ad = Adapter("0xC726", 1, 0);
        ad["ports"][0][c.field] = c.value;
        // Refused when the machine is made, or at its first use.
        try {
            TestMachine bad(MachineWith({ad}));
            (void)vnsim::InstanceCount();
            // Reached only when neither step threw, which means the bad value was accepted.
            ADD_FAILURE() << c.field;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("adapters[0].ports[0].") + c.field), std::string::npos)
                << e.what();
        }
    }
}

TEST(NVMeBootRegions, ANewAdapterHasAValidBlockForItsFirstPortOnly) {
    TestMachine m(MachineWith({Adapter("0xC766", 2, 0), Adapter("0xC7A6", 2, 1)}));
    // Two adapters of two ports each make instances 0 to 3, so instance 2 is the second adapter's
    // first port. That adapter is checked in two regions, 0x14E and 0x179.
    for (auto [instance, region] : {std::pair<uint32_t, uint32_t>{0, 0x21}, {2, 0x14E}, {2, 0x179}}) {
        auto bytes = vnsim::ReadFlashRegion(instance, region);
        // The region is four blocks of 4096 bytes, 16384 in all. This must stop the test on
        // failure, because the copies below read from fixed offsets.
        ASSERT_EQ(bytes.size(), 4u * 4096) << region;
        uint32_t signature, length;
        std::memcpy(&signature, bytes.data(), 4);
        std::memcpy(&length, bytes.data() + 8, 4);
        EXPECT_EQ(signature, 0x4D564E56u) << region;
        EXPECT_EQ(length, 2560u);
        // The sum covers 2560 bytes, the length the block itself states at byte 8.
        EXPECT_TRUE(ChecksumValid(bytes.data(), 2560)) << region;
        // 0x1000 is where the second 4096-byte block starts; it stays empty because only the first
        // port gets one.
        EXPECT_EQ(bytes[0x1000], 0u);
    }
}

}  // namespace
