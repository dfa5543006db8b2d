/*
 * Writes GPX 1.1 as indented UTF-8 text, either from a whole binding tree or piece by piece
 * through a stream object that forwards to the same writer. The writer walks the elements and
 * hands names, values and numbers to a text buffer, which escapes them and passes them on to the
 * output stream in large pieces. Depth, a pending start tag and the namespace scopes are state
 * shared by all its methods, so calls must nest as the elements do. Piecewise output must finish
 * with the end call, since the last of the buffer is written there and not on destruction.
 */
#include "impl/GPXEX_Gpx11Writer.h"

#include "GPXEX_Gpx11.h"
#include "GPXEX_Namespaces.h"

#include <xercesc/dom/DOM.hpp>
#include <xsd/cxx/xml/string.hxx>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <vector>

namespace gpxex::impl {

namespace {

// U+FFFD, itself a character that XML 1.0 allows, so a replaced text is well-formed.
constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr const wchar_t* kSchemaInstance = L"http://www.w3.org/2001/XMLSchema-instance";

// The text of the document, gathered in a buffer and handed to the stream in
// large pieces.
class Gpx11Text_t {
public:
    // The room beyond kChunk takes what is appended before the next check of the size, so that the
    // buffer seldom has to grow.
    explicit Gpx11Text_t(std::ostream& out) : m_out(out) { m_text.reserve(kChunk + 4096); }
    ~Gpx11Text_t() = default;

    // Empties the buffer into the stream without flushing the stream itself. The destructor does
    // not call this: text still in the buffer when the object goes is dropped.
    void Flush() {
        m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
        m_text.clear();
    }
    void Raw(const char* text) { m_text += text; }
    void Raw(const std::string& text) { m_text += text; }

    // Text and attribute values in UTF-8 with the markup characters escaped;
    // line ends and tabs in attribute values as references, so that they come
    // back as they were.
    void Escaped(const std::wstring& text, bool attribute) {
        for (const wchar_t c : text) {
            switch (c) {
                case L'&': m_text += "&amp;"; break;
                case L'<': m_text += "&lt;"; break;
                // Needed in text for the sequence "]]>", which XML forbids in character data;
                // escaping each one saves looking at its neighbours.
                case L'>': m_text += "&gt;"; break;
                // A reference in element text too: a parser turns a bare CR, or CR LF, into a
                // single LF.
                case L'\r': m_text += "&#xD;"; break;
                case L'"': m_text += attribute ? "&quot;" : "\""; break;
                case L'\n': m_text += attribute ? "&#xA;" : "\n"; break;
                case L'\t': m_text += attribute ? "&#x9;" : "\t"; break;
                // Each wchar_t is taken as one whole code point; surrogate pairs are not joined
                // here, WideOfXerces does that beforehand for DOM text.
                default: Utf8(static_cast<std::uint32_t>(c));
            }
        }
        // The size is checked only after a whole text, so a piece may be longer than kChunk; Raw,
        // Markup and the number methods just append.
        if (m_text.size() >= kChunk) {
            Flush();
        }
    }

    // Markup of the source, such as a processing instruction's target and
    // data, as it stands.
    void Markup(const std::wstring& text) {
        // No escaping, since a parser does not resolve references inside a processing instruction:
        // "&amp;" would come back as five characters.
        for (const wchar_t c : text) {
            Utf8(static_cast<std::uint32_t>(c));
        }
    }

    void Number(double value) {
        // The binding's decimals: the special values by name, every other
        // value in fixed notation with seven digits, whatever the locale.
        if (std::isnan(value)) {
            m_text += "NaN";
        } else if (std::isinf(value)) {
            m_text += value > 0 ? "INF" : "-INF";
        } else {
            // Large enough for every double: the greatest has 309 digits before the point, and a
            // sign, the point and seven decimals make 318 characters.
            char digits[400];
            // to_chars knows no locale, so the point is always a point: 47.5 becomes 47.5000000.
            const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 7);
            m_text.append(digits, result.ptr);
        }
    }

    template <typename Integer_t>
    void Integer(Integer_t value) {
        // A 64-bit value takes at most 20 characters with its sign, so to_chars cannot run out of
        // room.
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        m_text.append(digits, result.ptr);
    }

private:
    static constexpr std::size_t kChunk = 1 << 16;

