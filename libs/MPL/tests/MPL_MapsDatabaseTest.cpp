// The three kinds of maps database over real images, cards and folders of
// maps made by the reader's fixture builder, and the search for the map that
// covers a position.

#include "FIL_FileError.h"
#include "MPL_DatabaseTestSupport.h"
#include "MPL_Exception.h"
#include "MPL_FolderOpens.h"
#include "MPL_Map.h"
#include "MPL_MapsDatabaseBundle.h"
#include "MPL_MapsDatabaseCard.h"
#include "MPL_MapsDatabaseImage.h"
#include "WIN_Error.h"
#include "WIN_SyncProbe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

using mpltest::Files_t;
using mpltest::Named;
using mpltest::Wide;
using Names_t = std::vector<std::wstring>;

// 2^31 / 180 is 11930464.7, so the constant is slightly too large. Products up to 179 degrees fit
// 32 bits, but 180 * kDegree is 2147483700 and would overflow.
constexpr std::int32_t kDegree = 11930465;  // semicircles, rounded

// Each helper writes the given files to the scratch folder in one of the three forms and opens a
// database over them. The tests can so put the same questions to an image, a card and a bundle and
// pin down where the answers differ.
class MapsDatabaseTest : public ::testing::Test {
protected:
    mpl::MapsDatabasePtr_t Image(const Files_t& files) {
        // The running number gives each database a path of its own, so a test can hold several at
        // once.
        const mpltest::fs::path path = scratch / ("image" + std::to_string(++count) + ".img");
        mpltest::WriteImage(scratch, path, files);
        dsk::MediaPtr_t medium(new mpl::FileMedia_t(Wide(path), true, L"", mpltest::Never()));
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 64));
        // The database gets the medium beside the disk that was built on it.
        return mpl::MapsDatabasePtr_t(new mpl::MapsDatabaseImage_t(disk, medium));
    }
    mpl::MapsDatabasePtr_t Card(const Files_t& files, const std::wstring& mapName) {
        const mpltest::fs::path path = scratch / ("card" + std::to_string(++count) + ".img");
        mpltest::WriteImage(scratch, path, files);
        dsk::MediaPtr_t medium(new mpl::FileMedia_t(Wide(path), true, L"", mpltest::Never()));
        // The map name chooses the single map of the image that this database shows.
        return mpl::MapsDatabasePtr_t(new mpl::MapsDatabaseCard_t(new dsk::Disk_t(medium, 64), mapName));
    }
    mpl::MapsDatabasePtr_t Bundle(const Files_t& files) {
        const mpltest::fs::path folder = scratch / ("bundle" + std::to_string(++count));
        mpltest::WriteFolder(folder, files);
        return mpl::MapsDatabasePtr_t(new mpl::MapsDatabaseBundle_t(Wide(folder)));
    }

    mpltest::Scratch_t scratch;
    int count = 0;
};

// Gives the text of the error raised when the names are listed. Only a MapException_t is caught,
// so another exception fails the calling test; a list that succeeds gives a text that matches no
// expected message.
std::wstring NoMapsMessage(const mpl::MapsDatabasePtr_t& database) {
    try {
        database->GetMapNames();
    } catch (const mpl::MapException_t& e) {
        return e.GetMessage();
    }
    return L"no exception";
}

