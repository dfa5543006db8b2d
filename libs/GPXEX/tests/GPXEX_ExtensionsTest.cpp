// The extension bindings: version 3 (read and written), version 2 (read only)
// and the geocache cache, built from elements the way the import picks them
// and written through their root-element functions.

#include "GPXEX_Gpxgc10.h"
#include "GPXEX_Gpxx2.h"
#include "GPXEX_Gpxx3.h"

#include "GPXEX_Namespaces.h"
#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace gpxex {
namespace {

using test::Parsed_t;

// These are narrow strings because they are pasted into XML source text. The namespace constants
// of the library are wide and go into the writer's maps, so a test that searches the output for
// kV3 also checks that both spellings agree.
const std::string kV3 = "http://www.vorlix.com/xmlschemas/GpxExtensions/v3";
const std::string kV2 = "http://www.vorlix.com/xmlschemas/GpxExtensions/v2";
const std::string kCache = "http://www.stashfinder.com/cache/1/0";

// An element named name (prefix "gpxx" or "stashfinder") in the namespace,
// holding content; parsed without validation.
Parsed_t Element(const std::string& name, const std::string& ns, const std::string& content,
                 const std::string& attributes = "") {
    // Content has to use the prefix chosen here, since it is the only one the root declares:
    // "stashfinder" for kCache and "gpxx" for every other namespace. Element("cache", kV3, "")
    // therefore gives a gpxx:cache element.
    const std::string prefix = ns == kCache ? "stashfinder" : "gpxx";
    // The attributes follow the closing quote of the namespace declaration directly, so a text
    // that is not empty must begin with a blank, as " available=\"True\"" does.
    return Parsed_t("<" + prefix + ":" + name + " xmlns:" + prefix + "=\"" + ns + "\"" + attributes + ">" + content +
                    "</" + prefix + ":" + name + ">");
}

// Builds a map with a single prefix. Its schema member stays empty, so the root gets a namespace
// declaration but no schema location, and the tests can search for the complete start tag.
xml_schema::namespace_infomap Map(const std::wstring& prefix, const std::wstring& ns) {
    xml_schema::namespace_infomap map;
    map[prefix].name = ns;
    return map;
}

// The document as text without the white space between tags, which the
// writer's indentation adds.
std::string Compact(const std::string& text) {
    // Each round copies up to and including the next '>' and then decides whether the white space
    // behind it is indentation. "<a>\n  <b> x </b>" becomes "<a><b> x </b>".
    std::string compact;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t close = text.find('>', at);
        if (close == std::string::npos) {
            // Text after the last '>' is copied unchanged. Without this branch, npos + 1 would
            // wrap to zero and the loop would not advance.
            compact += text.substr(at);
            break;
        }
        compact += text.substr(at, close + 1 - at);
        // At the end of the document this gives npos, which ends the loop and drops the trailing
        // white space.
        at = text.find_first_not_of(" \n\t", close + 1);
        // White space followed by something other than a tag belongs to a value. Going back to
        // just behind the '>' keeps it, so "<name> n </name>" does not lose its leading blank.
        if (at != std::string::npos && text[at] != '<') {
            at = close + 1;
        }
    }
    return compact;
}

// Takes the writer's result by reference, so a temporary document passed in lives until the call
// is done and is then freed by its own pointer.
std::string Text(const xml_schema::dom::unique_ptr<xercesc::DOMDocument>& document) {
    return Compact(test::ToText(*document));
}

TEST(GpxExtensionsV3, RequiredMembersAndAttributesAreNamedWhenMissing) {
    // The exception is caught by hand because its name and namespace are checked too, which
    // EXPECT_THROW cannot do. ADD_FAILURE is reached only when nothing was thrown.
    try {
        gpxx3::RouteExtension_t(Element("RouteExtension", kV3, "").Root());
        ADD_FAILURE();
    } catch (const xsd::cxx::tree::expected_element<wchar_t>& e) {
        EXPECT_EQ(L"IsAutoNamed", e.name());
        // A missing element is reported with its namespace, whereas the attributes below have none
        // and are reported with an empty one.
        EXPECT_EQ(GpxExtensionsV3Namespace, e.namespace_());
    }
    struct Case_t {
        const char* attributes;
        const wchar_t* missing;
    };
    // In the second case q:lat and q:lon have the right local names but stand in a foreign
    // namespace, so they do not count and lat is missing. In the third both are missing and lat is
    // the one reported.
    for (const Case_t& c : {Case_t{" lat=\"1\"", L"lon"}, Case_t{" xmlns:q=\"urn:q\" q:lat=\"1\" q:lon=\"2\"", L"lat"},
                            Case_t{"", L"lat"}}) {
        const Parsed_t point = Element("RoutePointExtension", kV3,
                                       std::string("<gpxx:rpt") + c.attributes + "/>");
        try {
            gpxx3::RoutePointExtension_t(point.Root());
            ADD_FAILURE() << c.attributes;
        } catch (const xsd::cxx::tree::expected_attribute<wchar_t>& e) {
            EXPECT_EQ(c.missing, e.name()) << c.attributes;
            EXPECT_EQ(L"", e.namespace_());
        }
    }
}

