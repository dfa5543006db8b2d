// The waypoint record: comments, equality, links with their thumbnails (and
// what a link may name), symbol names, the maneuver's stored form, and the
// fields few records hold, which are kept apart.
#include "BIN_MemStream.h"
#include "WDB_Key.h"
#include "WDB_Maneuver.h"
#include "WDB_Route.h"
#include "WDB_TestSupport.h"
#include "WDB_Waypoint.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, named after the test, with helpers that create files there
// and return their wide paths, the form in which links are set.
class Files_t : public testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        m_folder = fs::path(tmp != nullptr ? tmp : "/tmp") /
                   ("wdb-links-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An aborted run can leave its folder behind, and creating a FIFO or a symbolic link fails
        // when the name already exists.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::wstring Path(const std::string& name) const { return (m_folder / name).wstring(); }

    // The format is passed separately from the name, so a test can choose an unusual spelling of
    // the extension. A failed save is reported as a test failure, but the path is still returned.
    std::wstring Picture(const std::string& name, int width, int height, const char* format) const {
        QImage image(width, height, QImage::Format_RGB32);
        // One solid colour lets a test check any pixel after scaling; the thumbnail test looks for
        // the green value 200.
        image.fill(QColor(10, 200, 30));
        const std::string path = (m_folder / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return Path(name);
    }

    std::wstring TextFile(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so the file is closed before the path is returned. A
        // std::string is written at its full length, zero bytes included, which the bitmap header
        // further down relies on.
        std::ofstream(m_folder / name) << content;
        return Path(name);
    }

    fs::path m_folder;
};

// Goes through the full constructor, which treats the comment differently from SetComment; all the
// other arguments are fixed.
wdb::Waypoint_t WithComment(const std::wstring& comment) {
    return wdb::Waypoint_t(geo::Position_t(1, 2), comment, glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                           wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0, glo::Optional_t<double>(), L"",
                           L"", 0.0, {}, {});
}

}  // namespace

TEST(Waypoint, ConstructorMixesCaseWhileSetCommentOnlyTrims) {
    const wdb::Waypoint_t waypoint = WithComment(L"  LAKE SHORE DRIVE   ");
    // Only trailing blanks are dropped and the two leading ones stay, while words in capitals
    // become mixed case.
    EXPECT_EQ(L"  Lake Shore Drive", waypoint.GetComment());

    wdb::Waypoint_t set = waypoint;
    set.SetComment(L"  LAKE SHORE DRIVE   ");
    // The setter trims the same way but leaves the capitals as they are given.
    EXPECT_EQ(L"  LAKE SHORE DRIVE", set.GetComment());

    // Defaults of the members the constructor does not take.
    EXPECT_FALSE(waypoint.GetTemperature().IsSet());
    EXPECT_FALSE(waypoint.GetTime().IsSet());
    EXPECT_FALSE(waypoint.GetManeuver().IsSet());
    EXPECT_EQ(-1, waypoint.GetManeuverIndex());
    EXPECT_EQ(0u, waypoint.GetCategories());
    EXPECT_TRUE(waypoint.GetThumbnail().IsNull());
    EXPECT_FALSE(waypoint.GetGeocache().IsSet());
}

