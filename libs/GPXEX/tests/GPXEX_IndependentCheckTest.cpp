// unity: alone (file-local names that another source of its target defines too)
// Files written with WriteGpx and every extension the program writes, checked
// by tools that share no code with ours: xmllint validates them against the
// published GPX 1.1 schema with our extension schemas, and gpxpy reads them
// back.

#include "GPXEX_Gpx11.h"
#include "GPXEX_Gpxgc10.h"
#include "GPXEX_Gpxx3.h"

#include "GPXEX_Namespaces.h"
#include "GPXEX_TestSupport.h"
#include "GPXEX_Time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace gpxex {
namespace {

// Binds one namespace to one prefix and sets no schema location. Each extension below is
// serialised with such a map to a DOM document of its own, so its elements already carry their
// prefix when Extensions puts them into the GPX tree. The xmllint test searches the file for these
// prefixed names.
xml_schema::namespace_infomap Map(const std::wstring& prefix, const std::wstring& ns) {
    xml_schema::namespace_infomap map;
    map[prefix].name = ns;
    return map;
}

// The content of an "extensions" element: the root elements of the documents.
template <typename... Documents_t>
gpx11::extensionsType Extensions(const Documents_t&... documents) {
    // The fold runs over the comma operator, so the elements are appended in the order of the
    // arguments. The documents passed in here are temporaries that end with the caller's
    // statement, so the result must not be made to refer to them.
    gpx11::extensionsType extensions;
    (extensions.any().push_back(*documents->getDocumentElement()), ...);
    return extensions;
}

xml_schema::dom::unique_ptr<xercesc::DOMDocument> V3Waypoint() {
    gpxx3::WaypointExtension_t waypoint;
    waypoint.Proximity(25.0);
    waypoint.Temperature(-3.5);
    waypoint.Depth(1.25);
    waypoint.DisplayMode(gpxx3::DisplayMode_t::SymbolAndDescription);
    gpxx3::Categories_t categories;
    categories.Category().push_back(L"Food");
    // The ampersand must come out escaped, or the file would not be well-formed and xmllint would
    // refuse it. The umlaut in the city below puts the UTF-8 output to the same test.
    categories.Category().push_back(L"Drink & more");
    waypoint.Categories(categories);
    gpxx3::Address_t address;
    address.StreetAddress().push_back(L"Main Street 1");
    address.City(L"Zürich");
    address.PostalCode(L"8000");
    waypoint.Address(address);
    gpxx3::PhoneNumber_t phone(L"+41 44 000 00 00");
    phone.Category(L"Office");
    waypoint.PhoneNumber().push_back(phone);
    return gpxx3::WaypointExtension(waypoint, Map(ExtensionsPrefix, GpxExtensionsV3Namespace));
}

// The geocache types take coordinates, flags and times as text, so the log point gets its latitude
// as "47.5" where a GPX waypoint takes a double. The serialiser is called cache_ because cache is
// the type.
xml_schema::dom::unique_ptr<xercesc::DOMDocument> Cache() {
    gpxgc10::cache cache;
    cache.id(L"GC1");
    cache.available(L"True");
    cache.name(L"Old mill");
    cache.owner().push_back(gpxgc10::owner(L"Ann"));
    gpxgc10::short_description description(L"<b>short</b>");
    description.html(L"True");
    cache.short_description().push_back(description);
    gpxgc10::logs logs;
    gpxgc10::log log;
    log.date(L"2008-03-01T12:00:05Z");
    gpxgc10::log_wpt point;
    point.lat(L"47.5");
    point.lon(L"8.25");
    log.log_wpt().push_back(point);
    logs.log().push_back(log);
    cache.logs().push_back(logs);
    return gpxgc10::cache_(cache, Map(GeocachePrefix, GeocacheNamespace));
}

// The gpxpy test spells out the counts, coordinates and times built here, so a change needs the
// same change there. The coordinates are sums of powers of two (33.875 is 33 + 1/2 + 1/4 + 1/8),
// which a double holds exactly and Python prints back in the same few digits.
gpx11::gpxType Document() {
    gpx11::gpxType gpx(L"Skyferry test");
    gpx11::metadataType metadata;
    // 1204372805 seconds from the start of 1970 are 2008-03-01T12:00:05 in UTC; the 1215000000
    // used below is 2008-07-02T12:00:00.
    metadata.time(ToXmlDateTime(glo::Time_t(1204372805)));
    gpx.metadata(metadata);

    gpx11::wptType first(47.5, 8.25);
    first.ele(412.5);
    first.time(ToXmlDateTime(glo::Time_t(1215000000)));
    first.name(L"Mill");
    first.sym(L"Geocache");
    first.extensions(Extensions(V3Waypoint(), Cache()));
    gpx.wpt().push_back(first);
    // Negative values for south and west. The point gets no time, which the gpxpy script prints as
    // "-".
    gpx11::wptType second(-33.875, -151.0);
    second.name(L"South");
    gpx.wpt().push_back(second);

    gpx11::rteType route;
    route.name(L"Route");
    route.extensions(Extensions(gpxx3::RouteExtension(gpxx3::RouteExtension_t(true),
                                                      Map(ExtensionsPrefix, GpxExtensionsV3Namespace))));
    gpx11::wptType routePoint(47.0, 8.0);
    gpxx3::RoutePointExtension_t routePointExtension;
    // Five bytes are listed and the language sets the other 13 to zero. The file thus holds 36 hex
    // digits, 00000AB1FF and 26 zeros, which the xmllint test looks for.
    const unsigned char subclass[18] = {0x00, 0x00, 0x0A, 0xB1, 0xFF};
    routePointExtension.Subclass(gpxx3::Subclass_t(xml_schema::hex_binary(subclass, sizeof subclass)));
    gpxx3::AutoroutePoint_t rpt(47.25, 8.125);
    routePointExtension.rpt().push_back(rpt);
    routePoint.extensions(Extensions(
        gpxx3::RoutePointExtension(routePointExtension, Map(ExtensionsPrefix, GpxExtensionsV3Namespace))));
    route.rtept().push_back(routePoint);
    route.rtept().push_back(gpx11::wptType(47.5, 8.5));
    gpx.rte().push_back(route);

    gpx11::trkType track;
    track.name(L"Track");
    gpxx3::TrackExtension_t trackExtension;
    trackExtension.DisplayColor(gpxx3::DisplayColor_t::DarkMagenta);
    track.extensions(
        Extensions(gpxx3::TrackExtension(trackExtension, Map(ExtensionsPrefix, GpxExtensionsV3Namespace))));
    gpx11::trksegType segment;
    for (int i = 0; i < 3; ++i) {
        // The points are 46.0/7.0, 46.5/6.75 and 47.0/6.5, one minute apart.
        gpx11::wptType point(46.0 + i * 0.5, 7.0 - i * 0.25);
        point.time(ToXmlDateTime(glo::Time_t(1215000000 + i * 60)));
        gpxx3::TrackPointExtension_t pointExtension;
        pointExtension.Temperature(20.0 + i);
        pointExtension.Depth(i);
        point.extensions(Extensions(
            gpxx3::TrackPointExtension(pointExtension, Map(ExtensionsPrefix, GpxExtensionsV3Namespace))));
        segment.trkpt().push_back(point);
    }
    track.trkseg().push_back(segment);
    gpx.trk().push_back(track);
    return gpx;
}

std::filesystem::path WriteFile(const std::filesystem::path& folder) {
    xml_schema::namespace_infomap map;
    // The empty prefix makes GPX the default namespace: gpx, wpt and trk are written without a
    // prefix, and only the extensions show one.
    map[L""].name = Gpx11Namespace;
    map[L""].schema = Gpx11SchemaLocation;
    const std::filesystem::path path = folder / "all.gpx";
    std::ofstream out(path, std::ios::binary);
    gpx11::WriteGpx(out, Document(), map, L"UTF-8");
    // Writes out what is still buffered, so that a tool opening the path finds the whole file.
    out.close();
    return path;
}

TEST(GpxIndependentCheck, XmllintValidatesTheFileWithEveryExtension) {
    const std::filesystem::path path = WriteFile(test::ScratchFolder());
    // The option --nonet keeps xmllint off the network, so the schema and whatever it imports must
    // be found locally. Status 0 means that the file is valid.
    const test::Run_t run =
        test::RunCommand("xmllint --noout --nonet --schema " + test::Quoted(GPXEX_CHECK_SCHEMA) + " " +
                         test::Quoted(path.string()));
    EXPECT_EQ(0, run.status) << run.output << test::ReadFile(path);
    const std::string text = test::ReadFile(path);
    // Validity alone would not show that the extensions were written, since a GPX file without
    // them is valid too.
    for (const char* piece : {"<gpxx:WaypointExtension", "<stashfinder:cache", "<gpxx:RouteExtension",
                              "<gpxx:RoutePointExtension", "<gpxx:TrackExtension", "<gpxx:TrackPointExtension",
                              "<gpxx:Subclass>00000AB1FF00000000000000000000000000</gpxx:Subclass>"}) {
        EXPECT_NE(std::string::npos, text.find(piece)) << piece;
    }
}

TEST(GpxIndependentCheck, GpxpyReadsCountsCoordinatesAndUtcTimesBack) {
    const std::filesystem::path folder = test::ScratchFolder();
    const std::filesystem::path path = WriteFile(folder);
    const std::filesystem::path script = folder / "read.py";
    test::WriteFile(script,
                    "import sys, gpxpy\n"
                    "g = gpxpy.parse(open(sys.argv[1], encoding='utf-8'))\n"
                    "print('time', g.time.isoformat())\n"
                    "print('counts', len(g.waypoints), len(g.routes), len(g.routes[0].points), len(g.tracks),\n"
                    "      len(g.tracks[0].segments[0].points))\n"
                    "for w in g.waypoints + g.routes[0].points + g.tracks[0].segments[0].points:\n"
                    "    print('pt', repr(w.latitude), repr(w.longitude), w.time.isoformat() if w.time else '-')\n"
                    "print('ele', repr(g.waypoints[0].elevation), g.waypoints[0].symbol)\n");
    // The zone holds for the Python process only: one hour east of UTC, with summer time from the
    // last Sunday in March to the last in October. Taken as local, the time of 1 March would be
    // off by one hour and those of 2 July by two.
    const test::Run_t run = test::RunCommand("TZ='XST-1XDT,M3.5.0,M10.5.0' /usr/bin/python3 " +
                                             test::Quoted(script.string()) + " " + test::Quoted(path.string()));
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_EQ("time 2008-03-01T12:00:05+00:00\n"
              "counts 2 1 2 1 3\n"
              "pt 47.5 8.25 2008-07-02T12:00:00+00:00\n"
              "pt -33.875 -151.0 -\n"
              "pt 47.0 8.0 -\n"
              "pt 47.5 8.5 -\n"
              "pt 46.0 7.0 2008-07-02T12:00:00+00:00\n"
              "pt 46.5 6.75 2008-07-02T12:01:00+00:00\n"
              "pt 47.0 6.5 2008-07-02T12:02:00+00:00\n"
              "ele 412.5 Geocache\n",
              run.output);
}

}  // namespace
}  // namespace gpxex
