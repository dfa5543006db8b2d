// unity: alone (file-local names that another source of its target defines too)
// Two steps of the import: geocache descriptions into the database's geocache
// data, and the merge of an imported waypoint with one of the same name.

#include "GPXEX_Document.h"
#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Geocache.h"
#include "GPXEX_Gpxgc10.h"

#include "GPXEX_TestSupport.h"
#include "WDB_Database.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <string>
#include <utility>
#include <vector>

namespace gpxex {
namespace {

using test::Parsed_t;

// A waypoint told apart by its city.
wdb::Waypoint_t Point(const std::wstring& city) {
    // Everything but the city is constant, so two of these are equal records exactly when their
    // cities are equal. The merge tests use this to choose between the equal and the differing
    // case.
    return wdb::Waypoint_t(geo::Position_t(1, 2), L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                           wdb::ColorDefault, wdb::SymbolWaypoint, city, L"", L"", 0, glo::Optional_t<double>(), L"",
                           L"", 0.0, {}, {});
}

// The content becomes the children of the cache element. The attributes are pasted straight behind
// the namespace declaration, so the text must begin with a blank, as in " id=\"GC12\"".
wdb::GeocacheData_t Import(const std::string& content, const std::string& attributes = "") {
    const Parsed_t parsed("<gc:cache xmlns:gc=\"http://www.stashfinder.com/cache/1/0\"" + attributes + ">" + content +
                          "</gc:cache>");
    wdb::Waypoint_t waypoint = Point(L"");
    ToGeocacheData(waypoint, gpxgc10::cache(parsed.Root()));
    // Holds for a cache element without children too: the waypoint gets geocache data, merely with
    // little in it.
    EXPECT_TRUE(waypoint.GetGeocache().IsSet());
    return waypoint.GetGeocache().Get();
}

// Expected positions are built through the degree setters and then compared for exact equality, so
// they pass through the same conversion whatever form the position stores.
geo::Position_t Degrees(double latitude, double longitude) {
    geo::Position_t position;
    position.SetLatitudeDegrees(latitude);
    position.SetLongitudeDegrees(longitude);
    return position;
}

TEST(GpxGeocacheImport, FieldsListsAndFlags) {
    // Shows how absence looks in the record: a missing child element leaves its optional field
    // unset, missing repeated elements leave empty lists, and a missing attribute such as
    // available becomes empty text.
    const wdb::GeocacheData_t only = Import("", " id=\"GC12\"");
    EXPECT_EQ(L"GC12", only.identifier);
    EXPECT_FALSE(only.name.IsSet());
    EXPECT_TRUE(only.owners.empty() && only.logs.empty() && only.shortDescriptions.empty());
    EXPECT_EQ(L"", only.available);

    // The html attributes are picked for their letter case and blanks: "True" and "TRUE" count as
    // true, while "1", " true" with its leading blank, and a missing attribute count as false.
    const wdb::GeocacheData_t data = Import(
        "<gc:name>Cache</gc:name><gc:owner>Ann</gc:owner><gc:owner id=\"7\"> Bob </gc:owner>"
        "<gc:attributes><gc:attribute id=\"1\">Dogs</gc:attribute></gc:attributes>"
        "<gc:difficulty>1.5</gc:difficulty>"
        "<gc:short_description html=\"True\">a</gc:short_description><gc:short_description>b</gc:short_description>"
        "<gc:long_description html=\"1\">c</gc:long_description>"
        "<gc:long_description html=\" true\">d</gc:long_description>"
        "<gc:long_description html=\"TRUE\">e</gc:long_description>"
        "<gc:encoded_hints>Uvag</gc:encoded_hints>"
        "<gc:travelbugs><gc:travelbug id=\"5\" ref=\"TB5\"><gc:name>Bug</gc:name></gc:travelbug></gc:travelbugs>",
        " available=\"True\" archived=\"False\"");
    EXPECT_EQ(L"Cache", data.name.Get());
    ASSERT_EQ(2u, data.owners.size());
    EXPECT_EQ(wdb::TextPair_t(L"", L"Ann"), data.owners[0]);
    // The pair is identifier first, then text. The blanks around Bob stay, so the import does not
    // trim; without an id the first half is empty.
    EXPECT_EQ(wdb::TextPair_t(L"7", L" Bob "), data.owners[1]);
    // The difficulty stays text, as do the available and archived states below, so the spelling of
    // the file, such as "True", survives.
    EXPECT_EQ(L"1.5", data.difficulty.Get());
    const std::vector<wdb::FlaggedText_t> shortExpected = {{L"a", true}, {L"b", false}};
    EXPECT_EQ(shortExpected, data.shortDescriptions);
    const std::vector<wdb::FlaggedText_t> longExpected = {{L"c", false}, {L"d", false}, {L"e", true}};
    EXPECT_EQ(longExpected, data.longDescriptions);
    // The hint is stored as the characters that came in; the import does not decode it.
    EXPECT_EQ(L"Uvag", data.encodedHints.Get());
    ASSERT_EQ(1u, data.travelBugs.size());
    // Bugs are held in groups, the outer list for the travelbugs elements and the inner one for
    // the bugs in them.
    ASSERT_EQ(1u, data.travelBugs[0].size());
    EXPECT_EQ(L"Bug", data.travelBugs[0][0].name.Get());
    EXPECT_EQ(L"5", data.travelBugs[0][0].identifier);
    EXPECT_EQ(L"TB5", data.travelBugs[0][0].reference);
    EXPECT_EQ(L"True", data.available);
    EXPECT_EQ(L"False", data.archived);
}

TEST(GpxGeocacheImport, LogsInDocumentOrderWithTheirPositions) {
    // Of the seven log_wpt elements four give a position. In " -12.25xyz" the leading blank and
    // the trailing letters are ignored, and "N8", which does not begin with a number, reads as 0
    // instead of dropping the point.
    const wdb::GeocacheData_t data = Import(
        "<gc:logs>"
        "<gc:log id=\"1\"><gc:date>2008-01-01</gc:date><gc:finder id=\"f\">Finn</gc:finder>"
        "<gc:text encoded=\"True\">Gbc</gc:text><gc:text>plain</gc:text>"
        "<gc:log_wpt lat=\"47.5\" lon=\"190\"/><gc:log_wpt lat=\"1\"/><gc:log_wpt lat=\" -12.25xyz\" lon=\"N8\"/>"
        "<gc:log_wpt lat=\"91\" lon=\"0\"/><gc:log_wpt lat=\"-180\" lon=\"0\"/><gc:log_wpt lat=\"0\" lon=\"180\"/>"
        "<gc:log_wpt lat=\"270\" lon=\"0\"/>"
        "</gc:log><gc:log/></gc:logs>"
        "<gc:logs><gc:log id=\"3\"/><gc:log id=\"4\"/></gc:logs>");
    ASSERT_EQ(2u, data.logs.size());
    // The empty "<gc:log/>" counts as a log of its own, and the two logs elements stay separate
    // groups instead of being joined.
    ASSERT_EQ(2u, data.logs[0].size());
    ASSERT_EQ(2u, data.logs[1].size());
    EXPECT_EQ(L"4", data.logs[1][1].identifier.Get());
    const wdb::GeocacheLog_t& log = data.logs[0][0];
    EXPECT_EQ(L"1", log.identifier.Get());
    EXPECT_EQ(L"2008-01-01", log.date.Get());
    EXPECT_FALSE(log.type.IsSet());
    EXPECT_EQ((std::vector<wdb::TextPair_t>{{L"f", L"Finn"}}), log.finders);
    // Here the text comes first and the encoded attribute second, the reverse of finders, where
    // the identifier leads. The text is stored as it came even when marked as encoded, and a
    // missing attribute gives an empty second half.
    EXPECT_EQ((std::vector<wdb::TextPair_t>{{L"Gbc", L"True"}, {L"plain", L""}}), log.texts);
    // lat only: passed over; 91 and -180 lie beyond 90 degrees: passed over
    // (the import goes on); a longitude of 180 wraps to -180, a latitude of
    // 270 to -90.
    const std::vector<geo::Position_t> expected = {Degrees(47.5, -170.0), Degrees(-12.25, 0.0),
                                                   Degrees(0.0, -180.0), Degrees(-90.0, 0.0)};
    // Wrapping by 360 comes before the latitude check: 270 becomes -90 and passes, while 91 and
    // -180 still lie beyond 90 after it. In the same way the longitude 190 becomes -170.
    EXPECT_EQ(expected, log.positions);
}

TEST(GpxGeocacheImport, ReadsNumbersWithAPointInEveryLocale) {
    // The C library's locale of this thread: a comma would stop strtod at the
    // point.
    const locale_t numeric = test::NewCommaLocale();
    // A machine without such a locale cannot run this test, so it is skipped rather than passed
    // without having shown anything.
    if (numeric == locale_t(nullptr)) {
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    // uselocale changes the calling thread alone, so other threads keep their locale. The old one
    // is put back before the new one is freed, as a locale in use must not be freed.
    const locale_t old = ::uselocale(numeric);
    // Makes sure that the comma is really in force; otherwise the import below would succeed
    // without proving anything.
    EXPECT_STREQ(",", std::localeconv()->decimal_point);
    const wdb::GeocacheData_t data = Import("<gc:logs><gc:log><gc:log_wpt lat=\"47.5\" lon=\"8.25\"/></gc:log></gc:logs>");
    ::uselocale(old);
    ::freelocale(numeric);
    // Checked after the thread's locale is restored, so a failure here cannot leave the comma
    // behind. Reading that stopped at the point would give 47 and 8.
    EXPECT_EQ(Degrees(47.5, 8.25), data.logs[0][0].positions[0]);
}

// The merge matrix: the database holds "Camp" (a user waypoint or a map
// point); a waypoint of the same name in other letter case arrives.
class GpxWaypointMerge : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so this database starts empty. The table tests
    // below use a local one instead, to start afresh for each case.
    wdb::Database_t database{L"WPT", 10};

    static wdb::WaypointId_t Key(const std::wstring& name, wdb::WaypointType_t::Type_t type) {
        wdb::WaypointId_t key(name);
        key.SetType(type);
        return key;
    }

    // The result of the search is dereferenced unchecked, so the name must be in the database. The
    // reference points at the stored key and shows its spelling, not that of the name searched
    // for.
    const wdb::WaypointId_t& StoredKey(const std::wstring& name) { return database.FindWaypoint(name)->first; }
};

TEST_F(GpxWaypointMerge, ANewNameIsInsertedAsItIs) {
    Document_t::KeyedWaypoint_t incoming{Key(L"Camp", wdb::WaypointType_t::User), Point(L"a")};
    Document_t::MergeWaypoint(database, incoming);
    ASSERT_EQ(1u, database.GetWaypoints().size());
    // Found through "camp" but stored as "Camp": names are matched without regard to letter case,
    // and the spelling of the import is kept.
    EXPECT_EQ(L"Camp", StoredKey(L"camp").GetName());
    EXPECT_EQ(L"Camp", incoming.first.GetName());
}

// A record the caller no longer needs (a waypoint of the file) is moved into
// the database, under its own name or a free one: a long comment is not
// copied once more.
TEST_F(GpxWaypointMerge, ARecordNoLongerNeededIsMovedIn) {
    // Runs once with the name free and once with it taken, because the record goes into the
    // database by a different route when it has to be renamed first.
    for (const bool taken : {false, true}) {
        wdb::Database_t db(L"WPT", 10);
        if (taken) {
            db.InsertWaypoint(Key(L"Camp", wdb::WaypointType_t::User), Point(L"stored"));
        }
        Document_t::KeyedWaypoint_t incoming{Key(L"CAMP", wdb::WaypointType_t::User), Point(L"imported")};
        // A thousand characters are too long for the string's internal buffer, so the text lies on
        // the heap, and a move hands over that block instead of copying characters.
        incoming.second.SetComment(std::wstring(1000, L'c'));
        // The address must be noted before the merge, as the record is given away there. Finding
        // the same address in the database proves that no copy was made on the way.
        const wchar_t* const buffer = incoming.second.GetComment().data();
        Document_t::MergeWaypoint(db, std::move(incoming));
        ASSERT_EQ(taken ? 2u : 1u, db.GetWaypoints().size()) << taken;
        for (const auto& [key, waypoint] : db.GetWaypoints()) {
            if (waypoint.GetCity() == L"imported") {
                EXPECT_EQ(buffer, waypoint.GetComment().data()) << taken;
                // With the name free the import is stored as "CAMP". With the name taken by a
                // differing record the stored one keeps it, and the import has to stand under
                // another.
                EXPECT_EQ(taken, key.GetName() != L"CAMP");
            }
        }
    }
}

// Equal records end up as one waypoint, so the question is which class and spelling survive. A
// user waypoint takes over a map point or map line, name included; in the other cases the stored
// key stays as it was.
TEST_F(GpxWaypointMerge, EqualRecords) {
    using T = wdb::WaypointType_t;
    struct Case_t {
        T::Type_t stored;
        T::Type_t incoming;
        T::Type_t storedAfter;     // the class of the one stored waypoint afterwards
        const wchar_t* nameAfter;  // its name
        T::Type_t keyAfter;        // the class of the caller's key afterwards
    };
    // When a map point or map line meets a stored user waypoint, the caller's key turns into User.
    // For other differing classes, such as MapAddress meeting MapArea or User meeting Airport, the
    // caller's key keeps its own class although the stored one differs.
    const Case_t cases[] = {
        {T::User, T::User, T::User, L"Camp", T::User},
        {T::MapPoint, T::User, T::User, L"CAMP", T::User},
        {T::MapLine, T::User, T::User, L"CAMP", T::User},
        {T::User, T::MapPoint, T::User, L"Camp", T::User},
        {T::User, T::MapLine, T::User, L"Camp", T::User},
        {T::MapArea, T::MapAddress, T::MapArea, L"Camp", T::MapAddress},
        {T::Airport, T::User, T::Airport, L"Camp", T::User},
        {T::User, T::Class13, T::User, L"Camp", T::Class13},
    };
    for (const Case_t& c : cases) {
        wdb::Database_t db(L"WPT", 10);
        db.InsertWaypoint(Key(L"Camp", c.stored), Point(L"same"));
        Document_t::KeyedWaypoint_t incoming{Key(L"CAMP", c.incoming), Point(L"same")};
        Document_t::MergeWaypoint(db, incoming);
        ASSERT_EQ(1u, db.GetWaypoints().size()) << c.stored << " " << c.incoming;
        const wdb::WaypointId_t& stored = db.GetWaypoints().begin()->first;
        EXPECT_EQ(c.storedAfter, stored.GetType()) << c.stored << " " << c.incoming;
        EXPECT_EQ(c.nameAfter, stored.GetName()) << c.stored << " " << c.incoming;
        EXPECT_EQ(c.keyAfter, incoming.first.GetType()) << c.stored << " " << c.incoming;
        // True for the four cases pairing User with MapPoint or MapLine. There the caller's key
        // must name the stored waypoint with its exact spelling too: an incoming map point "CAMP"
        // becomes "Camp". For the other cases the spelling is left open.
        if (c.keyAfter == c.storedAfter && c.incoming != c.stored) {
            EXPECT_EQ(stored.GetName(), incoming.first.GetName());
        }
    }
}

// Differing records both stay, so one has to give up the name. An incoming user waypoint pushes
// aside a stored map point or map line; in the other combinations listed the import is renamed.
TEST_F(GpxWaypointMerge, DifferentRecords) {
    using T = wdb::WaypointType_t;
    struct Case_t {
        T::Type_t stored;
        T::Type_t incoming;
        bool importedKeepsName;  // else the stored one does and the import moves
    };
    const Case_t cases[] = {
        {T::User, T::User, false},       {T::MapPoint, T::User, true},  {T::MapLine, T::User, true},
        {T::User, T::MapPoint, false},   {T::MapPoint, T::MapPoint, false}, {T::Airport, T::User, false},
        {T::Class13, T::User, false},
    };
    for (const Case_t& c : cases) {
        wdb::Database_t db(L"WPT", 10);
        db.InsertWaypoint(Key(L"Exit 12", c.stored), Point(L"stored"));
        // A bystander with another name. It brings the expected count to three and must not be
        // drawn into the renaming.
        db.InsertWaypoint(Key(L"Other", T::User), Point(L"other"));
        Document_t::KeyedWaypoint_t incoming{Key(L"EXIT 12", c.incoming), Point(L"imported")};
        Document_t::MergeWaypoint(db, incoming);
        ASSERT_EQ(3u, db.GetWaypoints().size()) << c.stored << " " << c.incoming;
        const auto named = db.FindWaypoint(L"exit 12");
        ASSERT_NE(db.GetWaypoints().end(), named);
        // Whoever answers to the original name is told by the city, since letter case and class
        // alone would not identify the record.
        const std::wstring keeper = named->second.GetCity();
        EXPECT_EQ(c.importedKeepsName ? L"imported" : L"stored", keeper) << c.stored << " " << c.incoming;
        // The one that gave way has a name no other waypoint has, and the
        // caller's key names where the import stands.
        const auto imported = db.FindWaypoint(incoming.first.GetName());
        ASSERT_NE(db.GetWaypoints().end(), imported);
        EXPECT_EQ(L"imported", imported->second.GetCity());
        // Unlike with equal records, the classes are not adjusted here: both waypoints keep their
        // own, and just a name changes.
        EXPECT_EQ(c.incoming, imported->first.GetType());
        for (const auto& [key, waypoint] : db.GetWaypoints()) {
            if (waypoint.GetCity() == L"stored") {
                EXPECT_EQ(c.stored, key.GetType());
                // The stored waypoint has a new name exactly when the import kept the disputed
                // one. Otherwise even its spelling "Exit 12" is unchanged.
                EXPECT_EQ(c.importedKeepsName, key.GetName() != L"Exit 12");
            }
        }
    }
}

// A cache file imported again later, or a waypoint that gains a cache:
// equal waypoints say nothing of their geocache data, and the newer file's
// state and logs must not be thrown away.
class GpxGeocacheMerge : public ::testing::Test {
protected:
    // Without logs the logs element is left out altogether instead of being written empty. The
    // identifier and name are fixed, so two caches differ just in their archived state and logs.
    static std::string Cache(const std::string& archived, const std::string& logs) {
        return "<gc:cache id=\"GC7\" available=\"True\" archived=\"" + archived + "\"><gc:name>Mill</gc:name>" +
               (logs.empty() ? std::string() : "<gc:logs>" + logs + "</gc:logs>") + "</gc:cache>";
    }
    static std::string Log(const std::string& id, const std::string& text) {
        return "<gc:log id=\"" + id + "\"><gc:type>Found it</gc:type><gc:text encoded=\"False\">" + text +
               "</gc:text></gc:log>";
    }
    // Position, name and symbol are fixed, so waypoints built here are equal apart from their
    // cache, and importing a second one leads to the merge of equal records. The gc prefix is
    // declared on the root that Import adds.
    static std::string Waypoint(const std::string& cache) {
        return "<wpt lat=\"47.5\" lon=\"8.25\"><name>GC7</name><sym>Geocache</sym>" +
               (cache.empty() ? std::string() : "<extensions>" + cache + "</extensions>") + "</wpt>";
    }
    void Import(const std::string& waypoints) {
        const std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "version=\"1.1\" creator=\"site\" xmlns:gc=\"http://www.stashfinder.com/cache/1/0\">" +
            waypoints + "</gpx>";
        const xml::IStringStream_t stream(text, xml::SchemaMap_t());
        // Takes the whole way from text to database, so reading the extensions is tested along
        // with the merge. The document is gone after this statement while the database stays, so
        // successive calls act like files imported one after another.
        CreateDocument(stream)->ToDatabase(m_database);
    }
    // The one waypoint's logs by identifier, in order.
    std::vector<std::wstring> LogIds() const {
        // Flattens the groups into one list, so the tests check the order of the logs but not how
        // they are grouped. A log without an identifier shows up as "?" instead of being skipped.
        std::vector<std::wstring> ids;
        for (const auto& group : Stored().logs) {
            for (const wdb::GeocacheLog_t& log : group) {
                ids.push_back(log.identifier.IsSet() ? log.identifier.Get() : L"?");
            }
        }
        return ids;
    }
    const wdb::GeocacheData_t& Stored() const {
        // An ASSERT cannot be used in a function that returns a value, so a wrong count is
        // recorded and the function goes on. It needs at least one waypoint, since the first is
        // dereferenced.
        EXPECT_EQ(1u, m_database.GetWaypoints().size());
        const wdb::Waypoint_t& waypoint = m_database.GetWaypoints().begin()->second;
        EXPECT_TRUE(waypoint.GetGeocache().IsSet());
        return waypoint.GetGeocache().Get();
    }