TEST(Waypoint, EqualityComparesTheListedMembersOnly) {
    const wdb::Waypoint_t base = wdb::test::MakeWaypoint(100, 200);
    using Change_t = std::function<void(wdb::Waypoint_t&)>;
    struct Case_t {
        const char* what;
        Change_t change;
        bool equal;
    };
    // Given a name so that the assigned geocache differs from an empty one; the comparison must
    // still ignore it.
    wdb::GeocacheData_t cache;
    cache.name = std::wstring(L"Cache");
    // Each case changes one member of a fresh copy, so a failure points to that member. The flag
    // is true for members the comparison leaves out. The altitude of 0.5 is expected to differ,
    // unlike the pair after the loop, where both positions carry an altitude.
    const Case_t cases[] = {
        {"time", [](auto& w) { w.SetTime(glo::Time_t(1000)); }, true},
        {"note", [](auto& w) { w.SetNote(L"note"); }, true},
        {"geocache", [&](auto& w) { w.GetGeocache().Assign(cache); }, true},
        {"time en route", [](auto& w) { w.SetEstimatedTimeEnRoute(60.0); }, true},
        {"maneuver", [](auto& w) { w.SetManeuver(mpl::Maneuver_t(3)); }, true},
        {"maneuver index", [](auto& w) { w.SetManeuverIndex(7); }, true},
        {"altitude within a metre", [](auto& w) { w.SetPosition(geo::Position_t(100, 200, 0.5)); }, false},
        {"latitude", [](auto& w) { w.SetPosition(geo::Position_t(101, 200)); }, false},
        {"comment case", [](auto& w) { w.SetComment(L"x"); }, false},
        {"proximity", [](auto& w) { w.SetProximityDistance(5.0); }, false},
        {"display mode", [](auto& w) { w.SetDisplayMode(wdb::DisplaySymbolOnly); }, false},
        {"colour", [](auto& w) { w.SetColor(wdb::ColorRed); }, false},
        {"symbol", [](auto& w) { w.SetSymbol(wdb::SymbolWaypoint); }, false},
        {"temperature", [](auto& w) { w.SetTemperature(20.0); }, false},
        {"device attribute", [](auto& w) { w.SetDeviceAttribute(3); }, false},
        {"depth", [](auto& w) { w.SetDepth(2.0); }, false},
        {"address", [](auto& w) { w.SetStreetAddress(L"Main St\nApt 1"); }, false},
        {"links", [](auto& w) { w.SetLinks({L"http://example.org"}); }, false},
        {"categories", [](auto& w) { w.SetCategories(1); }, false},
        {"phone category", [](auto& w) { w.SetPhoneNumbers({{L"1", std::wstring(L"home")}}); }, false},
        {"country", [](auto& w) { w.SetCountry(L"DE"); }, false},
        {"postal code", [](auto& w) { w.SetPostalCode(L"1000"); }, false},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        wdb::Waypoint_t changed = base;
        c.change(changed);
        EXPECT_EQ(c.equal, changed == base);
    }
    // Altitudes on both sides compare within a metre.
    wdb::Waypoint_t high = base;
    wdb::Waypoint_t higher = base;
    high.SetPosition(geo::Position_t(100, 200, 10.0));
    higher.SetPosition(geo::Position_t(100, 200, 11.0));
    // A difference of exactly 1.0 still counts as equal; 1.5 in the next check no longer does.
    EXPECT_TRUE(high == higher);
    higher.SetPosition(geo::Position_t(100, 200, 11.5));
    EXPECT_FALSE(high == higher);
}

