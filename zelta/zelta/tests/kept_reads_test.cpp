// Reads of a port's adapter settings that the library keeps between calls (flash component
// versions, the firmware preload version, the boot-from-SAN answer): a repeated read makes no
// device call, and what is kept never outlives an operation that may write the adapter, a
// refresh of the device records, or a change another process made once the library refreshed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/tests/config_machines.hpp"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

constexpr uint32_t kTamso = 0;

class KeptReads : public ::testing::Test {
public:
    KeptReads() : machine_(vntest::TestMachine::Default()) {}
    // No log: with a log file taking lines every read runs, so the log shows each one.
    void SetUp() override { ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u); }
    void TearDown() override { ZELTA_Uninitialize(); }

    static ZELTAHXLDevice* View(uint32_t instance) { return cfgtest::PortView(instance); }
    // Whether the read went to the adapter for more than what keys its kept answer.
    static bool MadeDeviceCalls(const std::function<void()>& read, const std::vector<std::string>& keyReads = {})
    {
        vnsim::ClearJournal();
        read();
        return vnsim::JournalFunctions("HX") != keyReads;
    }

protected:
    vntest::TestMachine machine_;
};

struct KeptRead {
    const char* name;
    std::function<void()> read;
    std::vector<std::string> keyReads = {};  // the device calls a kept answer still makes
};

std::vector<KeptRead> Reads()
{
    return {
        {"flash component versions",
         [] {
             ZELTA_FLASH_COMPONENT_VERSIONS versions{};
             EXPECT_EQ(ZELTA_GetFlashComponentVersion(KeptReads::View(kTamso), &versions), 0u);
         }},
        {"firmware preload version",
         [] {
             char* text = nullptr;
             int32_t length = 0;
             ZELTA_GetFwPreloadTablesVersion(KeptReads::View(kTamso), &text, &length);
             ZELTA_FreeMem(text);
         }},
        {"boot from SAN",
         [] {
             uint8_t configured = 0xFF;
             EXPECT_EQ(ZELTA_FCIsConfigureToBootFromSAN(KeptReads::View(kTamso), &configured), 0u);
         },
         // The answer is keyed on the NVRAM it was decided from, which another process may change.
         {"HXGetNVRam"}},
    };
}

TEST_F(KeptReads, ARepeatedReadMakesNoDeviceCallUntilAWriteOrARefresh)
{
    for (const KeptRead& r : Reads()) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(MadeDeviceCalls(r.read, r.keyReads));
        EXPECT_FALSE(MadeDeviceCalls(r.read, r.keyReads));
        // Any operation that is not a pure read may have written the adapter.
        EXPECT_EQ(ZELTA_UpdateAdapterBeaconStatus(View(kTamso), 1), 0u);
        EXPECT_TRUE(MadeDeviceCalls(r.read, r.keyReads));
        EXPECT_FALSE(MadeDeviceCalls(r.read, r.keyReads));
        ASSERT_EQ(ZELTA_RefreshData(), 0u);
        EXPECT_TRUE(MadeDeviceCalls(r.read, r.keyReads));
    }
}

TEST_F(KeptReads, WhileALogFileTakesLinesEveryReadGoesToTheAdapter)
{
    ZELTA_Uninitialize();
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    for (const KeptRead& r : Reads()) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(MadeDeviceCalls(r.read, r.keyReads));
        EXPECT_TRUE(MadeDeviceCalls(r.read, r.keyReads));
    }
}

// A second process writes the port's boot entry: the answer follows at once, and after a
// refresh.
TEST_F(KeptReads, AnotherProcesssBootSettingIsSeenAfterARefresh)
{
    auto configured = [] {
        uint8_t out = 0xFF;
        EXPECT_EQ(ZELTA_FCIsConfigureToBootFromSAN(View(kTamso), &out), 0u);
        return out;
    };
    ASSERT_EQ(configured(), 0);
    uint32_t handle = 0;
    ASSERT_EQ(HXOpenDevice(kTamso, &handle), 0u);
    std::vector<uint8_t> image(512);
    ASSERT_EQ(HXGetNVRam(handle, 0, 1, image.data(), 512), 0u);
    ASSERT_EQ(HXSetVariableValue(handle, image.data(), 58, 0), 0u);     // the boot BIOS on
    ASSERT_EQ(HXSetVariableValue(handle, image.data(), 72, 0x21), 0u);  // primary boot port name, byte 0
    ASSERT_EQ(HXUpdateNVRam(handle, 1, 3, image.data(), 512), 0u);
    ASSERT_EQ(HXReloadNvramAndInitFw(handle, 0), 0u);
    HXCloseDevice(handle);
    EXPECT_EQ(configured(), 1);
    ASSERT_EQ(ZELTA_RefreshData(), 0u);
    EXPECT_EQ(configured(), 1);
}

}  // namespace
