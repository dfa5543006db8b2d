// Seeded round trips: a database of random waypoints, routes and tracks with
// the odd values units send (numbers that are not finite, control
// characters, lone surrogates, empty and very long names, geocaches with
// logs) is exported, checked by xmllint against the published GPX 1.1
// schema with every extension, imported into an empty database and compared
// with what the file can hold.
//
// CI runs a few seeds. Others, or a failing one again:
//   GPXEX_ROUND_TRIP_SEEDS="FIRST COUNT" gpxex_tests --gtest_filter='GpxRandomRoundTrip.*'

#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Symbol.h"

#include "GLO_String.h"
#include "GPXEX_TestSupport.h"
#include "WDB_Database.h"
#include "XML_Uri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace gpxex {
namespace {

// What an XML 1.0 document can hold (its Char production); anything else the
// file carries as U+FFFD.
std::wstring AsXmlCan(const std::wstring& text) {
    std::wstring held;
    for (const wchar_t c : text) {
        // Takes each wchar_t as a whole character, which needs one of 32 bits; with 16 bits both
        // halves of a surrogate pair would be replaced. Replacement is one for one: 0x0B or a lone
        // 0xD800 becomes a single U+FFFD, and the length stays the same.
        const auto u = static_cast<std::uint32_t>(c);
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
                             (u >= 0xE000 && u <= 0xFFFD) || (u >= 0x10000 && u <= 0x10FFFF);
        held += allowed ? c : L'\uFFFD';
    }
    return held;
}

// A text of several lines as the file carries it and the import stores it
// again: one line end per CR LF or LF, stored as CR LF.
std::wstring LinesBack(const std::wstring& stored) {
    // Drops a CR only where an LF follows, so a lone CR stays. "a", CR LF, "b", LF, "c" is first
    // reduced to single LFs and then gets CR LF at both places.
    std::wstring lines;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!(stored[i] == L'\r' && i + 1 < stored.size() && stored[i + 1] == L'\n')) {
            lines += stored[i];
        }
    }
    return xml::LfToCrLf(AsXmlCan(lines));
}

// A comment loses its trailing blanks too.
std::wstring CommentBack(const std::wstring& stored) { return glo::TrimRight(LinesBack(stored)); }

// Draws everything from one engine, so a seed stands for a whole database and one more draw
// anywhere changes all that follows it. The standard fixes neither the results of the
// distributions nor the order in which function arguments are drawn, so a seed is sure to repeat
// only with the same compiler and library.
class Generator_t {
public:
    explicit Generator_t(std::uint32_t seed) : m_random(seed) {}

    // Gives 0 to n - 1, so n must be at least 1; callers that pick from a list must see to it that
    // the list is not empty. Chance(30) is true for the draws 0 to 29.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool Chance(int percent) { return Below(100) < percent; }

