// The installed-products view over the fixture hive's scenarios and the
// fixture Maps folders.

#include "TDB_TestSupport.h"
#include "WIN_ConstRegValue.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "pc/TDB_FileFacts.h"
#include "pc/impl/TDB_CatalogueSources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

using tdbtest::Fixture;

std::set<std::uint32_t> ProductIds(const tdb::InstalledProductsImpl_t& view) {
    std::set<std::uint32_t> ids;
    for (const auto& entry : view.GetProductMap()) {
        ids.insert(entry.first);
    }
    return ids;
}

std::set<std::uint16_t> FamilyIds(const tdb::InstalledProductsImpl_t& view) {
    std::set<std::uint16_t> ids;
    for (const auto& entry : view.GetFamilyMap()) {
        ids.insert(entry.first);
    }
    return ids;
}

tdb::CatalogueSources_t Sources(const std::vector<std::string>& folders, const wchar_t* scenario = nullptr) {
    tdb::CatalogueSources_t sources;
    for (const std::string& folder : folders) {
        sources.mapsFolders.push_back(tdb::MapsFolder_t{0, Fixture(folder)});
    }
    if (scenario != nullptr) {
        sources.makerKey = tdbtest::ScenarioKey(scenario);
    }
    return sources;
}

TEST(InstalledProducts, ProductIds) {
    EXPECT_EQ(5u, tdb::FamilyIdOf(327683));
    EXPECT_EQ(327683u, tdb::MakeProductId(5, 3));
    EXPECT_EQ(327683u, tdb::MakeProductId(5, 65539));
}

TEST(InstalledProducts, RegistryProductsAndFamilies) {
    const tdb::InstalledProductsImpl_t view(Sources({}, L"Main"));
    // Left out: a key name that is no number, a product without "Loc", one
    // whose "TDB" is no string; families without "ID", with an "ID" of the
    // wrong type, with "MDR" or "TRF" but no "IDX", with a bad product, and
    // one whose id came before.
    EXPECT_EQ((std::set<std::uint32_t>{12, 2883585, 19660801, 327683, 655361}), ProductIds(view));
    EXPECT_EQ((std::set<std::uint16_t>{5, 10}), FamilyIds(view));

    const tdb::InstalledProduct_t& full = view.GetProductMap().at(2883585);
    EXPECT_EQ(L"Product 2883585", full.name);
    EXPECT_EQ(Fixture("products/full.tdb"), full.productFilePath);
    EXPECT_EQ(L"Base/Map", full.basemapPath);
    EXPECT_EQ(L"Loc/Maps", full.location);
    EXPECT_EQ(L"Notes/notice.txt", full.noticeFile.Get());
    EXPECT_TRUE(full.partialInstall);
    // In value index order, not name order.
    EXPECT_EQ((std::vector<std::wstring>{L"Logo/first.bmp", L"Logo/second.bmp"}), full.startupLogos);
    EXPECT_EQ((std::vector<std::wstring>{L"Logo/about.bmp"}), full.aboutLogos);
    EXPECT_EQ(tdb::DataFormatOriginal, full.dataFormat);
    EXPECT_EQ(tdb::MediaImageFiles, full.mediaKind);
    EXPECT_EQ(L"C:/Chartbay/", full.mapLogosFolder.Get());

    const tdb::InstalledProduct_t& plain = view.GetProductMap().at(12);
    EXPECT_FALSE(plain.noticeFile.IsSet());
    EXPECT_FALSE(plain.partialInstall);
    EXPECT_TRUE(plain.startupLogos.empty());
    EXPECT_TRUE(plain.aboutLogos.empty());

    // Family 5, key "3": the first key of the number wins over "65539".
    const tdb::InstalledProduct_t& alpha = view.GetProductMap().at(327683);
    EXPECT_EQ(L"Alpha", alpha.name);
    EXPECT_EQ(L"C:/Alpha/three.tdb", alpha.productFilePath);
    EXPECT_EQ(L"C:/Chartbay/", alpha.mapLogosFolder.Get());
    EXPECT_EQ(tdb::DataFormatNT, view.GetProductMap().at(655361).dataFormat);

    const tdb::Family_t& family = *view.FindFamily(5);
    EXPECT_EQ(L"Alpha", family.GetName());
    EXPECT_EQ(tdb::Family_t::KindRegistry, family.GetKind());
    EXPECT_EQ(L"C:/Alpha/idx", family.GetIndexFilePath().Get());
    EXPECT_EQ(L"C:/Alpha/mdr", family.GetMapDirectoryPath().Get());
    EXPECT_EQ(L"C:/Alpha/trf", family.GetTrafficFilePath().Get());
    EXPECT_EQ(L"C:/Alpha/typ", family.GetDrawTypesFilePath().Get());
    EXPECT_EQ(nullptr, view.FindFamily(6));
}