TEST(GpxExtensionsV3, TextsOfBooleansTokensAndEnumerations) {
    struct Bool_t {
        const char* text;
        bool value;
    };
    // Blanks around the word are ignored, and then just "1" and "true" count as true. Other texts,
    // such as "TRUE", "yes" or an empty one, give false without an exception, so a misspelt flag
    // goes unnoticed.
    for (const Bool_t& c : {Bool_t{" 1 ", true}, Bool_t{"\ttrue\n", true}, Bool_t{"TRUE", false},
                            Bool_t{"yes", false}, Bool_t{"0", false}, Bool_t{"", false}}) {
        const Parsed_t parsed = Element("RouteExtension", kV3, std::string("<gpxx:IsAutoNamed>") + c.text +
                                                                   "</gpxx:IsAutoNamed>");
        EXPECT_EQ(c.value, gpxx3::RouteExtension_t(parsed.Root()).IsAutoNamed()) << c.text;
    }
    // The line break, blank and tab around the literal are removed before it is looked up.
    const gpxx3::TrackExtension_t red(
        Element("TrackExtension", kV3, "<gpxx:DisplayColor>\n Red\t</gpxx:DisplayColor>").Root());
    EXPECT_EQ(gpxx3::DisplayColor_t::Red, *red.DisplayColor());
    // The whole literal must match, including its case. "Re" and "Redd" would slip through a
    // comparison that stops at the shorter of two texts.
    for (const char* colour : {"red", "Purple", "Re", "Redd", ""}) {
        EXPECT_THROW(gpxx3::TrackExtension_t(Element("TrackExtension", kV3, std::string("<gpxx:DisplayColor>") +
                                                                                 colour + "</gpxx:DisplayColor>")
                                                 .Root()),
                     xsd::cxx::tree::unexpected_enumerator<wchar_t>)
            << colour;
    }
    // Every literal is found through the index table.
    const char* colours[] = {"Black", "DarkRed", "DarkGreen", "DarkYellow", "DarkBlue", "DarkMagenta",
                             "DarkCyan", "LightGray", "DarkGray", "Red", "Green", "Yellow",
                             "Blue", "Magenta", "Cyan", "White", "Transparent"};
    // The array stands in the order of the enumerators, so the index is the expected value: 0 for
    // Black, 9 for Red, 16 for Transparent. A new colour needs its place in the array and a higher
    // bound here.
    for (int value = 0; value < 17; ++value) {
        const gpxx3::TrackExtension_t track(Element("TrackExtension", kV3, std::string("<gpxx:DisplayColor>") +
                                                                               colours[value] + "</gpxx:DisplayColor>")
                                                .Root());
        // The inner cast turns the binding's class into its enumerator, and the outer one makes a
        // plain number that can be compared with the index.
        EXPECT_EQ(value, static_cast<int>(static_cast<gpxx3::DisplayColor_t::value>(*track.DisplayColor())));
    }
    // Here the enumeration is made from a text rather than an element. The cast belongs to the
    // expectation because asking for the value requires the literal to be looked up, and the
    // lower-case spelling is not one.
    EXPECT_THROW(static_cast<gpxx3::DisplayMode_t::value>(gpxx3::DisplayMode_t(L"symbolonly")),
                 xsd::cxx::tree::unexpected_enumerator<wchar_t>);
    // One element gathers the different white space rules: numbers are trimmed, a category is kept
    // as written, and address lines, phone numbers and their Category attribute are collapsed.
    const gpxx3::WaypointExtension_t waypoint(
        Element("WaypointExtension", kV3,
                "<gpxx:Proximity> INF </gpxx:Proximity><gpxx:Depth>-12.5</gpxx:Depth>"
                "<gpxx:Categories><gpxx:Category>  two  blanks </gpxx:Category></gpxx:Categories>"
                "<gpxx:Address><gpxx:StreetAddress> Main \t Street\n 1 </gpxx:StreetAddress>"
                "<gpxx:StreetAddress>b</gpxx:StreetAddress><gpxx:StreetAddress>c</gpxx:StreetAddress>"
                "</gpxx:Address><gpxx:PhoneNumber Category=\" home  line \"> +41  1 </gpxx:PhoneNumber>")
            .Root());
    EXPECT_EQ(std::numeric_limits<double>::infinity(), *waypoint.Proximity());
    EXPECT_EQ(-12.5, *waypoint.Depth());
    // The leading, inner and trailing blanks all survive, unlike those of the address line below.
    EXPECT_EQ(L"  two  blanks ", waypoint.Categories()->Category()[0]);
    // An ASSERT, because the next line indexes the sequence and must not run when it is empty.
    ASSERT_EQ(3u, waypoint.Address()->StreetAddress().size());
    // Tabs and line breaks become blanks, runs shrink to one and the ends are cut: " Main \t
    // Street\n 1 " gives "Main Street 1".
    EXPECT_EQ(L"Main Street 1", waypoint.Address()->StreetAddress()[0]);
    EXPECT_EQ(L"+41 1", waypoint.PhoneNumber()[0]);
    EXPECT_EQ(L"home line", *waypoint.PhoneNumber()[0].Category());
}