    // Texts as units and people write them: letters, blanks, markup, line
    // ends, other scripts, characters beyond the first plane, and now and
    // then what XML cannot carry. Now and then a very long one.
    std::wstring Text(bool wide = true) {
        static const std::vector<std::wstring> pieces = {
            L"a", L"Z", L"7", L" ", L"  ", L"&", L"<", L">", L"\"", L"'", L"\u00E9", L"\u4E2D", L"\U0001F600",
            L"-", L"."};
        // The control characters are built from a count and a character because a literal holding
        // only a zero character would convert to an empty string, and a lone surrogate cannot be
        // written as a universal character name.
        static const std::vector<std::wstring> odd = {
            L"\t", L"\n", L"\r", L"\r\n", std::wstring(1, L'\x01'), std::wstring(1, L'\x0B'), std::wstring(1, L'\x1F'),
            std::wstring(1, L'\0'), std::wstring(1, static_cast<wchar_t>(0xFFFE)),
            std::wstring(1, static_cast<wchar_t>(0xFFFF)), std::wstring(1, static_cast<wchar_t>(0xD800)),
            std::wstring(1, static_cast<wchar_t>(0xDC00))};
        // The length counts pieces, not characters. About three texts in a hundred have 300 to
        // 1999 pieces, the others 0 to 13, so empty texts come up as well.
        const int length = Chance(3) ? 300 + Below(1700) : Below(14);
        std::wstring text;
        for (int i = 0; i < length; ++i) {
            text += wide && Chance(12) ? odd[Below(static_cast<int>(odd.size()))]
                                       : pieces[Below(static_cast<int>(pieces.size()))];
        }
        return text;
    }
    // One word of a token field (the extension's address texts), which the
    // reader folds; such a word folds to itself.
    std::wstring Word() {
        // The leading "w" keeps the word from being empty. Text(false) yields no tabs or line
        // ends, and its blanks are left out below, so there is nothing in the word that folding
        // could change.
        std::wstring word = L"w";
        for (int i = Below(8); i > 0; --i) {
            const std::wstring piece = Text(false);
            for (const wchar_t c : piece) {
                if (c != L' ') {
                    word += c;
                }
            }
            if (Chance(20)) {
                // Neither character can stand in XML, so both are expected back as U+FFFD.
                word += std::wstring(1, static_cast<wchar_t>(Chance(50) ? 0x01 : 0xD801));
            }
        }
        // A single Text can run to almost 2000 pieces; the cut holds the word to 40 characters.
        return word.substr(0, 40);
    }

    // Not set, a plain value, or what a unit's float can be beside it.
    glo::Optional_t<double> Number(double low, double high) {
        // One draw in six is unset, one NaN and one infinite; the remaining three are finite.
        // These are rounded to thousandths, far coarser than the 1e-6 that ExpectNumber allows.
        switch (Below(6)) {
            case 0: return glo::Optional_t<double>();
            case 1: return std::numeric_limits<double>::quiet_NaN();
            case 2: return Chance(50) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
            default: return std::round(std::uniform_real_distribution<double>(low, high)(m_random) * 1000.0) / 1000.0;
        }
    }

    geo::Position_t Position() {
        // Positions count in semicircles, 2^31 of them to 180 degrees, so latitudes from -2^30 to
        // 2^30 reach from pole to pole.
        geo::Position_t position(std::uniform_int_distribution<std::int32_t>(-(1 << 30), 1 << 30)(m_random),
                                 std::uniform_int_distribution<std::int32_t>()(m_random));
        const glo::Optional_t<double> altitude = Number(-430.0, 8900.0);
        // A NaN or infinite altitude is assigned as well; ExpectNumber then wants none back.
        if (altitude.IsSet()) {
            position.AssignAltitude(altitude.Get());
        }
        return position;
    }

    glo::Optional_t<glo::Time_t> Time() {
        if (Chance(30)) {
            return glo::Optional_t<glo::Time_t>();
        }
        return glo::Time_t(std::uniform_int_distribution<std::int32_t>(0, std::numeric_limits<std::int32_t>::max())(m_random));
    }

    wdb::GeocacheData_t Cache() {
        wdb::GeocacheData_t cache;
        cache.identifier = std::to_wstring(Below(100000));
        cache.available = Chance(50) ? L"True" : L"False";
        cache.archived = Chance(50) ? L"True" : L"False";
        cache.name = Text();
        if (Chance(50)) {
            cache.placedBy = Text();
        }
        // One owner, one short and one long description, and below one list of logs, even if that
        // list is empty. ExpectCache reads element 0 of the descriptions and of the logs, so none
        // of these may become optional here without a change there.
        cache.owners.push_back({std::to_wstring(Below(1000)), Text()});
        cache.type = Text();
        cache.difficulty = std::wstring(L"1.5");
        cache.shortDescriptions.push_back({Text(), Chance(50)});
        cache.longDescriptions.push_back({Text(), Chance(50)});
        if (Chance(50)) {
            cache.encodedHints = Text();
        }
        std::vector<wdb::GeocacheLog_t> logs;
        for (int i = Below(4); i > 0; --i) {
            wdb::GeocacheLog_t log;
            log.identifier = std::to_wstring(Below(1000000));
            log.date = std::wstring(L"2008-03-01T12:00:05Z");
            log.type = Text();
            log.finders.push_back({std::to_wstring(Below(1000)), Text()});
            log.texts.push_back({Text(), Chance(50) ? L"True" : L"False"});
            if (Chance(50)) {
                // Built from latitude and longitude alone, so the log's position has no altitude
                // and ExpectPosition expects none back.
                log.positions.push_back(geo::Position_t(Position().GetLatitude(), Position().GetLongitude()));
            }
            logs.push_back(log);
        }
        cache.logs.push_back(logs);
        return cache;
    }

private:
    std::mt19937 m_random;
};