    // Appends one code point in one to four bytes. The lead byte tells the length, and each
    // following byte carries six more bits: U+20AC becomes E2 82 AC, from 0x20AC >> 12 = 2, then
    // the six-bit groups 0x02 and 0x2C.
    void Utf8(std::uint32_t c) {
        // What no XML 1.0 document may hold (a control character or a lone
        // surrogate a unit sent) is written as the replacement character:
        // one such character must not cost the whole file.
        if (!IsXmlCharacter(c)) {
            c = kReplacement;
        }
        if (c < 0x80) {
            m_text += static_cast<char>(c);
        } else if (c < 0x800) {
            m_text += static_cast<char>(0xC0 | (c >> 6));
            m_text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            m_text += static_cast<char>(0xE0 | (c >> 12));
            m_text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            m_text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            m_text += static_cast<char>(0xF0 | (c >> 18));
            m_text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            m_text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            m_text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::ostream& m_out;
    std::string m_text;
};

// Extension content lies in the DOM as UTF-16, where a lone surrogate a unit
// sent stays one: decoded leniently, it is left to Utf8 to replace, where the
// strict decoder would fail the whole file.
std::wstring WideOfXerces(const XMLCh* text) {
    // Joins surrogate pairs into single code points; a null pointer gives an empty text, as for an
    // element without a prefix or namespace.
    std::wstring wide;
    for (const XMLCh* unit = text; unit != nullptr && *unit != 0; ++unit) {
        std::uint32_t c = *unit;
        // Reading unit[1] stays inside the text: after the last unit it is the terminating zero,
        // which is no low surrogate. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit[1] - 0xDC00);
            ++unit;
        }
        wide += static_cast<wchar_t>(c);
    }
    return wide;
}

}  // namespace

// The writer of the tree: elements in schema order, one a line, indented by
// two blanks a level.
class Gpx11Writer_t {
public:
    explicit Gpx11Writer_t(std::ostream& out) : m_text(out) {}

    void Document(const gpx11::gpxType& root, const std::wstring& namespaceUri, const std::wstring& schemaLocation) {
        // The version is the tree's own here, while Gpx11Stream_t passes a fixed one.
        Begin(root.version(), root.creator(), namespaceUri, schemaLocation);
        if (root.metadata()) {
            MetadataElement(*root.metadata());
        }
        for (const gpx11::wptType& wpt : root.wpt()) {
            Point("wpt", wpt);
        }
        for (const gpx11::rteType& rte : root.rte()) {
            Route(rte);
        }
        for (const gpx11::trkType& trk : root.trk()) {
            Track(trk);
        }
        // Extensions of the root come after the tracks, so they are left to End, which writes them
        // while the depth is still that of the root's children.
        End(root.extensions() ? &*root.extensions() : nullptr);
    }

    // The parts of a document, in this order: the root's start, its
    // metadata, waypoints, routes and tracks, its end.
    void Begin(const std::wstring& version, const std::wstring& creator, const std::wstring& namespaceUri,
               const std::wstring& schemaLocation) {
        m_text.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<gpx");
        // The outermost scope repeats the two declarations written below, so that extension
        // content using these prefixes for the same namespaces does not declare them again.
        m_scopes.push_back({{L"", namespaceUri}, {L"xsi", kSchemaInstance}});
        Attribute(L"xmlns", namespaceUri);
        Attribute(L"xmlns:xsi", kSchemaInstance);
        // The attribute holds pairs of a namespace and the place of its schema, separated by a
        // blank.
        Attribute(L"xsi:schemaLocation", namespaceUri + L" " + schemaLocation);
        Attribute(L"version", version);
        Attribute(L"creator", creator);
        // Closed at once rather than left pending as in BeginNested, so a root without children
        // still has the end tag that End writes.
        m_text.Raw(">");
        ++m_depth;
    }

    // Must be the last call: it steps back to the root's level, writes the end tag and hands over
    // what is left in the buffer. A null pointer means no extensions.
    void End(const gpx11::extensionsType* extensions) {
        if (extensions != nullptr) {
            Extensions(*extensions);
        }
        --m_depth;
        m_text.Raw("\n</gpx>\n");
        m_text.Flush();
    }

    void Metadata(const gpx11::metadataType& metadata) { MetadataElement(metadata); }