TEST(GpxExtensionsV3, TheVisitStopsSilently) {
    // Children are taken in turn until one has no place. The second Temperature finds its member
    // already set and ends the visit, so the first value stays and the Depth behind it is not
    // read. No exception tells the caller.
    const gpxx3::TrackPointExtension_t point(
        Element("TrackPointExtension", kV3,
                "<gpxx:Temperature>1</gpxx:Temperature><gpxx:Temperature>2</gpxx:Temperature>"
                "<gpxx:Depth>3</gpxx:Depth>")
            .Root());
    EXPECT_EQ(1.0, *point.Temperature());
    EXPECT_FALSE(point.Depth().present());
    // An unknown child ends the visit in the same way, even as the first one, so the valid Depth
    // after it is lost.
    const gpxx3::WaypointExtension_t unknown(
        Element("WaypointExtension", kV3, "<gpxx:Unknown/><gpxx:Depth>3</gpxx:Depth>").Root());
    EXPECT_FALSE(unknown.Depth().present());
    // Order does not matter as long as each comes first of its kind.
    const gpxx3::TrackPointExtension_t reversed(
        Element("TrackPointExtension", kV3, "<gpxx:Depth>3</gpxx:Depth><gpxx:Temperature>1</gpxx:Temperature>")
            .Root());
    EXPECT_TRUE(reversed.Depth().present() && reversed.Temperature().present());
}

TEST(GpxExtensionsV3, ExtensionsKeepForeignElementsUntilOneWithoutOrInTheOwnNamespace) {
    // t:a and u:c are in foreign namespaces and are kept. The element without a namespace ends the
    // visit, so t:late is dropped although it would qualify by itself, which leaves two.
    const gpxx3::TrackExtension_t track(
        Element("TrackExtension", kV3,
                "<gpxx:Extensions><t:a xmlns:t=\"urn:third\" t:x=\"1\"><t:b>deep</t:b></t:a>"
                "<u:c xmlns:u=\"urn:fourth\"/><plain/><t:late xmlns:t=\"urn:third\"/></gpxx:Extensions>")
            .Root());
    ASSERT_EQ(2u, track.Extensions()->any().size());
    // Kept elements are written back as whole subtrees with their own prefixes and declarations,
    // although the map names only the gpxx prefix.
    const std::string written = Text(gpxx3::TrackExtension(track, Map(L"gpxx", GpxExtensionsV3Namespace)));
    EXPECT_NE(std::string::npos,
              written.find("<t:a t:x=\"1\" xmlns:t=\"urn:third\"><t:b>deep</t:b></t:a>"))
        << written;
    EXPECT_NE(std::string::npos, written.find("<u:c xmlns:u=\"urn:fourth\"/>")) << written;
    EXPECT_EQ(std::string::npos, written.find("late")) << written;
    // An element of the extension's own namespace ends the visit as well. Standing first, it
    // leaves the sequence empty, while the Extensions member itself is still present.
    const gpxx3::TrackExtension_t own(
        Element("TrackExtension", kV3, "<gpxx:Extensions><gpxx:x/><t:a xmlns:t=\"urn:third\"/></gpxx:Extensions>")
            .Root());
    EXPECT_TRUE(own.Extensions()->any().empty());
}

