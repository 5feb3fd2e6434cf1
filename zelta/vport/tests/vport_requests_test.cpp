// The user's vPort request texts, and the QoS states kept in the alias files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <functional>
#include <vector>

#include "CoreLog.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "core/AdapterList.h"
#include "core/Alias.h"
#include "core/Devices.h"
#include "test_machine.hpp"
#include "vport/VPortQoSList.h"
#include "vport/VPortRequests.h"
#include "vport/VPortServices.h"

namespace {

TEST(VPortRequests, CreateTextsAreOneHexByteOrAuto)
{
    const struct {
        const char* text;
        uint32_t status;
        uint32_t generation;
        uint8_t byte;
    } cases[] = {
        {"3", 287, 0, 0},        {"0", 287, 0, 0},     {"1F", 0, 1, 0x1F}, {"100", 0, 1, 0x10},
        {"04", 0, 1, 0x04},      {"12345", 282, 0, 0}, {"zz", 282, 0, 0},  {"Auto", 0, 0, 0},
        {"AUTO", 0, 0, 0},       {"1F00", 0, 1, 0x1F},
    };
    for (const auto& c : cases) {
        FreeUserVportOptions();
        EXPECT_EQ(ParseVportParameters(1, c.text), c.status) << c.text;
        if (c.status != 0)
            continue;
        const UserVPortOption* option = GetUserVPortOption();
        ASSERT_NE(option, nullptr) << c.text;
        EXPECT_EQ(option->CommandType, 1u) << c.text;
        EXPECT_EQ(option->iGenType, c.generation) << c.text;
        EXPECT_EQ(option->acHexDigit[0], c.byte) << c.text;
    }
    FreeUserVportOptions();
}

TEST(VPortRequests, DeleteTextsAreAWWNOrAll)
{
    const uint8_t named[8] = {0x21, 0x05, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
    const struct {
        const char* text;
        uint32_t status;
        uint32_t generation;
    } cases[] = {
        {"21:05:f4:c7:aa:10:2e:40", 0, 1}, {"2105f4c7aa102e40", 0, 1}, {"ALL", 0, 0},
        {"all", 0, 0},                     {"zz", 282, 0},             {"21:05:f4", 282, 0},
    };
    for (const auto& c : cases) {
        FreeUserVportOptions();
        EXPECT_EQ(ParseVportParameters(2, c.text), c.status) << c.text;
        if (c.status != 0)
            continue;
        const UserVPortOption* option = GetUserVPortOption();
        EXPECT_EQ(option->iGenType, c.generation) << c.text;
        if (c.generation == 1) {
            EXPECT_EQ(std::memcmp(option->VPortWWPN, named, 8), 0) << c.text;
        }
    }
    EXPECT_EQ(ParseVportParameters(7, "all"), 282u);
    EXPECT_EQ(ParseVportParameters(4, "all"), 282u) << "4 takes a WWN only";
    FreeUserVportOptions();
}

TEST(VPortRequests, DefaultMaximumServesDriversWithoutVPortIndexes)
{
    vntest::TestMachine machine;
    InitDeviceList();
    auto* record = static_cast<HXLDevice*>(CoreMallocZero(sizeof(HXLDevice)));
    record->DeviceNumber = 2;
    record->VPortDataRead = 1;  // limits already read: no vPort indexes
    ASSERT_EQ(AddDeviceToDeviceList(record), 0u);
    const struct {
        int32_t set;
        uint32_t expected;
    } cases[] = {{256, 256}, {127, 127}};
    for (const auto& c : cases) {
        SetDefaultMaxVports(c.set);
        EXPECT_EQ(GetDeviceMaxVportsSupportQOS(record), c.expected) << c.set;
    }
    InitDefaultMaxVports(nullptr, "");
    EXPECT_EQ(GetDefaultMaxVports(), 15);
    SetDefaultMaxVports(256);
    RemoveAllDevicesFromDeviceList();
}

TEST(VPortRequests, TheUsersByteMustNameNoListedPort)
{
    InitAdapterList();
    HXLDevice device{};
    const uint8_t physical[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
    std::memcpy(device.DevicePortProperty.WWPN, physical, 8);
    KCLIAdapterEntry* taken = AllocKCLIAdapterEntry();
    std::memcpy(taken->WWPN, physical, 8);
    std::memcpy(taken->WWNN, physical, 8);
    taken->WWPN[1] = taken->WWNN[1] = 0x05;
    ASSERT_EQ(AddAdapterToAdapterList(taken), 0u);
    const struct {
        const char* text;
        uint32_t status;
        uint8_t byte1;
    } cases[] = {{"05", 293, 0x05}, {"06", 0, 0x06}};
    for (const auto& c : cases) {
        FreeUserVportOptions();
        ASSERT_EQ(ParseVportParameters(1, c.text), 0u);
        uint8_t out[8] = {};
        EXPECT_EQ(GenerateVPortWWN(&device, out), c.status) << c.text;
        EXPECT_EQ(out[1], c.byte1) << c.text;
        EXPECT_EQ(std::memcmp(out + 2, physical + 2, 6), 0) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(std::memcmp(GetUserVPortOption()->VPortWWPN, out, 8), 0);
            EXPECT_EQ(std::memcmp(GetUserVPortOption()->NewWWNN, out, 8), 0);
        }
    }
    FreeUserVportOptions();
    RemoveAllAdaptersFromAdapterList();
}

// A physical port and one vPort (id 3) in the adapter list, their alias files in the machine.
class AliasStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAdapterList();
        global_ = (machine_.dir() / "global-agent.properties").string();
        local_ = (machine_.dir() / "agent.properties").string();
        std::snprintf(GlobalAliasFilePath, sizeof GlobalAliasFilePath, "%s", global_.c_str());
        std::snprintf(LocalAliasFilePath, sizeof LocalAliasFilePath, "%s", local_.c_str());
        physical_ = AllocKCLIAdapterEntry();
        const uint8_t wwnn[8] = {0x20, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
        const uint8_t wwpn[8] = {0x21, 0x00, 0xf4, 0xc7, 0xaa, 0x10, 0x2e, 0x40};
        std::memcpy(physical_->WWNN, wwnn, 8);
        std::memcpy(physical_->WWPN, wwpn, 8);
        physical_->Interface = kInterfaceFC;
        std::snprintf(physical_->SerialNumber, sizeof physical_->SerialNumber, "S1");
        vport_ = AllocKCLIAdapterEntry();
        std::memcpy(vport_->WWNN, wwpn, 8);
        std::memcpy(vport_->WWPN, wwpn, 8);
        vport_->WWNN[1] = vport_->WWPN[1] = 0x06;
        vport_->Interface = kInterfaceNPIV;
        vport_->vPortId = 3;
        std::snprintf(vport_->SerialNumber, sizeof vport_->SerialNumber, "S1");
        ASSERT_EQ(AddAdapterToAdapterList(physical_), 0u);
        ASSERT_EQ(AddAdapterToAdapterList(vport_), 0u);
    }
    void TearDown() override
    {
        FreeQoSList();
        RemoveAllAdaptersFromAdapterList();
        std::remove(global_.c_str());
        std::remove(local_.c_str());
        GlobalAliasFilePath[0] = LocalAliasFilePath[0] = '\0';
    }
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static constexpr const char* kKey =
        "adapter.wwnn.20-00-F4-C7-AA-10-2E-40.wwpn.21-00-F4-C7-AA-10-2E-40.vp3.qos.enable";
    static constexpr const char* kPhysicalLock =
        "adapter.wwnn.20-00-F4-C7-AA-10-2E-40.wwpn.21-00-F4-C7-AA-10-2E-40.vpp.qos.lock";

    vntest::TestMachine machine_;
    std::string global_, local_;
    KCLIAdapterEntry* physical_ = nullptr;
    KCLIAdapterEntry* vport_ = nullptr;
};

TEST_F(AliasStates, ValuesReadAsOnOnlyForTrue)
{
    const struct {
        const char* global;
        const char* local;
        uint16_t fallback;
        uint32_t expected;
    } cases[] = {
        {"TRUE", nullptr, 0, 1}, {"yes", nullptr, 1, 0}, {"false", nullptr, 1, 0},
        {nullptr, "true", 0, 1},  // the local copy serves when the global file lacks the key
        {nullptr, nullptr, 1, 1}, {nullptr, nullptr, 0, 0},  // nowhere: the entry's own value
    };
    for (const auto& c : cases) {
        Write(global_, c.global != nullptr ? std::string(kKey) + "=" + c.global + "\n" : "other=1\n");
        Write(local_, c.local != nullptr ? std::string(kKey) + "=" + c.local + "\n" : "other=1\n");
        vport_->QoSSettingEnable = c.fallback;
        char value[32] = {};
        EXPECT_EQ(GetQoSEnableState(vport_, value, 1), c.expected)
            << (c.global ? c.global : "-") << "/" << (c.local ? c.local : "-");
    }
}

TEST_F(AliasStates, AWriteKeepsKeysOnlyTheLocalFileHolds)
{
    Write(global_, std::string(kKey) + "=false\n");
    Write(local_, std::string(kKey) + "=false\nlocal.only=kept\n");
    ASSERT_EQ(SetQoSEnableState(vport_, "true", 1), 0u);
    EXPECT_NE(Read(global_).find(std::string(kKey) + "=true"), std::string::npos);
    const std::string local = Read(local_);
    EXPECT_NE(local.find(std::string(kKey) + "=true"), std::string::npos);
    EXPECT_NE(local.find("local.only=kept"), std::string::npos);
}

TEST_F(AliasStates, AMissingKeyIsAddedToBothFiles)
{
    Write(global_, "g=1\n");
    Write(local_, "l=1\n");
    ASSERT_EQ(SetQoSLockState(physical_, "false", 0), 0u);
    for (const std::string& path : {global_, local_})
        EXPECT_NE(Read(path).find(std::string(kPhysicalLock) + "=false"), std::string::npos) << path;
    EXPECT_NE(Read(local_).find("l=1"), std::string::npos);
}

TEST_F(AliasStates, TheSameValueIgnoringCaseWritesNothing)
{
    Write(global_, std::string(kKey) + "=True\n");
    Write(local_, "untouched\n");
    ASSERT_EQ(SetQoSEnableState(vport_, "true", 1), 0u);
    EXPECT_EQ(Read(global_), std::string(kKey) + "=True\n");
    EXPECT_EQ(Read(local_), "untouched\n");
}

TEST_F(AliasStates, WithoutAGlobalPathTheLocalFileServes)
{
    GlobalAliasFilePath[0] = '\0';
    Write(local_, "l=1\n");
    ASSERT_EQ(SetQoSEnableState(vport_, "false", 1), 0u);
    EXPECT_NE(Read(local_).find(std::string(kKey) + "=false"), std::string::npos);
    vport_->QoSSettingEnable = 1;
    EXPECT_EQ(GetQoSEnableState(vport_, nullptr, 1), 0u);
}

TEST_F(AliasStates, WritesThatCannotBeMadeAreReported)
{
    KCLIAdapterEntry orphan{};
    orphan.vPortId = 4;
    std::snprintf(orphan.SerialNumber, sizeof orphan.SerialNumber, "nobody");
    const struct {
        const char* name;
        uint32_t status;
        uint32_t expected;
    } cases[] = {
        {"enable, no entry", SetQoSEnableState(nullptr, "true", 1), 370},
        {"lock, no entry", SetQoSLockState(nullptr, "true", 1), 371},
        {"enable, no physical port", SetQoSEnableState(&orphan, "true", 1), 372},
        {"lock, no physical port", SetQoSLockState(&orphan, "true", 1), 373},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.name;
    // A local copy that cannot be rewritten (a folder stands in its place) fails the write.
    Write(global_, std::string(kKey) + "=false\n");
    std::remove(local_.c_str());
    ASSERT_EQ(::mkdir(local_.c_str(), 0700), 0);
    EXPECT_EQ(SetQoSEnableState(vport_, "true", 1), 370u);
    EXPECT_EQ(SetQoSLockState(physical_, "true", 0), 373u);
    ::rmdir(local_.c_str());
}

// A FIFO, a dangling link or a folder at the global alias path: the writer refuses at once and
// makes nothing; the reader takes the local copy instead.
TEST_F(AliasStates, AnAliasPathThatIsNoRegularFileIsNeverOpenedThrough)
{
    const std::string target = (machine_.dir() / "made-by-link").string();
    const struct {
        const char* what;
        std::function<int()> make;
    } cases[] = {
        {"fifo", [&] { return ::mkfifo(global_.c_str(), 0600); }},
        {"dangling link", [&] { return ::symlink(target.c_str(), global_.c_str()); }},
        {"folder", [&] { return ::mkdir(global_.c_str(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(global_.c_str());
        ASSERT_EQ(c.make(), 0);
        Write(local_, std::string(kKey) + "=true\n");
        EXPECT_EQ(SetQoSEnableState(vport_, "false", 1), 370u);
        EXPECT_EQ(Read(local_), std::string(kKey) + "=true\n") << "the backup is not touched";
        struct stat info{};
        EXPECT_NE(::stat(target.c_str(), &info), 0) << "nothing is made through the link";
        vport_->QoSSettingEnable = 0;
        EXPECT_EQ(GetQoSEnableState(vport_, nullptr, 1), 1u) << "the backup file serves";
        ::rmdir(global_.c_str());
        std::remove(global_.c_str());
    }
}

// The node record's model may fill its 32 bytes with no NUL: what the port's requests show and
// copy ends there, never running on into the serial number that follows.
TEST_F(AliasStates, AFullModelFieldEndsAtItsThirtyTwoCharacters)
{
    const std::string model = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    HXLDevice device{};
    device.DeviceChipProperty.DeviceId = 0xC953;  // a chip type that takes no vPorts
    std::memcpy(device.DeviceNodeProperty.Model, model.data(), sizeof device.DeviceNodeProperty.Model);
    std::memset(device.DeviceNodeProperty.SerialNumber, 'X', sizeof device.DeviceNodeProperty.SerialNumber);
    std::memcpy(device.DevicePortProperty.WWPN, physical_->WWPN, 8);
    std::vector<std::string> shown;
    ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
    const struct {
        const char* what;
        std::function<std::string()> run;
        std::string expected;
    } cases[] = {
        {"refused create message",
         [&] {
             shown.clear();
             CreateVirtualPortHBA(&device);
             return shown.empty() ? std::string() : shown.back();
         },
         "Option is not supported with current HBA 0 (" + model + ")!"},
        {"new vPort entry",
         [&] {
             const VPortCreateRequest request{0, 5, {0x20, 0x07}, {0x21, 0x07}};
             if (AddNewvPortToAdapterList(&device, &request) != 0)
                 return std::string("not added");
             const uint8_t wwpn[8] = {0x21, 0x07};
             const KCLIAdapterEntry* entry = FindAdapterInAdapterListByWWN(wwpn);
             return entry == nullptr ? std::string("not found") : std::string(entry->Model);
         },
         model.substr(0, sizeof(KCLIAdapterEntry::Model) - 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

}  // namespace
