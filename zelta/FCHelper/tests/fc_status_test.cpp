// Inner results and API results become library statuses through one vocabulary each; anything
// an operation does not list becomes its default, never the inner number.
#include <gtest/gtest.h>

#include <string>

#include "FCHelper/FCPortOperations.h"
#include "FCHelper/FCStatus.h"

namespace {

TEST(FCStatus, InnerResultsThroughTheCommonVocabulary)
{
    constexpr uint32_t kDefault = 11;
    struct Case {
        uint32_t inner;
        std::initializer_list<uint32_t> rows;
        uint32_t expected;
    } cases[] = {
        {0, {}, 0},
        {1, {1, 2}, 101},
        {2, {1, 2}, 102},
        {7, {1, 2}, kDefault},  // a row the operation does not list
        {11, {11}, 104},
        {12, {11}, kDefault},
        {12, {11, 12}, 104},
        {24, {24, 467}, 133},
        {467, {24, 467}, 133},
        {66, {66}, 150},
        {115, {115}, 40},
        {286, {286}, 100},
        {354, {354}, 120},
        {999, {999}, kDefault},  // listed but outside the vocabulary
    };
    for (const Case& c : cases)
        EXPECT_EQ(FCTranslateInnerResult(c.inner, c.rows, kDefault), c.expected) << "inner " << c.inner;

    EXPECT_EQ(FCTranslateInnerResultAll(283, kDefault), 127u);
    EXPECT_EQ(FCTranslateInnerResultAll(12, kDefault), kDefault) << "12 maps only where listed";
    EXPECT_EQ(FCTranslateInnerResultAll(3, kStatusUnspecified), kStatusUnspecified);
}

// Creating and deleting a virtual port report different failures; a row one of them lists must
// not leak into the other.
TEST(FCStatus, VirtualPortResultsEachOperationItsOwnRows)
{
    constexpr uint32_t kOther = 0xFFFFFFFFu;
    struct Case {
        uint32_t inner;
        uint32_t create;
        uint32_t remove;
    } cases[] = {
        {0, 0, 0},          {7, 121, 121},       {8, kOther, 114},    {66, 150, 150},
        {115, 40, 40},      {120, 118, 118},     {280, 125, kOther},  {281, kOther, 128},
        {282, kOther, kOther}, {283, kOther, 127}, {284, kOther, 126}, {286, kOther, kOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FCTranslateCreateVPortResult(c.inner), c.create) << "create, inner " << c.inner;
        EXPECT_EQ(FCTranslateDeleteVPortResult(c.inner), c.remove) << "delete, inner " << c.inner;
    }
}

TEST(FCStatus, ApiResults)
{
    struct Case {
        uint32_t api;
        bool bufferRow;
        uint32_t expected;
    } cases[] = {
        {0, false, 0},
        {0x20000065u, false, 2},
        {0x20000074u, false, 40},
        {0x20000072u, false, 0xFFFFFFFFu},
        {0x20000072u, true, 4},
        {0x20000001u, true, 0xFFFFFFFFu},
        {7, false, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const uint32_t status =
            c.bufferRow ? FCTranslateApiResult(c.api, {kApiBufferTooSmallRow}) : FCTranslateApiResult(c.api);
        EXPECT_EQ(status, c.expected) << std::hex << c.api;
    }
}

TEST(FCStatus, EveryStatusHasOneText)
{
    EXPECT_EQ(std::string(FCStatusText(0)), "Success");
    EXPECT_EQ(std::string(FCStatusText(36)), "Function not applicable");
    EXPECT_EQ(std::string(FCStatusText(133)), "Firmware lockdown in force");
    EXPECT_EQ(std::string(FCStatusText(0xFFFFFFFFu)), "Unspecified failure");
    EXPECT_EQ(std::string(FCStatusText(0x20000065u)), "Device-management API result");
    EXPECT_EQ(std::string(FCStatusText(19)), "Unknown status");
    for (uint32_t status : {41u, 61u, 101u, 112u, 129u, 138u, 434u, 440u, 500u, 503u, 522u})
        EXPECT_NE(std::string(FCStatusText(status)), "Unknown status") << status;
}

}  // namespace
