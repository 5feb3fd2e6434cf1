// NVMe boot configuration: the file's reader and writer, and the checks of the entries against
// the targets of the default machine's ports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/NVMeBootConfig.h"
#include "core/ProviderLists.h"
#include "core/Startup.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

namespace fs = std::filesystem;
using N = VNTR_ZELTA_NVME_BOOT_PARAM;

std::string Doc(const std::string& body) { return "<FCPortNVMeBootConfiguration>" + body + "</FCPortNVMeBootConfiguration>"; }

N Record() {
    N r{};
    r.DisableBIOS = 1;
    r.NVMeEnable = 1;
    r.bootParams.DriveEntry[2].Flags = 1;
    r.bootParams.DriveEntry[3].NamespaceId = 9;
    return r;
}

TEST(NVMeBootFile, ReaderTakesStrictValuesAndKeepsWhatTheFileLeavesOut) {
    const uint8_t name[8] = {0x21, 0x00, 0x00, 0x11, 0x22, 0x5e, 0x9a, 0x01};
    struct Case {
        const char* name;
        std::string document;
        uint32_t status;
        const char* message;
        std::function<void(const N&)> check = {};
    } cases[] = {
        {"a port name with colons", Doc("<Storage3WWPN>21:00:00:11:22:5E:9A:01</Storage3WWPN>"), 0, nullptr,
         [&](const N& r) { EXPECT_EQ(std::memcmp(r.bootParams.DriveEntry[3].WWPN, name, 8), 0); }},
        {"a port name with hyphens", Doc("<storage3wwpn>21-00-00-11-22-5e-9a-01</storage3wwpn>"), 0, nullptr,
         [&](const N& r) { EXPECT_EQ(std::memcmp(r.bootParams.DriveEntry[3].WWPN, name, 8), 0); }},
        {"a short port name", Doc("<Storage3WWPN>21:00</Storage3WWPN>"), 2,
         "Invalid Input! 'Storage3WWPN' must be eight hexadecimal pairs joined by ':' or '-'."},
        {"switches", Doc("<AdapterDriver>1</AdapterDriver><WorldLogin>1</WorldLogin><FCNVMe>0</FCNVMe>"), 0, nullptr,
         [](const N& r) {
             EXPECT_EQ(r.DisableBIOS, 0u);
             EXPECT_EQ(r.ForceWorldLogin, 1u);
             EXPECT_EQ(r.NVMeEnable, 0);
             EXPECT_EQ(r.bootParams.DriveEntry[2].Flags, 1);  // not in the file
             EXPECT_EQ(r.bootParams.DriveEntry[3].NamespaceId, 9u);
         }},
        {"an empty element is skipped", Doc("<Storage2/><Storage2NamespaceID></Storage2NamespaceID>"), 0, nullptr,
         [](const N& r) { EXPECT_EQ(r.bootParams.DriveEntry[2].Flags, 1); }},
        {"the largest namespace", Doc("<Storage5NamespaceID>4294967294</Storage5NamespaceID>"), 0, nullptr,
         [](const N& r) { EXPECT_EQ(r.bootParams.DriveEntry[5].NamespaceId, 0xFFFFFFFEu); }},
        {"namespace -1", Doc("<Storage5NamespaceID>-1</Storage5NamespaceID>"), 2,
         "Invalid Input! 'Storage5NamespaceID' must be from 0 to 4294967294."},
        {"namespace 2^32-1", Doc("<Storage5NamespaceID>4294967295</Storage5NamespaceID>"), 2,
         "Invalid Input! 'Storage5NamespaceID' must be from 0 to 4294967294."},
        {"AdapterDriver 2", Doc("<AdapterDriver>2</AdapterDriver>"), 2,
         "Invalid Input! 'AdapterDriver'  must be 0(Disabled) or 1(Enabled)."},
        {"SelectiveLogin -1", Doc("<SelectiveLogin>-1</SelectiveLogin>"), 2,
         "Invalid Input! 'SelectiveLogin'  must be 0(disabled) or 1(enabled)."},
        {"FCNVMe 256", Doc("<FCNVMe>256</FCNVMe>"), 2, "Invalid Input! FCNVMe  must be 0(disabled) or 1(enabled)."},
        {"Storage7 2", Doc("<Storage7>2</Storage7>"), 2, "Invalid Input! Storage7  must be 0(disabled) or 1(enabled)."},
        {"a root in other case", "<fcportnvmebootconfiguration><FCNVMe>0</FCNVMe></fcportnvmebootconfiguration>", 0,
         nullptr, [](const N& r) { EXPECT_EQ(r.NVMeEnable, 0); }},
        {"an HBA parameter file", "<FCPortHBAConfiguration><FCNVMe>0</FCNVMe></FCPortHBAConfiguration>", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        N record = Record();
        TSLY_XmlInput input;
        char message[128] = {};
        uint32_t status = input.Parse(c.document.data(), c.document.size());
        if (status == 0) status = TSLY_ReadNVMeBootDocument(input, &record, message, sizeof message);
        EXPECT_EQ(status, c.status);
        if (c.message != nullptr) {
            EXPECT_STREQ(message, c.message);
        }
        if (c.check) c.check(record);
        if (status != 0) {
            const N untouched = Record();
            EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
        }
    }
}

TEST(NVMeBootFile, WriterListsTheSwitchesThenEachEntryWithoutADeclaration) {
    char folder[] = "/tmp/tsly-nvme-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/n.xml";
    ZELTA_HBA_PARAMS p{};
    p.NVMeEnable = 1;
    p.DisableBIOS = 0;
    p.ForceWorldLogin = 1;
    alignas(8) FcNVMeBootParams block{};
    block.DriveEntry[0].Flags = 1;
    block.DriveEntry[0].NamespaceId = 7;
    const uint8_t name[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x30, 0x01};
    std::memcpy(block.DriveEntry[0].WWPN, name, 8);
    char message[128] = {};
    ASSERT_EQ(TSLY_FC_PRVDR_SaveFCNVMeBootParamsToFile(42, &p, &block, path.c_str(), message), 0u);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string onOff =
        " <ValidValues>\n  <ValueSet>\n   <Value>0</Value>\n   <ValueDescription>Disabled</ValueDescription>\n"
        "   <Value>1</Value>\n   <ValueDescription>Enabled</ValueDescription>\n  </ValueSet>\n </ValidValues>\n";
    const std::string head = "<FCPortNVMeBootConfiguration>\n <PhyPortHandle>42</PhyPortHandle>\n <FCNVMe>1</FCNVMe>\n" +
                             onOff + " <AdapterDriver>1</AdapterDriver>\n" + onOff +
                             " <SelectiveLogin>0</SelectiveLogin>\n" + onOff + " <SelectiveLUNLogin>0</SelectiveLUNLogin>\n" +
                             onOff + " <WorldLogin>1</WorldLogin>\n" + onOff + " <FabricAssignBootLun>0</FabricAssignBootLun>\n" +
                             onOff + " <Storage0>1</Storage0>\n" + onOff +
                             " <Storage0WWPN>50:01:4f:e0:00:00:30:01</Storage0WWPN>\n <Storage0NamespaceID>7</Storage0NamespaceID>\n"
                             " <Storage1>0</Storage1>\n";
    EXPECT_EQ(text.str().substr(0, head.size()), head);
    EXPECT_NE(text.str().find(" <Storage7NamespaceID>0</Storage7NamespaceID>\n</FCPortNVMeBootConfiguration>\n"),
              std::string::npos);
    N back{};
    ASSERT_EQ(TSLY_FC_PRVDR_SetFCPortNVMEBootParamsFromFile(0, nullptr, path.c_str(), &back, message), 0u) << message;
    EXPECT_EQ(back.NVMeEnable, 1);
    EXPECT_EQ(back.DisableBIOS, 0u);
    EXPECT_EQ(back.bootParams.DriveEntry[0].NamespaceId, 7u);
    EXPECT_EQ(std::memcmp(back.bootParams.DriveEntry[0].WWPN, name, 8), 0);
    fs::remove_all(folder);
}

class NVMeEntries : public ::testing::Test {
protected:
    void SetUp() override {
        vntest::json spec = vntest::TestMachine::Default();
        spec["adapters"][0]["efi"] = "";  // a Tamso without a UEFI image
        machine_ = std::make_unique<vntest::TestMachine>(spec);
        ASSERT_EQ(TSLY_FC_PRVDR_LoadZeltaLibrary(), 0u);
        if (ZELTA_GetAdapterList() == nullptr) {
            ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
        }
    }
    void TearDown() override { ZELTA_Uninitialize(); }
    static uint64_t HandleOf(uint32_t instance) {
        uint64_t handle = 0;
        PrvdrWalkTree(ZELTA_GetAdapterList(), [&](AdapterEntry*, PhyPortEntry*, ProtocolEntry* e) {
            if (e->Device.DeviceNumber == instance && !PrvdrIsVirtualPort(&e->Device))
                handle = TSLY_FC_PRVDR_PhyPortHandleOf(&e->Device);
            return handle != 0;
        });
        return handle;
    }
    std::unique_ptr<vntest::TestMachine> machine_;
};

constexpr uint32_t kTamso = 0;
constexpr uint32_t kTuro = 2;
constexpr uint32_t kTorva = 4;

TEST_F(NVMeEntries, OnlyTheThreeFamiliesWithAUefiImageHaveAnNVMeBootConfiguration) {
    char message[128] = {};
    N record{};
    EXPECT_EQ(TSLY_FC_PRVDR_GetPortNVMeBFS(0, HandleOf(kTorva), &record, message), kNVMeUnsupportedHBA);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(TSLY_FC_PRVDR_GetPortNVMeBFS(0, HandleOf(kTamso), &record, message), kNVMeUnsupportedHBA);
    EXPECT_STREQ(message, "ROM UEFI not present");
    message[0] = '\0';
    EXPECT_EQ(TSLY_FC_PRVDR_GetPortNVMeBFS(0, HandleOf(kTuro) + 1, &record, message), kPrvdrNoHBA);
    EXPECT_EQ(TSLY_FC_PRVDR_GetPortNVMeBFS(0, HandleOf(kTuro), &record, message), 0u) << message;
    EXPECT_EQ(record.PhyPortHandle, HandleOf(kTuro));
}

TEST_F(NVMeEntries, EntriesAreCheckedInOrderAndCompletedFromTheirTargets) {
    const uint64_t port = HandleOf(kTuro);
    char message[128] = {};
    N current{};
    ASSERT_EQ(TSLY_FC_PRVDR_GetPortNVMeBFS(0, port, &current, message), 0u) << message;
    struct Case {
        const char* name;
        std::function<void(N&)> change;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"an FCP target before anything else", [](N& r) {
             r.bootParams.DriveEntry[1].NamespaceId = 5;  // would fail later
             TSLY_FC_PRVDR_ValidateWWPN("50:01:4f:e0:00:00:10:01", 23, r.bootParams.DriveEntry[4].WWPN);
         }, 2, "Failed !! Setting 'Storage4WWPN' is not supported on FCP targets !!"},
        {"a namespace without a target", [](N& r) { r.bootParams.DriveEntry[1].NamespaceId = 5; }, 2,
         "Failed !! Invalid 'Storage1NamepspaceID' provided !!"},
        {"an unknown target", [](N& r) {
             TSLY_FC_PRVDR_ValidateWWPN("50:01:4f:e0:00:00:99:01", 23, r.bootParams.DriveEntry[2].WWPN);
         }, 2, "Failed !! Invalid 'Storage2WWPN' provided !!"},
        {"no such namespace", [](N& r) {
             TSLY_FC_PRVDR_ValidateWWPN("50:01:4f:e0:00:00:30:01", 23, r.bootParams.DriveEntry[2].WWPN);
             r.bootParams.DriveEntry[2].NamespaceId = 0x10001;  // 1 in its low 16 bits
         }, 2, "Failed !! Invalid 'Storage2NamespaceID' provided !!"},
        {"a namespace of the array", [](N& r) {
             TSLY_FC_PRVDR_ValidateWWPN("50:01:4f:e0:00:00:30:01", 23, r.bootParams.DriveEntry[2].WWPN);
             r.bootParams.DriveEntry[2].NamespaceId = 1;  // checked as the LUN number it is reported under
             r.bootParams.DriveEntry[2].Flags = 1;
         }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        N record = current;
        c.change(record);
        message[0] = '\0';
        EXPECT_EQ(TSLY_FC_PRVDR_SetPortNVMeParamters(0, port, &record, message), c.status);
        EXPECT_STREQ(message, c.message);
        N after{};
        ASSERT_EQ(TSLY_FC_PRVDR_GetPortNVMeBFS(0, port, &after, message), 0u);
        const DriveEntry& entry = after.bootParams.DriveEntry[2];
        if (c.status == 0) {
            const uint8_t node[8] = {0x50, 0x01, 0x4f, 0xe0, 0x00, 0x00, 0x30, 0x00};
            EXPECT_EQ(std::memcmp(entry.WWNN, node, 8), 0);
            EXPECT_EQ(entry.NamespaceId, 1u);
            EXPECT_EQ(entry.Flags, 1);
            EXPECT_NE(entry.NQN[0], '\0');
            EXPECT_EQ(entry.ControllerId, record.bootParams.DriveEntry[2].ControllerId);
        } else {
            EXPECT_EQ(std::memcmp(&after.bootParams, &current.bootParams, sizeof current.bootParams), 0);
        }
    }
}

}  // namespace
