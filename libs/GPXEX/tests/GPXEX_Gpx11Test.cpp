// unity: alone (file-local names that another source of its target defines too)
// The GPX 1.1 binding: how a document is read (stops, attribute checks, the
// default version, kept extensions) and written (member order, number and
// date-time texts, namespace maps), on documents parsed without validation so
// that the binding's own rules show.

#include "GPXEX_Gpx11.h"

#include "GPXEX_Namespaces.h"
#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace gpxex {
namespace {

using test::Parsed_t;

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// Both prefixes leave the root open: a test appends the children and then "</gpx>", or lets
// ReadBody do both. The default namespace declared here also covers unprefixed children, which
// matters wherever a test writes an element without a prefix.
const std::string kGpxOpen = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"t\">";

// The parsed document is destroyed on return, so the tree handed back has to stand on its own. The
// extension tests rely on this: they look at kept foreign elements after their source document is
// gone.
std::unique_ptr<gpx11::gpxType> Read(const std::string& text, xml_schema::flags flags = 0) {
    const Parsed_t parsed(text);
    return gpx11::ReadGpx(parsed.Document(), flags);
}

// The body is the content of the root, such as a run of "<wpt>" elements; it must be well formed
// by itself, since the closing tag is added right after it.
std::unique_ptr<gpx11::gpxType> ReadBody(const std::string& body) { return Read(kHeader + kGpxOpen + body + "</gpx>"); }

// The empty prefix makes GPX 1.1 the default namespace, so elements are written without a prefix.
// The tests depend on that when they search the output for plain "<name>" or "<trk>". The schema
// entry is what yields the xsi:schemaLocation attribute.
xml_schema::namespace_infomap DefaultMap() {
    xml_schema::namespace_infomap map;
    map[L""].name = Gpx11Namespace;
    map[L""].schema = Gpx11SchemaLocation;
    return map;
}

// The file as the GPX 1.1 document writes it.
std::string Write(const gpx11::gpxType& gpx) {
    // A new stream takes the global C++ locale of the moment. In the locale test it therefore
    // carries the decimal comma too, and the output shows whether the binding lets that through.
    std::ostringstream out;
    gpx11::WriteGpx(out, gpx, DefaultMap(), L"UTF-8");
    return out.str();
}

// Reading stops at the first required attribute that is missing, so the name in the exception
// reveals the order of the checks. That order is fixed here because callers can see it in the
// error.
TEST(Gpx11Reading, MissingRequiredAttributesAreNamedInTheirCheckOrder) {
    struct Case_t {
        std::string body;
        std::wstring name;
    };
    // Where several attributes are missing, the first one checked is expected: "<wpt/>" lacks both
    // and reports lat, so lat comes before lon. The prefixed q:lat and q:lon do not count, because
    // the binding looks for attributes without a namespace.
    const Case_t cases[] = {
        {"<wpt lat=\"1\"/>", L"lon"},
        {"<wpt/>", L"lat"},
        {"<wpt xmlns:q=\"urn:q\" q:lat=\"1\" q:lon=\"2\"/>", L"lat"},
        {"<wpt lat=\"1\" lon=\"2\"><link/></wpt>", L"href"},
        {"<metadata><copyright/></metadata>", L"author"},
        {"<metadata><author><email/></author></metadata>", L"id"},
        {"<metadata><author><email id=\"a\"/></author></metadata>", L"domain"},
        {"<metadata><bounds/></metadata>", L"minlat"},
        {"<metadata><bounds minlat=\"1\" minlon=\"1\" maxlat=\"2\"/></metadata>", L"maxlon"},
        // Each child is read before its member is found already set.
        {"<metadata><bounds minlat=\"1\" minlon=\"1\" maxlat=\"2\" maxlon=\"2\"/>"
         "<bounds minlat=\"1\" minlon=\"1\" maxlat=\"2\"/></metadata>",
         L"maxlon"},
    };
    for (const Case_t& c : cases) {
        try {
            ReadBody(c.body);
            // Reached when no exception came. It records the failure without leaving the loop, so
            // the remaining cases still run. An exception of another type is not caught here and
            // fails the whole test.
            ADD_FAILURE() << c.body;
        } catch (const xsd::cxx::tree::expected_attribute<wchar_t>& e) {
            EXPECT_EQ(c.name, e.name()) << c.body;
            EXPECT_EQ(L"", e.namespace_()) << c.body;
        }
    }
    try {
        // This root lacks version as well as creator, yet creator is the one reported: a missing
        // version is filled in by its default and is no error.
        Read(kHeader + "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"/>");
        ADD_FAILURE();
    } catch (const xsd::cxx::tree::expected_attribute<wchar_t>& e) {
        EXPECT_EQ(L"creator", e.name());
    }
}

// The version is not compared with 1.1. A missing one reads as "1.1", while "7" is accepted and
// returned unchanged, so code that needs a real 1.1 file has to look at the value itself.
TEST(Gpx11Reading, VersionDefaultsTo11AndIsOtherwiseKeptAsWritten) {
    EXPECT_EQ(L"1.1", Read(kHeader + "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" creator=\"c\"/>")->version());
    const auto other = Read(kHeader + "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"7\" creator=\"c\"/>");
    EXPECT_EQ(L"7", other->version());
    EXPECT_EQ(L"c", other->creator());
}

TEST(Gpx11Reading, TheRootMustBeGpxInTheGpx11Namespace) {
    // One root has the right name in the wrong namespace, the other the wrong name in the right
    // namespace, so a check of just one half would let one of them pass.
    for (const std::string root : {"<gpx xmlns=\"http://www.topografix.com/GPX/1/0\" creator=\"c\"/>",
                                   "<gpz xmlns=\"http://www.topografix.com/GPX/1/1\" creator=\"c\"/>"}) {
        // Run with two flag values to show that the root check and its exception do not depend on
        // them.
        for (const xml_schema::flags flags : {0ul, 0x100ul}) {
            try {
                Read(kHeader + root, flags);
                ADD_FAILURE() << root;
            } catch (const xsd::cxx::tree::unexpected_element<wchar_t>& e) {
                EXPECT_EQ(L"gpx", e.expected_name());
                EXPECT_EQ(Gpx11Namespace, e.expected_namespace());
                // Name and namespace are joined because the two roots differ from the expected one
                // in different halves; the joined texts differ in both cases.
                EXPECT_NE(e.expected_name() + e.expected_namespace(),
                          e.encountered_name() + e.encountered_namespace());
            }
        }
    }
}

// A stop ends the visit of one parent, without an exception, and the later children of that parent
// are lost. Its siblings are still read, which is why three waypoints and two tracks arrive
// although four of these five elements are cut short.
TEST(Gpx11Reading, TheVisitStopsSilentlyAtASecondOptionalOrAnUnknownChild) {
    // In the first waypoint the second name ends the visit, so sym stays unset. In the third the
    // unknown child comes first and even the name is lost. In the first track the name follows
    // trkseg and is still accepted: reading does not insist on schema order. In the second track
    // foreign:name has the right local name but another namespace, so it stops the visit before
    // desc.
    const auto gpx = ReadBody(
        "<wpt lat=\"1.5\" lon=\"2.5\"><name>first</name><name>second</name><sym>Anchor</sym></wpt>"
        "<wpt lat=\"3\" lon=\"4\"><ele>1</ele><ele>not a number</ele><sym>Bell</sym></wpt>"
        "<wpt lat=\"5\" lon=\"6\"><unknown/><name>late</name></wpt>"
        "<trk><trkseg><trkpt lat=\"0\" lon=\"0\"/></trkseg><name>after</name></trk>"
        "<trk><name>x</name><foreign:name xmlns:foreign=\"urn:f\"/><desc>lost</desc></trk>");
    // An ASSERT, since the lines below index into the list and would run past its end if a
    // waypoint were missing.
    ASSERT_EQ(3u, gpx->wpt().size());
    const gpx11::wptType& first = gpx->wpt()[0];
    EXPECT_EQ(L"first", *first.name());
    EXPECT_FALSE(first.sym().present());
    EXPECT_EQ(1.5, static_cast<double>(first.lat()));
    EXPECT_EQ(2.5, static_cast<double>(first.lon()));
    // A number member is found set before its text is read.
    EXPECT_EQ(1.0, *gpx->wpt()[1].ele());
    EXPECT_FALSE(gpx->wpt()[1].sym().present());
    EXPECT_FALSE(gpx->wpt()[2].name().present());
    ASSERT_EQ(2u, gpx->trk().size());
    EXPECT_EQ(L"after", *gpx->trk()[0].name());
    EXPECT_EQ(1u, gpx->trk()[0].trkseg().size());
    EXPECT_FALSE(gpx->trk()[1].desc().present());
}

// Literals are compared with their letter case: "dgps" is a value, "DGPS" throws. Unlike an
// unknown child, which quietly ends the visit of its parent, a bad enumeration text makes the
// whole read fail.
TEST(Gpx11Reading, AFixOutsideItsLiteralsIsAnUnexpectedEnumerator) {
    EXPECT_EQ(gpx11::fixType::value::dgps,
              static_cast<gpx11::fixType::value>(*ReadBody("<wpt lat=\"1\" lon=\"2\"><fix>dgps</fix></wpt>")
                                                      ->wpt()[0]
                                                      .fix()));
    EXPECT_THROW(ReadBody("<wpt lat=\"1\" lon=\"2\"><fix>DGPS</fix></wpt>"),
                 xsd::cxx::tree::unexpected_enumerator<wchar_t>);
}

// Holds the things a rewrite could lose: a prefixed attribute, an escaped ampersand, a nested
// element from a second namespace, and the prefix b declared twice in separate scopes.
const std::string kTwoForeignNamespaces =
    "<extensions>"
    "<a:one xmlns:a=\"urn:first\" a:attr=\"1\"><a:inner>text &amp; more</a:inner><b:mixed xmlns:b=\"urn:second\"/>"
    "</a:one>"
    "<b:two xmlns:b=\"urn:second\">2</b:two>"
    "</extensions>";

TEST(Gpx11Extensions, ForeignElementsAreKeptUntilOneWithoutNamespaceOrInGpx11) {
    // The root declares GPX 1.1 as default namespace, so the unprefixed "<plain/>" belongs to GPX
    // 1.1 and ends the visit: x:k before it is kept, y:k after it is not. In the third waypoint
    // "<name/>" comes first, so nothing is kept.
    const auto gpx = ReadBody("<wpt lat=\"1\" lon=\"2\">" + kTwoForeignNamespaces + "</wpt>" +
                              "<wpt lat=\"1\" lon=\"2\"><extensions><x:k xmlns:x=\"urn:x\"/><plain/>"
                              "<y:k xmlns:y=\"urn:y\"/></extensions></wpt>"
                              "<wpt lat=\"1\" lon=\"2\"><extensions><name/><x:k xmlns:x=\"urn:x\"/></extensions>"
                              "</wpt>");
    ASSERT_EQ(3u, gpx->wpt().size());
    const auto& kept = gpx->wpt()[0].extensions()->any();
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(L"urn:first", test::Wide(xsd::cxx::xml::transcode<char>(kept[0].getNamespaceURI())));
    EXPECT_EQ(L"urn:second", test::Wide(xsd::cxx::xml::transcode<char>(kept[1].getNamespaceURI())));
    EXPECT_EQ(1u, gpx->wpt()[1].extensions()->any().size());
    // The extensions element itself is still present here; just its list is empty. A caller must
    // not take a present extensions member as a sign that it has content.
    EXPECT_TRUE(gpx->wpt()[2].extensions()->any().empty());
}

// Removes the text nodes that are only indentation, as the writer adds them.
void DropIndentation(xercesc::DOMNode& node) {
    xercesc::DOMNode* child = node.getFirstChild();
    // The walk covers the direct children and recurses into those that stay, so indentation at any
    // depth is removed. The node is changed in place.
    while (child != nullptr) {
        // Fetched before the child may be removed, because a released node can no longer be asked
        // for its sibling.
        xercesc::DOMNode* next = child->getNextSibling();
        // A text node with no character other than space, line feed or tab counts as indentation,
        // and so does an empty one. Text such as "text & more" has other characters and is kept
        // whole.
        if (child->getNodeType() == xercesc::DOMNode::TEXT_NODE &&
            test::Narrow(xsd::cxx::xml::transcode<wchar_t>(child->getNodeValue())).find_first_not_of(" \n\t") ==
                std::string::npos) {
            // removeChild hands the detached node back to the caller; release then gives it up, as
            // the tree no longer refers to it.
            node.removeChild(child)->release();
        } else {
            DropIndentation(*child);
        }
        child = next;
    }
}

TEST(Gpx11Extensions, ADocumentWithTwoForeignNamespacesRoundTripsUnchanged) {
    const std::string original = kHeader + kGpxOpen + "<wpt lat=\"1\" lon=\"2\">" + kTwoForeignNamespaces + "</wpt></gpx>";
    const std::string written = Write(*Read(original));
    // Searching for the literal pieces pins down prefixes, namespace declarations and escaping
    // exactly as written. The node comparison further down covers structure and order, which these
    // searches do not.
    for (const char* piece : {"<a:one xmlns:a=\"urn:first\" a:attr=\"1\">", "<a:inner>text &amp; more</a:inner>",
                              "<b:mixed xmlns:b=\"urn:second\"/>", "<b:two xmlns:b=\"urn:second\">2</b:two>"}) {
        EXPECT_NE(std::string::npos, written.find(piece)) << piece << "\n" << written;
    }
    // The extension content of the file written equals that of the file read,
    // node for node, and so does a second round.
    const Parsed_t before(original);
    const Parsed_t after(written);
    // Reads the written file and writes it once more, which would show a loss or an addition that
    // builds up from save to save.
    const Parsed_t twice(Write(*Read(written)));
    // Goes from the root to the waypoint and on to its first child element, the extensions. The
    // pointer belongs to the parsed document, so that must outlive it. Calling this again for the
    // same document is harmless, as the indentation is already gone.
    const auto extensions = [](const Parsed_t& parsed) {
        xercesc::DOMElement* found = parsed.Root().getFirstElementChild()->getFirstElementChild();
        DropIndentation(*found);
        return found;
    };
    // isEqualNode compares text children too, so without dropping the indentation the written file
    // would differ from the unindented original.
    EXPECT_TRUE(extensions(before)->isEqualNode(extensions(after))) << written;
    EXPECT_TRUE(extensions(before)->isEqualNode(extensions(twice)));
}

// The text of the first element of that name in a written file.
std::string ElementText(const std::string& file, const std::string& name) {
    const auto open = file.find("<" + name + ">");
    if (open == std::string::npos) {
        return "<none>";
    }
    // The 2 stands for the angle brackets around the name: for "ele" the text begins 5 characters
    // after the start of "<ele>".
    const auto start = open + name.size() + 2;
    return file.substr(start, file.find("</" + name + ">", start) - start);
}

TEST(Gpx11Writing, NumbersHaveSevenDecimalsAndTimesTheirShortestFormInAnyLocale) {
    struct NumberCase_t {
        double value;
        const char* text;
    };
    // 1234567.0 is there for the thousands separator: with the locale set below, a writer that
    // followed it would give "1.234.567,0000000". Infinities and NaN have no digits and get the
    // XML Schema spellings.
    const NumberCase_t numbers[] = {
        {12.5, "12.5000000"},
        {-0.25, "-0.2500000"},
        {3.0, "3.0000000"},
        {1234567.0, "1234567.0000000"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    struct TimeCase_t {
        xml_schema::date_time value;
        const char* text;
    };
    // The last two arguments are the hours and minutes of the time zone: zero gives "Z", -5 and
    // -30 give "-05:30", and leaving them out gives no zone at all. Seconds are rounded to six
    // decimals with trailing zeros dropped, so 5.1234567 becomes "05.123457". A month of 13, a
    // second of 60 or a minute of 60 gives empty text rather than an exception.
    const TimeCase_t times[] = {
        {xml_schema::date_time(2008, 3, 1, 12, 0, 5.0, 0, 0), "2008-03-01T12:00:05Z"},
        {xml_schema::date_time(2008, 3, 1, 12, 0, 5.25, 0, 0), "2008-03-01T12:00:05.25Z"},
        {xml_schema::date_time(2008, 3, 1, 12, 0, 5.0), "2008-03-01T12:00:05"},
        {xml_schema::date_time(2008, 3, 1, 12, 0, 5.1234567, 0, 0), "2008-03-01T12:00:05.123457Z"},
        {xml_schema::date_time(987, 3, 1, 12, 0, 5.0, -5, -30), "0987-03-01T12:00:05-05:30"},
        {xml_schema::date_time(2008, 3, 1, 12, 0, 5.0, 2, 0), "2008-03-01T12:00:05+02:00"},
        {xml_schema::date_time(2008, 13, 1, 12, 0, 5.0, 0, 0), ""},
        {xml_schema::date_time(2008, 3, 1, 12, 0, 60.0, 0, 0), ""},
        {xml_schema::date_time(2008, 3, 1, 12, 60, 5.0, 0, 0), ""},
    };
    // A locale whose decimal separator is a comma and that groups thousands.
    struct CommaPunct_t : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // The string holds the byte value 3, not the digit: groups of three digits, repeated to
        // the left.
        std::string do_grouping() const override { return "\3"; }
    };
    // Wide streams ask numpunct<wchar_t> and not the narrow facet, so both are replaced; otherwise
    // a number formatted through a wide stream would escape the test.
    struct WideCommaPunct_t : std::numpunct<wchar_t> {
        wchar_t do_decimal_point() const override { return L','; }
        wchar_t do_thousands_sep() const override { return L'.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // Each locale takes ownership of the facet given to it, so there is no delete. The former
    // global locale is kept to be put back at the end; the checks in between are EXPECTs, which do
    // not return early past that point.
    const std::locale old = std::locale::global(
        std::locale(std::locale(std::locale::classic(), new CommaPunct_t), new WideCommaPunct_t));
    for (const NumberCase_t& c : numbers) {
        gpx11::gpxType gpx(L"t");
        // The same value goes into an attribute and an element, because each has its own way into
        // the file. The latitude takes even INF and NaN: its constructor sets no range.
        gpx11::wptType point(c.value, 0.0);
        point.ele(c.value);
        gpx.wpt().push_back(point);
        const std::string file = Write(gpx);
        EXPECT_EQ(c.text, ElementText(file, "ele")) << file;
        EXPECT_NE(std::string::npos, file.find(std::string("lat=\"") + c.text + "\"")) << file;
    }
    for (const TimeCase_t& c : times) {
        gpx11::gpxType gpx(L"t");
        gpx11::metadataType metadata;
        metadata.time(c.value);
        gpx.metadata(metadata);
        const std::string file = Write(gpx);
        const std::string text = ElementText(file, "time");
        EXPECT_EQ(c.text, text == "<none>" && file.find("<time/>") != std::string::npos ? "" : text) << file;
    }
    // Reading numbers does not depend on it either. (The runtime reads a
    // fraction of a second in the global C++ locale, which the program never
    // changes; whole seconds are safe in any.)
    const auto read = ReadBody("<metadata><time>2008-03-01T12:00:05+02:00</time></metadata>"
                               "<wpt lat=\"12.5\" lon=\"-0.25\"><ele>1234.75</ele></wpt>");
    EXPECT_EQ(xml_schema::date_time(2008, 3, 1, 12, 0, 5.0, 2, 0), *read->metadata()->time());
    EXPECT_EQ(12.5, static_cast<double>(read->wpt()[0].lat()));
    EXPECT_EQ(-0.25, static_cast<double>(read->wpt()[0].lon()));
    // The values 12.5, -0.25 and 1234.75 are exact in binary, so plain equality is enough. A
    // reader that expected a comma would stop at 1234.
    EXPECT_EQ(1234.75, *read->wpt()[0].ele());
    // The global locale belongs to the whole process, so later tests would otherwise run with the
    // decimal comma.
    std::locale::global(old);
}

TEST(Gpx11Writing, MembersInSchemaOrderAttributesLastEmptyTypesStayEmpty) {
    gpx11::gpxType gpx(L"me");
    const std::string empty = Write(gpx);
    EXPECT_EQ(0u, empty.find("<?xml version=\"1.0\" encoding=\"UTF-8\"")) << empty;
    // Attributes in any order (the DOM writer's), nothing else.
    for (const char* attribute : {" xmlns=\"http://www.topografix.com/GPX/1/1\"",
                                  " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
                                  " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                                  "http://www.topografix.com/GPX/1/1/gpx.xsd\"",
                                  " version=\"1.1\"", " creator=\"me\""}) {
        EXPECT_NE(std::string::npos, empty.find(attribute)) << attribute << "\n" << empty;
    }
    // The file ends in the three characters "/>" and a line feed, which shows that a root without
    // children is written as an empty-element tag.
    EXPECT_EQ(empty.size() - 3, empty.find("/>\n")) << empty;
    EXPECT_EQ(std::string::npos, empty.find("</gpx>")) << empty;

    gpx.metadata(gpx11::metadataType());
    // The members are set in an order unlike the schema's, and the track is added before the
    // waypoint, so the order found in the file can come from the writer alone.
    gpx11::trkType track;
    track.trkseg().push_back(gpx11::trksegType());
    track.type(L"T");
    track.number(4);
    // The href is kept as it is: the blank is not percent-encoded and the text need not be a
    // proper URI.
    track.link().push_back(gpx11::linkType(L"C:/a b"));
    track.name(L"N");
    gpx.trk().push_back(track);
    gpx11::wptType point(1.0, 2.0);
    point.sym(L"Anchor");
    point.name(L"P");
    point.sat(7);
    gpx.wpt().push_back(point);
    const std::string file = Write(gpx);
    EXPECT_NE(std::string::npos, file.find("<metadata/>")) << file;
    const char* order[] = {"<metadata/>", "<wpt lat=\"1.0000000\" lon=\"2.0000000\">", "<name>P</name>",
                           "<sym>Anchor</sym>", "<sat>7</sat>", "<trk>", "<name>N</name>",
                           "<link href=\"C:/a b\"/>", "<number>4</number>", "<type>T</type>", "<trkseg/>"};
    // Each search starts at the previous hit, so a piece standing earlier in the file than its
    // predecessor is not found. That turns a plain search into a check of order.
    std::size_t at = 0;
    for (const char* piece : order) {
        const std::size_t found = file.find(piece, at);
        ASSERT_NE(std::string::npos, found) << piece << "\n" << file;
        at = found;
    }
}

TEST(Gpx11Writing, NamespaceMapsAndRootsAreChecked) {
    const gpx11::gpxType gpx(L"t");
    xml_schema::namespace_infomap none;
    // The map has an entry, but none for the GPX 1.1 namespace, so the root element would have no
    // prefix to be written with. That is an exception rather than an invented prefix.
    none[L"x"].name = L"urn:other";
    EXPECT_THROW(gpx11::WriteGpx(gpx, none), xsd::cxx::tree::no_namespace_mapping<wchar_t>);
    xml_schema::namespace_infomap xsi = DefaultMap();
    // The writer needs the prefix xsi for the schema location, so a map that binds it to another
    // namespace is refused.
    xsi[L"xsi"].name = L"urn:not-the-instance-namespace";
    EXPECT_THROW(gpx11::WriteGpx(gpx, xsi), xsd::cxx::tree::xsi_already_in_use<wchar_t>);

    // Into an existing document: only a "gpx" root in the GPX 1.1 namespace.
    const Parsed_t wrong(kHeader + "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\" creator=\"c\"/>");
    EXPECT_THROW(gpx11::WriteGpx(wrong.Document(), gpx), xsd::cxx::tree::unexpected_element<wchar_t>);
    const Parsed_t right(kHeader + kGpxOpen + "<wpt lat=\"1\" lon=\"2\"/></gpx>");
    // The document already holds a waypoint and the creator "t". After writing, the waypoint is
    // gone and the creator is "new": the old content of the root is replaced, not added to.
    gpx11::WriteGpx(right.Document(), gpx11::gpxType(L"new"));
    EXPECT_EQ(nullptr, right.Root().getFirstElementChild());
    EXPECT_EQ(L"new", test::Attribute(right.Root(), L"creator"));
}

TEST(Gpx11Reading, KeepDomReadsTakeTheirOwnCopy) {
    const Parsed_t parsed(kHeader + kGpxOpen + "<wpt lat=\"1\" lon=\"2\"><name>n</name></wpt></gpx>");
    const auto gpx = gpx11::ReadGpx(parsed.Document(), xml_schema::flags::keep_dom);
    ASSERT_NE(nullptr, gpx->_node());
    // Comparing document addresses shows that the tree's nodes live in a copy, so the caller's
    // document may change or go away without touching the tree.
    EXPECT_NE(&parsed.Document(), gpx->_node()->getOwnerDocument());
    EXPECT_EQ(L"n", *gpx->wpt()[0].name());

    // A document handed over with own-DOM becomes the tree's own.
    xml_schema::dom::unique_ptr<xercesc::DOMDocument> handed(
        static_cast<xercesc::DOMDocument*>(parsed.Document().cloneNode(true)));
    // Taken before the move, since the pointer is null afterwards. The same address later proves
    // that the document was adopted and not cloned.
    const xercesc::DOMDocument* const address = handed.get();
    const auto owning = gpx11::ReadGpx(std::move(handed), xml_schema::flags::keep_dom | xml_schema::flags::own_dom);
    EXPECT_EQ(address, owning->_node()->getOwnerDocument());
    EXPECT_EQ(L"n", *owning->wpt()[0].name());
    // Without keep-DOM the tree keeps no DOM.
    xml_schema::dom::unique_ptr<xercesc::DOMDocument> kept(
        static_cast<xercesc::DOMDocument*>(parsed.Document().cloneNode(true)));
    // Ownership is handed over here as well, but without keep_dom the tree has no node to offer,
    // so _node() is null and callers have to expect that.
    const auto plain = gpx11::ReadGpx(std::move(kept), 0);
    EXPECT_EQ(nullptr, plain->_node());
}

}  // namespace
}  // namespace gpxex
