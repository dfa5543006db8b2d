// Product files read into tdb::Product_t: the "P" record and its groups, the
// oldest form, copyrights, names and signature, and the failures of damaged
// files. The files come from tdb_fixtures.py.

#include "TDB_Exception.h"
#include "TDB_LeafRegion.h"
#include "TDB_TestSupport.h"
#include "WIN_MakerTexts.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

using tdbtest::ReadProduct;

// None stands for a read that ended without error, and also for a glo::Exception_t subclass that
// has no value of its own here.
enum class Failure { None, Bad, Unsupported, OutOfRange, Plain };

// How reading the file ends. Plain: a glo::Exception_t of no subclass.
Failure ReadFailure(const std::string& name) {
    // Handlers are tried in order, so the specific types stand before glo::Exception_t, which
    // would also take any class derived from it.
    try {
        ReadProduct(name);
        return Failure::None;
    } catch (const tdb::BadProductInstallation_t& error) {
        // The error carries no message text; the product is named through GetProductName.
        // EXPECT_EQ records a failure and goes on, which it must do in a function that returns a
        // value: an ASSERT macro needs a void function.
        EXPECT_EQ(L"", error.GetMessage());
        return Failure::Bad;
    } catch (const tdb::Product_t::UnsupportedFormatVersion_t&) {
        return Failure::Unsupported;
    } catch (const glo::OutOfRange_t&) {
        return Failure::OutOfRange;
    } catch (const glo::Exception_t& error) {
        // typeid of the reference gives the type actually thrown. A subclass not handled above
        // becomes None, and since no case of the table expects None, that case fails instead of
        // passing as Plain.
        return typeid(error) == typeid(glo::Exception_t) ? Failure::Plain : Failure::None;
    }
}

TEST(ProductFile, DamagedFilesFailWithTheirOwnErrors) {
    // Each file is paired with the one kind of error it must raise. A new damaged file needs only
    // a row here, unless its error has no value in Failure yet.
    const struct {
        const char* file;
        Failure failure;
    } cases[] = {
        {"empty.tdb", Failure::Bad},
        {"first_not_p.tdb", Failure::Bad},
        {"p_short.tdb", Failure::Bad},
        {"version_500.tdb", Failure::Unsupported},
        // An oldest-form name this program does not know.
        {"unknown_oldest.tdb", Failure::Bad},
        {"trailvane_2001.tdb", Failure::Plain},
        {"box_latitude.tdb", Failure::OutOfRange},
        {"codepage_unknown.tdb", Failure::Bad},
        {"two_c.tdb", Failure::Bad},
        {"d_no_text.tdb", Failure::Plain},
        {"regions_child_first.tdb", Failure::Plain},
        {"regions_duplicate.tdb", Failure::Plain},
        {"regions_leaf_parent.tdb", Failure::Plain},
        {"leaf_after_sizes.tdb", Failure::Plain},
        {"leaf_pair_cut.tdb", Failure::Plain},
        // A last record cut short by the end of the file.
        {"record_cut.tdb", Failure::Bad},
        {"record_header_cut.tdb", Failure::Bad},
        {"second_run.tdb", Failure::Bad},
    };
    for (const auto& c : cases) {
        // The expectation does not stop the loop, so one wrong file does not hide the rest; the
        // file name is printed because the enum value alone would not tell which case failed.
        EXPECT_EQ(c.failure, ReadFailure(c.file)) << c.file;
    }
}

TEST(ProductFile, BadInstallationNamesTheProduct) {
    try {
        ReadProduct("empty.tdb");
        // FAIL returns from the test, so the second half runs only if this read has thrown.
        FAIL();
    } catch (const tdb::BadProductInstallation_t& error) {
        // An empty file supplies no name, so the error has the one that tdbtest::Installed gives
        // by default.
        EXPECT_EQ(L"Installed", error.GetProductName());
    }
    // After the "P" record the product has the name of its file.
    try {
        ReadProduct("two_c.tdb");
        FAIL();
    } catch (const tdb::BadProductInstallation_t& error) {
        EXPECT_EQ(L"Terrova - East", error.GetProductName());
    }
}