TEST(GpxExtensionsV3, WritingFormatsAndRootFunctions) {
    gpxx3::TrackPointExtension_t point;
    // Depth is set before Temperature on purpose: the expected text has them the other way round,
    // so the order of output does not follow the order of the calls.
    point.Depth(3.0);
    // Infinity has to come out in the XML Schema spelling "-INF", not in the one a C++ stream
    // would produce. Finite values get seven decimals, as in 3.0000000.
    point.Temperature(-std::numeric_limits<double>::infinity());
    const std::string written = Text(gpxx3::TrackPointExtension(point, Map(L"gpxx", GpxExtensionsV3Namespace)));
    EXPECT_NE(std::string::npos,
              written.find("<gpxx:TrackPointExtension xmlns:gpxx=\"" + kV3 +
                           "\"><gpxx:Temperature>-INF</gpxx:Temperature><gpxx:Depth>3.0000000</gpxx:Depth>"))
        << written;

    gpxx3::RoutePointExtension_t route;
    unsigned char bytes[18];
    for (unsigned char byte = 0; byte < 18; ++byte) {
        // The product is an int and needs the cast. The largest, 17 * 15 = 255, still fits, so the
        // bytes run 00, 0F, 1E up to FF and cover every hexadecimal digit.
        bytes[byte] = static_cast<unsigned char>(byte * 15);
    }
    const gpxx3::Subclass_t subclass(xml_schema::hex_binary(bytes, sizeof bytes));
    route.Subclass(subclass);
    // The constructor takes the latitude first and the longitude second, as the expected lat and
    // lon attributes below show.
    gpxx3::AutoroutePoint_t rpt(-0.25, 12.5);
    rpt.Subclass(subclass);
    route.rpt().push_back(rpt);
    const std::string routeText = Text(gpxx3::RoutePointExtension(route, Map(L"gpxx", GpxExtensionsV3Namespace)));
    // Eighteen bytes give 36 digits, in upper case and without separators.
    const std::string hex = "000F1E2D3C4B5A69788796A5B4C3D2E1F0FF";
    EXPECT_NE(std::string::npos, routeText.find("<gpxx:Subclass>" + hex + "</gpxx:Subclass>")) << routeText;
    EXPECT_NE(std::string::npos, routeText.find("<gpxx:rpt lat=\"-0.2500000\" lon=\"12.5000000\"><gpxx:Subclass>" +
                                                hex))
        << routeText;

    // IsAutoNamed is always written; an empty extension is an empty element.
    EXPECT_NE(std::string::npos, Text(gpxx3::RouteExtension(gpxx3::RouteExtension_t(false),
                                                            Map(L"gpxx", GpxExtensionsV3Namespace)))
                                     .find("<gpxx:IsAutoNamed>false</gpxx:IsAutoNamed>"));
    // A member that is not set leaves no trace, so an extension with nothing set shrinks to a
    // single tag that carries just the namespace declaration.
    EXPECT_NE(std::string::npos,
              Text(gpxx3::WaypointExtension(gpxx3::WaypointExtension_t(), Map(L"gpxx", GpxExtensionsV3Namespace)))
                  .find("<gpxx:WaypointExtension xmlns:gpxx=\"" + kV3 + "\"/>"));

    // Bad maps and wrong roots.
    EXPECT_THROW(gpxx3::WaypointExtension(gpxx3::WaypointExtension_t(), Map(L"gpxx", L"urn:other")),
                 xsd::cxx::tree::no_namespace_mapping<wchar_t>);
    // The map has to give a prefix to the extension's own namespace. An empty map fails just like
    // the one above, which gives the right prefix to another namespace.
    EXPECT_THROW(gpxx3::TrackExtension(gpxx3::TrackExtension_t(), xml_schema::namespace_infomap()),
                 xsd::cxx::tree::no_namespace_mapping<wchar_t>);
    const Parsed_t routeRoot = Element("RouteExtension", kV3, "");
    // This form fills the root of an existing document and first compares that root with the
    // element it stands for. The same document is then accepted by the matching function below.
    EXPECT_THROW(gpxx3::WaypointExtension(routeRoot.Document(), gpxx3::WaypointExtension_t()),
                 xsd::cxx::tree::unexpected_element<wchar_t>);
    // No map is passed, since the parsed root already declares the prefix that the new child
    // appears under.
    gpxx3::RouteExtension(routeRoot.Document(), gpxx3::RouteExtension_t(true));
    EXPECT_NE(std::string::npos, Compact(test::ToText(routeRoot.Document())).find("<gpxx:IsAutoNamed>true</gpxx:IsAutoNamed>"));
}

