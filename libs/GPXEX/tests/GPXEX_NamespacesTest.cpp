// The namespace texts, the version tests on a root's namespace and the schema
// tables, the latter through the validating reader with the program's own
// schema resources.

#include "GPXEX_Namespaces.h"

#include "GLO_Exception.h"
#include "GPXEX_TestSupport.h"
#include "XML_Exception.h"

#include <gtest/gtest.h>

#include <optional>

namespace gpxex {
namespace {

using test::Parsed_t;

// The namespaces are spelled out in full because they identify the file format: another program
// knows an element by its exact namespace text, so a changed letter here would make files that
// others no longer recognise.
TEST(GpxNamespaces, TextsAreThoseOfTheGpxStandardAndTheMakersHosts) {
    EXPECT_EQ(L"http://www.topografix.com/GPX/1/0", Gpx10Namespace);
    EXPECT_EQ(L"http://www.topografix.com/GPX/1/1", Gpx11Namespace);
    EXPECT_EQ(Gpx10Namespace + L"/gpx.xsd", Gpx10SchemaLocation);
    EXPECT_EQ(Gpx11Namespace + L"/gpx.xsd", Gpx11SchemaLocation);
    EXPECT_EQ(L"http://www.vorlix.com/xmlschemas/GpxExtensions/v2", GpxExtensionsV2Namespace);
    EXPECT_EQ(L"http://www.vorlix.com/xmlschemas/GpxExtensions/v3", GpxExtensionsV3Namespace);
    EXPECT_EQ(L"http://www.stashfinder.com/cache/1/0", GeocacheNamespace);
    EXPECT_EQ(L"gpxx:TrackPointExtension", TrackPointExtensionName);
    EXPECT_EQ(L"stashfinder:cache", GeocacheCacheName);
}

TEST(GpxNamespaces, VersionTestsCompareWholeTextsCaseAndAll) {
    // Most rows differ from a real namespace in one respect: a slash at the end, another case, or
    // the schema's file name appended. None of them may pass. The empty text is a namespace that
    // is set and matches neither version, unlike the unset one of the next test.
    struct Case_t {
        std::wstring uri;
        bool gpx10;
        bool gpx11;
    };
    const Case_t cases[] = {
        {L"http://www.topografix.com/GPX/1/0", true, false},
        {L"http://www.topografix.com/GPX/1/1", false, true},
        {L"http://www.topografix.com/GPX/1/0/", false, false},
        {L"http://www.topografix.com/gpx/1/0", false, false},
        {L"HTTP://WWW.TOPOGRAFIX.COM/GPX/1/1", false, false},
        {L"http://www.topografix.com/GPX/1/1/gpx.xsd", false, false},
        {L"http://www.vorlix.com/xmlschemas/GpxExtensions/v3", false, false},
        {L"", false, false},
    };
    for (const Case_t& c : cases) {
        const glo::Optional_t<std::wstring> uri(c.uri);
        EXPECT_EQ(c.gpx10, IsGpx10Namespace(uri)) << test::Narrow(c.uri);
        EXPECT_EQ(c.gpx11, IsGpx11Namespace(uri)) << test::Narrow(c.uri);
    }
}

TEST(GpxNamespaces, ARootWithoutNamespaceIsAFailedCheckNotAFalseAnswer) {
    const glo::Optional_t<std::wstring> none;
    // An unset namespace raises Assert_t instead of giving false, so a caller has to make sure
    // that the root has a namespace before it asks for the version.
    EXPECT_THROW(IsGpx10Namespace(none), glo::Assert_t);
    EXPECT_THROW(IsGpx11Namespace(none), glo::Assert_t);
}

TEST(GpxSchemaTables, EachHoldsTheOneEntryOfItsNamespaceWithTheNumberGiven) {
    // The outer parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((xml::SchemaResourceMap_t{{Gpx10Namespace, 25100}}), Gpx10Schemas(Gpx10SchemaResource));
    EXPECT_EQ((xml::SchemaResourceMap_t{{Gpx11Namespace, 25101}}), Gpx11Schemas(Gpx11SchemaResource));
    EXPECT_EQ((xml::SchemaResourceMap_t{{GpxExtensionsV2Namespace, 25102}}),
              GpxExtensionsV2Schemas(GpxExtensionsV2SchemaResource));
    EXPECT_EQ((xml::SchemaResourceMap_t{{GpxExtensionsV3Namespace, 25103}}),
              GpxExtensionsV3Schemas(GpxExtensionsV3SchemaResource));
    // With 7 in place of the usual constant, the entry shows that the number comes from the
    // argument and is not fixed in the function.
    EXPECT_EQ((xml::SchemaResourceMap_t{{GpxExtensionsV3Namespace, 7}}), GpxExtensionsV3Schemas(7));
}

// The GPX 1.1 table with both extension tables, as a reader of files builds
// them together.
xml::SchemaResourceMap_t Gpx11WithExtensions() {
    xml::SchemaResourceMap_t schemas = Gpx11Schemas(Gpx11SchemaResource);
    // merge leaves an entry behind when its key is already there. The three namespaces differ, so
    // the result holds all three tables.
    schemas.merge(GpxExtensionsV2Schemas(GpxExtensionsV2SchemaResource));
    schemas.merge(GpxExtensionsV3Schemas(GpxExtensionsV3SchemaResource));
    return schemas;
}

// Wraps the content in the extensions of a single waypoint. The root declares the prefixes gpxx,
// old and stashfinder, so a row can use them without declarations of its own. The link target with
// backslashes and a blank is in every such document, so no row could be accepted if the schema
// refused it.
std::string Gpx(const std::string& waypointContent) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"test\""
           " xmlns:gpxx=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v3\""
           " xmlns:old=\"http://www.vorlix.com/xmlschemas/GpxExtensions/v2\""
           " xmlns:stashfinder=\"http://www.stashfinder.com/cache/1/0\">"
           "<wpt lat=\"47.5\" lon=\"8.25\"><name>A</name><link href=\"C:\\Photos\\a b.jpg\"/>"
           "<extensions>" +
           waypointContent + "</extensions></wpt></gpx>";
}

TEST(GpxSchemaTables, TheCarriedSchemasValidateWhatTheyDescribeAndRefuseTheRest) {
    // Each text is read twice, with all three tables and with GPX 1.1 alone. Alone, every row is
    // accepted, so a refusal with the extension schemas can come only from them. The geocache row
    // passes both times: no table has an entry for its namespace, so its content is not checked.
    struct Case_t {
        const char* what;
        std::string content;
        bool withExtensions;  // accepted with the extension schemas
        bool alone;           // accepted with the GPX 1.1 schema alone
    };
    const Case_t cases[] = {
        {"version 3 waypoint extension",
         "<gpxx:WaypointExtension><gpxx:Proximity>12.5</gpxx:Proximity><gpxx:DisplayMode>SymbolAndName"
         "</gpxx:DisplayMode><gpxx:Categories><gpxx:Category>a</gpxx:Category></gpxx:Categories>"
         "</gpxx:WaypointExtension>",
         true, true},
        {"version 3 colour outside its list", "<gpxx:TrackExtension><gpxx:DisplayColor>Purple</gpxx:DisplayColor>"
         "</gpxx:TrackExtension>", false, true},
        {"version 3 route extension without IsAutoNamed", "<gpxx:RouteExtension/>", false, true},
        {"version 3 subclass of 17 bytes",
         "<gpxx:RoutePointExtension><gpxx:Subclass>000102030405060708090A0B0C0D0E0F10</gpxx:Subclass>"
         "</gpxx:RoutePointExtension>",
         false, true},
        {"version 2 waypoint extension", "<old:WaypointExtension><old:Depth>3</old:Depth></old:WaypointExtension>",
         true, true},
        {"version 2 element that only version 3 has",
         "<old:WaypointExtension><old:Address/></old:WaypointExtension>", false, true},
        {"geocache content of any shape", "<stashfinder:cache><stashfinder:anything/></stashfinder:cache>", true,
         true},
    };
    for (const Case_t& c : cases) {
        const std::string text = Gpx(c.content);
        bool accepted = true;
        try {
            // Reading and validation happen in the constructor, and xml::Exception_t counts as a
            // refusal. Any other exception leaves the loop and fails the test.
            Parsed_t parsed(text, Gpx11WithExtensions());
        } catch (const xml::Exception_t&) {
            accepted = false;
        }
        EXPECT_EQ(c.withExtensions, accepted) << c.what;
        accepted = true;
        try {
            Parsed_t parsed(text, Gpx11Schemas(Gpx11SchemaResource));
        } catch (const xml::Exception_t&) {
            accepted = false;
        }
        EXPECT_EQ(c.alone, accepted) << c.what;
    }
}

TEST(GpxSchemaTables, TheGpx11SchemaTakesAnyTextAsLinkTargetButKeepsItsRanges) {
    EXPECT_NO_THROW(Parsed_t(Gpx(""), Gpx11Schemas(Gpx11SchemaResource)));
    // Longitude runs from -180 up to but not including 180, since both would name the same
    // meridian. Latitude 0 is in range, which leaves the longitude as the one reason to refuse.
    const std::string east180 = "<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/1\""
                                " version=\"1.1\" creator=\"t\"><wpt lat=\"0\" lon=\"180\"/></gpx>";
    EXPECT_THROW(Parsed_t(east180, Gpx11Schemas(Gpx11SchemaResource)), xml::Exception_t);
}

}  // namespace
}  // namespace gpxex
