#include "FPL_Document.h"

#include "FPL_Exception.h"
#include "FPL_FlightPlan.h"
#include "GLO_String.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <xercesc/dom/DOMNodeList.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ------------------------------------------------------------ plan builders

std::string Waypoint(const std::string& identifier, const std::string& type = "AIRPORT",
                     const std::string& countryCode = "K1", const std::string& lat = "47.45",
                     const std::string& lon = "-122.3", const std::string& comment = "<comment>TEST</comment>",
                     const std::string& tail = "") {
    return "<waypoint><identifier>" + identifier + "</identifier><type>" + type + "</type><country-code>" +
           countryCode + "</country-code><lat>" + lat + "</lat><lon>" + lon + "</lon>" + comment + tail +
           "</waypoint>";
}

std::string RoutePoint(const std::string& identifier, const std::string& type = "AIRPORT",
                       const std::string& countryCode = "K1") {
    return "<route-point><waypoint-identifier>" + identifier + "</waypoint-identifier><waypoint-type>" + type +
           "</waypoint-type><waypoint-country-code>" + countryCode + "</waypoint-country-code></route-point>";
}

std::string Route(const std::string& points, const std::string& index = "1") {
    return "<route><route-name>TEST</route-name><flight-plan-index>" + index + "</flight-plan-index>" + points +
           "</route>";
}

std::string Plan(const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\">" +
           content + "</flight-plan>";
}

std::string Table(const std::string& waypoints) { return "<waypoint-table>" + waypoints + "</waypoint-table>"; }

// A table of one waypoint "A" and a route through it.
std::string SimplePlan(const std::string& index = "1") { return Plan(Table(Waypoint("A")) + Route(RoutePoint("A"), index)); }

std::string ManyWaypoints(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += Waypoint("W" + std::to_string(i));
    }
    return text;
}

std::string ManyRoutePoints(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += RoutePoint("A");
    }
    return text;
}

std::string Extensions(const std::string& content) { return "<extensions>" + content + "</extensions>"; }

// ------------------------------------------------------------------ helpers

bool Loads(const std::string& text) {
    fpl::Document_t document;
    try {
        document.Load(xml::IStringStream_t(text, xml::SchemaMap_t()));
        return true;
    } catch (const xml::Exception_t&) {
        return false;
    }
}

std::string SaveToText(const fpl::Document_t& document) {
    xml::OStringStream_t out;
    document.Save(out);
    return out.GetText();
}