TEST(GpxExtensionsV3, WhatIsWrittenIsReadBackEqual) {
    gpxx3::WaypointExtension_t waypoint;
    waypoint.Proximity(25.5);
    waypoint.DisplayMode(gpxx3::DisplayMode_t::SymbolAndDescription);
    gpxx3::Categories_t categories;
    // The ampersand and the angle brackets must be escaped on writing and restored on reading. The
    // city further down does the same for a character outside ASCII.
    categories.Category().push_back(L"Food & <Drink>");
    waypoint.Categories(categories);
    gpxx3::Address_t address;
    address.City(L"Zürich");
    waypoint.Address(address);
    gpxx3::PhoneNumber_t phone(L"+41 44");
    phone.Category(L"Office");
    waypoint.PhoneNumber().push_back(phone);
    const std::string text = Text(gpxx3::WaypointExtension(waypoint, Map(L"gpxx", GpxExtensionsV3Namespace)));
    EXPECT_NE(std::string::npos, text.find("<gpxx:Category>Food &amp; &lt;Drink&gt;</gpxx:Category>")) << text;
    const Parsed_t parsed(text);
    // The comparison is between two written texts, so a value lost or changed by reading shows up
    // as a difference in the second one.
    EXPECT_EQ(text, Text(gpxx3::WaypointExtension(gpxx3::WaypointExtension_t(parsed.Root()),
                                                  Map(L"gpxx", GpxExtensionsV3Namespace))));
}

TEST(GpxExtensionsV2, ReadsItsVocabularyWithTheSameRules) {
    // Prefix and element names are those of version 3, and just the namespace differs. The values
    // are read by separate gpxx2 types that follow the same white space and enumeration rules.
    const gpxx2::WaypointExtension_t waypoint(
        Element("WaypointExtension", kV2,
                "<gpxx:Proximity>10</gpxx:Proximity><gpxx:DisplayMode> SymbolAndName </gpxx:DisplayMode>"
                "<gpxx:Categories><gpxx:Category>a</gpxx:Category><gpxx:Category>b</gpxx:Category></gpxx:Categories>")
            .Root());
    EXPECT_EQ(10.0, *waypoint.Proximity());
    EXPECT_EQ(gpxx2::DisplayMode_t::SymbolAndName, *waypoint.DisplayMode());
    ASSERT_EQ(2u, waypoint.Categories()->Category().size());
    EXPECT_EQ(L"b", waypoint.Categories()->Category()[1]);
    EXPECT_TRUE(gpxx2::RouteExtension_t(Element("RouteExtension", kV2, "<gpxx:IsAutoNamed>1</gpxx:IsAutoNamed>")
                                            .Root())
                    .IsAutoNamed());
    try {
        gpxx2::RouteExtension_t(Element("RouteExtension", kV2, "").Root());
        ADD_FAILURE();
    } catch (const xsd::cxx::tree::expected_element<wchar_t>& e) {
        EXPECT_EQ(L"IsAutoNamed", e.name());
        EXPECT_EQ(GpxExtensionsV2Namespace, e.namespace_());
    }
    // A version 3 child is unknown here.
    const gpxx2::TrackPointExtension_t point(
        Element("TrackPointExtension", kV2, "<v3:Depth xmlns:v3=\"" + kV3 + "\">1</v3:Depth>").Root());
    EXPECT_FALSE(point.Depth().present() || point.Temperature().present());
    EXPECT_THROW(gpxx2::WaypointExtension_t(
                     Element("WaypointExtension", kV2, "<gpxx:DisplayMode>symbolonly</gpxx:DisplayMode>").Root()),
                 xsd::cxx::tree::unexpected_enumerator<wchar_t>);
}