    wdb::Database_t m_database{L"WPT", 10};
};

TEST_F(GpxGeocacheMerge, ALaterFileBringsItsStateAndNewLogsAndOldLogsStay) {
    Import(Waypoint(Cache("False", Log("2", "second") + Log("1", "first"))));
    // The files overlap in log 2, which must appear once in the result. The new log 3 comes in
    // front and log 1, missing from the later file, stays: 2, 1 merged with 3, 2 gives 3, 2, 1.
    Import(Waypoint(Cache("True", Log("3", "third") + Log("2", "second"))));
    EXPECT_EQ(L"True", Stored().archived);
    EXPECT_EQ((std::vector<std::wstring>{L"3", L"2", L"1"}), LogIds());
}

TEST_F(GpxGeocacheMerge, AWaypointWithoutCacheTakesTheCacheOfAnEqualOne) {
    // The cache may arrive in a later file or on a second equal waypoint of the same file; both
    // ways must end in one waypoint that has it.
    for (const bool oneFile : {false, true}) {
        // The fixture's database lasts through both rounds, so without clearing it the second
        // would start with the cache of the first.
        m_database.ClearWaypoints();
        if (oneFile) {
            Import(Waypoint("") + Waypoint(Cache("False", Log("1", "first"))));
        } else {
            Import(Waypoint(""));
            Import(Waypoint(Cache("False", Log("1", "first"))));
        }
        EXPECT_EQ(L"Mill", Stored().name.Get()) << oneFile;
        EXPECT_EQ(std::vector<std::wstring>{L"1"}, LogIds()) << oneFile;
        // And a later file without cache data leaves the cache as it is.
        Import(Waypoint(""));
        // Imports an equal waypoint that has no cache and expects the log to survive: missing
        // geocache data means nothing new and is not an order to delete.
        EXPECT_EQ(std::vector<std::wstring>{L"1"}, LogIds()) << oneFile;
    }
}

}  // namespace
}  // namespace gpxex
