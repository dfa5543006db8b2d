// The program's label hooks: shield prefixes from the program's string table.

#include "MPL_MdbHooks.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgramLabelHooks, ShieldPrefixes) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    struct Case_t {
        std::int8_t code;
        std::uint8_t plain;
        const char* prefix;
    };
    const Case_t cases[] = {
        {1, 0, "I-"},   {1, 1, "I-"},    {2, 0, "US "}, {3, 1, "HWY "}, {4, 0, "HWY "}, {4, 1, " "},
        {6, 0, "HWY "}, {6, 2, " "},     {32, 0, "EXIT "}, {0, 0, ""},  {7, 0, ""},     {-1, 0, ""},
        {-128, 1, ""},  {31, 0, ""},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.plain));
        const char* prefix = mpl::MdbGetShieldPrefix(c.code, c.plain);
        ASSERT_NE(nullptr, prefix);
        EXPECT_STREQ(c.prefix, prefix);
    }
    // The texts are loaded once: the reader may keep the pointers.
    EXPECT_EQ(mpl::MdbGetShieldPrefix(3, 0), mpl::MdbGetShieldPrefix(5, 0));
    EXPECT_EQ(mpl::MdbGetShieldPrefix(32, 0), mpl::MdbGetShieldPrefix(32, 1));
}

}  // namespace