    void Waypoint(const gpx11::wptType& wpt) { Point("wpt", wpt); }

    void Route(const gpx11::rteType& rte) {
        // Open leaves the start tag without its ">"; Nested then settles whether it becomes a
        // start tag or an empty element.
        Open("rte");
        Nested("rte", [&] {
            ItemHead(rte);
            for (const gpx11::wptType& point : rte.rtept()) {
                Point("rtept", point);
            }
        });
    }

    void Track(const gpx11::trkType& trk) {
        Open("trk");
        Nested("trk", [&] {
            ItemHead(trk);
            for (const gpx11::trksegType& segment : trk.trkseg()) {
                Segment(segment);
            }
        });
    }

    // A track of one segment written point by point: its head (a track
    // without segments), then each point, then the end.
    void TrackBegin(const gpx11::trkType& head) {
        // Leaves two elements pending, so TrackEnd has to follow. A track without points still
        // gets its segment, written as an empty trkseg element, because nothing came to finish
        // that start tag.
        Open("trk");
        BeginNested();
        // Has to come before the segment is opened, since name, links and the track's own
        // extensions precede the segments.
        ItemHead(head);
        Open("trkseg");
        BeginNested();
    }

    // The track point as the track point of the binding with these members
    // and, when it has a temperature or depth, the maker's version 3 track
    // point extension holding them writes it.
    void TrackPoint(const PlainTrackPoint_t& point) {
        Open("trkpt");
        // Attributes go between Open and BeginNested; after the latter, the next output may
        // already belong to a child.
        NumberAttribute("lat", point.latitude);
        NumberAttribute("lon", point.longitude);
        BeginNested();
        if (point.elevation) {
            Open("ele");
            m_text.Raw(">");
            m_text.Number(*point.elevation);
            Close("ele");
        }
        // The time is a pointer that may be null, unlike the optional members; the element is then
        // left out.
        if (point.time != nullptr) {
            Calendar("time", *point.time);
        }
        if (point.temperature || point.depth) {
            Open("extensions");
            BeginNested();
            // As the element the extension's serialiser makes, which
            // declares its prefix.
            static const std::wstring name = ExtensionsPrefix + L":TrackPointExtension";
            static const std::wstring temperature = ExtensionsPrefix + L":Temperature";
            static const std::wstring depth = ExtensionsPrefix + L":Depth";
            // This Open also ends the start tag of "extensions", so the EndNested below writes a
            // full end tag and not an empty element.
            Open(name);
            m_scopes.push_back({{ExtensionsPrefix, GpxExtensionsV3Namespace}});
            Attribute(L"xmlns:" + ExtensionsPrefix, GpxExtensionsV3Namespace);
            // At least one of the two values is present here, so the start tag can be closed
            // without waiting for a child.
            m_text.Raw(">");
            ++m_depth;
            if (point.temperature) {
                ExtensionNumber(temperature, *point.temperature);
            }
            if (point.depth) {
                ExtensionNumber(depth, *point.depth);
            }
            // The depth goes back before the line break, so that the end tag lines up with its
            // start tag.
            --m_depth;
            Indent();
            Close(name);
            m_scopes.pop_back();
            EndNested("extensions");
        }
        EndNested("trkpt");
    }

