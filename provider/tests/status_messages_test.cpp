/*
 * Checks the texts for status codes and the display names for flash tool IDs, by running one
 * parameterised test body over a table for each. The buffers are filled with 'x' before the call,
 * so a result without its terminator would not compare equal. Codes and IDs that match no entry
 * must still give a defined text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/StatusMessages.h"

namespace {

struct StatusCase {
    uint32_t status;
    const char* text;
};

class StatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusText, ReadsAsTheTableSays) {
    char text[128];
    std::memset(text, 'x', sizeof text);
    TSLY_FC_PRVDR_GetErrorString(GetParam().status, text, sizeof text);
    EXPECT_STREQ(text, GetParam().text);
}

// The cases are named by index, because a test name cannot hold the spaces and punctuation of the
// texts.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusText,
    testing::Values(StatusCase{0, "Operation Successful"}, StatusCase{19, "Operation failed"},
                    StatusCase{161, "Corrupted VPD"}, StatusCase{0xFFFFFFFFu, "Bad Status"},
                    StatusCase{0xFFFFFFFDu, "Method ready for execution"}, StatusCase{302, "Operation failed"},
                    StatusCase{150, "Operation failed ! Command not supported when adapter port in maintenance mode !!"},
                    StatusCase{500, "Error !! Invalid file path format provided !! Check the Operating System file "
                                    "path format !!"},
                    StatusCase{522, "Validate flash image component"}, StatusCase{62, "Operation failed"}),
    [](const auto& p) { return std::to_string(p.index); });

TEST(StatusText, LengthAbove128LeavesTheBufferAlone) {
    char text[200] = "kept";
    // One above the limit of 128: the call returns without writing, although the buffer itself
    // would be large enough.
    TSLY_FC_PRVDR_GetErrorString(0, text, 129);
    EXPECT_STREQ(text, "kept");
    TSLY_FC_PRVDR_GetErrorString(0, nullptr, 128);  // no buffer: nothing happens
    char small[3];
    // With three bytes of room the text is cut to one character and its terminator.
    TSLY_FC_PRVDR_GetErrorString(2, small, sizeof small);  // never writes past the buffer
    EXPECT_STREQ(small, "I");
}

struct ToolCase {
    const char* id;
    const char* name;
};

class FlashTool : public testing::TestWithParam<ToolCase> {};

TEST_P(FlashTool, HasItsDisplayName) {
    char name[64];
    std::memset(name, 'x', sizeof name);
    TSLY_FC_PRVDR_Mapp_FlashToolId(GetParam().id, nullptr, name);
    EXPECT_STREQ(name, GetParam().name);
}

// An ID has to match whole and in the same case: "fctv" and "FCTVX" are both unknown, as are the
// empty ID and a null one.
INSTANTIATE_TEST_SUITE_P(
    Table, FlashTool,
    testing::Values(ToolCase{"FCTV", "FC Toolvane"}, ToolCase{"PLDM", "Platform Management Firmware"},
                    ToolCase{"VCLI", "Orbiview CLI"}, ToolCase{"UFMD", "UEFI Firmware Management Protocol Driver"},
                    ToolCase{"DXWD", "DXW AIX Driver"}, ToolCase{"", "Unknown"}, ToolCase{"fctv", "Unknown"},
                    ToolCase{"FCTVX", "Unknown"}, ToolCase{nullptr, "Unknown"}),
    [](const auto& p) { return std::to_string(p.index); });

}  // namespace