TEST_F(MapsDatabaseTest, AnImageListsItsMapsUpToTheFirstDotAndTheLastMapKindDecidesThePackagedFlag) {
    // TRE and VMP files each make a map, and A.TRE with A.RGN still gives one name. B.VMP comes
    // after A.TRE in the directory, so the packaged flag ends up true.
    const auto mixed = Image(Named({L"A.TRE", L"A.RGN", L"B.VMP", L"IDX.MDR", L"IDX.SRT"}));
    EXPECT_EQ((Names_t{L"A", L"B"}), mixed->GetMapNames());
    EXPECT_TRUE(mixed->IsPackaged());
    EXPECT_EQ((Names_t{L"IDX"}), mixed->GetIndexNames());
    EXPECT_EQ((Names_t{L"IDX"}), mixed->GetSortNames());
    // File names come back sorted: A.RGN stands before A.TRE although it was given second.
    EXPECT_EQ((Names_t{L"A.RGN", L"A.TRE", L"B.VMP", L"IDX.MDR", L"IDX.SRT"}), mixed->GetFileNames());
    EXPECT_TRUE(mixed->HasFile(L"A.TRE"));
    EXPECT_FALSE(mixed->HasFile(L"C.TRE"));
    // A name of eleven characters before the dot is refused with an exception, while a well-formed
    // name that is merely absent answers false.
    EXPECT_THROW(mixed->HasFile(L"TOOLONGNAME.TRE"), fil::BadFileName_t);
    EXPECT_TRUE(mixed->HasFiles());

    const auto plain = Image(Named({L"A.TRE", L"A.RGN"}));
    EXPECT_FALSE(plain->IsPackaged());
    EXPECT_EQ((Names_t{L"A"}), plain->GetMapNames());

    // A region file alone makes no map, nor does an index.
    const auto none = Image(Named({L"A.RGN", L"X.MDR"}));
    EXPECT_FALSE(none->IsPackaged());
    // A database without maps can be built and asked for its name; the error comes only when the
    // map names are requested.
    EXPECT_EQ(L"No maps found in image.\nImage: " + none->GetName() + L"\n", NoMapsMessage(none));
}

TEST_F(MapsDatabaseTest, AnImageOpensAndCopiesItsFilesByTheirExactName) {
    const mpltest::Bytes_t bytes = {9, 8, 7, 6, 5};
    const auto image = Image({{L"A.TRE", bytes}});
    fil::FilePtr_t file = image->OpenFile(L"A.TRE");
    mpltest::Bytes_t read(5);
    ASSERT_EQ(5u, file->Read(read.data(), 5));
    EXPECT_EQ(bytes, read);
    // Opening an absent file throws, whereas copying one, below, does nothing.
    EXPECT_THROW(image->OpenFile(L"B.TRE"), fil::FileNotFound_t);

    const mpltest::fs::path out = scratch / "out.tre";
    image->CopyToFile(L"A.TRE", Wide(out));
    EXPECT_EQ(bytes, mpltest::ReadHost(out));
    // The lower-case name does not match A.TRE. The copy returns without an error and must not
    // leave an empty target behind.
    image->CopyToFile(L"a.tre", Wide(scratch / "absent"));
    EXPECT_FALSE(mpltest::fs::exists(scratch / "absent"));
}

// Files from an image and from a folder are written side by side into a new image, which is then
// opened afresh and compared. The contents differ in length and fill byte, so swapped or cut files
// would show.
TEST_F(MapsDatabaseTest, ImagesAndBundlesCopyTheirFilesIntoAnotherImage) {
    const mpltest::Bytes_t tre(3000, 0x11);
    const mpltest::Bytes_t rgn(700, 0x22);
    const auto image = Image({{L"A.TRE", tre}});
    const auto bundle = Bundle({{L"A.RGN", rgn}});
    const mpltest::fs::path target = scratch / "target.img";
    {
        dsk::MediaPtr_t medium(new mpl::FileMedia_t(Wide(target), false, L"", mpltest::Never()));
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(4u << 20), false));
        dsk::PrivPartition_t* partition =
            disk->CreatePartition(L"Maps", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        // Formatting is given the sizes of the files to come, 3000 and 700 bytes, the lengths of
        // tre and rgn above.
        partition->Format(std::vector<std::uint32_t>{3000, 700});
        image->CopyToDisk(L"A.TRE", *partition->GetRootDirectory());
        bundle->CopyToDisk(L"A.RGN", *partition->GetRootDirectory());
        image->CopyToDisk(L"B.TRE", *partition->GetRootDirectory());  // absent: nothing
        // Unlike an absent name in the image, a name that leads out of the folder is an error,
        // even when the target is a disk.
        EXPECT_THROW(bundle->CopyToDisk(L"../A.RGN", *partition->GetRootDirectory()), fil::BadFileName_t);
        // The new image is written out before the disk and its medium leave this block, because
        // the check below reads the host file again.
        disk->Flush();
    }
    // A second medium over the same path makes the comparison read what reached the file, not what
    // the first disk still held in memory.
    dsk::MediaPtr_t medium(new mpl::FileMedia_t(Wide(target), true, L"", mpltest::Never()));
    const mpl::MapsDatabasePtr_t copy(new mpl::MapsDatabaseImage_t(new dsk::Disk_t(medium, 8)));
    EXPECT_EQ((Names_t{L"A.RGN", L"A.TRE"}), copy->GetFileNames());
    // make_pair turns the name literals into plain pointers, so both pairs have one type and can
    // share the braced list.
    for (const auto& [name, bytes] : {std::make_pair(L"A.TRE", tre), std::make_pair(L"A.RGN", rgn)}) {
        fil::FilePtr_t file = copy->OpenFile(name);
        mpltest::Bytes_t read(bytes.size());
        ASSERT_EQ(bytes.size(), file->Read(read.data(), static_cast<std::uint32_t>(read.size())));
        EXPECT_EQ(bytes, read);
    }
}