    void TrackEnd() {
        // Innermost first, the reverse of TrackBegin; each call takes back one level of depth.
        EndNested("trkseg");
        EndNested("trk");
    }

private:
    void Indent() {
        m_text.Raw("\n");
        // Two blanks for each level; the depth must be back at the element's own level before its
        // end tag is indented.
        m_text.Raw(std::string(static_cast<std::size_t>(m_depth) * 2, ' '));
    }
    // Ends the start tag a parent left open for its first child.
    void FinishStartTag() {
        // Only the first child finds the flag set; for later children the tag is finished already.
        if (m_startTagOpen) {
            m_text.Raw(">");
            m_startTagOpen = false;
        }
    }
    // Starts an element on a new line and stops before the end of its start tag, so that
    // attributes can follow. The parent's pending ">" has to go out first, or the line break and
    // this element would land inside the parent's tag.
    void Open(const char* name) {
        FinishStartTag();
        Indent();
        m_text.Raw("<");
        m_text.Raw(name);
    }
    // Only valid while a start tag is unfinished, that is after Open and before its ">" or "/>".
    void Attribute(const std::wstring& name, const std::wstring& value) {
        m_text.Raw(" ");
        m_text.Escaped(name, true);
        m_text.Raw("=\"");
        m_text.Escaped(value, true);
        m_text.Raw("\"");
    }
    void NumberAttribute(const char* name, double value) {
        m_text.Raw(" ");
        m_text.Raw(name);
        m_text.Raw("=\"");
        // Digits, sign, point and the names of special values hold no markup characters, so
        // nothing is escaped.
        m_text.Number(value);
        m_text.Raw("\"");
    }
    void Close(const char* name) {
        m_text.Raw("</");
        m_text.Raw(name);
        m_text.Raw(">");
    }
    // The content of an element one level down and its end tag on a line of
    // its own; without content, an empty element.
    template <typename Content_t>
    void Nested(const char* name, const Content_t& content) {
        BeginNested();
        content();
        EndNested(name);
    }
    // Marks the start tag as unfinished instead of writing its ">", as it is not yet known whether
    // a child follows. The next Open or the matching EndNested settles it, so content in between
    // must begin with an Open.
    void BeginNested() {
        m_startTagOpen = true;
        ++m_depth;
    }
    void EndNested(const char* name) {
        --m_depth;
        // Still pending means that no child was opened: metadata with no members set comes out as
        // a single "/>" element without an end tag of its own.
        if (m_startTagOpen) {
            m_text.Raw("/>");
            m_startTagOpen = false;
            return;
        }
        Indent();
        Close(name);
    }
    void Open(const std::wstring& name) {
        FinishStartTag();
        Indent();
        m_text.Raw("<");
        m_text.Escaped(name, false);
    }
    void Close(const std::wstring& name) {
        m_text.Raw("</");
        m_text.Escaped(name, false);
        m_text.Raw(">");
    }
    // A double of an extension as the binding's serialiser writes it (fixed,
    // seven digits, the special values by name).
    void ExtensionNumber(const std::wstring& name, double value) {
        Open(name);
        m_text.Raw(">");
        m_text.Number(value);
        Close(name);
    }
    void Text(const char* name, const std::wstring& value) {
        Open(name);
        // An optional text that is set but empty still gets its element, and so differs from one
        // that is not set.
        if (value.empty()) {
            m_text.Raw("/>");
            return;
        }
        m_text.Raw(">");
        m_text.Escaped(value, false);
        Close(name);
    }
    template <typename Optional_t>
    void OptionalText(const char* name, const Optional_t& value) {
        if (value) {
            Text(name, *value);
        }
    }
    template <typename Optional_t>
    void OptionalNumber(const char* name, const Optional_t& value) {
        if (value) {
            Open(name);
            m_text.Raw(">");
            // The cast gives Number a plain double whatever number type the binding uses for the
            // member.
            m_text.Number(static_cast<double>(*value));
            Close(name);
        }
    }
    template <typename Optional_t>
    void OptionalInteger(const char* name, const Optional_t& value) {
        if (value) {
            Open(name);
            m_text.Raw(">");
            m_text.Integer(*value);
            Close(name);
        }
    }
    // Date-times and years in the runtime's own form, in the classic locale.
    template <typename Optional_t>
    void OptionalCalendar(const char* name, const Optional_t& value) {
        if (value) {
            Calendar(name, *value);
        }
    }
    template <typename Value_t>
    void Calendar(const char* name, const Value_t& value) {
        // A new stream has the program's global locale, which might group the digits of the year;
        // the classic one set next does not.
        std::wostringstream text;
        text.imbue(std::locale::classic());
        xsd::cxx::tree::bits::insert(text, value);
        Text(name, text.str());
    }

    void Link(const gpx11::linkType& link) {
        Open("link");
        // The address is an attribute, so it has to be written before Nested; the two texts inside
        // are optional, and without them the link is an empty element.
        Attribute(L"href", link.href());
        Nested("link", [&] {
            OptionalText("text", link.text());
            OptionalText("type", link.type());
        });
    }

