// unity: alone (file-local names that another source of its target defines too)
// The factory binds a file's items as it reads them (points straight from
// the parser, track points in short form where they can be): its documents
// must be what the generated binding makes of the whole document, which Read
// still uses, and import into the same database record for record.

#include "GPXEX_Document10.h"
#include "GPXEX_Document11.h"
#include "GPXEX_DocumentIntf.h"
#include "GPXEX_Gpx11.h"
#include "impl/GPXEX_PointReader.h"

#include "GPXEX_TestSupport.h"
#include "WDB_Database.h"
#include "XML_IStream.h"

#include <gtest/gtest.h>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <memory>
#include <sstream>
#include <string>

namespace gpxex {
namespace {

// The samples below are joined from one another while the program starts, and strings in one
// source file are initialised from top to bottom. A piece must therefore stay above each sample
// that uses it.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The root declares gpxx, gpxx2 and o for the whole document, so points can use them without
// declarations of their own. A point that declares gpxx again for version 2 overrides the root for
// that element alone.
const std::string kGpx11 = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"unit\" "
                           "xmlns:gpxx=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\" "
                           "xmlns:gpxx2=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v2\" xmlns:o=\"urn:o\">";
// Only the prefix o is declared here. The geocache element in the sample brings its own
// declaration.
const std::string kGpx10 =
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\" version=\"1.0\" creator=\"unit\" xmlns:o=\"urn:o\">";
const std::string kV2 = "http://www.vorlix.com/xmlschemas/GpxExtensions/v2";

// A count of zero gives an empty text.
std::string Repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

// A text too long for a short form: its point is made whole on the way.
const std::string kLongText = std::string(impl::kShortText - 3, 'x') + "\xF0\x9D\x84\x9E" + "yz";

// GPX 1.1 with every element a point may hold, the forms decimals and times
// come in (values of zero, minus zero and NaN among them), the maker's track point extension in both versions and under
// other prefixes, foreign content with text, CDATA, comments, processing
// instructions, white space and an attribute named "o:xmlns" (no namespace
// declaration), points of every kind short and whole (and made whole by a
// long text), and segments of short, whole and mixed points.
const std::string kEvery11 =
    kHeader + kGpx11 +
    "<metadata><name>M</name><time>2020-01-01T00:00:00Z</time></metadata>"
    "<wpt lat=\"47.5\" lon=\"8.25\"><ele>+12.50</ele><time>2008-03-01T12:00:05.5+02:00</time><magvar>10</magvar>"
    "<geoidheight>-3</geoidheight><name>W</name><cmt>c &amp; d</cmt><desc>d</desc><src>s</src>"
    "<link href=\"http://a/b\"><text>t</text><type>y</type></link><link href=\"c:\\x y.jpg\"/><sym>Flag, Blue</sym>"
    "<type>T</type><fix>3d</fix><sat>7</sat><hdop>1.5</hdop><vdop>2</vdop><pdop>3</pdop>"
    "<ageofdgpsdata>4</ageofdgpsdata><dgpsid>12</dgpsid><extensions><gpxx:WaypointExtension><gpxx:Depth>5</gpxx:Depth>"
    "<gpxx:DisplayMode>SymbolOnly</gpxx:DisplayMode></gpxx:WaypointExtension>"
    "<o:x o:a=\"1\" b=\"2\" o:xmlns=\"3\">v<![CDATA[<w>]]><!-- c --><?p d?><o:y><?q?></o:y>z</o:x><?r?>"
    "</extensions></wpt>"
    "<wpt lat=\"1\" lon=\"2\"/>"
    "<wpt lat=\"3\" lon=\"4\"><ele>5</ele><time>2008-03-01T12:00:05Z</time><magvar>10</magvar>"
    "<geoidheight>-3</geoidheight><name> S\xF0\x9D\x84\x9E </name><cmt>a\nb</cmt><desc>d</desc><src>s</src>"
    "<sym>Flag, Blue</sym><type>T</type><fix>dgps</fix><sat>7</sat><hdop>1.5</hdop><vdop>2</vdop><pdop>3</pdop>"
    "<ageofdgpsdata>4</ageofdgpsdata><dgpsid>12</dgpsid></wpt>"
    "<wpt lat=\"5\" lon=\"6\"><ele>1</ele><name>LONG</name><desc>" + kLongText + "</desc><sym>Flag, Blue</sym></wpt>"
    "<wpt lat=\"7\" lon=\"8\"><magvar>" + std::string(impl::kShortText, '0') + "10</magvar><name>WIDE</name></wpt>"
    "<rte><rtept lat=\"3\" lon=\"3\"><name>Q1</name><sym>Flag, Blue</sym></rtept><rtept lat=\"4\" lon=\"4\">"
    "<ele>2</ele><name>Q2</name></rtept></rte>"
    "<rte><name>R</name><rtept lat=\"1\" lon=\"1\"><name>P1</name><extensions><gpxx:RoutePointExtension>"
    "<gpxx:rpt lat=\"1.5\" lon=\"1.5\"/></gpxx:RoutePointExtension></extensions></rtept>"
    "<rtept lat=\"2\" lon=\"2\"><time>2017-07-14T02:40:00</time></rtept></rte>"
    "<trk><name>T</name><extensions><gpxx:TrackExtension><gpxx:DisplayColor>Red</gpxx:DisplayColor>"
    "</gpxx:TrackExtension></extensions><trkseg>"
    "<trkpt lat=\"46.5\" lon=\"7.5\"><ele>500.25</ele><time>2017-07-14T02:40:00Z</time></trkpt>"
    "<trkpt lat=\"46.5000001\" lon=\"-7.5\"><ele> 501 </ele><time>2017-07-14T04:40:01+02:00</time></trkpt>"
    "<trkpt lat=\"-0\" lon=\".5\"><time>2017-07-14T02:40:02</time></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><ele>1.</ele><time>2017-07-14T02:40:03.999-01:30</time></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><time>67506-01-01T00:00:00Z</time></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><time>1969-12-31T23:59:59Z</time></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><ele>-0</ele><time>2017-07-14T02:40:04.5-12:30</time><extensions>"
    "<gpxx:TrackPointExtension><gpxx:Temperature>NaN</gpxx:Temperature><gpxx:Depth>0</gpxx:Depth>"
    "</gpxx:TrackPointExtension></extensions></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><ele>0</ele><time>-0001-12-31T23:59:59.125+14:00</time><extensions>"
    "<gpxx:TrackPointExtension><gpxx:Temperature>-0</gpxx:Temperature><gpxx:Depth>NaN</gpxx:Depth>"
    "</gpxx:TrackPointExtension></extensions></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"/>"
    "<trkpt lat=\"46\" lon=\"7\"><ele>2</ele><extensions><gpxx:TrackPointExtension><gpxx:Temperature>12.5"
    "</gpxx:Temperature><gpxx:Depth>3</gpxx:Depth></gpxx:TrackPointExtension></extensions></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><extensions><gpxx:TrackPointExtension xmlns:gpxx=\"" + kV2 + "\"><gpxx:Depth>1e2"
    "</gpxx:Depth></gpxx:TrackPointExtension><gpxx:TrackPointExtension><gpxx:Temperature>INF</gpxx:Temperature>"
    "</gpxx:TrackPointExtension></extensions></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><extensions><gpxx2:TrackPointExtension><gpxx2:Temperature>9</gpxx2:Temperature>"
    "</gpxx2:TrackPointExtension><gpxx:TrackPointExtension><gpxx:Temperature>-4.25</gpxx:Temperature>"
    "</gpxx:TrackPointExtension><gpxx:TrackPointExtension><gpxx:Depth>7</gpxx:Depth></gpxx:TrackPointExtension>"
    "</extensions></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><extensions/></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><extensions><o:hr o:xmlns=\"1\">  <?p d?><o:v>120<?q?></o:v>  </o:hr>"
    "<?r?><o:z xmlns:o=\"urn:z\"/></extensions>"
    "</trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><name>N</name><extensions><gpxx:TrackPointExtension><gpxx:Temperature>1"
    "</gpxx:Temperature></gpxx:TrackPointExtension></extensions></trkpt>"
    "<trkpt lat=\"46\" lon=\"7\"><ele>3</ele><sym>S</sym></trkpt>"
    "<extensions><o:s/></extensions></trkseg>"
    "<trkseg><trkpt lat=\"1\" lon=\"1\"><ele>1</ele></trkpt></trkseg>"
    "<trkseg><trkpt lat=\"1\" lon=\"1\"><name>whole</name></trkpt></trkseg><trkseg/></trk>"
    "<trk><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"
    "<extensions><o:r/></extensions></gpx>";

// GPX 1.0 has no extensions element, so foreign content and the geocache element stand directly
// among a point's children. The sample also has url, urlname, course and speed, one waypoint whole
// because of its foreign content, one with plain values only and one with the long text.
const std::string kEvery10 =
    kHeader + kGpx10 +
    "<name>N</name><time>2020-01-01T00:00:00Z</time>"
    "<wpt lat=\"1\" lon=\"2\"><ele>3</ele><time>2008-03-01T12:00:05Z</time><magvar>1</magvar>"
    "<geoidheight>2</geoidheight><name>W</name><cmt>c</cmt><desc>d</desc><src>s</src><url>http://a/b</url>"
    "<urlname>u</urlname><sym>Flag, Blue</sym><type>t</type><fix>dgps</fix><sat>4</sat><hdop>1</hdop>"
    "<vdop>2</vdop><pdop>3</pdop><ageofdgpsdata>4</ageofdgpsdata><dgpsid>5</dgpsid>"
    "<o:x o:a=\"1\" o:xmlns=\"2\">v<?p d?></o:x>"
    "<stashfinder:cache xmlns:stashfinder=\"http://www.stashfinder.com/cache/1/0\" id=\"GC9\">"
    "<stashfinder:name>C</stashfinder:name></stashfinder:cache></wpt>"
    "<wpt lat=\"3\" lon=\"4\"><ele>3</ele><time>2008-03-01T12:00:05Z</time><magvar>1</magvar>"
    "<geoidheight>2</geoidheight><name>S</name><cmt>c</cmt><desc>d</desc><src>s</src><url>http://a/b</url>"
    "<urlname>u</urlname><sym>Flag, Blue</sym><type>t</type><fix>dgps</fix><sat>4</sat><hdop>1</hdop>"
    "<vdop>2</vdop><pdop>3</pdop><ageofdgpsdata>4</ageofdgpsdata><dgpsid>5</dgpsid></wpt>"
    "<wpt lat=\"5\" lon=\"6\"><name>LONG</name><cmt>" + kLongText + "</cmt></wpt>"
    "<rte><name>R</name><o:r/><rtept lat=\"1\" lon=\"1\"><name>P</name></rtept><rtept lat=\"2\" lon=\"2\"/></rte>"
    "<trk><name>T</name><trkseg>"
    "<trkpt lat=\"46\" lon=\"7\"><ele>500.5</ele><time>2017-07-14T02:40:00Z</time></trkpt>"
    "<trkpt lat=\"46.1\" lon=\"7\"><time>2017-07-14T02:40:00</time></trkpt>"
    "<trkpt lat=\"46.2\" lon=\"7\"><ele>1</ele><time>2017-07-14T02:40:00Z</time><course>10</course>"
    "<speed>2.5</speed><magvar>3</magvar><name>N</name><url>http://a/</url><sym>S</sym><fix>3d</fix><sat>5</sat>"
    "<hdop>1.5</hdop><dgpsid>7</dgpsid></trkpt>"
    "<trkpt lat=\"46.3\" lon=\"7\"><o:p>q<?r?></o:p></trkpt>"
    "<trkpt lat=\"46.4\" lon=\"7\"><time>67506-01-01T00:00:00Z</time></trkpt>"
    "</trkseg><trkseg/></trk></gpx>";

// Three points of each file the benchmark measures.
const std::string kPoint10 = "<trkpt lat=\"46.0001000\" lon=\"7.0000100\"><ele>500.5000000</ele>"
                             "<time>2017-07-14T02:40:01Z</time></trkpt>\n";
// The point has no prefix and takes its namespace from the root's default, so the same text serves
// both versions.
const std::string kPlain10 = kHeader + kGpx10 + "\n<trk><name>LONG</name><trkseg>\n" + Repeated(kPoint10, 3) +
                             "</trkseg></trk>\n</gpx>\n";
const std::string kPlain11 = kHeader + kGpx11 + "<trk><name>LONG</name><trkseg>" + Repeated(kPoint10, 3) +
                             "</trkseg></trk></gpx>\n";
// The maker's prefix is declared once at the root, so no point carries a namespace declaration.
const std::string kMaker11 =
    kHeader + kGpx11 + "\n<trk><name>LONG</name><trkseg>\n" +
    Repeated("<trkpt lat=\"46.0001000\" lon=\"7.0000100\"><ele>500.5</ele><time>2017-07-14T02:40:01Z</time>"
             "<extensions><gpxx:TrackPointExtension><gpxx:Temperature>10.5</gpxx:Temperature>"
             "<gpxx:Depth>0.1</gpxx:Depth></gpxx:TrackPointExtension></extensions></trkpt>\n",
             3) +
    "</trkseg></trk>\n</gpx>\n";
// Unlike the maker's sample, every point declares the foreign namespace again on its own element,
// so the declaration is part of what must be kept with the point.
const std::string kForeign11 =
    kHeader + kGpx11 + "\n<trk><name>LONG</name><trkseg>\n" +
    Repeated("<trkpt lat=\"46.0001000\" lon=\"7.0000100\"><ele>500.5</ele><time>2017-07-14T02:40:01Z</time>"
             "<extensions><hr:HeartRate xmlns:hr=\"http://www.example.com/xmlschemas/HeartRate/v1\"><hr:bpm>101"
             "</hr:bpm></hr:HeartRate></extensions></trkpt>\n",
             3) +
    "</trkseg></trk>\n</gpx>\n";
// Course and speed are children of a track point in GPX 1.0 but not in 1.1, so this sample exists
// for the older version alone.
const std::string kLogger10 =
    kHeader + kGpx10 + "\n<trk><name>LONG</name><trkseg>\n" +
    Repeated("<trkpt lat=\"46.0001000\" lon=\"7.0000100\"><ele>500.5000000</ele><time>2017-07-14T02:40:01Z</time>"
             "<course>123.4</course><speed>12.34</speed><sat>8</sat><hdop>1.2</hdop></trkpt>\n",
             3) +
    "</trkseg></trk>\n</gpx>\n";
const std::string kWaypoints11 =
    kHeader + kGpx11 + "\n" +
    Repeated("  <wpt lat=\"46.0001000\" lon=\"7.0000100\"><ele>500.5</ele><name>WPT000001</name>"
             "<sym>Flag, Blue</sym></wpt>\n",
             3) +
    "</gpx>\n";
// The points are written out instead of repeated because each has its own name and position.
const std::string kRoute11 = kHeader + kGpx11 + "\n<rte><name>LONG</name>\n" +
                             "<rtept lat=\"46.0001000\" lon=\"7.0000100\"><name>RP00001</name></rtept>\n"
                             "<rtept lat=\"46.0002000\" lon=\"7.0000200\"><name>RP00002</name></rtept>\n"
                             "<rtept lat=\"46.0003000\" lon=\"7.0000300\"><name>RP00003</name></rtept>\n"
                             "</rte>\n</gpx>\n";

// Every import gets a fresh database, so nothing left by an earlier one can hide a missing record
// or add one.
std::unique_ptr<wdb::Database_t> NewDatabase() { return std::make_unique<wdb::Database_t>(L"WPT", 10); }

std::string Written(const DocumentIntf_t& document) {
    std::ostringstream out;
    document.Write(out);
    return out.str();
}

// Alike to the bit: a NaN is itself, -0 is not 0.
void ExpectSameValue(const glo::Optional_t<double>& expected, const glo::Optional_t<double>& actual) {
    // The ASSERT leaves this helper alone, not the calling test, so the caller goes on to its next
    // value.
    ASSERT_EQ(expected.IsSet(), actual.IsSet());
    if (expected.IsSet()) {
        // Comparing the bits does what == cannot: a NaN would differ from itself, and -0.0, whose
        // sign bit is set, would equal 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(expected.Get()), std::bit_cast<std::uint64_t>(actual.Get()));
    }
}

// Every record alike, altitudes exactly.
void ExpectSameDatabase(const wdb::Database_t& expected, const wdb::Database_t& actual) {
    // The sizes must agree before the walk, because the loop moves both iterators but tests only
    // the expected one for its end. Routes, tracks and track points follow the same pattern.
    ASSERT_EQ(expected.GetWaypoints().size(), actual.GetWaypoints().size());
    for (auto e = expected.GetWaypoints().begin(), a = actual.GetWaypoints().begin();
         e != expected.GetWaypoints().end(); ++e, ++a) {
        // Adds the record's name to the messages of failures inside the loop, including those
        // raised in ExpectSameValue.
        SCOPED_TRACE(test::Narrow(e->first.GetName()));
        EXPECT_EQ(e->first.GetName(), a->first.GetName());
        // Neither key sorts before the other, so the two are equal for the map's own order, which
        // may look at more than the name compared above.
        EXPECT_FALSE(e->first < a->first || a->first < e->first);
        EXPECT_TRUE(e->second == a->second);
        // The altitude is compared again by its bits, because equality of numbers would accept 0
        // for -0.
        ExpectSameValue(e->second.GetPosition().GetAltitude(), a->second.GetPosition().GetAltitude());
    }
    ASSERT_EQ(expected.GetRoutes().size(), actual.GetRoutes().size());
    for (auto e = expected.GetRoutes().begin(), a = actual.GetRoutes().begin(); e != expected.GetRoutes().end();
         ++e, ++a) {
        EXPECT_EQ(e->first.GetName(), a->first.GetName());
        // The flag is part of the route's key and not of its value, so comparing the values below
        // would not cover it.
        EXPECT_EQ(e->first.IsAutoName(), a->first.IsAutoName());
        EXPECT_TRUE(e->second == a->second);
    }
    ASSERT_EQ(expected.GetTracks().size(), actual.GetTracks().size());
    for (auto e = expected.GetTracks().begin(), a = actual.GetTracks().begin(); e != expected.GetTracks().end();
         ++e, ++a) {
        SCOPED_TRACE(test::Narrow(e->first.GetName()));
        EXPECT_EQ(e->first.GetName(), a->first.GetName());
        EXPECT_EQ(e->second.GetColor(), a->second.GetColor());
        EXPECT_EQ(e->second.GetLinks(), a->second.GetLinks());
        // A differing count stops here, before the paired walk over the points could run past the
        // end of the shorter track.
        ASSERT_EQ(e->second.GetPointCount(), a->second.GetPointCount());
        int index = 0;
        for (auto p = e->second.begin(), q = a->second.begin(); p != e->second.end(); ++p, ++q, ++index) {
            // The position in the track is the only way to tell one point from another in a
            // failure message, as points are not compared by name.
            SCOPED_TRACE(index);
            EXPECT_TRUE(p->GetPosition() == q->GetPosition());
            ExpectSameValue(p->GetPosition().GetAltitude(), q->GetPosition().GetAltitude());
            EXPECT_EQ(p->GetTime(), q->GetTime());
            ExpectSameValue(p->GetDepth(), q->GetDepth());
            ExpectSameValue(p->GetTemperature(), q->GetTemperature());
        }
    }
}

TEST(GpxFactory, ItsDocumentsAreWhatTheBindingMakesOfTheWholeDocument) {
    // The texts are held by reference, which is sound because they are constants of the whole file
    // and outlive the array.
    const struct {
        const char* name;
        const std::string& text;
        bool version10;
    } cases[] = {
        {"every element, 1.1", kEvery11, false}, {"every element, 1.0", kEvery10, true},
        {"plain, 1.0", kPlain10, true},          {"plain, 1.1", kPlain11, false},
        {"maker's, 1.1", kMaker11, false},       {"foreign, 1.1", kForeign11, false},
        {"logger, 1.0", kLogger10, true},        {"waypoints, 1.1", kWaypoints11, false},
        {"route, 1.1", kRoute11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read binds the whole document with the generated parser, as the
        // factory did.
        std::unique_ptr<Document_t> whole;
        if (c.version10) {
            // The 1.0 document needs a root object to start from. It is given the same creator as
            // the samples, while the 1.1 document starts without one.
            whole = std::make_unique<Document10_t>(gpx10::Gpx_t(L"unit"));
        } else {
            whole = std::make_unique<Document11_t>();
        }
        // Each reading gets its own stream over the same text, so neither way of reading starts
        // where the other stopped. The schema map is empty in both.
        whole->Read(xml::IStringStream_t(c.text, xml::SchemaMap_t()));
        auto expected = NewDatabase();
        whole->ToDatabase(*expected);

        const DocumentPtr_t read = CreateDocument(xml::IStringStream_t(c.text, xml::SchemaMap_t()));
        // An ASSERT, since the pointer is dereferenced below.
        ASSERT_NE(nullptr, read.GetUnchecked());
        // The cast succeeds only for a 1.0 document, so this checks in both directions that the
        // factory chose the class from the text itself.
        EXPECT_EQ(c.version10, dynamic_cast<const Document10_t*>(read.GetUnchecked()) != nullptr);
        // Imported as taken, then once the root has been asked for whole.
        auto taken = NewDatabase();
        // This import has to come before the document is written. Writing asks for the whole root,
        // and after that the points would no longer be imported in the form in which the reader
        // took them.
        read->ToDatabase(*taken);
        ExpectSameDatabase(*expected, *taken);
        // Compares the complete texts, so foreign content, comments and other parts that never
        // reach the database are covered too.
        EXPECT_EQ(Written(*whole), Written(*read));
        auto completed = NewDatabase();
        // The second import from the same document shows that neither the first one nor the
        // writing has changed what it holds.
        read->ToDatabase(*completed);
        ExpectSameDatabase(*expected, *completed);
    }
}

// The values straight from the text are the binding's own conversions'.
TEST(GpxFactory, PlainDecimalsAndTimesAreReadAsTheBindingReadsThem) {
    // These are forms a decimal may take: signs, blanks around it, leading and trailing zeros, and
    // a point with digits on one side only, as in "1." and ".5". The last has 39 digits, far more
    // than a double can hold, so it tests the rounding.
    for (const char16_t* text : {u"0", u"-0", u"+12.50", u" 501 ", u"1.", u".5", u"-.5", u"0012.300",
                                 u"46.0001000", u"-179.9999999", u"123456789012345678901234567890.123456789"}) {
        const std::u16string_view view(text);
        const std::optional<double> plain = impl::PlainDecimal(view);
        ASSERT_TRUE(plain.has_value()) << test::Narrow(xsd::cxx::xml::transcode<wchar_t>(text));
        // This is the conversion the generated binding uses for a decimal, called directly so that
        // no document is needed.
        const double binding = xsd::cxx::tree::traits<double, wchar_t, xsd::cxx::tree::schema_type::decimal>::create(
            xsd::cxx::xml::transcode<wchar_t>(text), nullptr, 0, nullptr);
        // The sign is checked on its own because -0 and 0 compare equal on the next line.
        EXPECT_EQ(std::signbit(binding), std::signbit(*plain));
        // No tolerance is allowed: both conversions must round to the very same double.
        EXPECT_EQ(binding, *plain);
    }
    // Here the result has no value, neither zero nor the part that could be read. "1e5" and "INF"
    // are valid for a double but not for a decimal, and the others are incomplete or have one sign
    // or point too many.
    for (const char16_t* text : {u"", u"-", u".", u"1e5", u"INF", u"1.2.3", u"--1"}) {
        EXPECT_FALSE(impl::PlainDecimal(text).has_value());
    }
    // Covers blanks around the text, nine digits of a second, zones on both sides of UTC up to
    // +14:00, a time without a zone, one before 1970 and the first year.
    for (const char16_t* text : {u"2008-03-01T12:00:05Z", u" 2008-03-01T12:00:05.123456789+14:00 ",
                                 u"2017-07-14T02:40:03.999-01:30", u"1969-12-31T23:59:59", u"0001-01-01T00:00:00Z"}) {
        const std::unique_ptr<xml_schema::date_time> plain = impl::PlainDateTime(text);
        ASSERT_NE(nullptr, plain) << test::Narrow(xsd::cxx::xml::transcode<wchar_t>(text));
        // The fields must be those the binding reads from the same text. The pointer was checked
        // above, so it can be dereferenced.
        EXPECT_EQ(xml_schema::date_time(xsd::cxx::xml::transcode<wchar_t>(text), nullptr, 0, nullptr), *plain);
    }
    // The first two are proper times that are still refused: 67506 is 65536 + 1970, so a year cut
    // to 16 bits would look like 1970, and the other year is negative. The rest are malformed: a
    // point without digits, a zone without its colon, and a blank in place of the T.
    for (const char16_t* text : {u"67506-01-01T00:00:00Z", u"-0001-01-01T00:00:00Z", u"2008-03-01T12:00:05.Z",
                                 u"2008-03-01T12:00:05+0200", u"2008-03-01 12:00:05"}) {
        EXPECT_EQ(nullptr, impl::PlainDateTime(text));
    }
}

// A date-time whose fields do not fit the short form (a valid file has
// none) is left to the whole point rather than cut short.
TEST(GpxFactory, ADateTimeTheShortFormCannotHoldIsNotKeptInIt) {
    // This time does fit, although its year and both parts of its zone are negative. The seconds,
    // 59.125, have an exact binary form, so the comparison below needs no tolerance.
    const xml_schema::date_time kept(-1, 12, 31, 23, 59, 59.125, -12, -30);
    // Each case has one field far outside its range and ordinary values elsewhere, so a refusal
    // can be traced to that field. 256 minutes, for example, would turn into a harmless 0 if cut
    // to eight bits.
    const struct {
        const char* name;
        xml_schema::date_time time;
    } cases[] = {
        {"month", xml_schema::date_time(2008, 721, 1, 0, 0, 0.0)},
        {"minutes", xml_schema::date_time(2008, 1, 1, 0, 256, 0.0)},
        {"zone hours", xml_schema::date_time(2008, 1, 1, 0, 0, 0.0, 720, 0)},
        {"zone minutes", xml_schema::date_time(2008, 1, 1, 0, 0, 0.0, 0, -200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        impl::CompactPoint_t point;
        // A refusal has two signs: SetTime returns false, and the point has no time afterwards,
        // not even a partial one.
        EXPECT_FALSE(point.SetTime(c.time));
        EXPECT_FALSE(point.Time().has_value());
        // The same point is used again, which shows that a refused time leaves nothing behind that
        // would spoil a later one.
        ASSERT_TRUE(point.SetTime(kept));
        EXPECT_EQ(kept, *point.Time());
    }
}

// A file whose reading runs out of memory after its first bytes, as the
// library reports it or as the C++ runtime does.
template <typename Failure_t>
class ExhaustedStream_t : public xml::IStream_t {
public:
    // The wrapper adopts the source it is given, and the stream owns the wrapper, so a single
    // release in the destructor frees both.
    explicit ExhaustedStream_t(std::string head)
        : xml::IStream_t(xml::SchemaMap_t()), m_input(new xercesc::Wrapper4InputSource(new Source_t(head))) {}
    // Xerces objects of this interface are given back with release and not with delete.
    ~ExhaustedStream_t() override { m_input->release(); }
    // Lends the pointer: the stream keeps ownership, so it has to outlive the parse that uses the
    // source.
    xercesc::DOMLSInput* GetInputSource() const override { return m_input; }

private:
    // Delivers the head in as many pieces as the parser asks for and then fails instead of
    // reporting the end of the input.
    class Stream_t : public xercesc::BinInputStream {
    public:
        explicit Stream_t(const std::string& head) : m_head(head) {}
        XMLFilePos curPos() const override { return m_read; }
        XMLSize_t readBytes(XMLByte* const into, const XMLSize_t most) override {
            // Returning zero here would mean an ordinary end of file, and the parser would
            // complain of a truncated document. Throwing makes the failure come from the reading
            // itself, after the whole head has been delivered.
            if (m_read == m_head.size()) {
                throw Failure_t();
            }
            // Gives at most what is left, so m_read stops exactly at the end of the head and the
            // next call throws. The template argument is named because both values must have one
            // type for min.
            const XMLSize_t count = std::min<XMLSize_t>(most, m_head.size() - m_read);
            std::memcpy(into, m_head.data() + m_read, count);
            m_read += count;
            return count;
        }
        // A null result means that the content type is unknown.
        const XMLCh* getContentType() const override { return nullptr; }

    private:
        std::string m_head;
        XMLSize_t m_read = 0;
    };
    // Makes the failing stream when the parser opens the source, keeping its own copy of the head
    // for that.
    class Source_t : public xercesc::InputSource {
    public:
        explicit Source_t(const std::string& head) : m_head(head) {}
        // The caller takes ownership of the stream, as Xerces expects. Each call makes a new one
        // that begins again at the first byte.
        xercesc::BinInputStream* makeStream() const override { return new Stream_t(m_head); }

    private:
        std::string m_head;
    };

    xercesc::DOMLSInput* m_input;
};

// Runs the same failure through both ways of reading, the factory and a document's own Read.
// Either must turn it into the library's Exception_t and not let the original type out.
template <typename Failure_t>
void ExpectFileFailure() {
    // The head ends inside the text of a waypoint's desc, after 4096 characters, so the root is
    // already known and a point is half read when the failure comes.
    const std::string head = kHeader + kGpx11 + "<wpt lat=\"1\" lon=\"2\"><desc>" + std::string(4096, 'x');
    EXPECT_THROW(CreateDocument(ExhaustedStream_t<Failure_t>(head)), Exception_t);
    Document11_t document;
    // Read gets a new stream, because the one above has already been used up.
    EXPECT_THROW(document.Read(ExhaustedStream_t<Failure_t>(head)), Exception_t);
}

// Both types are needed because they share no useful base: std::bad_alloc is a std::exception,
// whereas the OutOfMemoryException of Xerces derives neither from that nor from XMLException. A
// handler written for one would let the other through.
TEST(GpxFactory, AnAllocationThatFailsIsTheFilesFailure) {
    ExpectFileFailure<std::bad_alloc>();
    ExpectFileFailure<xercesc::OutOfMemoryException>();
}

}  // namespace
}  // namespace gpxex