// What few records hold (a waypoint's address, notes and links, a leg's
// device fields, a key's map identity) is kept apart from the rest: it reads
// back as set, set to its default it is gone, and copies and assignments
// take it along without sharing it.
TEST(Waypoint, FieldsFewRecordsHoldReadBackAsSetAndTravelWithCopies) {
    const wdb::Waypoint_t plain = wdb::test::MakeWaypoint(100, 200);
    wdb::Waypoint_t waypoint = plain;
    waypoint.SetCity(L"Bern");
    waypoint.SetNote(L"note");
    waypoint.SetLinks({L"http://example.org"});
    // One copy is made by the constructor and the other by assignment, both before the original
    // changes, so any sharing between them would show in the checks below.
    const wdb::Waypoint_t copied = waypoint;
    wdb::Waypoint_t assigned = plain;
    assigned = waypoint;
    waypoint.SetCity(L"");
    waypoint.SetLinks({});
    EXPECT_EQ(L"", waypoint.GetCity());
    EXPECT_TRUE(waypoint.GetLinks().empty());
    EXPECT_EQ(L"note", waypoint.GetNote());
    // The cast gives both list elements the same pointer type; without it the list could not be
    // deduced from a const and a non-const pointer.
    for (const wdb::Waypoint_t* other : {&copied, static_cast<const wdb::Waypoint_t*>(&assigned)}) {
        EXPECT_EQ(L"Bern", other->GetCity());
        EXPECT_EQ(wdb::Waypoint_t::Links_t{L"http://example.org"}, other->GetLinks());
        EXPECT_FALSE(*other == plain);
    }
    EXPECT_EQ(L"", plain.GetCity());
    waypoint.SetNote(L"");
    // The comparison ignores the note, so this holds because the city and the links are back at
    // their defaults.
    EXPECT_TRUE(waypoint == plain);

    // The comment and the measures likewise, a time en route of -0 as given.
    waypoint.SetTemperature(21.5);
    // A negative zero compares equal to 0.0, so the check on the copy has to look at the sign bit.
    waypoint.SetEstimatedTimeEnRoute(-0.0);
    const wdb::Waypoint_t measured = waypoint;
    waypoint.SetTemperature(glo::Optional_t<double>());
    waypoint.SetComment(L"Gate ");
    EXPECT_EQ(L"Gate", waypoint.GetComment());
    // The copy was taken before the comment was set, so it keeps the empty one, just as it keeps
    // the temperature that the original gives up.
    EXPECT_EQ(L"", measured.GetComment());
    EXPECT_EQ(21.5, measured.GetTemperature().Get());
    EXPECT_TRUE(std::signbit(measured.GetEstimatedTimeEnRoute()));
    EXPECT_FALSE(waypoint.GetTemperature().IsSet());
    waypoint.SetComment(L"");
    // The time en route of -0 is still set here, but equality does not look at it.
    EXPECT_TRUE(waypoint == plain);

    wdb::Path_t path;
    path.SetBlock(wdb::Path_t::Bytes_t{1, 2});
    path.SetFirstNumber(7);
    path.SetSecondPoints({geo::Position_t(1, 2)});
    const wdb::Path_t copiedPath = path;
    // The path now gets eight 0xFF bytes and the number 0xFFFFFFFF, and both must read back like
    // any other value, while the copy keeps its two bytes and the 7.
    path.SetBlock(wdb::Path_t::Bytes_t(8, 0xFF));
    path.SetFirstNumber(0xFFFFFFFF);
    EXPECT_EQ(wdb::Path_t::Bytes_t(8, 0xFF), path.GetBlock());
    EXPECT_EQ(0xFFFFFFFFu, path.GetFirstNumber());
    EXPECT_EQ(1u, path.GetSecondPoints().size());
    EXPECT_EQ((wdb::Path_t::Bytes_t{1, 2}), copiedPath.GetBlock());
    EXPECT_EQ(7u, copiedPath.GetFirstNumber());

    wdb::WaypointId_t key(L"MAP");
    key.SetSubclassBytes({1, 2, 3, 4, 5, 6, 7, 8});
    key.SetCountryCode(L"CH");
    const wdb::WaypointId_t copiedKey = key;
    key.SetSubclassBytes(wdb::WaypointId_t::SubclassBytes_t(8, 0xFF));
    key.SetCountryCode(L"");
    // Neither key sorts before the other, which is how keys count as the same in an ordered
    // container. Clearing the bytes and the country code must bring the key back to one built from
    // the name alone.
    EXPECT_FALSE(key < wdb::WaypointId_t(L"MAP") || wdb::WaypointId_t(L"MAP") < key);
    EXPECT_EQ((wdb::WaypointId_t::SubclassBytes_t{1, 2, 3, 4, 5, 6, 7, 8}), copiedKey.GetSubclassBytes());
    EXPECT_EQ(L"CH", copiedKey.GetCountryCode());
}

TEST_F(Files_t, TheFirstPictureLinkGivesThumbnailAndDisplayMode) {
    const std::wstring text = TextFile("notes.txt", "text");
    const std::wstring picture = Picture("lake.jpg", 300, 150, "JPG");
    wdb::Waypoint_t waypoint = wdb::test::MakeWaypoint();
    // The empty link and the text file stand before the picture and must be passed over, not end
    // the search.
    waypoint.SetLinks({L"", text, picture});
    EXPECT_EQ(wdb::DisplayPicture, waypoint.GetDisplayMode());
    ASSERT_FALSE(waypoint.GetThumbnail().IsNull());
    EXPECT_EQ(picture, waypoint.GetThumbnail()->GetPath());
    ASSERT_TRUE(waypoint.GetThumbnail()->IsLoaded());
    // The longer side is brought down to 128 and the other keeps the proportion: 150 * 128 / 300 =
    // 64.
    EXPECT_EQ(128, waypoint.GetThumbnail()->GetWidth());
    EXPECT_EQ(64, waypoint.GetThumbnail()->GetHeight());
    const std::uint32_t pixel = waypoint.GetThumbnail()->GetPixel(64, 32);
    // The alpha value is in the top byte and green in bits 8 to 15. JPEG is lossy, so green is
    // compared with a tolerance of 8.
    EXPECT_EQ(0xFFu, pixel >> 24);
    EXPECT_NEAR(200, static_cast<int>((pixel >> 8) & 0xFF), 8);
    // Columns run from 0 to 127, so a column equal to the width is the first one refused.
    EXPECT_THROW(waypoint.GetThumbnail()->GetPixel(128, 0), glo::Assert_t);

    // Copies share the picture, which outlives the record it came with.
    glo::SmartPtr_t<wdb::Thumbnail_t::Image_t> shared;
    {
        const wdb::Waypoint_t copy = waypoint;
        EXPECT_EQ(copy.GetThumbnail(), waypoint.GetThumbnail());
        // Assigning a new record drops the first reference and the end of the block drops the
        // copy's, so shared is left as the only holder and the count must be 1.
        waypoint = wdb::test::MakeWaypoint();
        shared = copy.GetThumbnail();
    }
    EXPECT_EQ(1, shared->GetRefCount());
    EXPECT_TRUE(shared->IsLoaded());

    // With the picture gone the thumbnail is empty and the mode stays.
    fs::remove(fs::path(picture));
    wdb::Waypoint_t other = wdb::test::MakeWaypoint();
    other.SetLinks({L"", text, picture});
    EXPECT_TRUE(other.GetThumbnail().IsNull());
    EXPECT_EQ(wdb::DisplaySymbolAndName, other.GetDisplayMode());
}