    void MetadataElement(const gpx11::metadataType& metadata) {
        Open("metadata");
        Nested("metadata", [&] {
            OptionalText("name", metadata.name());
            OptionalText("desc", metadata.desc());
            if (metadata.author()) {
                const gpx11::personType& author = *metadata.author();
                Open("author");
                Nested("author", [&] {
                    OptionalText("name", author.name());
                    if (author.email()) {
                        Open("email");
                        Attribute(L"id", author.email()->id());
                        Attribute(L"domain", author.email()->domain());
                        // Has only attributes, so it is closed here and never becomes a pending
                        // start tag.
                        m_text.Raw("/>");
                    }
                    if (author.link()) {
                        Link(*author.link());
                    }
                });
            }
            if (metadata.copyright()) {
                const gpx11::copyrightType& copyright = *metadata.copyright();
                Open("copyright");
                Attribute(L"author", copyright.author());
                Nested("copyright", [&] {
                    OptionalCalendar("year", copyright.year());
                    OptionalText("license", copyright.license());
                });
            }
            for (const gpx11::linkType& link : metadata.link()) {
                Link(link);
            }
            OptionalCalendar("time", metadata.time());
            OptionalText("keywords", metadata.keywords());
            if (metadata.bounds()) {
                const gpx11::boundsType& bounds = *metadata.bounds();
                Open("bounds");
                NumberAttribute("minlat", bounds.minlat());
                NumberAttribute("minlon", bounds.minlon());
                NumberAttribute("maxlat", bounds.maxlat());
                NumberAttribute("maxlon", bounds.maxlon());
                m_text.Raw("/>");
            }
            if (metadata.extensions()) {
                Extensions(*metadata.extensions());
            }
        });
    }

    void Point(const char* name, const gpx11::wptType& point) {
        Open(name);
        NumberAttribute("lat", point.lat());
        NumberAttribute("lon", point.lon());
        // One method serves wpt, rtept and trkpt, which share a type and differ in name only. The
        // order of the calls is the schema's order; a new member belongs at its schema place, not
        // at the end.
        Nested(name, [&] {
            OptionalNumber("ele", point.ele());
            OptionalCalendar("time", point.time());
            OptionalNumber("magvar", point.magvar());
            OptionalNumber("geoidheight", point.geoidheight());
            OptionalText("name", point.name());
            OptionalText("cmt", point.cmt());
            OptionalText("desc", point.desc());
            OptionalText("src", point.src());
            for (const gpx11::linkType& link : point.link()) {
                Link(link);
            }
            OptionalText("sym", point.sym());
            OptionalText("type", point.type());
            OptionalText("fix", point.fix());
            OptionalInteger("sat", point.sat());
            OptionalNumber("hdop", point.hdop());
            OptionalNumber("vdop", point.vdop());
            OptionalNumber("pdop", point.pdop());
            OptionalNumber("ageofdgpsdata", point.ageofdgpsdata());
            if (point.dgpsid()) {
                Open("dgpsid");
                m_text.Raw(">");
                // The cast gives to_chars a built-in integer type whatever the binding's type is.
                m_text.Integer(static_cast<long long>(*point.dgpsid()));
                Close("dgpsid");
            }
            if (point.extensions()) {
                Extensions(*point.extensions());
            }
        });
    }

    // The elements that routes and tracks share before their points.
    template <typename Item_t>
    void ItemHead(const Item_t& item) {
        // Works for both types because they name these members alike. The points or segments
        // follow at the caller, since the schema puts them after the extensions.
        OptionalText("name", item.name());
        OptionalText("cmt", item.cmt());
        OptionalText("desc", item.desc());
        OptionalText("src", item.src());
        for (const gpx11::linkType& link : item.link()) {
            Link(link);
        }
        OptionalInteger("number", item.number());
        OptionalText("type", item.type());
        if (item.extensions()) {
            Extensions(*item.extensions());
        }
    }

    void Segment(const gpx11::trksegType& segment) {
        Open("trkseg");
        Nested("trkseg", [&] {
            for (const gpx11::wptType& point : segment.trkpt()) {
                Point("trkpt", point);
            }
            // After the points, unlike in ItemHead, where extensions come before them.
            if (segment.extensions()) {
                Extensions(*segment.extensions());
            }
        });
    }

    void Extensions(const gpx11::extensionsType& extensions) {
        Open("extensions");
        Nested("extensions", [&] {
            // Foreign elements are written in the order the tree holds them; with none,
            // "extensions" becomes an empty element.
            for (const xercesc::DOMElement& element : extensions.any()) {
                Element(element);
            }
        });
    }

