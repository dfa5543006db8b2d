// The selection walks and the builders' names, where no installed family is
// needed (the installed-family cases have a test program of their own).

#include "DVXMAP_SubfileBuilders.h"
#include "GLO_Exception.h"

#include <gtest/gtest.h>

namespace {

// Builds selections from bare ids to check how the walks treat family 0 and a signalled abort. A
// product id carries its family in the upper 16 bits, so 0x00070001 is family 7. The arguments
// come product first, the reverse of Map_t's order.
wdb::Map_t MapOf(std::uint32_t productId, std::uint32_t mapId) { return wdb::Map_t(mapId, L"M", productId, L"P", L""); }

TEST(SubfileBuildersTest, FamilyFilesAreNamedByEightDigits) {
    // The decimal id is padded with zeros to eight digits; 65535, the largest 16-bit family id,
    // still gets three.
    EXPECT_EQ(dvx::FamilyFileName(7, L"MDR"), L"00000007.MDR");
    EXPECT_EQ(dvx::FamilyFileName(65535, L"TRF"), L"00065535.TRF");
}

// Both product ids lie below 0x10000, so their family is 0 even with every lower bit set.
TEST(SubfileBuildersTest, FamilyZeroIsLeftOutOfEveryWalk) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(MapOf(0x00000005, 1));
    selection.InsertMap(MapOf(0x0000FFFF, 2));
    const win::Event_t abort(true, false);
    EXPECT_TRUE(dvx::CollectSelectedFamilies(selection, abort).empty());
    EXPECT_TRUE(dvx::CollectSelectedMapsByFamily(selection, abort).empty());
    EXPECT_TRUE(dvx::TypeBuilder_t(abort, selection).GetFiles().empty());
}

// Family 7 need not be installed here: the stop must be met before a missing family raises
// Assert_t.
TEST(SubfileBuildersTest, SignalledAbortEndsTheWalksQuietly) {
    wdb::Database_t selection(L"WPT", 10);
    selection.InsertMap(MapOf(0x00070001, 1));
    const win::Event_t abort(true, true);
    EXPECT_THROW(dvx::CollectSelectedFamilies(selection, abort), glo::ExitThread_t);
    EXPECT_THROW(dvx::CollectSelectedMapsByFamily(selection, abort), glo::ExitThread_t);
    EXPECT_THROW(dvx::TypeBuilder_t(abort, selection), glo::ExitThread_t);
}

}  // namespace