TEST(InstalledProducts, NothingWithoutChartbay) {
    const tdb::InstalledProductsImpl_t view(Sources({"maps/Missing/"}, L"Empty"));
    EXPECT_TRUE(view.GetProductMap().empty());
    EXPECT_TRUE(view.GetFamilyMap().empty());
}

TEST(InstalledProducts, ProductFolders) {
    const tdb::InstalledProductsImpl_t view(Sources({"maps/A/", "maps/Missing/", "maps/B"}));
    // Refused: unsafe paths, ids beyond 16 bits, an invalid info.xml, a map
    // directory without index, no info.xml, an info.xml that is a pipe.
    EXPECT_EQ((std::set<std::uint16_t>{300, 302, 303, 304}), FamilyIds(view));
    const auto id = [](std::uint16_t family, std::uint16_t number) { return tdb::MakeProductId(family, number); };
    // "Other.vmap" stops at its taken product 1: 3 stays, 4 is not registered.
    EXPECT_EQ((std::set<std::uint32_t>{1, 2, 3, id(300, 1), id(300, 2), id(302, 1), id(303, 1), id(304, 1)}),
              ProductIds(view));

    // The first folder of family 300 in name order.
    const std::wstring first = Fixture("maps/A/First.vmap/");
    const tdb::Family_t& family = *view.FindFamily(300);
    EXPECT_EQ(L"First Family", family.GetName());
    EXPECT_EQ(tdb::Family_t::KindProductFolder, family.GetKind());
    EXPECT_EQ(first + L"data/family.idx", family.GetIndexFilePath().Get());
    EXPECT_EQ(first + L"mdr/", family.GetMapDirectoryPath().Get());
    EXPECT_EQ(first + L"family.trf", family.GetTrafficFilePath().Get());
    EXPECT_EQ(first + L"family.typ", family.GetDrawTypesFilePath().Get());

    const tdb::InstalledProduct_t& one = view.GetProductMap().at(id(300, 1));
    EXPECT_EQ(L"First Family", one.name);
    EXPECT_EQ(first + L"sub1/", one.location);
    EXPECT_EQ(first + L"sub1/p1.tdb", one.productFilePath);
    EXPECT_EQ(first + L"sub1/base/", one.basemapPath);
    EXPECT_EQ(first + L"sub1/docs/n.txt", one.noticeFile.Get());
    EXPECT_EQ((std::vector<std::wstring>{first + L"sub1/s1.bmp", first + L"sub1/s2.bmp"}), one.startupLogos);
    EXPECT_EQ((std::vector<std::wstring>{first + L"sub1/a1.bmp"}), one.aboutLogos);
    EXPECT_EQ(first + L"sub1/logos/", one.mapLogosFolder.Get());
    EXPECT_EQ(tdb::DataFormatNT, one.dataFormat);
    EXPECT_EQ(tdb::MediaFolderBundle, one.mediaKind);
    EXPECT_FALSE(one.partialInstall);

    // An empty "Directory" is the folder itself; a "\" ending counts as one.
    const tdb::InstalledProduct_t& two = view.GetProductMap().at(id(300, 2));
    EXPECT_EQ(first, two.location);
    EXPECT_EQ(first + L"base/", two.basemapPath);
    EXPECT_FALSE(two.noticeFile.IsSet());
    EXPECT_FALSE(two.mapLogosFolder.IsSet());

    const std::wstring slash = Fixture("maps/A/Slash.vmap/");
    EXPECT_EQ(slash + L"mdr/", view.FindFamily(304)->GetMapDirectoryPath().Get());
    EXPECT_EQ(slash + L"dir/", view.GetProductMap().at(id(304, 1)).basemapPath);

    // Without an "ID" the products have family 0.
    EXPECT_EQ(L"Loose", view.GetProductMap().at(1).name);
    EXPECT_EQ(tdb::DataFormatOriginal, view.GetProductMap().at(1).dataFormat);

    // The link leads to a folder whose name lacks ".vmap".
    const tdb::InstalledProduct_t& linked = view.GetProductMap().at(id(302, 1));
    EXPECT_EQ(L"Linked", linked.name);
    EXPECT_NE(std::wstring::npos, linked.location.find(L"/outside/Linked/l/"));
}