    // The prefix's namespace in scope; none when the prefix is not bound.
    const std::wstring* Bound(const std::wstring& prefix) const {
        // From the innermost scope outwards, so that a nearer declaration hides an outer one of
        // the same prefix.
        for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
            const auto found = scope->find(prefix);
            if (found != scope->end()) {
                return &found->second;
            }
        }
        return nullptr;
    }

    // Declares the prefix (empty: the default namespace) for the namespace
    // when the scope binds it otherwise.
    void Declare(const std::wstring& prefix, const std::wstring& namespaceUri) {
        const std::wstring* bound = Bound(prefix);
        // Nothing to declare when an unbound prefix has no namespace, or when the binding in scope
        // is the right one. An element in no namespace is not such a case: the root binds the
        // empty prefix to the GPX namespace, so xmlns="" is written to undo that.
        if ((bound == nullptr && namespaceUri.empty()) || (bound != nullptr && *bound == namespaceUri)) {
            return;
        }
        // Noted in the scope of the element whose start tag is being written, so that its other
        // attributes and its children find the binding and do not repeat it.
        m_scopes.back()[prefix] = namespaceUri;
        Attribute(prefix.empty() ? std::wstring(L"xmlns") : L"xmlns:" + prefix, namespaceUri);
    }

    // An element of extension content as the DOM holds it, with the
    // declarations of its own and its attributes' prefixes that are not in
    // scope.
    void Element(const xercesc::DOMElement& element) {
        const std::string name = xsd::cxx::xml::transcode<char>(element.getNodeName());
        Open(name.c_str());
        // A scope of its own, pushed before any declaration is noted and popped at the end, so
        // that siblings do not see this element's prefixes.
        m_scopes.emplace_back();
        const xercesc::DOMNamedNodeMap* attributes = element.getAttributes();
        const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
        std::vector<const xercesc::DOMAttr*> plain;
        // Declarations first, everything else put aside: a DOM attribute map need not list xmlns
        // attributes ahead of the rest, and Declare must know them all, or it might write the same
        // declaration a second time, which is not well-formed.
        for (XMLSize_t i = 0; i < count; ++i) {
            const auto* attribute = static_cast<const xercesc::DOMAttr*>(attributes->item(i));
            const std::wstring attributeName = WideOfXerces(attribute->getName());
            if (attributeName == L"xmlns" || attributeName.rfind(L"xmlns:", 0) == 0) {
                // The prefix is what follows the six characters of "xmlns:"; plain "xmlns" stands
                // for the empty prefix.
                const std::wstring prefix = attributeName == L"xmlns" ? L"" : attributeName.substr(6);
                m_scopes.back()[prefix] = WideOfXerces(attribute->getValue());
                Attribute(attributeName, WideOfXerces(attribute->getValue()));
            } else {
                plain.push_back(attribute);
            }
        }
        // Covers elements whose namespace comes only from createElementNS, as in a DOM built in
        // memory, with no xmlns attribute to carry it.
        Declare(WideOfXerces(element.getPrefix()), WideOfXerces(element.getNamespaceURI()));
        for (const xercesc::DOMAttr* attribute : plain) {
            // An attribute without a prefix is in no namespace, and the default one does not apply
            // to it, so there is nothing to declare.
            if (attribute->getPrefix() != nullptr && attribute->getNamespaceURI() != nullptr) {
                Declare(WideOfXerces(attribute->getPrefix()), WideOfXerces(attribute->getNamespaceURI()));
            }
            Attribute(WideOfXerces(attribute->getName()), WideOfXerces(attribute->getValue()));
        }
        bool elements = false;
        bool content = false;
        for (const xercesc::DOMNode* child = element.getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            const auto type = child->getNodeType();
            // Other kinds, such as comments, are left out, and do not count as content: an element
            // holding only a comment is written as an empty one.
            if (type != xercesc::DOMNode::ELEMENT_NODE && type != xercesc::DOMNode::TEXT_NODE &&
                type != xercesc::DOMNode::CDATA_SECTION_NODE && type != xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE) {
                continue;
            }
            // The first child that is written finishes the start tag. This element does not use
            // the pending flag, because text may come first, and text is not written through Open.
            if (!content) {
                m_text.Raw(">");
                content = true;
                ++m_depth;
            }
            if (type == xercesc::DOMNode::ELEMENT_NODE) {
                Element(static_cast<const xercesc::DOMElement&>(*child));
                elements = true;
            } else if (type == xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE) {
                // On a line of its own, as an element.
                const auto& instruction = static_cast<const xercesc::DOMProcessingInstruction&>(*child);
                const std::wstring data = WideOfXerces(instruction.getData());
                Indent();
                m_text.Raw("<?");
                m_text.Markup(WideOfXerces(instruction.getTarget()));
                if (!data.empty()) {
                    m_text.Raw(" ");
                    m_text.Markup(data);
                }
                m_text.Raw("?>");
                elements = true;
            } else {
                // A CDATA section comes out as ordinary escaped text, with the same characters for
                // whoever reads it.
                m_text.Escaped(WideOfXerces(child->getNodeValue()), false);
            }
        }
        if (!content) {
            m_text.Raw("/>");
        } else {
            --m_depth;
            // Only child elements and instructions put the end tag on its own line; after mere
            // text it follows directly, or the line break and blanks would become part of the
            // value.
            if (elements) {
                Indent();
            }
            Close(name.c_str());
        }
        m_scopes.pop_back();
    }

