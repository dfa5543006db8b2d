#include "FPL_Document.h"

#include "FPL_Exception.h"
#include "FPL_FlightPlan.h"
#include "GLO_String.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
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

// A DOM of the text as any namespace-aware reader sees it, without schema.
class PlainDom_t {
public:
    explicit PlainDom_t(const std::string& text) {
        m_parser.setDoNamespaces(true);
        m_parser.setCreateCommentNodes(true);
        const xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "plain");
        m_parser.parse(source);
        if (m_parser.getErrorCount() != 0 || m_parser.getDocument() == nullptr) {
            throw std::runtime_error("not well-formed:\n" + text);
        }
    }
    const xercesc::DOMElement* Root() const { return m_parser.getDocument()->getDocumentElement(); }
    // The children of the plan's extensions elements, in document order.
    std::vector<const xercesc::DOMElement*> Extensions() const {
        std::vector<const xercesc::DOMElement*> found;
        const xercesc::DOMNodeList* lists = m_parser.getDocument()->getElementsByTagNameNS(
            u"http://www.vorlix.com/xmlschemas/FlightPlan/v1", u"extensions");
        for (XMLSize_t i = 0; i < lists->getLength(); ++i) {
            const auto* extensions = static_cast<const xercesc::DOMElement*>(lists->item(i));
            for (const xercesc::DOMElement* child = extensions->getFirstElementChild(); child != nullptr;
                 child = child->getNextElementSibling()) {
                found.push_back(child);
            }
        }
        return found;
    }

private:
    mutable xercesc::XercesDOMParser m_parser;
};

std::string Narrow(const XMLCh* text) { return text == nullptr ? "(none)" : xsd::cxx::xml::transcode<char>(text); }

// The namespace declarations an element carries as written, sorted.
std::set<std::string> Declarations(const xercesc::DOMElement* element) {
    std::set<std::string> found;
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const std::string name = Narrow(attributes->item(i)->getNodeName());
        if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
            found.insert(name + "=" + Narrow(attributes->item(i)->getNodeValue()));
        }
    }
    return found;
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
    // What the extensions took from the file's root is declared on the
    // card's root; each extension declares no more than it must.
    EXPECT_THAT(text, HasSubstr("<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
                                "xmlns:notes=\"http://www.example.org/flight-notes/v1\" "));
    EXPECT_THAT(text, HasSubstr("<notes:altitude unit=\"ft\" xmlns=\"\">4500</notes:altitude>"));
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
         "<!-- first -->\n  <q:i>1</q:i>", "q", "urn:example:q"},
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

        const PlainDom_t card(text);
        ASSERT_EQ(card.Extensions().size(), 1u);
        const xercesc::DOMElement* element = card.Extensions()[0];
        if (c.prefix.empty()) {
            const xercesc::DOMNode* child = element->getFirstChild();
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->getNamespaceURI(), nullptr) << text;
        } else {
            const xsd::cxx::xml::string prefix(c.prefix);
            EXPECT_EQ(Narrow(element->lookupNamespaceURI(prefix.c_str())), c.uri) << text;
        }
        // And it is read and written the same again.
        fpl::Document_t reread;
        try {
            LoadFile(reread, output);
        } catch (const xml::Exception_t& failure) {
            ADD_FAILURE() << "the saved plan does not load: " << glo::WideToNarrow(failure.GetMessage(), 65001) << "\n"
                          << text;
            continue;
        }
        EXPECT_EQ(SaveToText(reread), text);
    }
}

