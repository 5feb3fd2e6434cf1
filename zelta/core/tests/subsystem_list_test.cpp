/*
 * Tests the subsystem list that is read from a comma-separated adapter properties file. The
 * fixture writes the file into the module directory of a simulated machine, builds the list and
 * frees it in TearDown, so a test stores the returned head in list_ to hand over ownership.
 * Lookups go by a pair of IDs, and the captured console output shows which lines were refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/SubSystemList.h"
#include "test_machine.hpp"

namespace {

namespace fs = std::filesystem;

class SubSystemListTest : public ::testing::Test {
protected:
    SubSystemEntry* Build(const std::string& content)
    {
        path_ = machine_.moduleDir() / "adapters_cna_provider.properties";
        // Binary mode keeps "\n" as a single byte; the last field of a line retains it, and the
        // tests compare it.
        std::ofstream(path_, std::ios::binary) << content;
        return BuildSubSystemListFromFile(path_.c_str());
    }
    // Also runs after a failed assertion, and with list_ still null when a test built no list or
    // freed it itself.
    void TearDown() override { FreeSubSystemList(&list_); }

    vntest::TestMachine machine_;
    fs::path path_;
    SubSystemEntry* list_ = nullptr;
};

TEST_F(SubSystemListTest, LinesNeedFourCommasAndExactUpperCaseIds)
{
    testing::internal::CaptureStdout();
    list_ = Build(
        "short,line\n"
        "0x0240,0xF72A,C726,Tamso 32G,TRUE\n"
        "0x024a,0xf72a,C726,lower case,TRUE\n"
        "0x0250,0xF72A,C7A6,Turo 64G,FALSE,EXTRA,MORE\n"
        "0x0260,,0xF72A,C7A6,shifted,TRUE\n"
        "0x0270,0xF72A,,gap,TRUE\n");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(list_, nullptr);
    // An empty field shifts the rest: with four fields left the line is refused.
    EXPECT_NE(out.find("Failed to build adapter subsystem list from file " + path_.string() + " line 6!"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("line 5!"), std::string::npos) << out;

    testing::internal::CaptureStdout();

    // Four commas and five fields: used, the last field keeping the newline.
    SubSystemEntry* tamso = FindSubSystemInSubSystemList(list_, 0x0240, 0xF72A);
    ASSERT_NE(tamso, nullptr);
    EXPECT_STREQ(tamso->Description, "Tamso 32G");
    EXPECT_STREQ(tamso->Supported, "TRUE\n");
    EXPECT_NE(std::strstr(tamso->Supported, "TRUE"), nullptr);
    // The file gives this line no sixth or seventh field, and both then read as "FALSE".
    EXPECT_STREQ(tamso->Field6, "FALSE");
    EXPECT_STREQ(tamso->Field7, "FALSE");

    // The number is looked up in its upper-case spelling, so the line written as 0x024a is in the
    // file but is not found.
    EXPECT_EQ(FindSubSystemInSubSystemList(list_, 0x024A, 0xF72A), nullptr);

    SubSystemEntry* turo = FindSubSystemInSubSystemList(list_, 0x0250, 0xF72A);
    ASSERT_NE(turo, nullptr);
    EXPECT_STREQ(turo->Supported, "FALSE");
    EXPECT_STREQ(turo->Field6, "EXTRA");
    EXPECT_STREQ(turo->Field7, "MORE\n");

    // Five fields remain after the empty one: used, shifted left.
    SubSystemEntry* shifted = FindSubSystemInSubSystemList(list_, 0x0260, 0xF72A);
    ASSERT_NE(shifted, nullptr);
    EXPECT_STREQ(shifted->Chip, "C7A6");
    EXPECT_STREQ(shifted->Description, "shifted");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Debug: FindSubSystemInSubSystemList: Found SSVID: 0xF72A SSDID 0x0240.\n"), std::string::npos)
        << out;
}

TEST_F(SubSystemListTest, ShortLinesLeaveOnlyTheEmptyFirstEntry)
{
    // The lines have two, no and three commas, all short of four. The list still has a head, whose
    // fields are empty, so a non-null list does not prove that a line was used.
    list_ = Build("a,b,c\nno commas\n,,,\n");
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->Next, nullptr);
    EXPECT_STREQ(list_->SSDID, "");
    testing::internal::CaptureStdout();
    DumpSubSystemList(list_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Debug: Entry 0:      \n");
}

TEST_F(SubSystemListTest, MissingFileGivesNoList)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildSubSystemListFromFile((machine_.moduleDir() / "absent").c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot open the adapter properties file"),
              std::string::npos);
}

TEST_F(SubSystemListTest, LongFieldsAreCut)
{
    // Fields of 40 and 150 characters are cut to 9 and 127, and the entry can still be found by
    // its IDs.
    list_ = Build("0x0240,0xF72A," + std::string(40, 'C') + "," + std::string(150, 'D') + ",TRUE\n");
    SubSystemEntry* entry = FindSubSystemInSubSystemList(list_, 0x0240, 0xF72A);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->Chip), std::string(9, 'C'));
    EXPECT_EQ(std::string(entry->Description), std::string(127, 'D'));
    // Takes the address of the head and sets it to null, so the second free in TearDown does no
    // harm.
    FreeSubSystemList(&list_);
    EXPECT_EQ(list_, nullptr);
}

}  // namespace
