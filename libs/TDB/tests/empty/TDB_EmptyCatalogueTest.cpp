// A computer without installed map products: every call of the directory
// tries again and fails the same way.

#include "TDB_Exception.h"
#include "TDB_ProductDir.h"
#include "WIN_Utilities.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <gtest/gtest.h>

namespace {

TEST(EmptyCatalogue, NoProductsInstalledOnEveryCall) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    // No Maps folder that exists, and a machine hive without the maker's key.
    tdb::CatalogueSources_t sources;
    sources.mapsFolders = {tdb::MapsFolder_t{2, L"/nonexistent/Maps/"}};
    tdb::impl::SetProcessCatalogueSources(sources);
    EXPECT_THROW(tdb::ProductDir_t::Instance(), tdb::NoProductsInstalled_t);
    EXPECT_THROW(tdb::ProductDir_t::Instance(), tdb::NoProductsInstalled_t);
    EXPECT_TRUE(tdb::InstalledProducts_t::Instance().GetFamilies().GetFamilyMap().empty());
}

}  // namespace