// A plan keeps its layout: one written without (nothing between its
// elements: a value's own blanks are no layout) is written without again,
// its extensions as they came, and does not grow; one with is indented, its
// extensions laid out anew but for what xml:space="preserve" keeps.
TEST(FlightPlanDocument, APlanIsWrittenWithTheLayoutItCameWith) {
    const std::string root = "<flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xsi:schemaLocation=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1 "
                             "http://www.vorlix.com/xmlschemas/FlightPlanv1.xsd\">";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    const std::string waypoint = "<waypoint><identifier>A</identifier><type>AIRPORT</type><country-code>K1"
                                 "</country-code><lat>1.0000000</lat><lon>2.0000000</lon><comment> </comment>";
    const std::string extension = "<x:n xmlns:x=\"urn:x\">\n <x:m>1</x:m>\n   <x:m>2</x:m></x:n>";
    const std::string preserved = "<x:p xml:space=\"preserve\" xmlns:x=\"urn:x\">\n <x:m>1</x:m>  </x:p>";
    const std::string compact = declaration + root + "<waypoint-table>" + waypoint + "<extensions>" + extension +
                                preserved + "</extensions></waypoint></waypoint-table></flight-plan>\n";
    const struct {
        const char* what;
        std::string plan;
        std::string written;
    } cases[] = {
        {"without layout", compact, compact},
        {"a line end after the root's start tag",
         declaration + root + "\n<waypoint-table>" + waypoint + "<extensions>" + extension + preserved +
             "</extensions></waypoint></waypoint-table></flight-plan>\n",
         declaration + root +
             "\n\n  <waypoint-table>\n    <waypoint>\n      <identifier>A</identifier>\n      <type>AIRPORT</type>\n"
             "      <country-code>K1</country-code>\n      <lat>1.0000000</lat>\n      <lon>2.0000000</lon>\n"
             "      <comment> </comment>\n      <extensions>\n"
             "        <x:n xmlns:x=\"urn:x\">\n          <x:m>1</x:m>\n          <x:m>2</x:m>\n"
             "        </x:n>\n        " + preserved + "\n"
             "      </extensions>\n    </waypoint>\n  </waypoint-table>\n\n</flight-plan>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fpl::Document_t document;
        ASSERT_NO_THROW(document.Load(xml::IStringStream_t(c.plan, xml::SchemaMap_t())));
        const std::string written = SaveToText(document);
        EXPECT_EQ(written, c.written);
        fpl::Document_t again;
        again.Load(xml::IStringStream_t(written, xml::SchemaMap_t()));
        EXPECT_EQ(SaveToText(again), written);
    }
}

// A plan as another tool writes it: the FlightPlan namespace under a prefix
// and twelve namespaces declared on the root, of which each extension uses
// a few.
std::string PlanOfTwelveNamespaces(const std::string& extensions, const std::string& routeExtensions = "") {
    std::string root = "<fp:flight-plan xmlns:fp=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
    for (int n = 1; n <= 9; ++n) {
        root += " xmlns:n" + std::to_string(n) + "=\"urn:n" + std::to_string(n) + "\"";
    }
    const std::string route =
        routeExtensions.empty()
            ? ""
            : "<fp:route><fp:route-name/><fp:flight-plan-index>1</fp:flight-plan-index><fp:route-point>"
              "<fp:waypoint-identifier>A</fp:waypoint-identifier><fp:waypoint-type>AIRPORT</fp:waypoint-type>"
              "<fp:waypoint-country-code>K1</fp:waypoint-country-code>" +
                  routeExtensions + "</fp:route-point></fp:route>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root +
           "><fp:waypoint-table><fp:waypoint><fp:identifier>A</fp:identifier><fp:type>AIRPORT</fp:type>"
           "<fp:country-code>K1</fp:country-code><fp:lat>1</fp:lat><fp:lon>1</fp:lon><fp:comment/>"
           "</fp:waypoint></fp:waypoint-table>" +
           route + "<fp:extensions>" + extensions + "</fp:extensions></fp:flight-plan>";
}

// On the card an extension keeps what its content uses of the declarations
// around it in the file - its names' prefixes and each "prefix:" in a value
// or a text, where its content does not bind the prefix itself - and the
// default namespace; the file's other namespaces stay behind. What the
// extensions take alike is declared once on the card's root (beside the
// root's own default namespace and xsi), the rest on each extension.
TEST(FlightPlanDocument, AnExtensionCarriesOnlyTheNamespacesItsContentUses) {
    // The root's declarations but its own, and each extension's.
    const auto declarations = [](const std::string& text) {
        const PlainDom_t card(text);
        std::vector<std::set<std::string>> found;
        found.push_back(Declarations(card.Root()));
        found.front().erase("xmlns=http://www.vorlix.com/xmlschemas/FlightPlan/v1");
        found.front().erase("xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance");
        for (const xercesc::DOMElement* extension : card.Extensions()) {
            found.push_back(Declarations(extension));
        }
        return found;
    };
    using Found_t = std::vector<std::set<std::string>>;
    const struct {
        const char* extensions;
        Found_t declared;  // the root's, then each extension's
        std::string routeExtensions = {};
    } cases[] = {
        {"<n1:a n2:k=\"v\">plain text</n1:a>", {{"xmlns:n1=urn:n1", "xmlns:n2=urn:n2"}, {"xmlns="}}},
        {"<n3:b xsi:type=\"xs:int\">5</n3:b>",
         {{"xmlns:n3=urn:n3", "xmlns:xs=http://www.w3.org/2001/XMLSchema"}, {"xmlns="}}},
        {"<n4:c>n5:Alpha, see http://example.org/</n4:c>", {{"xmlns:n4=urn:n4", "xmlns:n5=urn:n5"}, {"xmlns="}}},
        {"<n4:c k=\"n6:Beta\"><![CDATA[n7:Gamma]]></n4:c>",
         {{"xmlns:n4=urn:n4", "xmlns:n6=urn:n6", "xmlns:n7=urn:n7"}, {"xmlns="}}},
        {"<n6:d xmlns:n7=\"urn:other\"><n7:e n7:k=\"n7:x\"/></n6:d>",
         {{"xmlns:n6=urn:n6"}, {"xmlns=", "xmlns:n7=urn:other"}}},
        {"<n8:f><g xmlns=\"urn:g\">n9:Beta</g></n8:f>", {{"xmlns:n8=urn:n8", "xmlns:n9=urn:n9"}, {"xmlns="}}},
        {"<n1:a><!-- n2:no use --><?app n3:nor this?></n1:a>", {{"xmlns:n1=urn:n1"}, {"xmlns="}}},
        {"<n2:h xmlns:n2=\"urn:inner\">n2:Gamma</n2:h>", {{}, {"xmlns=", "xmlns:n2=urn:inner"}}},
        // Bound inside around one use, taken from above for the other.
        {"<n1:i><n5:j xmlns:n5=\"urn:five\">n5:x</n5:j>n5:y</n1:i>",
         {{"xmlns:n1=urn:n1", "xmlns:n5=urn:n5"}, {"xmlns="}}},
        {"<n1:k><n2:l xmlns:n3=\"urn:three\" a=\"n3:z\"/></n1:k>",
         {{"xmlns:n1=urn:n1", "xmlns:n2=urn:n2"}, {"xmlns="}}},
        // Two extensions that take a prefix alike, and one bound otherwise
        // around it: that one keeps its own.
        {"<n2:c/>",
         {{"xmlns:n1=urn:n1"}, {"xmlns="}, {"xmlns=", "xmlns:n2=urn:elsewhere"}, {"xmlns=", "xmlns:n2=urn:n2"}},
         "<fp:extensions xmlns:n2=\"urn:elsewhere\"><n1:a/><n1:b>n2:x</n1:b></fp:extensions>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions);
        const std::string plan = PlanOfTwelveNamespaces(c.extensions, c.routeExtensions);
        fpl::Document_t document;
        ASSERT_NO_THROW(document.Load(xml::IStringStream_t(plan, xml::SchemaMap_t()))) << plan;
        const fs::path output = TestFolder() / "card.fpl";
        SaveFile(document, output);
        const std::string text = ReadFile(output);
        EXPECT_EQ(Xmllint(output), 0) << text;
        EXPECT_EQ(declarations(text), c.declared) << text;
    }
}

// Seeded plans of extensions in six prefixes over four namespaces, bound on
// the root and again inside (the default namespace too), with prefixed and
// plain names, and "prefix:" words in values and texts: on the card every
// name and every such word means what it meant in the file, each extension
// declares no prefix its content does not mention, and the plan reads and
// writes the same again. CI runs a few seeds; others, or a failing one again:
//   FPL_EXTENSION_SEEDS="FIRST COUNT" fpl_tests --gtest_filter='*RandomExtensions*'
class ExtensionGenerator_t {
public:
    explicit ExtensionGenerator_t(std::uint32_t seed) : m_random(seed) {}

    std::string Plan() {
        std::string root = "<fp:flight-plan xmlns:fp=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\"";
        for (int p = 0; p < 6; ++p) {
            root += " xmlns:p" + std::to_string(p) + "=\"" + Uri() + "\"";
        }
        if (Chance(2)) {
            root += " xmlns=\"" + Uri() + "\"";
        }
        // Laid out or not: in the one the extensions are laid out anew, in
        // the other they stay as they are.
        const std::string line = Chance(2) ? "\n  " : "";
        std::string waypoints;
        for (int w = 0; w < 3; ++w) {
            waypoints += line + "<fp:waypoint><fp:identifier>W" + std::to_string(w) +
                         "</fp:identifier><fp:type>AIRPORT</fp:type><fp:country-code>K1</fp:country-code>"
                         "<fp:lat>1</fp:lat><fp:lon>1</fp:lon><fp:comment/>" +
                         (Chance(2) ? "<fp:extensions>" + Top() + "</fp:extensions>" : "") + "</fp:waypoint>";
        }
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + ">" + line + "<fp:waypoint-table>" + waypoints +
               line + "</fp:waypoint-table>" + line + "<fp:extensions>" + line + Top() + line + Top() + line +
               "</fp:extensions>" + line + "</fp:flight-plan>";
    }

private:
    int Below(int n) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(n)); }
    bool Chance(int oneIn) { return Below(oneIn) == 0; }
    std::string Uri() { return "urn:u" + std::to_string(Below(4)); }
    std::string Prefix() { return "p" + std::to_string(Below(6)); }

    // Words, some of them "prefix:word" (of a bound prefix or none).
    std::string Words() {
        std::string text;
        for (int n = Below(4); n >= 0; --n) {
            switch (Below(4)) {
            case 0: text += Prefix() + ":w" + std::to_string(Below(9)); break;
            case 1: text += "http://x.example/"; break;
            case 2: text += "zz:free"; break;
            default: text += "plain";
            }
            text += " ";
        }
        return text;
    }

    // An extension element: prefixed, so that it lies outside the
    // FlightPlan namespace (no prefix is ever bound to it but "fp").
    std::string Top() { return Element(Prefix(), 0); }

    std::string Element(const std::string& prefix, int depth) {
        const std::string name = (prefix.empty() ? "" : prefix + ":") + "e" + std::to_string(Below(9));
        std::string start = "<" + name;
        if (Chance(3)) {
            start += Chance(2) ? " xmlns:" + Prefix() + "=\"" + Uri() + "\""
                               : " xmlns=\"" + (Chance(2) ? Uri() : "") + "\"";
        }
        for (int a = Below(3); a > 0; --a) {
            start += " " + (Chance(2) ? Prefix() + ":" : "") + "a" + std::to_string(a) + "=\"" + Words() + "\"";
        }
        std::string content;
        for (int c = depth < 3 ? Below(4) : 0; c > 0; --c) {
            switch (Below(3)) {
            case 0: content += Words(); break;
            case 1: content += "<![CDATA[" + Words() + "]]>"; break;
            default: content += Element(Chance(3) ? "" : Prefix(), depth + 1);
            }
        }
        return start + ">" + content + "</" + name + ">";
    }

    std::mt19937 m_random;
};