TEST(InstalledProducts, TheFirstSourceWins) {
    // Maps folders in list order: family 300 now comes from "Late.vmap".
    const tdb::InstalledProductsImpl_t reversed(Sources({"maps/B/", "maps/A/"}));
    EXPECT_EQ(L"Late", reversed.FindFamily(300)->GetName());
    EXPECT_EQ(1u, reversed.GetProductMap().count(tdb::MakeProductId(300, 9)));
    EXPECT_EQ(0u, reversed.GetProductMap().count(tdb::MakeProductId(300, 1)));

    // Product folders before the registry.
    const tdb::InstalledProductsImpl_t both(Sources({"maps/A/"}, L"Main"));
    const tdb::InstalledProduct_t& product = both.GetProductMap().at(19660801);
    EXPECT_EQ(L"First Family", product.name);
    EXPECT_EQ(tdb::MediaFolderBundle, product.mediaKind);
    EXPECT_EQ(tdb::Family_t::KindRegistry, both.FindFamily(5)->GetKind());
}

TEST(InstalledProducts, FacadeKeepsItsSettings) {
    tdb::InstalledProducts_t& products = tdb::InstalledProducts_t::Instance();
    EXPECT_EQ(&products, &tdb::InstalledProducts_t::Instance());
    EXPECT_EQ(1ul, products.GetMruProduct().GetValue());
    const win::ConstRegValue_t<unsigned long> stored(win::GetProgramSettingsKey(), L"MRUProduct");
    EXPECT_EQ(1ul, stored.GetValue());
    EXPECT_TRUE(win::GetProgramSettingsKey().HasSubKey(L"Products"));
    // The families of the process's catalogue (maps/C and "Directory").
    EXPECT_NE(nullptr, products.GetFamilies().FindFamily(3));
    EXPECT_EQ(&products.GetFamilies(), &tdb::InstalledProductsImpl_t::Get());
}

// A shortcut in a Maps folder leads to its folder whatever bytes name it (a
// Latin-1 name): the target names that folder.
TEST(InstalledProducts, AShortcutLeadsToAFolderNamedInLatin1) {
    const std::filesystem::path scratch =
        std::filesystem::path(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") / "shortcut-latin1";
    std::filesystem::remove_all(scratch);
    const std::filesystem::path folder = scratch / "Karten-\xe9" / "Lake.vmap";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory_symlink(folder, scratch / "Lake.lnk");
    std::wstring target;
    ASSERT_TRUE(tdb::pc::ResolveFolderLink(win::WidePath(scratch / "Lake.lnk"), target));
    EXPECT_EQ(win::HostPath(target), std::filesystem::canonical(folder));
    tdb::pc::FileFacts_t facts;
    EXPECT_TRUE(tdb::pc::Examine(target, facts) && facts.directory);
    std::filesystem::remove_all(scratch);
}

}  // namespace
