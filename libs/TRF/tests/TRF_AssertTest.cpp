// The trimmer's error names the check that failed: its message, then the
// source file and line that raised it.

#include "TRF_Assert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AssertTest, WhatIsTheMessageThenWhereItWasRaised) {
    unsigned line = 0;
    try {
        line = __LINE__ + 1;
        TRF_RAISE("Failed to read in variable sized index");
    } catch (const trf::Assert_t& error) {
        EXPECT_STREQ("Failed to read in variable sized index", error.GetMessage());
        EXPECT_STREQ(__FILE__, error.GetFile());
        EXPECT_EQ(line, error.GetLine());
        EXPECT_EQ("Failed to read in variable sized index\nAt " + std::string(__FILE__) + ":" + std::to_string(line),
                  error.what());
        const trf::Assert_t copy = error;
        EXPECT_STREQ(error.what(), copy.what());
        return;
    }
    FAIL() << "nothing raised";
}

}  // namespace