// Each "prefix:" that a value or a text of the element holds.
std::vector<std::string> WordPrefixes(const std::string& text) {
    static const std::regex word("([A-Za-z_][A-Za-z0-9_.-]*):");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::string Uri(const xercesc::DOMNode* node, const std::string& prefix) {
    return Narrow(node->lookupNamespaceURI(xsd::cxx::xml::string(prefix).c_str()));
}

// The file's element and the card's side by side: the same names in the
// same namespaces, the same values and texts, each word's prefix bound alike;
// mentioned collects every prefix the file's subtree mentions.
void ExpectSameMeaning(const xercesc::DOMNode* file, const xercesc::DOMNode* card, std::set<std::string>& mentioned) {
    ASSERT_EQ(file->getNodeType(), card->getNodeType());
    const auto words = [&](const XMLCh* value) {
        for (const std::string& prefix : WordPrefixes(Narrow(value))) {
            mentioned.insert(prefix);
            if (Uri(file, prefix) != "(none)") {
                EXPECT_EQ(Uri(card, prefix), Uri(file, prefix)) << prefix << ": in " << Narrow(value);
            }
        }
    };
    if (file->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) {
        EXPECT_EQ(Narrow(card->getNodeValue()), Narrow(file->getNodeValue()));
        words(file->getNodeValue());
        return;
    }
    EXPECT_EQ(Narrow(card->getNamespaceURI()), Narrow(file->getNamespaceURI())) << Narrow(file->getNodeName());
    EXPECT_EQ(Narrow(card->getLocalName()), Narrow(file->getLocalName()));
    if (file->getPrefix() != nullptr) {
        mentioned.insert(Narrow(file->getPrefix()));
    }
    const auto attributes = [](const xercesc::DOMNode* element) {
        std::set<std::string> found;
        const xercesc::DOMNamedNodeMap* map = element->getAttributes();
        for (XMLSize_t i = 0; i < map->getLength(); ++i) {
            const xercesc::DOMNode* attribute = map->item(i);
            if (Narrow(attribute->getNamespaceURI()) != "http://www.w3.org/2000/xmlns/") {
                found.insert(Narrow(attribute->getNamespaceURI()) + " " + Narrow(attribute->getLocalName()) + "=" +
                             Narrow(attribute->getNodeValue()));
            }
        }
        return found;
    };
    EXPECT_EQ(attributes(card), attributes(file));
    const xercesc::DOMNamedNodeMap* map = file->getAttributes();
    for (XMLSize_t i = 0; i < map->getLength(); ++i) {
        const xercesc::DOMNode* attribute = map->item(i);
        if (Narrow(attribute->getNamespaceURI()) != "http://www.w3.org/2000/xmlns/") {
            if (attribute->getPrefix() != nullptr) {
                mentioned.insert(Narrow(attribute->getPrefix()));
            }
            words(attribute->getNodeValue());
        }
    }
    // Blanks alone between elements may be layout, laid anew on the card.
    const auto content = [](const xercesc::DOMNode* element) {
        std::vector<const xercesc::DOMNode*> nodes;
        for (const xercesc::DOMNode* child = element->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            const std::string value = Narrow(child->getNodeValue());
            if (child->getNodeType() != xercesc::DOMNode::TEXT_NODE ||
                value.find_first_not_of(" \n") != std::string::npos) {
                nodes.push_back(child);
            }
        }
        return nodes;
    };
    const std::vector<const xercesc::DOMNode*> before = content(file);
    const std::vector<const xercesc::DOMNode*> after = content(card);
    ASSERT_EQ(after.size(), before.size()) << "content of " << Narrow(file->getNodeName());
    for (std::size_t i = 0; i < before.size(); ++i) {
        ExpectSameMeaning(before[i], after[i], mentioned);
    }
}

TEST(FlightPlanDocument, RandomExtensionsMeanOnTheCardWhatTheyMeantInTheFile) {
    std::uint32_t first = 1;
    std::uint32_t count = 40;
    if (const char* text = std::getenv("FPL_EXTENSION_SEEDS")) {
        std::istringstream(text) >> first >> count;
    }
    for (std::uint32_t seed = first; seed < first + count; ++seed) {
        SCOPED_TRACE("replay: FPL_EXTENSION_SEEDS=\"" + std::to_string(seed) +
                     " 1\" fpl_tests --gtest_filter='*RandomExtensions*'");
        const std::string plan = ExtensionGenerator_t(seed).Plan();
        fpl::Document_t document;
        ASSERT_NO_THROW(document.Load(xml::IStringStream_t(plan, xml::SchemaMap_t()))) << plan;
        const std::string saved = SaveToText(document);

        const PlainDom_t file(plan);
        const PlainDom_t card(saved);
        const std::vector<const xercesc::DOMElement*> before = file.Extensions();
        const std::vector<const xercesc::DOMElement*> after = card.Extensions();
        ASSERT_EQ(after.size(), before.size()) << saved;
        std::set<std::string> mentionedByAny;
        for (std::size_t i = 0; i < before.size(); ++i) {
            std::set<std::string> mentioned;
            ExpectSameMeaning(before[i], after[i], mentioned);
            mentionedByAny.insert(mentioned.begin(), mentioned.end());
            const std::set<std::string> own = Declarations(before[i]);
            for (const std::string& declaration : Declarations(after[i])) {
                const std::string prefix = declaration.rfind("xmlns:", 0) == 0
                                               ? declaration.substr(6, declaration.find('=') - 6)
                                               : std::string();
                EXPECT_TRUE(own.count(declaration) != 0 || prefix.empty() || mentioned.count(prefix) != 0)
                    << declaration << " is not used by\n" << plan;
            }
        }
        // The card's root declares for the extensions what they mention.
        for (const std::string& declaration : Declarations(card.Root())) {
            const std::string prefix = declaration.substr(6, declaration.find('=') - 6);
            EXPECT_TRUE(declaration.rfind("xmlns=", 0) == 0 || prefix == "xsi" || mentionedByAny.count(prefix) != 0)
                << declaration << " is not used by\n" << plan;
        }
        fpl::Document_t reread;
        ASSERT_NO_THROW(reread.Load(xml::IStringStream_t(saved, xml::SchemaMap_t()))) << saved;
        EXPECT_EQ(SaveToText(reread), saved);
        if (::testing::Test::HasFailure()) {
            std::cerr << "the plan:\n" << plan << "\non the card:\n" << saved << "\n";
            return;
        }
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