fs::path TestFolder() {
    const fs::path folder = fs::path(std::getenv("TMPDIR")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    return folder;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path Sample(const char* name) { return fs::path(SKYFERRY_SAMPLES_DIR) / name; }

void LoadFile(fpl::Document_t& document, const fs::path& path) {
    document.Load(xml::IFileStream_t(glo::NarrowToWide(path.string(), glo::Utf8CodePage, false), xml::SchemaMap_t()));
}

void SaveFile(const fpl::Document_t& document, const fs::path& path) {
    xml::OFileStream_t out(glo::NarrowToWide(path.string(), glo::Utf8CodePage, false));
    document.Save(out);
}

// xmllint's verdict (its exit status) on the file against our schema.
int Xmllint(const fs::path& file) {
    const std::string schema = SKYFERRY_SCHEMA_DIR "/FlightPlanv1.xsd";
    const char* arguments[] = {"xmllint", "--noout", "--nonet", "--schema", schema.c_str(), file.c_str(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "xmllint", nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ------------------------------------------------------------------ schema

struct SchemaCase_t {
    const char* what;
    std::string text;
    bool accepted;
};

std::vector<SchemaCase_t> SchemaCases() {
    const std::string a = Waypoint("A");
    const std::string routeA = Route(RoutePoint("A"));
    return {
        {"a plan as simple as it gets", SimplePlan(), true},
        {"a plan without a route", Plan(Table(a)), true},
        {"an empty waypoint table", Plan(Table("") + Route(RoutePoint("A"))), false},
        {"a route without route points", Plan(Table(a) + Route("")), false},
        {"a waypoint table of 3000", Plan(Table(ManyWaypoints(3000))), true},
        {"a waypoint table of 3001", Plan(Table(ManyWaypoints(3001))), false},
        {"a route of 300 points", Plan(Table(a) + Route(ManyRoutePoints(300))), true},
        {"a route of 301 points", Plan(Table(a) + Route(ManyRoutePoints(301))), false},
        {"flight-plan-index 1", SimplePlan("1"), true},
        {"flight-plan-index 98", SimplePlan("98"), true},
        {"flight-plan-index 0", SimplePlan("0"), false},
        {"flight-plan-index 99", SimplePlan("99"), false},
        {"flight-plan-index with blanks around it", SimplePlan(" 19 "), true},
        {"an empty country code", Plan(Table(Waypoint("A", "AIRPORT", "")) + Route(RoutePoint("A", "AIRPORT", ""))),
         true},
        {"an empty comment", Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", "<comment></comment>"))), true},
        {"a comment of 25 characters",
         Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", "<comment>ABCDEFGHIJKLM 0123456789/</comment>"))), true},
        {"a comment of 26 characters",
         Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", "<comment>ABCDEFGHIJKLM 0123456789/X</comment>"))), false},
        {"a comment in lower case", Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", "<comment>abc</comment>"))),
         false},
        {"no comment", Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", ""))), false},
        {"no country code",
         Plan(Table("<waypoint><identifier>A</identifier><type>AIRPORT</type><lat>1</lat><lon>1</lon>"
                    "<comment/></waypoint>")),
         false},
        {"a country code of one letter", Plan(Table(Waypoint("A", "AIRPORT", "K"))), false},
        {"an identifier of 12 characters", Plan(Table(Waypoint("ABCDEFGHIJ12"))), true},
        {"an identifier of 13 characters", Plan(Table(Waypoint("ABCDEFGHIJ123"))), false},
        {"an identifier with a lower-case letter", Plan(Table(Waypoint("KSEa"))), false},
        {"the waypoint type INT-VRP", Plan(Table(Waypoint("A", "INT-VRP"))), true},
        {"an unknown waypoint type", Plan(Table(Waypoint("A", "VORTAC"))), false},
        {"a waypoint type in lower case", Plan(Table(Waypoint("A", "ndb"))), false},
        {"latitude 90", Plan(Table(Waypoint("A", "AIRPORT", "K1", "90.0"))), true},
        {"latitude -90", Plan(Table(Waypoint("A", "AIRPORT", "K1", "-90"))), true},
        {"latitude 90.5", Plan(Table(Waypoint("A", "AIRPORT", "K1", "90.5"))), false},
        {"longitude -180", Plan(Table(Waypoint("A", "AIRPORT", "K1", "0", "-180"))), true},
        {"longitude 180.0000001", Plan(Table(Waypoint("A", "AIRPORT", "K1", "0", "180.0000001"))), false},
        {"a latitude in exponent form", Plan(Table(Waypoint("A", "AIRPORT", "K1", "4.5E1"))), false},
        {"a latitude of INF", Plan(Table(Waypoint("A", "AIRPORT", "K1", "INF"))), false},
        {"an elevation", Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", "<comment/>",
                                             "<elevation>-12.5</elevation>"))), true},
        {"a created time in UTC", Plan("<created>2024-01-31T12:00:00Z</created>" + Table(a)), true},
        {"a created time without Z", Plan("<created>2024-01-31T12:00:00</created>" + Table(a)), false},
        {"a created time with an offset", Plan("<created>2024-01-31T12:00:00+01:00</created>" + Table(a)), false},
        {"a route point that names no waypoint", Plan(Table(a) + Route(RoutePoint("B"))), false},
        {"a route point of another type than its waypoint", Plan(Table(a) + Route(RoutePoint("A", "VOR"))), false},
        {"two equal waypoints", Plan(Table(a + a)), false},
        {"two waypoints that differ in the country code only",
         Plan(Table(a + Waypoint("A", "AIRPORT", "K2")) + Route(RoutePoint("A", "AIRPORT", "K2"))), true},
        {"a foreign element in the plan's extensions",
         Plan(Table(a) + routeA + Extensions("<x:note xmlns:x=\"urn:example:notes\">text</x:note>")), true},
        {"a foreign element in the extensions of a waypoint and a route point",
         Plan(Table(Waypoint("A", "AIRPORT", "K1", "1", "1", "<comment/>",
                             Extensions("<x:n xmlns:x=\"urn:x\" a=\"1\"><x:m/></x:n>"))) +
              "<route><route-name/><flight-plan-index>1</flight-plan-index><route-point>"
              "<waypoint-identifier>A</waypoint-identifier><waypoint-type>AIRPORT</waypoint-type>"
              "<waypoint-country-code>K1</waypoint-country-code>" +
              Extensions("<x:n xmlns:x=\"urn:x\"/>") + "</route-point></route>"),
         true},
        {"a FlightPlan element in extensions", Plan(Table(a) + Extensions("<file-description/>")), false},
        {"an element without namespace in extensions", Plan(Table(a) + Extensions("<note xmlns=\"\"/>")), false},
        {"elements out of order", Plan(routeA + Table(a)), false},
        {"an unknown element", Plan(Table(a) + "<remark>x</remark>"), false},
        {"a root without namespace",
         "<flight-plan>" + Table(a) + "</flight-plan>", false},
        {"a root in another namespace",
         "<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v2\">" + Table(a) + "</flight-plan>",
         false},
        {"an attribute the schema does not name", Plan(Table("<waypoint id=\"1\">" + a.substr(10))), false},
        {"an e-mail with both halves",
         Plan("<author><email id=\"pilot\" domain=\"example.org\"/></author>" + Table(a)), true},
        {"an e-mail without its domain", Plan("<author><email id=\"pilot\"/></author>" + Table(a)), false},
        {"text that is not well-formed", Plan(Table(a)).substr(0, 120), false},
    };
}

TEST(FlightPlanSchema, RefusesOrAcceptsEachCase) {
    for (const SchemaCase_t& schemaCase : SchemaCases()) {
        EXPECT_EQ(Loads(schemaCase.text), schemaCase.accepted) << schemaCase.what;
    }
}

TEST(FlightPlanSchema, TheSamplesAreValid) {
    for (const char* name : {"seattle-portland.fpl", "lake-tour.fpl", "waypoints-only.fpl"}) {
        EXPECT_EQ(Xmllint(Sample(name)), 0) << name;
        fpl::Document_t document;
        EXPECT_NO_THROW(LoadFile(document, Sample(name))) << name;
    }
}

TEST(FlightPlanSchema, AFileThatDoesNotExistIsAnXmlFailure) {
    fpl::Document_t document;
    EXPECT_THROW(LoadFile(document, TestFolder() / "missing.fpl"), xml::Exception_t);
    EXPECT_FALSE(document.HasFlightPlan());
}

// ---------------------------------------------------------------- document

TEST(FlightPlanDocument, LoadSetIndexSaveKeepsThePlanAndItsForeignElements) {
    fpl::Document_t document;
    LoadFile(document, Sample("lake-tour.fpl"));
    document.SetFlightPlanIndex(12);
    const fs::path output = TestFolder() / "lake-tour.fpl";
    SaveFile(document, output);

    EXPECT_EQ(Xmllint(output), 0);
    const std::string text = ReadFile(output);
    // The FlightPlan namespace is the default namespace, whatever the input's
    // prefix was, and the schema location is attached.
    EXPECT_THAT(text, HasSubstr("<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\""));
    EXPECT_THAT(text, HasSubstr("xsi:schemaLocation=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1 "
                                "http://www.vorlix.com/xmlschemas/FlightPlanv1.xsd\""));
    EXPECT_THAT(text, Not(HasSubstr("<fp:")));
    EXPECT_THAT(text, HasSubstr("<flight-plan-index>12</flight-plan-index>"));

    // The foreign elements, their attributes, children and texts.
    fpl::Document_t reread;
    LoadFile(reread, output);
    const fpl::FlightPlan_t& plan = reread.GetFlightPlan();
    ASSERT_TRUE(plan.extensions());
    ASSERT_EQ(plan.extensions()->any().size(), 1u);
    const xercesc::DOMElement& briefing = plan.extensions()->any()[0];
    EXPECT_EQ(xsd::cxx::xml::transcode<wchar_t>(briefing.getNamespaceURI()), L"http://www.example.org/flight-notes/v1");
    EXPECT_EQ(xsd::cxx::xml::transcode<wchar_t>(briefing.getLocalName()), L"briefing");
    EXPECT_EQ(xsd::cxx::xml::transcode<wchar_t>(briefing.getAttribute(u"checked")), L"true");
    EXPECT_THAT(xsd::cxx::xml::transcode<wchar_t>(briefing.getTextContent()), HasSubstr(L"Weather"));
    EXPECT_EQ(briefing.getElementsByTagNameNS(u"http://www.example.org/flight-notes/v1", u"item")->getLength(), 2u);
    EXPECT_THAT(text, HasSubstr(">Keep clear of the control zone.</"));
    // Each extension element declares what was in scope where it stood.
    EXPECT_THAT(text, HasSubstr("<notes:altitude unit=\"ft\" xmlns=\"\" "
                                "xmlns:fp=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
                                "xmlns:notes=\"http://www.example.org/flight-notes/v1\">4500</notes:altitude>"));
    ASSERT_TRUE(plan.route());
    ASSERT_EQ(plan.route()->route_point().size(), 3u);
    ASSERT_TRUE(plan.route()->route_point()[1].extensions());
    EXPECT_EQ(plan.route()->route_point()[1].extensions()->any().size(), 1u);
    EXPECT_EQ(plan.route()->flight_plan_index(), 12u);
    EXPECT_EQ(plan.waypoint_table().waypoint().size(), 3u);
    EXPECT_EQ(plan.waypoint_table().waypoint()[1].type(), fpl::WaypointType_t::USER_WAYPOINT);
    ASSERT_TRUE(plan.author() && plan.author()->email());
    EXPECT_EQ(plan.author()->email()->domain(), L"example.org");
}

TEST(FlightPlanDocument, SavingWithoutChangesWritesTheSamePlanAgain) {
    for (const char* name : {"seattle-portland.fpl", "lake-tour.fpl", "waypoints-only.fpl"}) {
        fpl::Document_t first;
        LoadFile(first, Sample(name));
        const std::string once = SaveToText(first);
        fpl::Document_t second;
        second.Load(xml::IStringStream_t(once, xml::SchemaMap_t()));
        EXPECT_EQ(SaveToText(second), once) << name;
    }
}

TEST(FlightPlanDocument, WritesOnlyWhatThePlanHoldsInSchemaOrder) {
    fpl::Document_t document;
    LoadFile(document, Sample("waypoints-only.fpl"));
    EXPECT_EQ(SaveToText(document),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:schemaLocation=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1 "
              "http://www.vorlix.com/xmlschemas/FlightPlanv1.xsd\">\n"
              "\n"
              "  <file-description>A waypoint table without a route: valid, but it gets no slot index.</file-description>\n"
              "\n"
              "  <waypoint-table>\n"
              "    <waypoint>\n"
              "      <identifier>EGLL</identifier>\n"
              "      <type>AIRPORT</type>\n"
              "      <country-code>EG</country-code>\n"
              "      <lat>51.4775000</lat>\n"
              "      <lon>-0.4613890</lon>\n"
              "      <comment>LONDON HEATHROW</comment>\n"
              "    </waypoint>\n"
              "    <waypoint>\n"
              "      <identifier>HOME</identifier>\n"
              "      <type>USER WAYPOINT</type>\n"
              "      <country-code/>\n"
              "      <lat>-33.8688000</lat>\n"
              "      <lon>151.2093000</lon>\n"
              "      <comment/>\n"
              "    </waypoint>\n"
              "  </waypoint-table>\n"
              "\n"
              "</flight-plan>\n");
}

TEST(FlightPlanDocument, SettingTheIndexOfAPlanWithoutRouteIsRefusedAndChangesNothing) {
    fpl::Document_t document;
    LoadFile(document, Sample("waypoints-only.fpl"));
    const std::string before = SaveToText(document);
    EXPECT_THROW(document.SetFlightPlanIndex(3), fpl::NoRoutePresent_t);
    EXPECT_EQ(SaveToText(document), before);
    try {
        document.SetFlightPlanIndex(3);
    } catch (const glo::CommunicationsError_t& failure) {
        EXPECT_EQ(failure.GetMessage(), L"");
    }
}

TEST(FlightPlanDocument, TheIndexIsStoredUncheckedAndReplacesTheOldOne) {
    fpl::Document_t document;
    LoadFile(document, Sample("seattle-portland.fpl"));
    document.SetFlightPlanIndex(19);
    EXPECT_EQ(document.GetFlightPlan().route()->flight_plan_index(), 19u);
    EXPECT_THAT(SaveToText(document), HasSubstr("<flight-plan-index>19</flight-plan-index>"));
    // The schema ends at 98; the document leaves the range to its caller.
    document.SetFlightPlanIndex(200);
    EXPECT_EQ(document.GetFlightPlan().route()->flight_plan_index(), 200u);
}

TEST(FlightPlanDocument, AnEmptyDocumentWritesNothingAndHasNoIndexToSet) {
    const fpl::Document_t empty;
    EXPECT_EQ(SaveToText(empty), "");
    fpl::Document_t document;
    EXPECT_THROW(document.SetFlightPlanIndex(1), glo::Assert_t);
}

TEST(FlightPlanDocument, AFailedLoadKeepsThePlanLoadedBefore) {
    fpl::Document_t document;
    LoadFile(document, Sample("seattle-portland.fpl"));
    EXPECT_THROW(document.Load(xml::IStringStream_t(SimplePlan("0"), xml::SchemaMap_t())), xml::Exception_t);
    ASSERT_TRUE(document.HasFlightPlan());
    EXPECT_EQ(document.GetFlightPlan().route()->route_name(), L"KSEA TO KPDX");
}

// Plans of other tools whose extensions lean on what the file declares
// around them, or hold more than elements: on the card each means what it
// meant in the file, and reads back unchanged. The judges are xmllint's
// validation of the saved file and a fresh parse of it, which resolves every
// prefix where it stands.
TEST(FlightPlanDocument, ExtensionsOfOtherToolsReachTheCardAsTheyCame) {
    const std::string xs = "http://www.w3.org/2001/XMLSchema";
    const auto plan = [](const std::string& extension) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<fp:flight-plan xmlns:fp=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:q=\"urn:example:q\">"
               "<fp:waypoint-table><fp:waypoint><fp:identifier>A</fp:identifier><fp:type>AIRPORT</fp:type>"
               "<fp:country-code>K1</fp:country-code><fp:lat>1</fp:lat><fp:lon>1</fp:lon><fp:comment/>"
               "</fp:waypoint></fp:waypoint-table>"
               "<fp:extensions>" + extension + "</fp:extensions></fp:flight-plan>";
    };
    struct Case_t {
        const char* what;
        std::string extension;
        // Written as it stands in the file, within the saved plan.
        std::string kept;
        // A prefix and the namespace it must have on the extension element
        // once read back ("" for the namespace of an unprefixed child).
        std::string prefix, uri;
    };
    const std::vector<Case_t> cases = {
        {"a prefix used only in a type's name", "<q:v xsi:type=\"xs:int\">5</q:v>", ">5</q:v>", "xs", xs},
        {"a prefix used only in a QName value", "<q:ref>q:Alpha</q:ref>", ">q:Alpha</q:ref>", "q", "urn:example:q"},
        {"an unprefixed child where the file has no default namespace", "<q:a><plain>t</plain></q:a>",
         "<plain>t</plain>", "", ""},
        {"mixed text, a comment and an instruction",
         "<q:p>Hello <q:b>bold</q:b> world<!-- remark --><?app keep this?> end</q:p>",
         ">Hello <q:b>bold</q:b> world<!-- remark --><?app keep this?> end</q:p>", "q", "urn:example:q"},
        {"comments between elements", "<q:list>\n  <!-- first -->\n  <q:i>1</q:i>\n</q:list>",
         "<!-- first -->\n      <q:i>1</q:i>", "q", "urn:example:q"},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fpl::Document_t document;
        ASSERT_NO_THROW(document.Load(xml::IStringStream_t(plan(c.extension), xml::SchemaMap_t())));
        const fs::path output = TestFolder() / "card.fpl";
        SaveFile(document, output);
        const std::string text = ReadFile(output);
        EXPECT_EQ(Xmllint(output), 0) << text;
        EXPECT_THAT(text, HasSubstr(c.kept));

        fpl::Document_t reread;
        try {
            LoadFile(reread, output);
        } catch (const xml::Exception_t& failure) {
            ADD_FAILURE() << "the saved plan does not load: " << glo::WideToNarrow(failure.GetMessage(), 65001) << "\n"
                          << text;
            continue;
        }
        ASSERT_TRUE(reread.GetFlightPlan().extensions());
        ASSERT_EQ(reread.GetFlightPlan().extensions()->any().size(), 1u);
        const xercesc::DOMElement& element = reread.GetFlightPlan().extensions()->any()[0];
        if (c.prefix.empty()) {
            const xercesc::DOMNode* child = element.getFirstChild();
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->getNamespaceURI(), nullptr) << text;
        } else {
            const xsd::cxx::xml::string prefix(c.prefix);
            const XMLCh* uri = element.lookupNamespaceURI(prefix.c_str());
            EXPECT_EQ(uri == nullptr ? std::string("(none)") : xsd::cxx::xml::transcode<char>(uri), c.uri) << text;
        }
        // And it is written the same again.
        EXPECT_EQ(SaveToText(reread), text);
    }
}

// ---------------------------------------------------------------- decimals

TEST(FlightPlanDecimals, AreWrittenWithSevenDigitsAfterThePoint) {
    struct Case_t {
        double value;
        const char* text;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case_t cases[] = {
        {47.45, "47.4500000"},        {300, "300.0000000"},
        {-122.309306, "-122.3093060"}, {0, "0.0000000"},
        {0.00000004, "0.0000000"},    {0.00000005001, "0.0000001"},
        {-0.5, "-0.5000000"},         {8848.123456789, "8848.1234568"},
        {infinity, "INF"},            {-infinity, "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    fpl::Document_t document;
    document.Load(xml::IStringStream_t(SimplePlan(), xml::SchemaMap_t()));
    fpl::Waypoint_t& waypoint = document.GetFlightPlan().waypoint_table().waypoint()[0];
    for (const Case_t& decimal : cases) {
        waypoint.elevation(decimal.value);
        waypoint.lat(fpl::Latitude_t(decimal.value));
        waypoint.lon(fpl::Longitude_t(decimal.value));
        const std::string text = SaveToText(document);
        const std::string value = std::string(">") + decimal.text + "</";
        EXPECT_THAT(text, HasSubstr("<lat" + value + "lat>")) << decimal.text;
        EXPECT_THAT(text, HasSubstr("<lon" + value + "lon>")) << decimal.text;
        EXPECT_THAT(text, HasSubstr("<elevation" + value + "elevation>")) << decimal.text;
    }
}

TEST(FlightPlanDecimals, ReadValuesComeBackWithSevenDigits) {
    fpl::Document_t document;
    LoadFile(document, Sample("lake-tour.fpl"));
    const std::string text = SaveToText(document);
    EXPECT_THAT(text, HasSubstr("<lat>47.4580560</lat>"));
    EXPECT_THAT(text, HasSubstr("<lon>8.5480560</lon>"));
    EXPECT_THAT(text, HasSubstr("<elevation>432.0000000</elevation>"));
    EXPECT_THAT(text, HasSubstr("<elevation>406.5000000</elevation>"));
    EXPECT_THAT(text, HasSubstr("<lat>47.2000000</lat>"));
}

}  // namespace