TEST_F(MapsDatabaseTest, ACardShowsTheFilesOfOneMapUpperCased) {
    // The card is asked for map1 in lower case and must show MAP1. MAP10 begins with the same
    // letters and must stay out, so the whole name before the dot is compared.
    const auto card = Card(Named({L"MAP1.TRE", L"MAP1.SRT", L"MAP2.TRE", L"MAP10.TRE"}), L"map1");
    EXPECT_EQ((Names_t{L"MAP1"}), card->GetMapNames());
    EXPECT_EQ((Names_t{L"MAP1"}), card->GetSortNames());
    EXPECT_EQ((Names_t{}), card->GetIndexNames());
    EXPECT_EQ((Names_t{L"MAP1.SRT", L"MAP1.TRE"}), card->GetFileNames());
    EXPECT_TRUE(card->HasFile(L"MAP1.TRE"));
    // MAP2.TRE is in the image, but through this card it does not exist.
    EXPECT_FALSE(card->HasFile(L"MAP2.TRE"));
    EXPECT_FALSE(card->IsPackaged());
    EXPECT_NO_THROW(card->OpenFile(L"MAP1.TRE"));
    // A card does not offer copying to a host file; the call asserts even for a file it holds.
    EXPECT_THROW(card->CopyToFile(L"MAP1.TRE", Wide(scratch / "x")), glo::Assert_t);

    const auto packaged = Card(Named({L"P.VMP"}), L"p");
    EXPECT_TRUE(packaged->IsPackaged());
    EXPECT_EQ((Names_t{L"P"}), packaged->GetMapNames());
    // An image with no file of the wanted map still opens as a card. HasFiles tells the caller so,
    // and listing the maps throws.
    const auto empty = Card(Named({L"P.VMP"}), L"Q");
    EXPECT_FALSE(empty->HasFiles());
    EXPECT_EQ(L"No maps found in image.\nImage: " + empty->GetName() + L"\n", NoMapsMessage(empty));
}

TEST_F(MapsDatabaseTest, ABundleCutsAtTheLastDotUpperCasesExtensionsAndMatchesNamesExactly) {
    // With both kinds present the list holds only the TRE map, and 2.VMP shows in the packaged
    // flag alone; an image lists both. The index a.b.MDR is cut at its last dot, where an image
    // would cut at the first.
    const auto both = Bundle(Named({L"1.TRE", L"2.VMP", L"a.b.MDR"}));
    EXPECT_EQ((Names_t{L"1"}), both->GetMapNames());
    EXPECT_TRUE(both->IsPackaged());
    EXPECT_EQ((Names_t{L"a.b"}), both->GetIndexNames());

    // The extension counts as TRE in either case when maps are listed, but a file is found only by
    // its exact spelling. A file without an extension is listed as a file and makes no map.
    const auto lower = Bundle(Named({L"X.tre", L"notes"}));
    EXPECT_EQ((Names_t{L"X"}), lower->GetMapNames());
    EXPECT_TRUE(lower->HasFile(L"X.tre"));
    EXPECT_FALSE(lower->HasFile(L"X.TRE"));
    EXPECT_EQ((Names_t{L"X.tre", L"notes"}), lower->GetFileNames());
    // The name of a bundle is its folder with a closing separator.
    EXPECT_EQ('/', lower->GetName().back());

    const auto none = Bundle(Named({L"a.txt"}));
    EXPECT_EQ(L"No maps found in image.\nImage: " + none->GetName() + L"\n", NoMapsMessage(none));
    // A folder that is missing and a path that is a plain file are both refused by the
    // constructor, unlike a folder that merely has no maps.
    EXPECT_THROW(mpl::MapsDatabaseBundle_t(Wide(scratch / "missing")), fil::FileNotFound_t);
    mpltest::WriteHost(scratch / "plain", {1});
    EXPECT_THROW(mpl::MapsDatabaseBundle_t(Wide(scratch / "plain")), fil::FileNotFound_t);
}