TEST_F(Files_t, PictureExtensionsAndSmallPicturesKeepTheirSize) {
    // The mixed-case extension must be recognised, and at 100 by 50 the picture is already within
    // 128, so it is not enlarged.
    const std::wstring small = Picture("small.PnG", 100, 50, "PNG");
    EXPECT_TRUE(wdb::IsImageLink(small));
    const wdb::Thumbnail_t::ImagePtr_t thumbnail = wdb::Thumbnail_t::FromPath(small);
    EXPECT_EQ(100, thumbnail->GetWidth());
    EXPECT_EQ(50, thumbnail->GetHeight());
    // An empty path gives a null pointer, while a path that cannot be decoded gives an object that
    // is not loaded, as the next test shows. Callers have to tell the two apart.
    EXPECT_TRUE(wdb::Thumbnail_t::FromPath(L"").IsNull());

    // The files hold a single letter, so the answer comes from the extension of an existing file
    // and not from its content.
    for (const char* name : {"a.bmp", "a.ico", "a.gif", "a.jpeg", "a.jpg", "a.png", "a.tiff", "a.wmf", "a.emf"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(wdb::IsImageLink(TextFile(name, "x")));
    }
    // Near misses: tif is not in the list although tiff is, a bare jpg has no extension, and in
    // a.jpg.gz only the last extension counts.
    for (const char* name : {"a.txt", "a.tif", "jpg", "a.jpg.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(wdb::IsImageLink(TextFile(name, "x")));
    }
    EXPECT_FALSE(wdb::IsImageLink(L""));
    EXPECT_FALSE(wdb::IsImageLink(L"http://example.org/a.jpg"));
}

TEST_F(Files_t, LinksNameOnlyRegularFilesAndDecodingIsBounded) {
    const std::wstring picture = Picture("real.png", 10, 10, "PNG");
    const std::string fifo = (m_folder / "pipe.jpg").string();
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // The link leads to a picture that does load, so it can only be refused for being a link.
    fs::create_symlink(m_folder / "real.png", m_folder / "link.png");
    fs::create_directory(m_folder / "folder.png");

    // A FIFO would block a reader forever; a device or a link could lead
    // anywhere; a folder is no picture.
    for (const char* name : {"pipe.jpg", "link.png", "folder.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(wdb::IsImageLink(Path(name)));
        wdb::Waypoint_t waypoint = wdb::test::MakeWaypoint();
        waypoint.SetLinks({Path(name)});
        EXPECT_TRUE(waypoint.GetThumbnail().IsNull());
        // Loading is checked apart from IsImageLink, since it is called here with the path
        // directly. It has to return at once for the FIFO as well.
        EXPECT_FALSE(wdb::Thumbnail_t::FromPath(Path(name))->IsLoaded());
    }
    EXPECT_TRUE(wdb::Thumbnail_t::FromPath(picture)->IsLoaded());

    // A photograph of more pixels than a full-size decode may take still gets
    // its thumbnail: the JPEG decoder scales while decoding.
    const wdb::Thumbnail_t::ImagePtr_t photo = wdb::Thumbnail_t::FromPath(Picture("photo.jpg", 4400, 4000, "JPG"));
    EXPECT_TRUE(photo->IsLoaded());
    EXPECT_EQ(128, photo->GetWidth());
    // 4000 * 128 / 4400 is 116.4, which becomes 116.
    EXPECT_EQ(116, photo->GetHeight());

    // Damaged, oversized and absurdly large pictures give no pixels.
    const std::wstring damaged = TextFile("damaged.png", "\x89PNG\r\n\x1a\n not really");
    const std::string huge = (m_folder / "huge.png").string();
    { std::ofstream(huge) << "x"; }
    // Extends the file to one byte above the limit without having to write that much content.
    fs::resize_file(huge, wdb::Thumbnail_t::MaxFileBytes + 1);
    // A bitmap header announcing 100000 x 100000 pixels and nothing after it.
    std::string header(54, '\0');
    // Bitmap headers store their numbers low byte first, whatever the machine's own order.
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    // Width and height follow one another. At the 24 bits per pixel set below, decoding would take
    // about 30 GB, so the picture has to be refused from its header.
    put32(18, 100000);
    put32(22, 100000);
    header[26] = 1;
    header[28] = 24;
    const std::wstring giant = TextFile("giant.bmp", header);
    for (const std::wstring& path : {damaged, Path("huge.png"), giant}) {
        // Each of these gives an object without pixels and not a null pointer, so its width is 0
        // and even pixel (0, 0) is out of range.
        const wdb::Thumbnail_t::ImagePtr_t thumbnail = wdb::Thumbnail_t::FromPath(path);
        EXPECT_FALSE(thumbnail->IsLoaded());
        EXPECT_EQ(0, thumbnail->GetWidth());
        EXPECT_THROW(thumbnail->GetPixel(0, 0), glo::Assert_t);
    }
}

TEST(Waypoint, SymbolNamesCoverBothRuns) {
    struct Case_t {
        std::uint32_t symbol;
        const wchar_t* name;
    };
    // The cases include both ends of each run, 0 and 248, then 500 and 563, and places where one
    // group of names passes into the next, such as 187 and 188.
    const Case_t cases[] = {
        {0, L"Anchor"},           {18, L"Waypoint"},         {141, L"Flag, Blue"},      {175, L"Square, Blue"},
        {176, L"Letter A, Red"},  {180, L"Letter B, Green"}, {187, L"Letter D, Blue"},  {188, L"Number 0, Red"},
        {217, L"Number 9, Blue"}, {218, L"Triangle, Blue"},  {248, L"Water Source"},    {500, L"Custom 0"},
        {563, L"Custom 63"},      {225, L"Multi-Cache"},     {119, L"Contact, Afro"},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(c.name, wdb::GetSymbolName(static_cast<wdb::Symbol_t>(c.symbol))) << c.symbol;
    }
    std::set<std::wstring> names;
    // Going up to 999 also covers the gap from 249 to 499 and the values above 563, where asking
    // for a name must throw.
    for (std::uint32_t value = 0; value < 1000; ++value) {
        EXPECT_EQ(wdb::IsValidSymbol(value), (value <= 248 || (value >= 500 && value <= 563))) << value;
        if (wdb::IsValidSymbol(value)) {
            names.insert(wdb::GetSymbolName(static_cast<wdb::Symbol_t>(value)));
        } else {
            EXPECT_THROW(wdb::GetSymbolName(static_cast<wdb::Symbol_t>(value)), glo::OutOfRange_t) << value;
        }
    }
    // The set drops duplicates, so the sizes only match when every symbol has a name of its own:
    // 249 in the first run and 64 in the second make 313.
    EXPECT_EQ(wdb::SymbolCount, names.size());
    EXPECT_TRUE(wdb::IsValidColor(17));
    EXPECT_FALSE(wdb::IsValidColor(18));
    EXPECT_TRUE(wdb::IsValidDisplayMode(4));
    EXPECT_FALSE(wdb::IsValidDisplayMode(5));
}

TEST(Waypoint, ManeuverIsStoredFromVersion110) {
    const std::uint8_t bytes[] = {0x2A};
    {
        // Before version 110 the field is not in the stream: reading takes no byte, so the
        // position stays 0, but the old value 7 is still reset to 0.
        bin::imemstream memory(bytes, 1);
        wdb::RecordStream_t in(memory, 109);
        mpl::Maneuver_t maneuver(7);
        in >> maneuver;
        EXPECT_EQ(0, maneuver.GetValue());
        EXPECT_EQ(0, memory.tellg());
    }
    {
        // From version 110 the maneuver is a single byte, and 0x2A is taken over unchanged.
        bin::imemstream memory(bytes, 1);
        wdb::RecordStream_t in(memory, 110);
        mpl::Maneuver_t maneuver;
        in >> maneuver;
        EXPECT_EQ(0x2A, maneuver.GetValue());
    }
    {
        // The length of 0 leaves nothing to read. The stream must report the failure and the
        // maneuver must keep its 7, in contrast to the reset for older versions.
        bin::imemstream memory(bytes, 0);
        wdb::RecordStream_t in(memory, 110);
        mpl::Maneuver_t maneuver(7);
        in >> maneuver;
        EXPECT_TRUE(!memory);
        EXPECT_EQ(7, maneuver.GetValue());
    }
}