TEST(ProductFile, OldestFormTakesItsFamilyFromTheNameTable) {
    const tdb::Product_t east = ReadProduct("terrova_east.tdb");
    EXPECT_EQ(0x10001u, east.GetId());
    EXPECT_EQ(300u, east.GetFormatVersion());
    EXPECT_EQ(L"Terrova - East", east.GetName());
    EXPECT_EQ(L"Terrova", east.GetFamilyName());
    EXPECT_EQ(200u, east.GetDataVersion());
    EXPECT_EQ(1252u, east.GetCodePage());
    EXPECT_TRUE(east.GetRegionDir().GetRegions().empty());
    // The directory knows its product's id even when it holds no regions.
    EXPECT_EQ(0x10001u, east.GetRegionDir().GetProductId());
    // The maker's own line stands in for a copyright record.
    ASSERT_EQ(1u, east.GetCopyright().GetEntries().size());
    const tdb::Copyright_t::Entry_t& line = *east.GetCopyright().GetEntries().begin();
    EXPECT_EQ(win::maker::DefaultCopyrightLine, line.text);
    // The outer parentheses keep the commas of the array type and its braces from splitting the
    // macro's arguments.
    EXPECT_EQ((std::array<bool, 6>{true, true, false, false, false, true}), line.flags);

    // The first family's edition comes from the year the file was written.
    EXPECT_EQ(200u, ReadProduct("trailvane_1998.tdb").GetDataVersion());
    const tdb::Product_t hawaii = ReadProduct("trailvane_1999.tdb");
    // The 1998 file gives 200 and the 1999 file 201, while trailvane_2001.tdb has no edition and
    // ends as Plain in the table of damaged files.
    EXPECT_EQ(201u, hawaii.GetDataVersion());
    EXPECT_EQ(L"Trailvane", hawaii.GetFamilyName());
}

TEST(ProductFile, ProductRecordGroups) {
    EXPECT_EQ(0x2C0001u, ReadProduct("renumbered.tdb").GetId());
    // 499 is still read while version_500.tdb raises UnsupportedFormatVersion_t, so these two
    // files mark the upper limit of the versions accepted.
    EXPECT_EQ(499u, ReadProduct("version_499.tdb").GetFormatVersion());
    EXPECT_EQ(24u, ReadProduct("level_product.tdb").GetLevelByte());

    const tdb::Product_t toFive = ReadProduct("groups_to_5.tdb");
    EXPECT_EQ(1252u, toFive.GetCodePage());
    EXPECT_EQ(10000u, toFive.GetScaleValue());
    EXPECT_TRUE(toFive.GetFlag(7));
    EXPECT_EQ(2u, toFive.GetModeValue());
    // Four different numbers follow, so a reader that swaps two sides of the box is noticed.
    ASSERT_FALSE(toFive.GetCoverage().IsEmpty());
    EXPECT_EQ(100, toFive.GetCoverage().GetNorth());
    EXPECT_EQ(200, toFive.GetCoverage().GetEast());
    EXPECT_EQ(300, toFive.GetCoverage().GetSouth());
    EXPECT_EQ(400, toFive.GetCoverage().GetWest());

    const tdb::Product_t zeroBox = ReadProduct("box_zero.tdb");
    // A box whose sides are all zero counts as no coverage, not as a point at the origin.
    EXPECT_TRUE(zeroBox.GetCoverage().IsEmpty());
    EXPECT_EQ(0u, zeroBox.GetModeValue());
    // 1250 differs from the 1252 of the built-in product, so it must have come from the file.
    EXPECT_EQ(1250u, zeroBox.GetCodePage());

    // A group cut short keeps the defaults of what it could not give.
    const tdb::Product_t cutBox = ReadProduct("box_cut.tdb");
    EXPECT_EQ(0u, cutBox.GetModeValue());
    // Routing counts as withheld until the file says otherwise.
    EXPECT_TRUE(cutBox.IsRoutingWithheld());
    // The cut box leaves the coverage empty rather than filled in part.
    EXPECT_TRUE(cutBox.GetCoverage().IsEmpty());
    EXPECT_EQ(1252u, cutBox.GetCodePage());
}