TEST_F(MapsDatabaseTest, ABundleSkipsEntriesWhoseStatusCannotBeRead) {
    // A link to nothing and a link to itself beside a sound map: the product
    // stays usable, without them.
    const mpltest::fs::path folder = scratch / "links";
    mpltest::WriteFolder(folder, {{L"A.TRE", {1}}, {L"A.RGN", {2}}});
    mpltest::fs::create_symlink(folder / "gone.TRE", folder / "B.TRE");
    // This link points at itself, so following it fails with another error than the missing target
    // above. Both must be passed over.
    mpltest::fs::create_symlink(folder / "L.SRT", folder / "L.SRT");
    const mpl::MapsDatabaseBundle_t bundle(Wide(folder));
    EXPECT_EQ((Names_t{L"A"}), bundle.GetMapNames());
    EXPECT_EQ((Names_t{L"A.RGN", L"A.TRE"}), bundle.GetFileNames());
    // L.SRT would have given the sort name L, had the entry been taken.
    EXPECT_TRUE(bundle.GetSortNames().empty());
}

// A pipe, whether beside the map or in a subfile's place, is no file of the
// bundle: not listed, and never opened (an open would wait for a writer).
TEST_F(MapsDatabaseTest, ABundleNeitherListsNorReadsAPipe) {
    const mpltest::fs::path folder = scratch / "pipes";
    mpltest::WriteFolder(folder, {{L"A.TRE", {1}}, {L"A.RGN", {2}}});
    // The pipe stands where the label file of map A would be.
    ASSERT_EQ(::mkfifo((folder / "A.LBL").c_str(), 0600), 0);
    const mpl::MapsDatabaseBundle_t bundle(Wide(folder));
    EXPECT_EQ((Names_t{L"A.RGN", L"A.TRE"}), bundle.GetFileNames());
    EXPECT_FALSE(bundle.HasFile(L"A.LBL"));
    // Put in a listed file's place after the listing.
    mpltest::fs::remove(folder / "A.RGN");
    // The bundle has already listed A.RGN as a file, so the earlier listing cannot protect the
    // open: the kind of the entry has to be checked again when it is used.
    ASSERT_EQ(::mkfifo((folder / "A.RGN").c_str(), 0600), 0);
    EXPECT_THROW(bundle.OpenFile(L"A.RGN"), fil::FileError_t);
    // Opening and copying report the same refusal through different exception types.
    EXPECT_THROW(bundle.CopyToFile(L"A.RGN", Wide(scratch / "copy")), win::Error_t);
    // A refused copy must not leave a target behind.
    EXPECT_FALSE(mpltest::fs::exists(scratch / "copy"));
}

TEST_F(MapsDatabaseTest, ABundleListsItsNamesInOrdinalOrderWhateverTheFolderSays) {
    // Enough names that a listing in the folder's own order shows.
    Names_t expected;
    Files_t files;
    // The names separate ordinal order from others: M10 comes before M9, and a and x come after Z.
    for (const wchar_t* name : {L"Z", L"A", L"A-", L"a", L"M9", L"M10", L"B", L"00000123", L"00000042", L"Q", L"K",
                                L"x", L"C", L"D", L"E", L"F", L"G", L"H"}) {
        expected.push_back(name);
        for (const wchar_t* extension : {L".SRT", L".TRE"}) {
            // Sorting whole file names would go wrong at A and A-: the hyphen sorts before the
            // dot, so A-.TRE precedes A.TRE, although A precedes A-. The order must be that of the
            // names without extension.
            files.emplace_back(name + std::wstring(extension), mpltest::Bytes_t{1});
        }
    }
    // The default comparison of wide strings goes by character value, which is the order the
    // bundle must give.
    std::sort(expected.begin(), expected.end());
    const auto bundle = Bundle(files);
    EXPECT_EQ(expected, bundle->GetSortNames());
    EXPECT_EQ(expected, bundle->GetMapNames());
}