TEST(GpxGeocacheBinding, EveryValueIsTextKeptAsItStands) {
    // The sample holds values that no number or boolean type would take, such as "hard-ish" and
    // "True", repeated owners and texts, and a second name placed before the hints.
    const Parsed_t parsed = Element(
        "cache", kCache,
        "<stashfinder:placed_by>p</stashfinder:placed_by><stashfinder:name> n </stashfinder:name>"
        "<stashfinder:owner id=\"1\">o1</stashfinder:owner><stashfinder:owner>o2</stashfinder:owner>"
        "<stashfinder:difficulty>hard-ish</stashfinder:difficulty>"
        "<stashfinder:logs><stashfinder:log><stashfinder:text>a</stashfinder:text><stashfinder:text>b"
        "</stashfinder:text><stashfinder:text encoded=\"True\">c</stashfinder:text></stashfinder:log>"
        "</stashfinder:logs>"
        "<stashfinder:travelbugs><stashfinder:travelbug xmlns:q=\"urn:q\" q:id=\"7\" ref=\"TB\"/>"
        "</stashfinder:travelbugs>"
        "<stashfinder:name>second</stashfinder:name><stashfinder:encoded_hints>h</stashfinder:encoded_hints>",
        " available=\"True\" id=\"GC1\"");
    const gpxgc10::cache cache(parsed.Root());
    EXPECT_EQ(L" n ", *cache.name());
    EXPECT_EQ(L"p", *cache.placed_by());
    ASSERT_EQ(2u, cache.owner().size());
    EXPECT_EQ(L"1", *cache.owner()[0].id());
    EXPECT_FALSE(cache.owner()[1].id().present());
    EXPECT_EQ(L"hard-ish", *cache.difficulty());
    // The second name finds its member taken and ends the visit, so the hints behind it are not
    // read.
    EXPECT_FALSE(cache.encoded_hints().present());
    const gpxgc10::log& log = cache.logs()[0].log()[0];
    EXPECT_FALSE(log.date().present());
    ASSERT_EQ(3u, log.text().size());
    EXPECT_EQ(L"True", *log.text()[2].encoded());
    // q:id lies in a foreign namespace and is not taken for the travelbug's own id attribute.
    EXPECT_FALSE(cache.travelbugs()[0].travelbug()[0].id().present());
    EXPECT_EQ(L"True", *cache.available());

    // The function that writes the root carries a trailing underscore, which keeps it apart from
    // the type named cache.
    const std::string written = Text(gpxgc10::cache_(cache, Map(L"stashfinder", GeocacheNamespace)));
    for (const char* piece : {"<stashfinder:name> n </stashfinder:name>", "available=\"True\"",
                              "<stashfinder:owner id=\"1\">o1</stashfinder:owner>",
                              "<stashfinder:owner>o2</stashfinder:owner>",
                              "<stashfinder:text encoded=\"True\">c</stashfinder:text>"}) {
        EXPECT_NE(std::string::npos, written.find(piece)) << piece << "\n" << written;
    }
    // Both owners were found by the loop above, so this compares two real positions and shows that
    // repeated elements keep their order.
    EXPECT_LT(written.find("o1"), written.find("o2"));
}

TEST(GpxGeocacheBinding, EmptyCachesAndWrongRoots) {
    const gpxgc10::cache empty(Element("cache", kCache, "").Root());
    EXPECT_FALSE(empty.name().present() || empty.id().present() || empty.available().present());
    EXPECT_TRUE(empty.owner().empty() && empty.logs().empty() && empty.travelbugs().empty());
    EXPECT_NE(std::string::npos, Text(gpxgc10::cache_(empty, Map(L"stashfinder", GeocacheNamespace)))
                                     .find("<stashfinder:cache xmlns:stashfinder=\"" + kCache + "\"/>"));
    // The local name is right and only the namespace is wrong, so the refusal below shows that the
    // root check compares both.
    const Parsed_t other = Element("cache", kV3, "");
    EXPECT_THROW(gpxgc10::cache_(other.Document(), empty), xsd::cxx::tree::unexpected_element<wchar_t>);
    EXPECT_THROW(gpxgc10::cache_(empty, Map(L"gpxx", GpxExtensionsV3Namespace)),
                 xsd::cxx::tree::no_namespace_mapping<wchar_t>);
}

}  // namespace
}  // namespace gpxex