TEST(ProductFile, EveryGroupAndRecordOfAFullFile) {
    const tdb::Product_t full = ReadProduct("full.tdb");
    EXPECT_EQ(0x2C0001u, full.GetId());
    EXPECT_EQ(400u, full.GetFormatVersion());
    EXPECT_EQ(L"C\u00F4te d'Azur", full.GetName());
    EXPECT_EQ(L"C\u00F4te Family", full.GetFamilyName());
    EXPECT_EQ(123u, full.GetDataVersion());
    const bool flags[] = {true, false, true, false, true, true, false, true, true, true, true};
    for (int n = 1; n <= 11; ++n) {
        // Flags are numbered from 1 and the array from 0: flag 2 is flags[1], which is false.
        // Flags 2, 4 and 7 are the ones expected to be clear.
        EXPECT_EQ(flags[n - 1], full.GetFlag(n)) << "flag " << n;
    }
    EXPECT_EQ(7u, full.GetOptionByte());
    EXPECT_EQ(5u, full.GetLevelByte());
    EXPECT_EQ(0u, full.GetModeValue());
    EXPECT_TRUE(full.IsRoutingWithheld());
    EXPECT_EQ(1000, full.GetCoverage().GetNorth());
    // The negative sides show that coordinates are read as signed numbers.
    EXPECT_EQ(-2000, full.GetCoverage().GetEast());
    EXPECT_EQ(-3000, full.GetCoverage().GetSouth());
    EXPECT_EQ(4000, full.GetCoverage().GetWest());
    EXPECT_EQ(25000u, full.GetScaleValue());
    // Zero values leave their optional empty.
    EXPECT_EQ(11u, full.GetOptionalValue(1).Get());
    EXPECT_FALSE(full.GetOptionalValue(2).IsSet());
    EXPECT_FALSE(full.GetOptionalValue(3).IsSet());
    EXPECT_EQ(44u, full.GetOptionalValue(4).Get());
    EXPECT_EQ(0x1234u, full.GetOptionalShort().Get());

    const tdb::RegionNames_t::Names_t names = {{1, L"North"}, {2, L"South"}};
    EXPECT_EQ(names, full.GetRegionNames().GetNames());
    // The key is a pair of numbers: both names share the first number 1 and are told apart by the
    // second.
    const tdb::SubRegionNames_t::Names_t subNames = {{{1, 1}, L"Hills"}, {{1, 2}, L"Lakes"}};
    EXPECT_EQ(subNames, full.GetSubRegionNames().GetNames());
    // Only the length of the signature is checked here, not its bytes.
    EXPECT_EQ(20u, full.GetSignature().GetBytes().size());
    EXPECT_EQ(3u, full.GetRegionDir().GetRegions().size());

    // The copy shares the region directory.
    const tdb::Product_t copy(full);
    // The pointers are compared, not the contents, so a deep copy with equal regions would fail.
    EXPECT_TRUE(copy.GetRegionDirPtr() == full.GetRegionDirPtr());
    EXPECT_FALSE(copy.IsBuiltIn());
}

TEST(ProductFile, TextsInTheProductsCodePage) {
    const tdb::Product_t product = ReadProduct("codepage_1251.tdb");
    EXPECT_EQ(1251u, product.GetCodePage());
    EXPECT_EQ(L"\u041A\u0430\u0440\u0442\u0430", product.GetName());
    EXPECT_EQ(L"\u0421\u0435\u043C\u044C\u044F", product.GetFamilyName());
    ASSERT_EQ(1u, product.GetCopyright().GetEntries().size());
    EXPECT_EQ(L"\u0410\u0432\u0442\u043E\u0440\u044B", product.GetCopyright().GetEntries().begin()->text);
}

using Entries_t = std::vector<std::pair<std::wstring, std::array<bool, 6>>>;

Entries_t EntriesOf(const tdb::Product_t& product, std::vector<float>* values = nullptr) {
    Entries_t entries;
    for (const tdb::Copyright_t::Entry_t& entry : product.GetCopyright().GetEntries()) {
        entries.emplace_back(entry.text, entry.flags);
        if (values != nullptr) {
            values->push_back(entry.value);
        }
    }
    return entries;
}

TEST(Copyright, OldFormLinesOnceEachWithTheirDisplayForms) {
    // The maker's line differs from the others in the first flag alone.
    const std::array<bool, 6> maker = {true, true, false, false, false, true};
    const std::array<bool, 6> other = {false, true, false, false, false, true};
    // Ordered by text; the unterminated last text is not stored.
    const Entries_t expected = {{L"Same", other},
                                {win::maker::LegacySupplierCopyrightShown, other},
                                {win::maker::LegacyMakerCopyrightShown, maker}};
    // The comparison covers order as well as content, so changing one of the two maker texts can
    // require reordering the expected list.
    EXPECT_EQ(expected, EntriesOf(ReadProduct("c_lines.tdb")));

    // An empty first record leaves room for a second.
    EXPECT_EQ((Entries_t{{L"Two", other}}), EntriesOf(ReadProduct("empty_c_then_c.tdb")));
}