TEST_F(MapsDatabaseTest, ABundleLetsOnlyNamesOfOneComponentReachItsFolder) {
    // This file lies directly beside the bundle's folder, so ../secret.TRE names something that
    // exists. A false answer therefore comes from the form of the name and not from absence.
    mpltest::WriteHost(scratch / "secret.TRE", {7});
    const auto bundle = Bundle({{L"A.TRE", {1, 2}}});
    // Two ways up, the folder itself, an empty name, a name with a subfolder and an absolute path:
    // HasFile answers false to each, while opening and copying throw.
    for (const std::wstring name : {L"../secret.TRE", L"..", L".", L"", L"sub/A.TRE", L"/etc/passwd"}) {
        EXPECT_FALSE(bundle->HasFile(name));
        EXPECT_THROW(bundle->OpenFile(name), fil::BadFileName_t);
        EXPECT_THROW(bundle->CopyToFile(name, Wide(scratch / "copy")), fil::BadFileName_t);
    }
    bundle->CopyToFile(L"A.TRE", Wide(scratch / "copy"));
    EXPECT_EQ((mpltest::Bytes_t{1, 2}), mpltest::ReadHost(scratch / "copy"));
    // The failed copy aims at a file that already holds good bytes, and the next line checks that
    // they are still there. The source has to be opened before the target is touched.
    EXPECT_THROW(bundle->CopyToFile(L"B.TRE", Wide(scratch / "copy")), win::Error_t);
    EXPECT_EQ((mpltest::Bytes_t{1, 2}), mpltest::ReadHost(scratch / "copy"));
    EXPECT_THROW(bundle->OpenFile(L"B.TRE"), fil::FileError_t);
}

// The copy (the map set build's sort file) goes through the file it made:
// opened again by its name, the file written could be another than the one
// made exclusively.
TEST_F(MapsDatabaseTest, ABundlesCopyIsWrittenThroughTheFileItMade) {
    const auto bundle = Bundle({{L"A.SRT", {4, 5, 6}}});
    const mpltest::fs::path out = scratch / "out";
    mpltest::fs::create_directories(out);
    std::map<std::string, int> made;
    std::vector<win::test::SyncCall_t> calls;
    {
        // Both watches must exist before the copy starts, and their results are taken out before
        // the block ends them.
        mpl::test::FolderOpens_t opens(out);
        const win::test::SyncProbe_t syncs;
        bundle->CopyToFile(L"A.SRT", Wide(out / "00000007.SRT"));
        made = opens.Opens("");
        calls = syncs.GetCalls();
    }
    // One file name may be opened below the folder, and that only once. Writing under one name and
    // opening the finished file again would add a second open.
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(1, made.begin()->second) << made.begin()->first;
    // A work file of the map set build: put in its place whole, not synced.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(win::test::SyncCall_t::Rename, calls[0].kind);
    // canonical needs an existing file, so it is called after the copy; it also resolves links in
    // the scratch path, so that both paths are spelled alike.
    EXPECT_EQ(mpltest::fs::canonical(out / "00000007.SRT").string(), calls[0].path);
    EXPECT_EQ((mpltest::Bytes_t{4, 5, 6}), mpltest::ReadHost(out / "00000007.SRT"));
}

// A copy that fails is told by the program's own error code for the
// system's error (a full disk is ErrorDiskFull, which the map set build
// tells as such), not by the bare errno value.
TEST_F(MapsDatabaseTest, ABundlesFailedCopyCarriesTheProgramsErrorCode) {
    const auto bundle = Bundle({{L"A.SRT", {4, 5, 6}}});
    mpltest::WriteHost(scratch / "a file", {1});
    try {
        // The target's parent is a plain file, so the system cannot walk the path.
        bundle->CopyToFile(L"A.SRT", Wide(scratch / "a file" / "00000007.SRT"));
        ADD_FAILURE() << "copied below a file";
    } catch (const win::Error_t& failure) {
        EXPECT_EQ(win::ErrorPathNotFound, failure.GetCode());
    }
}