// BareWaypoint picks with Below(4), so a symbol added here is drawn only if that bound grows too.
const wdb::Symbol_t kSymbols[] = {wdb::SymbolWaypoint, wdb::SymbolFlagBlue, static_cast<wdb::Symbol_t>(8),
                                  static_cast<wdb::Symbol_t>(150)};

wdb::Waypoint_t BareWaypoint(Generator_t& random) {
    wdb::Waypoint_t waypoint(random.Position(), L"", glo::Optional_t<double>(), wdb::DisplaySymbolAndName,
                             wdb::ColorDefault, kSymbols[random.Below(4)], L"", L"", L"", 0,
                             glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
    waypoint.SetComment(random.Text());
    waypoint.SetTime(random.Time());
    return waypoint;
}

// Waypoints, some with every extension value and a geocache, some bare and
// used by routes (a route point carries no extension, so only a bare one
// folds back into its waypoint); routes; tracks with odd values.
wdb::Database_t& Fill(wdb::Database_t& database, Generator_t& random) {
    // The keys that routes may use. The waypoint with the empty name below is not among them, so
    // no route refers to it.
    std::vector<wdb::WaypointId_t> bare;
    if (random.Chance(20)) {
        database.InsertWaypoint(wdb::WaypointId_t(L""), BareWaypoint(random));
    }
    // Between 1 and 40 waypoints. The bar in the key matters because texts can begin with a 7:
    // without it, W1 followed by "7" and W17 followed by an empty text would be the same name.
    for (int i = 0, count = 1 + random.Below(40); i < count; ++i) {
        // The number and the bar keep names apart whatever follows.
        const wdb::WaypointId_t key(L"W" + std::to_wstring(i) + L"|" + random.Text());
        wdb::Waypoint_t waypoint = BareWaypoint(random);
        if (random.Chance(60)) {
            waypoint.SetProximityDistance(random.Number(0.0, 5000.0));
            waypoint.SetTemperature(random.Number(-60.0, 60.0));
            waypoint.SetDepth(random.Number(0.0, 11000.0));
            waypoint.SetDisplayMode(random.Chance(50) ? wdb::DisplaySymbolOnly : wdb::DisplaySymbolAndComment);
            waypoint.SetCity(random.Word());
            // The two lines are joined by a plain LF. ExpectWaypoint compares the address through
            // AsXmlCan, which leaves an LF alone, and not through LinesBack, which would expect CR
            // LF.
            waypoint.SetStreetAddress(random.Word() + (random.Chance(50) ? L"\n" + random.Word() : L""));
            if (random.Chance(50)) {
                waypoint.GetGeocache() = random.Cache();
            }
        } else {
            bare.push_back(key);
        }
        database.InsertWaypoint(key, waypoint);
    }
    // Routes come after all waypoints, since their legs are made from keys and the filled
    // database. With no bare waypoint there are none, as Below cannot pick from an empty list.
    for (int r = 0, routes = bare.empty() ? 0 : random.Below(4); r < routes; ++r) {
        wdb::Route_t route;
        for (int i = 0, points = 1 + random.Below(5); i < points; ++i) {
            const wdb::WaypointId_t& key = bare[random.Below(static_cast<int>(bare.size()))];
            wdb::Path_t leg;
            // The first point has no predecessor and gets an empty leg; each later one gets the
            // leg from the last point appended so far. The same waypoint may be drawn twice in a
            // row.
            if (!route.GetPoints().empty()) {
                leg = wdb::Path_t(route.GetPoints().back().GetKey(), key, database);
            }
            route.AppendPoint(wdb::RoutePoint_t(key, wdb::Path_t()), leg);
        }
        route.SetDescription(random.Text());
        wdb::RouteId_t key(L"R" + std::to_wstring(r) + L"|" + random.Text(), false);
        database.InsertRoute(key, route);
    }
    for (int t = 0, tracks = random.Below(4); t < tracks; ++t) {
        wdb::Track_t track;
        for (int i = 0, points = 1 + random.Below(60); i < points; ++i) {
            track.AppendTrackpoint(wdb::Trackpoint_t(random.Position(), random.Time(), random.Number(0.0, 100.0),
                                                     random.Number(-40.0, 50.0)));
        }
        database.InsertTrack(wdb::TrackId_t(L"T" + std::to_wstring(t) + L"|" + random.Text()), track);
    }
    return database;
}

// A number as the file holds it: none when it was none or not finite.
void ExpectNumber(const glo::Optional_t<double>& sent, const glo::Optional_t<double>& back, const char* what) {
    if (!sent.IsSet() || !std::isfinite(sent.Get())) {
        EXPECT_FALSE(back.IsSet()) << what;
        return;
    }
    // ASSERT leaves only the function it stands in, which therefore has to return void. The
    // callers go on, and the test itself stops at its HasFailure check after the seed.
    ASSERT_TRUE(back.IsSet()) << what;
    EXPECT_NEAR(sent.Get(), back.Get(), 1e-6) << what;
}

void ExpectPosition(const geo::Position_t& sent, const geo::Position_t& back) {
    // Seven decimals of a degree are within a semicircle or two.
    EXPECT_NEAR(sent.GetLatitude(), back.GetLatitude(), 2);
    // Longitudes meet at 180 degrees: 2147483647 and -2147483648 are neighbours, yet their
    // difference is 4294967295. The second condition accepts it, being at least 4294967294. The
    // subtraction is done in double because it would overflow 32 bits.
    const double east = std::fabs(static_cast<double>(sent.GetLongitude()) - back.GetLongitude());
    EXPECT_TRUE(east <= 2 || east >= 4294967296.0 - 2) << sent.GetLongitude() << " " << back.GetLongitude();
    ExpectNumber(sent.GetAltitude(), back.GetAltitude(), "altitude");
}

void ExpectTime(const glo::Optional_t<glo::Time_t>& sent, const glo::Optional_t<glo::Time_t>& back) {
    ASSERT_EQ(sent.IsSet(), back.IsSet());
    if (sent.IsSet()) {
        EXPECT_EQ(sent.Get().GetTime(), back.Get().GetTime());
    }
}

// Serves owners, finders and log texts alike, which are all lists of pairs of texts, and returns
// what the file can hold of both halves.
template <typename Pairs_t>
Pairs_t PairsBack(const Pairs_t& sent) {
    Pairs_t back = sent;
    for (auto& pair : back) {
        pair.first = AsXmlCan(pair.first);
        pair.second = AsXmlCan(pair.second);
    }
    return back;
}

// "-" stands for an unset text, so both sides compare as plain strings. OptionalBack is for what
// was sent and applies the limits of XML; OptionalOf takes the imported text as it is.
std::wstring OptionalBack(const glo::Optional_t<std::wstring>& text) { return text.IsSet() ? AsXmlCan(text.Get()) : L"-"; }
std::wstring OptionalOf(const glo::Optional_t<std::wstring>& text) { return text.IsSet() ? text.Get() : L"-"; }

void ExpectCache(const wdb::GeocacheData_t& sent, const wdb::GeocacheData_t& back) {
    // Compared without AsXmlCan, as the generator makes these only from digits and from "True" or
    // "False", which XML carries unchanged.
    EXPECT_EQ(sent.identifier, back.identifier);
    EXPECT_EQ(sent.available, back.available);
    EXPECT_EQ(sent.archived, back.archived);
    EXPECT_EQ(OptionalBack(sent.name), OptionalOf(back.name));
    EXPECT_EQ(OptionalBack(sent.placedBy), OptionalOf(back.placedBy));
    EXPECT_EQ(OptionalBack(sent.type), OptionalOf(back.type));
    EXPECT_EQ(OptionalBack(sent.encodedHints), OptionalOf(back.encodedHints));
    EXPECT_EQ(PairsBack(sent.owners), back.owners);
    ASSERT_EQ(sent.shortDescriptions.size(), back.shortDescriptions.size());
    EXPECT_EQ(AsXmlCan(sent.shortDescriptions[0].first), back.shortDescriptions[0].first);
    EXPECT_EQ(sent.shortDescriptions[0].second, back.shortDescriptions[0].second);
    EXPECT_EQ(AsXmlCan(sent.longDescriptions[0].first), back.longDescriptions[0].first);
    ASSERT_EQ(sent.logs.size(), back.logs.size());
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(sent.logs[0].size(), back.logs[0].size());
    for (std::size_t i = 0; i < sent.logs[0].size(); ++i) {
        const wdb::GeocacheLog_t& log = sent.logs[0][i];
        const wdb::GeocacheLog_t& got = back.logs[0][i];
        EXPECT_EQ(OptionalOf(log.identifier), OptionalOf(got.identifier));
        EXPECT_EQ(OptionalBack(log.type), OptionalOf(got.type));
        EXPECT_EQ(PairsBack(log.finders), got.finders);
        EXPECT_EQ(PairsBack(log.texts), got.texts);
        ASSERT_EQ(log.positions.size(), got.positions.size());
        for (std::size_t p = 0; p < log.positions.size(); ++p) {
            ExpectPosition(log.positions[p], got.positions[p]);
        }
    }
}

void ExpectWaypoint(const wdb::Waypoint_t& sent, const wdb::Waypoint_t& back) {
    ExpectPosition(sent.GetPosition(), back.GetPosition());
    ExpectTime(sent.GetTime(), back.GetTime());
    EXPECT_EQ(CommentBack(sent.GetComment()), back.GetComment());
    EXPECT_EQ(sent.GetSymbol(), back.GetSymbol());
    ExpectNumber(sent.GetProximityDistance(), back.GetProximityDistance(), "proximity");
    ExpectNumber(sent.GetTemperature(), back.GetTemperature(), "temperature");
    ExpectNumber(sent.GetDepth(), back.GetDepth(), "depth");
    EXPECT_EQ(sent.GetDisplayMode(), back.GetDisplayMode());
    // City and address keep their line ends and trailing characters, whereas the comment above
    // goes through CommentBack, which turns line ends into CR LF and trims the end.
    EXPECT_EQ(AsXmlCan(sent.GetCity()), back.GetCity());
    EXPECT_EQ(AsXmlCan(sent.GetStreetAddress()), back.GetStreetAddress());
    ASSERT_EQ(sent.GetGeocache().IsSet(), back.GetGeocache().IsSet());
    if (sent.GetGeocache().IsSet()) {
        ExpectCache(sent.GetGeocache().Get(), back.GetGeocache().Get());
    }
}

void ExpectSame(const wdb::Database_t& sent, const wdb::Database_t& back) {
    // Equal counts together with a match for every sent name leave no room for extra entries,
    // because Fill keeps its names distinct.
    ASSERT_EQ(sent.GetWaypoints().size(), back.GetWaypoints().size());
    for (const auto& [key, waypoint] : sent.GetWaypoints()) {
        // The import trims names, so "W0|a" followed by blanks is looked up as "W0|a". Routes,
        // route points and tracks below get the same treatment.
        const std::wstring name = glo::TrimRight(AsXmlCan(key.GetName()));
        const auto found = back.FindWaypoint(name);
        ASSERT_NE(back.GetWaypoints().end(), found) << test::Narrow(name);
        SCOPED_TRACE(test::Narrow(name));
        ExpectWaypoint(waypoint, found->second);
    }
    ASSERT_EQ(sent.GetRoutes().size(), back.GetRoutes().size());
    for (const auto& [key, route] : sent.GetRoutes()) {
        const auto found = back.FindRoute(glo::TrimRight(AsXmlCan(key.GetName())));
        ASSERT_NE(back.GetRoutes().end(), found) << test::Narrow(key.GetName());
        EXPECT_EQ(LinesBack(route.GetDescription()), found->second.GetDescription());
        // Route points are compared by name and in order. Their positions are covered by the
        // waypoints they refer to, which were compared above.
        std::vector<std::wstring> expected;
        std::vector<std::wstring> actual;
        for (const wdb::RoutePoint_t& point : route.GetPoints()) {
            expected.push_back(glo::TrimRight(AsXmlCan(point.GetKey().GetName())));
        }
        for (const wdb::RoutePoint_t& point : found->second.GetPoints()) {
            actual.push_back(point.GetKey().GetName());
        }
        EXPECT_EQ(expected, actual);
    }
    ASSERT_EQ(sent.GetTracks().size(), back.GetTracks().size());
    for (const auto& [key, track] : sent.GetTracks()) {
        const auto found = back.FindTrack(glo::TrimRight(AsXmlCan(key.GetName())));
        ASSERT_NE(back.GetTracks().end(), found) << test::Narrow(key.GetName());
        ASSERT_EQ(track.GetPointCount(), found->second.GetPointCount());
        // Walks along with the loop over the sent points; the equal counts asserted before keep it
        // from running past the end.
        auto got = found->second.begin();
        for (const wdb::Trackpoint_t& point : track) {
            ExpectPosition(point.GetPosition(), got->GetPosition());
            ExpectTime(point.GetTime(), got->GetTime());
            ExpectNumber(point.GetDepth(), got->GetDepth(), "track depth");
            ExpectNumber(point.GetTemperature(), got->GetTemperature(), "track temperature");
            ++got;
        }
    }
}

// Without the environment variable, the seeds 1 to 6 are run.
struct Seeds_t {
    std::uint32_t first = 1;
    std::uint32_t count = 6;
};

Seeds_t SeedsToRun() {
    Seeds_t seeds;
    if (const char* text = std::getenv("GPXEX_ROUND_TRIP_SEEDS")) {
        // "17 1" runs seed 17 alone. With just "17" the second read finds nothing and the count
        // stays 6, so seeds 17 to 22 are run.
        std::istringstream in(text);
        in >> seeds.first >> seeds.count;
    }
    return seeds;
}

TEST(GpxRandomRoundTrip, WhatIsExportedIsValidAndComesBackAsTheFileCanHoldIt) {
    const auto folder = test::ScratchFolder();
    const Seeds_t seeds = SeedsToRun();
    for (std::uint32_t seed = seeds.first; seed < seeds.first + seeds.count; ++seed) {
        SCOPED_TRACE("replay: GPXEX_ROUND_TRIP_SEEDS=\"" + std::to_string(seed) +
                     " 1\" gpxex_tests --gtest_filter='GpxRandomRoundTrip.*'");
        // A new generator for each seed, so that a seed gives the same database alone as it does
        // after others. The replay command in the trace relies on this.
        Generator_t random(seed);
        wdb::Database_t sent(L"WPT", 10);
        Fill(sent, random);
        const auto file = folder / ("seed" + std::to_string(seed) + ".gpx");
        WriteDatabaseFile(test::Wide(file.string()), sent);
        const test::Run_t run = test::RunCommand("xmllint --noout --nonet --schema " +
                                                 test::Quoted(GPXEX_CHECK_SCHEMA) + " " + test::Quoted(file.string()));
        // A file that the schema refuses ends the test before the import, with xmllint's messages
        // as the explanation.
        ASSERT_EQ(0, run.status) << run.output;
        wdb::Database_t back(L"WPT", 10);
        CreateDocument(test::Wide(file.string()))->ToDatabase(back);
        ExpectSame(sent, back);
        // Ends at the first failing seed and before the removal below, so that the loop leaves the
        // file of that seed in place.
        if (::testing::Test::HasFailure()) {
            return;
        }
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace gpxex
