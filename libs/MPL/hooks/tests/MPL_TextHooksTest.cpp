// The program's text hooks as the reader calls them: linked alone, without
// the test support's hooks.

#include "MPL_MdbHooks.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ProgramTextHooks, AnswerAsTheReaderExpects) {
    // The program's own resources, as the program selects them at its start.
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    EXPECT_EQ(1, mpl::MdbCharSize());
    EXPECT_EQ(1200u, mpl::MdbProgramCodePage());
    EXPECT_EQ(3u, mpl::MdbTextLength("abc", 1252));
    // The program's language (1033 in this build) is English to the maps.
    EXPECT_EQ(1033, win::ProgramLanguageId());
    EXPECT_EQ(4, mpl::MdbGetLanguage());

    char one[2] = {'x', 'y'};
    mpl::MdbCopyText(one, "abc", 1);
    EXPECT_EQ(0, one[0]);
    EXPECT_EQ('y', one[1]);

    char buffer[8] = "AB";
    EXPECT_TRUE(mpl::MdbToWide(buffer, 8, 1252));
    EXPECT_EQ(0, std::memcmp(buffer, "A\0B\0\0\0\0\0", 8));
    EXPECT_TRUE(mpl::MdbToNarrow(buffer, 8, 1252));
    EXPECT_STREQ("AB", buffer);

    EXPECT_TRUE(mpl::MdbIsAlphaNumeric('Q', 1252));
    EXPECT_FALSE(mpl::MdbIsAlphaNumeric('%', 1252));
    char label[] = "OLD MILL RD";
    mpl::MdbToMixedCase(1252, label);
    EXPECT_STREQ("Old Mill Rd", label);
}

}  // namespace