    Gpx11Text_t m_text;
    // Level of the next element to open; every increase needs its decrease, or all later lines are
    // indented wrongly.
    int m_depth = 0;
    // True from BeginNested until a child is opened or EndNested closes the element, while its
    // start tag lacks the ">".
    bool m_startTagOpen = false;
    // Prefix to namespace for each open element that may declare some, innermost last; the empty
    // prefix is the default namespace. The root's entry stays for the writer's whole life.
    std::vector<std::map<std::wstring, std::wstring>> m_scopes;
};

// Applies the same rule as Utf8 to a text in memory, one character for one, so the length does not
// change and a text without forbidden characters comes back equal.
std::wstring WithXmlCharacters(const std::wstring& text) {
    std::wstring held = text;
    for (wchar_t& c : held) {
        if (!IsXmlCharacter(static_cast<std::uint32_t>(c))) {
            c = static_cast<wchar_t>(kReplacement);
        }
    }
    return held;
}

void WriteGpx11(std::ostream& out, const gpx11::gpxType& root, const std::wstring& namespaceUri,
                const std::wstring& schemaLocation) {
    // A writer for this one document: Document ends with End, so the buffer is handed over before
    // the temporary goes.
    Gpx11Writer_t(out).Document(root, namespaceUri, schemaLocation);
}

Gpx11Stream_t::Gpx11Stream_t(std::ostream& out) : m_writer(std::make_unique<Gpx11Writer_t>(out)) {}

// Defined here, where the writer is a complete type, as deleting it requires. Without a call of
// End before this, the buffered rest of the document is lost.
Gpx11Stream_t::~Gpx11Stream_t() = default;

void Gpx11Stream_t::Begin(const std::wstring& creator, const std::wstring& namespaceUri,
                          const std::wstring& schemaLocation) {
    // A piecewise document is always of version 1.1; Begin comes once and before every other part,
    // as it binds the root's namespaces.
    m_writer->Begin(L"1.1", creator, namespaceUri, schemaLocation);
}
void Gpx11Stream_t::Metadata(const gpx11::metadataType& metadata) { m_writer->Metadata(metadata); }
void Gpx11Stream_t::Waypoint(const gpx11::wptType& wpt) { m_writer->Waypoint(wpt); }
void Gpx11Stream_t::Route(const gpx11::rteType& rte) { m_writer->Route(rte); }
// Until TrackEnd only track points may follow, since the track and its segment are both still
// open.
void Gpx11Stream_t::TrackBegin(const gpx11::trkType& head) { m_writer->TrackBegin(head); }
void Gpx11Stream_t::TrackPoint(const PlainTrackPoint_t& point) { m_writer->TrackPoint(point); }
void Gpx11Stream_t::TrackEnd() { m_writer->TrackEnd(); }
// The root gets no extensions on this path.
void Gpx11Stream_t::End() { m_writer->End(nullptr); }

}  // namespace gpxex::impl