TEST(Copyright, NewFormFlagWords) {
    std::vector<float> values;
    const Entries_t entries = EntriesOf(ReadProduct("d_flags.tdb"), &values);
    const Entries_t expected = {{L"All", {true, true, true, true, true, true}},
                                {L"One", {false, true, false, false, false, false}},
                                {L"Thirty", {false, false, false, false, false, false}},
                                {L"Zero", {true, false, false, false, false, false}}};
    EXPECT_EQ(expected, entries);
    // Values follow the order of the texts, so 3.0 belongs to Thirty, the third entry, which has
    // no flag set. These numbers are exact as floats and can be compared for equality.
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 3.0f, 0.0f}), values);
}

TEST(Copyright, OrderedByUtf16CodeUnits) {
    // A character beyond the basic plane is a surrogate pair from 0xD800 in
    // UTF-16: it sorts before U+FF21 though its code point is larger.
    tdb::Copyright_t copyright;
    // U+1F600 becomes the units 0xD83D 0xDE00, and 0xD83D is less than 0xFF21. Where wchar_t has
    // 32 bits, a plain std::wstring comparison would put the two the other way round, so the set
    // needs its own ordering.
    copyright.AddText(L"\U0001F600");
    copyright.AddText(L"\uFF21");
    copyright.AddText(L"A");
    // The repeated text must not add a second entry.
    copyright.AddText(L"A");
    std::vector<std::wstring> texts;
    for (const auto& entry : copyright.GetEntries()) {
        texts.push_back(entry.text);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"\U0001F600", L"\uFF21"}), texts);
}

TEST(ProductFile, BuiltInNoMap) {
    const tdb::Product_t& noMap = tdb::Product_t::NoMap();
    EXPECT_EQ(0u, noMap.GetId());
    EXPECT_EQ(L"No Map", noMap.GetName());
    EXPECT_TRUE(noMap.IsBuiltIn());
    EXPECT_EQ(L"", noMap.GetProductFilePath());
    EXPECT_EQ(1252u, noMap.GetCodePage());
    EXPECT_TRUE(noMap.GetCopyright().IsEmpty());
    // The addresses are compared: both calls must give the same object, not equal copies.
    EXPECT_EQ(&noMap, &tdb::Product_t::NoMap());
}

TEST(ProductFile, InstallationFieldsAreKept) {
    tdb::InstalledProduct_t installed = tdbtest::Installed(tdbtest::ProductFile("terrova_east.tdb"));
    installed.noticeFile = std::wstring(L"/n.txt");
    installed.startupLogos = {L"/s.bmp"};
    installed.aboutLogos = {L"/a.bmp"};
    installed.partialInstall = true;
    installed.dataFormat = tdb::DataFormatNT;
    installed.mediaKind = tdb::MediaFolderBundle;
    installed.mapLogosFolder = std::wstring(L"/logos/");
    // The product takes its installation fields from this record, so they are all set before it is
    // constructed. Until Read has run, its name is the one from the installation.
    tdb::Product_t product(installed);
    EXPECT_EQ(L"Installed", product.GetName());
    bin::ifstream in(installed.productFilePath);
    product.Read(in);
    // Reading replaces the name, while the installation fields checked below must come through
    // unchanged.
    EXPECT_EQ(L"Terrova - East", product.GetName());
    // This path and the next are the defaults that tdbtest::Installed fills in.
    EXPECT_EQ(L"/maps/", product.GetLocation());
    EXPECT_EQ(L"/maps/base/", product.GetBasemapPath());
    EXPECT_EQ(L"/n.txt", product.GetNoticeFile().Get());
    EXPECT_EQ(std::vector<std::wstring>{L"/s.bmp"}, product.GetStartupLogos());
    EXPECT_EQ(std::vector<std::wstring>{L"/a.bmp"}, product.GetAboutLogos());
    EXPECT_TRUE(product.IsPartialInstall());
    EXPECT_EQ(tdb::DataFormatNT, product.GetDataFormat());
    EXPECT_EQ(tdb::MediaFolderBundle, product.GetMediaKind());
    EXPECT_EQ(L"/logos/", product.GetMapLogosFolder().Get());
}

}  // namespace