TEST(RangeChoice, FollowsTheTableOfCases) {
    // One row of the table: two ranges, the wanted resolution and which of the two must be chosen.
    struct Case_t {
        mpl::ResolutionRange_t candidate;
        mpl::ResolutionRange_t best;
        std::uint8_t resolution;
        bool candidateWins;
    };
    const Case_t cases[] = {
        {{18, 22}, {20, 23}, 24, false},  // both below: the higher top wins
        {{20, 23}, {18, 22}, 24, true},
        {{14, 20}, {12, 16}, 10, false},  // both above: the lower bottom wins
        {{12, 16}, {14, 20}, 10, true},
        {{10, 20}, {10, 18}, 15, true},   // both hold it: the higher top
        {{10, 18}, {10, 20}, 15, false},
        {{10, 20}, {10, 20}, 15, true},   // equal: the candidate
        {{10, 14}, {16, 20}, 18, false},  // only the best holds it
        {{16, 20}, {10, 14}, 18, true},   // only the candidate
        {{10, 14}, {20, 24}, 16, false},  // between them: the higher bottom
        {{20, 24}, {10, 14}, 16, true},
    };
    // Except for equal ranges, the rows come in pairs with the ranges swapped or the holder
    // reversed, so a rule that simply favours one argument fails somewhere.
    for (const Case_t& c : cases) {
        const mpl::ResolutionRange_t chosen = mpl::ChooseRange(c.candidate, c.best, c.resolution);
        // Ranges are compared by value, so the row of equal ranges accepts either argument. The
        // tie shows in the next test, where the entries have names.
        EXPECT_EQ(c.candidateWins ? c.candidate : c.best, chosen)
            << int(c.candidate.low) << "-" << int(c.candidate.high) << " vs " << int(c.best.low) << "-"
            << int(c.best.high) << " at " << int(c.resolution);
    }
}

TEST(RangeChoice, OfEqualCandidatesTheLaterOneWinsAndNoCandidateMeansTheFirstMap) {
    // This constructor takes north, south, east, west, unlike ToBox with north, east, south, west.
    // The box runs from 0 to 10 degrees both ways.
    const geo::Box_t box(10 * kDegree, 0, 10 * kDegree, 0);
    const std::vector<mpl::MapEntry_t> table = {
        {L"FIRST", geo::Box_t(50 * kDegree, 40 * kDegree, 50 * kDegree, 40 * kDegree), {10, 20}},
        {L"A", box, {10, 20}},
        {L"B", box, {10, 20}},
        {L"C", box, {10, 18}},
    };
    // A is taken first, B with the same range replaces it, and C loses because its top of 18 is
    // below 20. FIRST does not cover the position.
    EXPECT_EQ(L"B", mpl::ChooseMap(table, {5 * kDegree, 5 * kDegree}, 15));
    // Latitude -5 lies in no box, so the first entry answers although it does not cover the
    // position either.
    EXPECT_EQ(L"FIRST", mpl::ChooseMap(table, {-5 * kDegree, 5 * kDegree}, 15));
    const std::vector<mpl::MapEntry_t> wrap = {
        {L"W", geo::Box_t(10 * kDegree, 0, 10 * kDegree, 0), {10, 20}},
        {L"DATELINE", geo::Box_t(10 * kDegree, 0, -170 * kDegree, 170 * kDegree), {10, 20}},
    };
    EXPECT_EQ(L"DATELINE", mpl::ChooseMap(wrap, {5 * kDegree, 175 * kDegree}, 15));
}

