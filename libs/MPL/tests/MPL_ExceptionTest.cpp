// The reader's results turned into exceptions, and the map filters the reader
// keeps in its records.

#include "MPL_Exception.h"
#include "MPL_MapFilter.h"

#include <gtest/gtest.h>

namespace {

// Runs every code from -1 to 5 against each tolerance. Tolerance 2 lets all of them pass but 1,
// and tolerance 7 is as strict as 0.
TEST(CheckMdbResult, EachToleranceLetsItsCodesPass) {
    struct Case_t {
        std::int32_t tolerance;
        std::vector<std::int32_t> passing;
    };
    const Case_t cases[] = {{0, {0}}, {1, {0, 3, 4}}, {2, {0, 2, 3, 4, 5, -1}}, {7, {0}}};
    for (const Case_t& c : cases) {
        for (std::int32_t code = -1; code <= 5; ++code) {
            const bool passes = std::find(c.passing.begin(), c.passing.end(), code) != c.passing.end();
            if (passes) {
                EXPECT_NO_THROW(MPL_CHECK_MDB(code, c.tolerance, 0)) << c.tolerance << " " << code;
            } else {
                EXPECT_THROW(MPL_CHECK_MDB(code, c.tolerance, 0), mpl::MdbException_t) << c.tolerance << " " << code;
            }
        }
    }
}

TEST(CheckMdbResult, TheExceptionCarriesCodeMapNumberAndTheCallersPlace) {
    try {
        // The last argument is the map number. With 0 the message has no map line.
        mpl::CheckMdbResult(3, "caller.cpp", 42, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const mpl::MdbException_t& e) {
        EXPECT_EQ(L"Error code: 3\n", e.GetMessage());
        EXPECT_EQ("3", e.GetSubId());
        EXPECT_EQ(3, e.GetCode());
        EXPECT_STREQ("caller.cpp", e.GetFile());
        EXPECT_EQ(42, e.GetLine());
    }
    try {
        // Tolerance 1 lets 3 and 4 pass but not -7. The map number now adds a line before the
        // code, and the exception can be caught by its base type.
        mpl::CheckMdbResult(-7, "caller.cpp", 1, 1, 123456);
        ADD_FAILURE() << "no exception";
    } catch (const mpl::Exception_t& e) {
        EXPECT_EQ(L"Map: 123456\nError code: -7\n", e.GetMessage());
        EXPECT_EQ("-7", e.GetSubId());
    }
    // An exception made from plain text has no code, so its sub id is empty.
    const mpl::MapException_t plain(__FILE__, __LINE__, L"text");
    EXPECT_EQ(L"text", plain.GetMessage());
    EXPECT_EQ("", plain.GetSubId());
}

TEST(MapFilter, IncludeAndExcludeModesAsTheReaderAsks) {
    mpl::MapFilter_t include(mpl::MapFilter_t::Include);
    // The second argument is a bit mask: 0x4 is bit 2, so number 2 of entry 5 is in the filter and
    // number 3 is not.
    include.Add(5, 0x4);
    EXPECT_TRUE(include.Includes(5, 2));
    EXPECT_FALSE(include.Includes(5, 3));
    EXPECT_FALSE(include.Includes(6, 2));
    // 34 mod 32 is 2, the bit that was added.
    EXPECT_TRUE(include.Includes(5, 34));  // bits count mod 32

    mpl::MapFilter_t exclude(mpl::MapFilter_t::Exclude);
    exclude.Add(5, 0x4);
    EXPECT_FALSE(exclude.Includes(5, 2));
    EXPECT_TRUE(exclude.Includes(5, 3));
    EXPECT_TRUE(exclude.Includes(6, 2));
    exclude.SetMode(9);  // any mode but 1 excludes
    EXPECT_FALSE(exclude.Includes(5, 2));

    // An empty filter lets everything through in each of these modes, even in Include mode, where
    // an entry that is not listed would otherwise be refused.
    for (std::int32_t mode : {0, 1, 9}) {
        const mpl::MapFilter_t empty(mode);
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_TRUE(empty.Includes(1, 0));
    }

    // Masks added for the same key are joined: 0x1 and 0x4 give one entry of 0x5.
    mpl::MapFilter_t joined;
    joined.Add(5, 0x1);
    joined.Add(5, 0x4);
    ASSERT_EQ(1u, joined.GetEntries().size());
    EXPECT_EQ(0x5u, joined.GetEntries().at(5));
    // Without a mask all 32 bits are set.
    joined.Add(6);
    EXPECT_EQ(0xFFFFFFFFu, joined.GetEntries().at(6));
    joined.Clear();
    EXPECT_TRUE(joined.IsEmpty());
}

}  // namespace
