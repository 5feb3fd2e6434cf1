// The exported interface as the provider sees it: the library's export list, the shape every
// export keeps (file test, fixed answers) and the OS product name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "test_machine.hpp"
#include "vnsim.hpp"
#include "winplat/winplat.h"
#include "zelta.h"
#include "zelta/Lifecycle.h"

namespace {

std::set<std::string> DeclaredExports()
{
    std::ifstream header(ZELTA_HEADER_PATH);
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    std::set<std::string> names;
    const std::regex declaration(R"(\b(ZELTA_\w+)\s*\()");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

std::set<std::string> LibraryDynamicSymbols()
{
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + ZELTA_LIBRARY_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first port's view in the tree.
ZELTAHXLDevice* FirstView()
{
    AdapterEntryList* tree = ZELTA_GetAdapterList();
    if (tree == nullptr || tree->First == nullptr)
        return nullptr;
    return &tree->First->PhyPorts->First->Protocols->First->Device;
}

}  // namespace

TEST(Exports, TheLibraryExportsExactlyTheDeclaredFunctions)
{
    const std::set<std::string> declared = DeclaredExports();
    // The interface's 125 and the release of the target copies a statistics refresh hands out.
    EXPECT_EQ(declared.size(), 126u);
    EXPECT_EQ(LibraryDynamicSymbols(), declared);
}

TEST(Exports, AMissingFileIsAnsweredWithoutAdapterAccess)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    ZELTAHXLDevice* view = FirstView();
    ASSERT_NE(view, nullptr);
    const char* missing = "C:\\Temp\\no-such-image.bin";
    struct Case {
        const char* name;
        uint32_t (*call)(ZELTAHXLDevice*, const char*);
        bool beforeAfter;
        bool resultLine;
    } cases[] = {
        {"doOptionROMUpdate", [](ZELTAHXLDevice* v, const char* f) { return ZELTA_doOptionROMUpdate(v, f, 0); }, true,
         false},
        {"UpdateAdapterNVRAMFromFile", ZELTA_UpdateAdapterNVRAMFromFile, true, true},
        {"UpdateAdapterFirmwareTableFromFile", ZELTA_UpdateAdapterFirmwareTableFromFile, true, true},
        {"UpdateSpecificFlashRegionFromFile", ZELTA_UpdateSpecificFlashRegionFromFile, true, true},
        {"UpdateAdapterMpiCfgFromDatFile", ZELTA_UpdateAdapterMpiCfgFromDatFile, true, true},
        {"UpdateAdapterPEPCfgFromFile", ZELTA_UpdateAdapterPEPCfgFromFile, true, true},
        {"DoGlobalNVRAMUpdateAll", [](ZELTAHXLDevice*, const char* f) { return ZELTA_DoGlobalNVRAMUpdateAll(f); },
         false, true},
    };
    const std::string log = (machine.dir() / "fs" / "Windows" / "Temp" / "zelta.log").string();
    for (const Case& c : cases) {
        vnsim::ClearJournal();
        const size_t logged = ReadText(log).size();
        EXPECT_EQ(c.call(view, missing), 3u) << c.name;
        const std::string lines = ReadText(log).substr(logged);
        const std::string name = std::string("ZELTA_") + c.name + "(): ";
        EXPECT_EQ(lines.find(name + "Before calling"), std::string::npos) << c.name;
        EXPECT_EQ(lines.find(name + "After calling FC_") != std::string::npos, c.beforeAfter) << c.name;
        EXPECT_EQ(lines.find(name + "returning with 3") != std::string::npos, c.resultLine) << c.name;
        EXPECT_TRUE(vnsim::JournalFunctions("HX").empty()) << c.name;
        EXPECT_EQ(FlashUpdateInProgressFlag, 0u) << c.name;
        EXPECT_EQ(c.call(view, nullptr), 3u) << c.name << " without a path";
    }
    ZELTA_Uninitialize();
}

TEST(Exports, FixedAnswersHoldWhateverTheLibraryState)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    struct Case {
        const char* name;
        uint32_t (*call)();
        uint32_t expected;
    } cases[] = {
        {"HXGetFwDump", ZELTA_HXGetFwDump, 36},     {"HXGetMPIFwDump", ZELTA_HXGetMPIFwDump, 36},
        {"GetDCBXParams", ZELTA_GetDCBXParams, 36}, {"HXGetQoS", ZELTA_HXGetQoS, 38},
        {"HXSetQoS", ZELTA_HXSetQoS, 38},
    };
    for (int initialised = 0; initialised < 2; ++initialised) {
        if (initialised == 1) {
            ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        }
        for (const Case& c : cases)
            EXPECT_EQ(c.call(), c.expected) << c.name << (initialised ? " after" : " before") << " start-up";
    }
    ZELTA_Uninitialize();
    ZELTA_FreeMem(nullptr);
}

TEST(Exports, OSNameSizeProtocol)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    const std::string product = "Windows Server 2022 Datacenter";
    const uint32_t needed = static_cast<uint32_t>(product.size() + 1);
    struct Case {
        uint32_t given;
        uint32_t status;
        uint32_t sizeAfter;
    } cases[] = {
        {needed - 1, 4, needed},
        {needed, 4, needed},  // the terminator must leave room to spare
        {needed + 1, 0, needed},
        {256, 0, needed},
    };
    for (const Case& c : cases) {
        std::string buffer(c.given, '\x7f');
        uint32_t size = c.given;
        EXPECT_EQ(ZELTA_GetOSName(buffer.data(), &size), c.status) << c.given;
        EXPECT_EQ(size, c.sizeAfter) << c.given;
        if (c.status == 0) {
            EXPECT_EQ(std::string(buffer.c_str()), product);
        }
    }
    EXPECT_EQ(ZELTA_GetOSName(nullptr, nullptr), 0xFFFFFFFFu);
}

TEST(Exports, OSNameWithoutTheValueOrAsAnotherType)
{
    vntest::TestMachine machine(vntest::TestMachine::Default());
    WinHKey key = 0;
    ASSERT_EQ(WinRegOpenKey(WIN_HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", &key), 0u);
    const uint32_t word = 7;
    ASSERT_EQ(WinRegSetValue(key, "ProductName", WIN_REG_DWORD, &word, sizeof word), 0u);
    char text[64];
    uint32_t size = sizeof text;
    EXPECT_EQ(ZELTA_GetOSName(text, &size), 0xFFFFFFFFu);
    ASSERT_EQ(WinRegDeleteValue(key, "ProductName"), 0u);
    size = sizeof text;
    EXPECT_EQ(ZELTA_GetOSName(text, &size), 0xFFFFFFFFu);
    WinRegCloseKey(key);
}