TEST_F(MapsDatabaseTest, FindMapReadsEachMapOnceAndPicksTheOneForThePositionAndResolution) {
    Files_t files;
    // MapCovering takes north, east, south, west and then the finest and coarsest resolution.
    // NORTH and SOUTH share the area that COARSE covers alone at 14 to 18.
    mpltest::Append(files, mpltest::MapFiles("NORTH", mpltest::MapCovering(20 * kDegree, 20 * kDegree,
                                                                          10 * kDegree, 10 * kDegree, 24, 20)));
    mpltest::Append(files, mpltest::MapFiles("SOUTH", mpltest::MapCovering(10 * kDegree, 20 * kDegree,
                                                                          0, 10 * kDegree, 24, 20)));
    mpltest::Append(files, mpltest::MapFiles("COARSE", mpltest::MapCovering(20 * kDegree, 20 * kDegree,
                                                                           0, 10 * kDegree, 18, 14)));
    const auto image = Image(files);
    // NORTH and COARSE both cover latitude 15, but 22 lies in 20 to 24 and not in 14 to 18.
    EXPECT_EQ(L"NORTH", image->FindMap(0x10001, {15 * kDegree, 15 * kDegree}, 22));
    EXPECT_EQ(L"SOUTH", image->FindMap(0x10001, {5 * kDegree, 15 * kDegree}, 22));
    EXPECT_EQ(L"COARSE", image->FindMap(0x10001, {5 * kDegree, 15 * kDegree}, 16));
    // 10 is below both ranges, so the lower bottom decides: 14 of COARSE against 20 of SOUTH.
    EXPECT_EQ(L"COARSE", image->FindMap(0x10001, {5 * kDegree, 15 * kDegree}, 10));
    // Outside every box: the first map of the table (the directory's order).
    EXPECT_EQ(L"COARSE", image->FindMap(0x10001, {-5 * kDegree, 15 * kDegree}, 22));
}

TEST_F(MapsDatabaseTest, TheReaderOpensAMapOfACardThroughItsDatabase) {
    Files_t files = mpltest::MapFiles("CARDMAP", mpltest::MapCovering(20 * kDegree, 20 * kDegree, 0, 0, 24, 20));
    mpltest::Append(files, Named({L"OTHER.TRE"}));
    // The card is chosen in lower case, but its files answer to upper-case names, so the map is
    // opened as CARDMAP.
    const auto card = Card(files, L"cardmap");
    EXPECT_EQ((Names_t{L"CARDMAP"}), card->GetMapNames());
    mpl::Map_t map(0x10001, card, L"CARDMAP", L"");
    const MDB_map_info_type& info = map.GetMapInfo();
    // The two levels are the resolutions 24 and 20 given above, the finest first.
    EXPECT_EQ(2, info.level_count);
    EXPECT_EQ(24, info.level_resolutions[0]);
    // The edge is stored more coarsely than in semicircles, so a difference of up to 256 is
    // accepted.
    EXPECT_NEAR(20.0 * kDegree, info.north, 256);
}

TEST_F(MapsDatabaseTest, FindMapOnADatabaseOfOneMapAnswersItWithoutOpeningIt) {
    // The map's subfiles are no subfiles at all: opening it would fail.
    const auto image = Image(Named({L"ONLY.TRE", L"ONLY.RGN"}));
    // With a single map there is nothing to choose between, so neither position nor resolution
    // matters.
    EXPECT_EQ(L"ONLY", image->FindMap(0x10001, {0, 0}, 24));
}

TEST_F(MapsDatabaseTest, AMapThatCannotBeReadFailsTheSearchAgainOnTheNextCall) {
    Files_t files = mpltest::MapFiles("GOOD", mpltest::MapCovering(20 * kDegree, 20 * kDegree, 0, 0, 24, 20));
    // The second map forces the search to read the maps, and these two files are no real subfiles.
    mpltest::Append(files, Named({L"ZBAD.TRE", L"ZBAD.RGN"}));
    const auto bundle = Bundle(files);
    EXPECT_THROW(bundle->FindMap(0x10001, {5 * kDegree, 5 * kDegree}, 22), mpl::MdbException_t);
    // GOOD covers the position, yet the second call must fail like the first: a table left half
    // built by the failed call would answer GOOD here.
    EXPECT_THROW(bundle->FindMap(0x10001, {5 * kDegree, 5 * kDegree}, 22), mpl::MdbException_t);
}

}  // namespace
