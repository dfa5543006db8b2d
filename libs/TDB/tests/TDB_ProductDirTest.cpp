#include "TDB_ProductDir.h"

#include <gtest/gtest.h>

namespace {

TEST(ProductNotFound, NamesTheProductNumberInDecimal) {
    const tdb::ProductDir_t::ProductNotFound_t error(__FILE__, __LINE__, 4294967295u);
    EXPECT_EQ(L"Product 4294967295 not found.\n", error.GetMessage());
    EXPECT_EQ("", error.GetSubId());

    // Thrown and caught as the base, a copy keeps the message.
    try {
        throw tdb::ProductDir_t::ProductNotFound_t(__FILE__, __LINE__, 17);
    } catch (const glo::Exception_t& caught) {
        EXPECT_EQ(L"Product 17 not found.\n", caught.GetMessage());
    }
}

}  // namespace
