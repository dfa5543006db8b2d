// Regions of product files: the directory of leaf and composite regions,
// their sizes, lookups and dump lines.

#include "BIN_StringStream.h"
#include "TDB_CompositeRegion.h"
#include "TDB_LeafRegion.h"
#include "TDB_TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

namespace {

using tdbtest::ReadProduct;

// A missing id raises the directory's own error, and a composite region raises std::bad_cast. The
// reference points into the product's directory, so callers keep the product in a variable for as
// long as they use the leaf.
const tdb::LeafRegion_t& Leaf(const tdb::Product_t& product, std::uint32_t id) {
    return dynamic_cast<const tdb::LeafRegion_t&>(product.GetRegionDir().FindRegion(id));
}

std::wstring DumpOf(const tdb::Region_t& region) {
    std::wostringstream out;
    region.Dump(out);
    return out.str();
}

TEST(RegionDir, ParentsHoldTheirSubRegionsAndCountNothing) {
    const tdb::Product_t product = ReadProduct("regions_tree.tdb");
    const tdb::RegionDir_t& regions = product.GetRegionDir();
    EXPECT_TRUE(regions.OwnsRegions());
    // Region 3 is listed here although it is a child of region 2: the product's directory holds
    // regions of both levels.
    ASSERT_EQ(3u, regions.GetRegions().size());
    const auto& group = dynamic_cast<const tdb::CompositeRegion_t&>(regions.FindRegion(2));
    ASSERT_EQ(1u, group.GetSubRegions().GetRegions().size());
    // The addresses must match: the group refers to the region that the product's directory owns
    // and has no copy of it.
    EXPECT_EQ(&regions.FindRegion(3), group.GetSubRegions().GetRegions().at(3));
    EXPECT_FALSE(group.GetSubRegions().OwnsRegions());
    // A composite reports 0; the total counts top-level regions only.
    EXPECT_EQ(0u, group.GetSize());
    EXPECT_EQ(30u, Leaf(product, 1).GetSize());
    // Region 1 gives 30 and region 2 gives 0; region 3 lies below region 2 and is left out.
    EXPECT_EQ(30u, regions.GetTotalSize());
    for (const auto& [id, region] : regions.GetRegions()) {
        EXPECT_EQ(product.GetId(), region->GetProductId());
    }
    EXPECT_EQ(2u, regions.FindRegion(3).GetParentId());
    EXPECT_TRUE(regions.FindRegion(1).IsLess(regions.FindRegion(3)));
    // Both directions are checked, since an ordering must not put each region before the other.
    EXPECT_FALSE(regions.FindRegion(3).IsLess(regions.FindRegion(1)));
}

TEST(RegionDir, LeafRecordsOfEveryLength) {
    const tdb::Product_t full = ReadProduct("full.tdb");
    const tdb::LeafRegion_t& one = Leaf(full, 1);
    EXPECT_EQ(L"Leaf One", one.GetName());
    EXPECT_EQ(tdb::BoundingBox_t(1, 2, 3, 4), one.GetBoundingBox());
    EXPECT_EQ(7u, one.GetLeafWord());
    EXPECT_EQ(9u, one.GetLeafByte());
    EXPECT_EQ(77u, one.GetLeafValue());
    EXPECT_EQ((std::vector<tdb::LeafRegion_t::BytePair_t>{{3, 4}, {5, 6}}), one.GetBytePairs());
    ASSERT_EQ(2u, one.GetSubfiles().size());
    EXPECT_EQ(L"ONE.RGN", one.GetSubfiles()[1].name);
    EXPECT_EQ(250u, one.GetSubfiles()[1].size);
    // The size is the sum of the subfiles: 100 for ONE.TRE and 250 for ONE.RGN.
    EXPECT_EQ(350u, one.GetSize());
    EXPECT_EQ(350u, full.GetRegionDir().GetTotalSize());

    // Ending after the leaf byte: no pairs, no value, unnamed subfiles.
    const tdb::Product_t shortLeaf = ReadProduct("leaf_after_byte.tdb");
    const tdb::LeafRegion_t& cut = Leaf(shortLeaf, 1);
    EXPECT_TRUE(cut.GetBytePairs().empty());
    EXPECT_EQ(0u, cut.GetLeafValue());
    ASSERT_EQ(2u, cut.GetSubfiles().size());
    EXPECT_EQ(L"", cut.GetSubfiles()[0].name);
    // Subfiles without names still count towards the size.
    EXPECT_EQ(30u, cut.GetSize());

    const tdb::Product_t emptyLeaf = ReadProduct("leaf_empty.tdb");
    EXPECT_EQ(0u, Leaf(emptyLeaf, 1).GetSize());
    EXPECT_TRUE(Leaf(emptyLeaf, 1).GetSubfiles().empty());
    // A leaf without subfiles has size 0, yet its leaf value is still read.
    EXPECT_EQ(3u, Leaf(emptyLeaf, 1).GetLeafValue());

    // Regions of no size leave room for a second run.
    EXPECT_EQ(2u, ReadProduct("second_run_zero.tdb").GetRegionDir().GetRegions().size());
}

TEST(RegionDir, DumpLines) {
    const tdb::Product_t full = ReadProduct("full.tdb");
    // After the box 1 to 4 come the size 350, leaf byte 9, leaf value 77 and leaf word 7, then the
    // pairs and the subfiles. Each item of a list ends with "; ", the last one too.
    EXPECT_EQ(L"Leaf One\t1\t0\t1\t2\t3\t4\t350\t9\t77\t7\t3,4; 5,6; \tONE.TRE,100; ONE.RGN,250; \n",
              DumpOf(full.GetRegionDir().FindRegion(1)));
    // A composite leaves two empty columns after its box and does not print its size of 0.
    EXPECT_EQ(L"Group Two\t2\t0\t5\t6\t7\t8\t\t\n", DumpOf(full.GetRegionDir().FindRegion(2)));
}

TEST(RegionDir, RegionsNotFound) {
    const tdb::Product_t full = ReadProduct("full.tdb");
    try {
        full.GetRegionDir().FindRegion(7);
        FAIL();
    } catch (const tdb::RegionDir_t::RegionNotFound_t& error) {
        // The ids are printed in decimal: 2883585 is 0x2C0001.
        EXPECT_EQ(L"\nProduct ID: 2883585\nRegion ID: 7", error.GetMessage());
    }
    const tdb::Product_t six = ReadProduct("product6.tdb");
    // 5622023 is just below the first id tested for the patch error, so it must still give the
    // ordinary one.
    EXPECT_THROW(six.GetRegionDir().FindRegion(5622023), tdb::RegionDir_t::RegionNotFound_t);
    try {
        six.GetRegionDir().FindRegion(5622024);
        FAIL();
    } catch (const tdb::RegionDir_t::NeedTerrovaBasemapPatch_t& error) {
        EXPECT_EQ(L"Please install the Terrova Basemap patch available on the Vorlix website.", error.GetMessage());
    }
    // Only product 6 has that patch.
    try {
        full.GetRegionDir().FindRegion(5622024);
        FAIL();
    } catch (const tdb::RegionDir_t::RegionNotFound_t& error) {
        // The handler would also take a derived class, so the exact type is compared.
        EXPECT_TRUE(typeid(error) == typeid(tdb::RegionDir_t::RegionNotFound_t));
    }
}

TEST(RegionDir, ReferringDirectories) {
    const tdb::Product_t product = ReadProduct("regions_tree.tdb");
    const tdb::Region_t& one = product.GetRegionDir().FindRegion(1);
    tdb::RegionDir_t referring;
    referring.Add(const_cast<tdb::Region_t&>(one));
    referring.Add(const_cast<tdb::Region_t&>(one));
    EXPECT_EQ(1u, referring.GetRegions().size());
    // Clearing drops only the references; the region still belongs to the product and is used
    // again below.
    referring.Clear();
    EXPECT_TRUE(referring.GetRegions().empty());
    // The owning directory only grows by reading.
    tdb::RegionDir_t owning;
    bin::stringstream nothing;
    // Reading makes the directory an owning one, even from an empty stream. Without this call Add
    // would succeed, as it does for the referring directory above.
    owning.Read(nothing);
    EXPECT_THROW(owning.Add(const_cast<tdb::Region_t&>(one)), glo::Assert_t);
    // A leaf holds no sub-regions.
    tdb::LeafRegion_t leaf(1);
    EXPECT_THROW(leaf.AddSubRegion(leaf), glo::Exception_t);
}

}  // namespace
