#pragma once
// Points of both GPX versions bound straight from the parser's events (the
// XML layer's element reader), so that a file of many points never holds a
// DOM node for them. A point comes out as the generated constructor would
// have built it from its element: simple members through the binding's own
// conversions of their text (GPXEX_PointMembers.h), links through the
// generated constructor, foreign elements as DOM elements of the point's
// wildcard document. A point may come out in short form instead
// (GPXEX_CompactPoints.h), the same point once made whole.

#include "GPXEX_Gpx10.h"
#include "GPXEX_Gpx11.h"

#include "XML_Reader.h"
#include "impl/GPXEX_CompactPoints.h"
#include "impl/GPXEX_ElementEvents.h"
#include "impl/GPXEX_PointMembers.h"

#include <xercesc/dom/DOM.hpp>

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gpxex::impl {

// The double of the plain form of an XML Schema decimal (optional sign,
// digits with at most one point, white space around), as the binding's
// conversion reads it; none for any other text, which the binding's
// conversion then reads itself.
std::optional<double> PlainDecimal(std::u16string_view text);

// A date-time of the usual form (a four-digit year, two-digit fields,
// seconds with an optional fraction, an optional zone of "Z" or an hour and
// minute offset) with the fields the binding's conversion gives it; none for
// any other text.
std::unique_ptr<xml_schema::date_time> PlainDateTime(std::u16string_view text);

// Buffers larger than this are let go once used.
constexpr std::size_t kKeptBuffer = 1 << 16;
// A text longer than this makes its point whole: a long text is handed to
// the binding in pieces, without copies, where the short form would hold it
// twice while it grows.
constexpr std::size_t kShortText = 1 << 12;

// Text gathered from the parser's UTF-16 pieces and made a wide string of
// exactly its length once complete: a long text, which comes in many pieces,
// is neither copied as it grows nor held with room to spare.
class WideText_t {
public:
    void Append(const XMLCh* text, std::size_t length);
    // The text so far, leaving none.
    std::wstring& Take();

private:
    std::vector<std::u16string> m_pieces;
    std::wstring m_taken;
};

// The values of the maker's track point extension among a point's foreign
// elements, read from their events as the import would read them from the
// elements: the first element of either version counts (every one builds,
// as validation has passed), version 2 before version 3.
class MakerTrackPointReader_t {
public:
    // Depth 1 for the foreign elements, 2 for their children, and so on.
    void Start(std::size_t depth, const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName);
    void Text(const XMLCh* text, std::size_t length);
    void End(std::size_t depth);
    // Sets them on the point in short form.
    void Values(CompactPoint_t& point) const;

private:
    struct Version_t {
        bool seen = false;
        std::optional<double> temperature;
        std::optional<double> depth;
    };
    enum class Field_t { None, Temperature, Depth };

    Version_t m_versions[2];  // 2 and 3
    // The element being read and its namespace, if it counts.
    Version_t* m_current = nullptr;
    const std::u16string* m_namespace = nullptr;
    bool m_walkEnded = false;
    bool m_extensions = false;
    Field_t m_field = Field_t::None;
    std::u16string m_text;
};

// Reads one point at a time from the events of its element. The caller
// hands it the point's events, the point's own start first; once the
// point's end has come, the point is there in short form (one with nothing
// but elevation, time, simple members whose texts are not long and, where
// asked for, extensions) or whole.
template <typename Point_t>
class PointReader_t {
public:
    using Member_t = SimpleMember_t<Point_t>;

    // The namespace of the version, a document for the elements that are
    // built only to be bound, the store of the records of short forms, and
    // whether a short form may hold extensions.
    PointReader_t(const XMLCh* namespaceUri, xercesc::DOMDocument& scratch, RecordStore_t& records,
                  bool shortExtensions)
        : m_namespace(namespaceUri),
          m_members(PointMembers(static_cast<const Point_t*>(nullptr))),
          m_scratch(scratch),
          m_records(records),
          m_shortExtensions(shortExtensions) {}

    // The point's own start makes a Made_t (Point_t or a class derived
    // from it) of its position once the point is wanted whole.
    template <typename Made_t = Point_t>
    void Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
               const xml::ReadAttribute_t* attributes, std::size_t count);
    void Text(const XMLCh* text, std::size_t length, bool cdata);
    void ProcessingInstruction(const XMLCh* target, const XMLCh* data);
    // True once the point's own end has come.
    bool End();

    // The point whole; none when it is in short form.
    std::unique_ptr<Point_t> TakeWhole() { return std::move(m_point); }
    CompactPoint_t& GetCompact() { return m_compact; }

private:
    // What the element being read at the point's level is to the point:
    // a simple member (of the whole point, or in short form), the elevation
    // or time of the short form, content built as DOM, the extensions (whole
    // or in short form), or nothing.
    enum class Mode_t { Simple, Text, Member, Elevation, Time, Dom, Extensions, Record, Skip };

    template <typename Made_t>
    static std::unique_ptr<Point_t> MakeWhole(const CompactPoint_t& compact) {
        return compact.MakePoint<Made_t>();
    }

    bool IsVersion(const XMLCh* namespaceUri) const {
        return namespaceUri != nullptr && xercesc::XMLString::equals(namespaceUri, m_namespace);
    }
    // The point whole from what its short form holds so far.
    void MakeWhole() {
        m_compact.members = m_memberRecord;
        m_compact.foreign = m_record;
        m_point = m_make(m_compact);
    }
    // The member in short form, whose text grew long, goes on as the whole
    // point's.
    void MakeMemberWhole();
    void StartChild(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
                    const xml::ReadAttribute_t* attributes, std::size_t count);
    void StartInside(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
                     const xml::ReadAttribute_t* attributes, std::size_t count);
    void EndInside();
    void EndChild();
    // The point's foreign elements end at one in no namespace or in the
    // version's, as the generated parser's walk over them does.
    bool EndsForeign(const XMLCh* namespaceUri) const {
        return namespaceUri == nullptr || *namespaceUri == 0 || IsVersion(namespaceUri);
    }

    const XMLCh* m_namespace;
    const Members_t<Point_t> m_members;
    xercesc::DOMDocument& m_scratch;
    RecordStore_t& m_records;
    const bool m_shortExtensions;

    CompactPoint_t m_compact;
    std::unique_ptr<Point_t> (*m_make)(const CompactPoint_t&) = nullptr;
    std::unique_ptr<Point_t> m_point;
    std::size_t m_depth = 0;
    // The walk over the point's elements stops at one no member takes, as
    // the generated parser's does; the rest is left out.
    bool m_stopped = false;
    Mode_t m_mode = Mode_t::Skip;
    const Member_t* m_member = nullptr;
    // The members in the short form's record so far, one bit each.
    std::uint32_t m_recorded = 0;
    std::u16string m_memberRecord;
    std::u16string m_text;
    WideText_t m_wide;
    std::unique_ptr<DomFromEvents_t> m_dom;
    std::unique_ptr<gpx11::extensionsType> m_extensions;
    bool m_foreignEnded = false;
    std::u16string m_record;
    MakerTrackPointReader_t m_maker;
};

// An element's text read by the binding's conversions, the plain forms
// straight.
template <typename Traits_t>
double ReadDecimal(std::u16string_view text) {
    if (const std::optional<double> plain = PlainDecimal(text)) {
        return *plain;
    }
    return Traits_t::create(xsd::cxx::xml::transcode<wchar_t>(text.data(), text.size()), nullptr, 0, nullptr);
}

template <typename Traits_t>
std::unique_ptr<xml_schema::date_time> ReadDateTime(std::u16string_view text) {
    if (std::unique_ptr<xml_schema::date_time> plain = PlainDateTime(text)) {
        return plain;
    }
    return Traits_t::create(xsd::cxx::xml::transcode<wchar_t>(text.data(), text.size()), nullptr, 0, nullptr);
}

// The value of a latitude or longitude attribute.
template <typename Value_t>
Value_t AttributeValue(const XMLCh* text) {
    const std::u16string_view view(text);
    if (const std::optional<double> value = PlainDecimal(view)) {
        return Value_t(*value);
    }
    return Value_t(xsd::cxx::xml::transcode<wchar_t>(text), nullptr, 0, nullptr);
}

template <typename Point_t>
template <typename Made_t>
void PointReader_t<Point_t>::Start(const XMLCh* namespaceUri, const XMLCh* qualifiedName, const XMLCh* localName,
                                   const xml::ReadAttribute_t* attributes, std::size_t count) {
    ++m_depth;
    if (m_depth == 2) {
        StartChild(namespaceUri, qualifiedName, localName, attributes, count);
        return;
    }
    if (m_depth > 2) {
        StartInside(namespaceUri, qualifiedName, localName, attributes, count);
        return;
    }
    m_stopped = false;
    m_point.reset();
    m_compact = CompactPoint_t();
    m_recorded = 0;
    m_memberRecord.clear();
    m_maker = MakerTrackPointReader_t();
    m_make = &MakeWhole<Made_t>;
    const XMLCh* lat = nullptr;
    const XMLCh* lon = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (attributes[i].namespaceUri == nullptr && xercesc::XMLString::equals(attributes[i].localName, u"lat")) {
            lat = attributes[i].value;
        } else if (attributes[i].namespaceUri == nullptr &&
                   xercesc::XMLString::equals(attributes[i].localName, u"lon")) {
            lon = attributes[i].value;
        }
    }
    if (lat == nullptr) {
        throw xsd::cxx::tree::expected_attribute<wchar_t>(L"lat", L"");
    }
    if (lon == nullptr) {
        throw xsd::cxx::tree::expected_attribute<wchar_t>(L"lon", L"");
    }
    m_compact.latitude = AttributeValue<typename Point_t::lat_type>(lat);
    m_compact.longitude = AttributeValue<typename Point_t::lon_type>(lon);
    m_record.clear();
}

template <typename Point_t>
void PointReader_t<Point_t>::StartChild(const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                                        const XMLCh* localName, const xml::ReadAttribute_t* attributes,
                                        std::size_t count) {
    m_mode = Mode_t::Skip;
    if (m_stopped) {
        return;
    }
    const std::u16string_view name(localName);
    if (!m_point) {
        // In short form as long as it holds nothing but elevation, time,
        // simple members, each once, and, where asked for, extensions.
        if (IsVersion(namespaceUri) && name == u"ele" && !m_compact.Elevation()) {
            m_mode = Mode_t::Elevation;
            m_text.clear();
            return;
        }
        if (IsVersion(namespaceUri) && name == u"time" && !m_compact.HasTime()) {
            m_mode = Mode_t::Time;
            m_text.clear();
            return;
        }
        if constexpr (requires(Point_t& p) { p.extensions(); }) {
            if (m_shortExtensions && IsVersion(namespaceUri) && name == u"extensions" && !m_compact.HasExtensions()) {
                m_mode = Mode_t::Record;
                m_compact.SetExtensions();
                m_foreignEnded = false;
                return;
            }
        }
        if (IsVersion(namespaceUri)) {
            for (std::size_t i = 0; i < m_members.size(); ++i) {
                if (name == m_members[i].name && (m_recorded & (1u << i)) == 0) {
                    m_mode = Mode_t::Member;
                    m_member = &m_members[i];
                    m_recorded |= 1u << i;
                    m_text.clear();
                    return;
                }
            }
        }
        MakeWhole();
    }
    if (IsVersion(namespaceUri)) {
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            if (name == m_members[i].name) {
                m_mode = m_members[i].set != nullptr ? Mode_t::Text : Mode_t::Simple;
                m_member = &m_members[i];
                m_text.clear();
                return;
            }
        }
        if constexpr (requires(Point_t& p) { p.link(); }) {
            if (name == u"link") {
                m_mode = Mode_t::Dom;
                m_dom = std::make_unique<DomFromEvents_t>(m_scratch);
                m_dom->Start(namespaceUri, qualifiedName, attributes, count);
                return;
            }
        }
        if constexpr (requires(Point_t& p) { p.extensions(); }) {
            if (name == u"extensions" && !m_point->extensions()) {
                m_mode = Mode_t::Extensions;
                m_extensions = std::make_unique<gpx11::extensionsType>();
                m_foreignEnded = false;
                return;
            }
        }
    } else if constexpr (requires(Point_t& p) { p.any(); }) {
        // Foreign elements are the wildcard's.
        if (namespaceUri != nullptr && *namespaceUri != 0) {
            m_mode = Mode_t::Dom;
            m_dom = std::make_unique<DomFromEvents_t>(m_point->dom_document());
            m_dom->Start(namespaceUri, qualifiedName, attributes, count);
            return;
        }
    }
    m_stopped = true;
}

template <typename Point_t>
void PointReader_t<Point_t>::StartInside(const XMLCh* namespaceUri, const XMLCh* qualifiedName,
                                         const XMLCh* localName, const xml::ReadAttribute_t* attributes,
                                         std::size_t count) {
    switch (m_mode) {
        case Mode_t::Dom:
            m_dom->Start(namespaceUri, qualifiedName, attributes, count);
            break;
        case Mode_t::Extensions:
            // Each foreign element of the extensions is built in turn.
            if (m_depth > 3) {
                if (m_dom) {
                    m_dom->Start(namespaceUri, qualifiedName, attributes, count);
                }
            } else if (!m_foreignEnded && EndsForeign(namespaceUri)) {
                m_foreignEnded = true;
            } else if (!m_foreignEnded) {
                m_dom = std::make_unique<DomFromEvents_t>(m_extensions->dom_document());
                m_dom->Start(namespaceUri, qualifiedName, attributes, count);
            }
            break;
        case Mode_t::Record:
            if (m_depth == 3 && !m_foreignEnded && EndsForeign(namespaceUri)) {
                m_foreignEnded = true;
            }
            if (!m_foreignEnded) {
                RecordStart(m_record, namespaceUri, qualifiedName, attributes, count);
                m_maker.Start(m_depth - 2, namespaceUri, qualifiedName, localName);
            }
            break;
        default:
            break;
    }
}

template <typename Point_t>
void PointReader_t<Point_t>::Text(const XMLCh* text, std::size_t length, bool cdata) {
    switch (m_mode) {
        case Mode_t::Member:
            if (m_depth == 2 && m_text.size() + length > kShortText) {
                MakeMemberWhole();
                Text(text, length, cdata);
                return;
            }
            [[fallthrough]];
        case Mode_t::Simple:
        case Mode_t::Elevation:
        case Mode_t::Time:
            if (m_depth == 2) {
                m_text.append(text, length);
            }
            break;
        case Mode_t::Text:
            if (m_depth == 2) {
                m_wide.Append(text, length);
            }
            break;
        case Mode_t::Dom:
        case Mode_t::Extensions:
            if (m_dom) {
                m_dom->Text(text, length, cdata);
            }
            break;
        case Mode_t::Record:
            if (m_depth > 2 && !m_foreignEnded) {
                RecordText(m_record, text, length, cdata);
                m_maker.Text(text, length);
            }
            break;
        default:
            break;
    }
}

// Kept where the point keeps DOM nodes: inside its foreign elements (and its
// links, whose binding passes over them); the binding reads the text of a
// simple member without them.
template <typename Point_t>
void PointReader_t<Point_t>::ProcessingInstruction(const XMLCh* target, const XMLCh* data) {
    switch (m_mode) {
        case Mode_t::Dom:
        case Mode_t::Extensions:
            if (m_dom) {
                m_dom->ProcessingInstruction(target, data);
            }
            break;
        case Mode_t::Record:
            if (m_depth > 2 && !m_foreignEnded) {
                RecordProcessingInstruction(m_record, target, data);
            }
            break;
        default:
            break;
    }
}

template <typename Point_t>
void PointReader_t<Point_t>::MakeMemberWhole() {
    MakeWhole();
    if (m_member->set != nullptr) {
        m_mode = Mode_t::Text;
        m_wide.Append(m_text.data(), m_text.size());
        m_text.clear();
    } else {
        m_mode = Mode_t::Simple;
    }
}

template <typename Point_t>
bool PointReader_t<Point_t>::End() {
    if (m_depth > 2) {
        EndInside();
    } else if (m_depth == 2) {
        EndChild();
    }
    --m_depth;
    if (m_depth == 0 && !m_point) {
        m_maker.Values(m_compact);
        if (!m_record.empty()) {
            m_compact.foreign = m_records.Keep(m_record);
        }
        if (!m_memberRecord.empty()) {
            m_compact.members = m_records.Keep(m_memberRecord);
        }
    }
    if (m_depth == 0 && m_record.capacity() > kKeptBuffer) {
        std::u16string().swap(m_record);
    }
    return m_depth == 0;
}

template <typename Point_t>
void PointReader_t<Point_t>::EndInside() {
    switch (m_mode) {
        case Mode_t::Dom:
            m_dom->End();
            break;
        case Mode_t::Extensions:
            if (m_dom) {
                xercesc::DOMElement* element = m_dom->End();
                if (m_depth == 3) {
                    m_dom.reset();
                    m_extensions->any().push_back(element);
                }
            }
            break;
        case Mode_t::Record:
            if (!m_foreignEnded) {
                RecordEnd(m_record);
                m_maker.End(m_depth - 2);
            }
            break;
        default:
            break;
    }
}

template <typename Point_t>
void PointReader_t<Point_t>::EndChild() {
    switch (m_mode) {
        case Mode_t::Member:
            RecordMember(m_memberRecord, static_cast<std::size_t>(m_member - m_members.data()), m_text);
            break;
        case Mode_t::Simple:
            if (!m_member->convert(*m_point, m_text)) {
                m_stopped = true;
            }
            break;
        case Mode_t::Text:
            if (!m_member->set(*m_point, m_wide.Take())) {
                m_stopped = true;
            }
            break;
        case Mode_t::Elevation:
            m_compact.SetElevation(ReadDecimal<typename Point_t::ele_traits>(m_text));
            break;
        case Mode_t::Time: {
            const std::unique_ptr<xml_schema::date_time> time = ReadDateTime<typename Point_t::time_traits>(m_text);
            if (!m_compact.SetTime(*time)) {
                MakeWhole();
                m_point->time(*time);
            }
            break;
        }

        case Mode_t::Dom: {
            xercesc::DOMElement* element = m_dom->End();
            m_dom.reset();
            if constexpr (requires(Point_t& p) { p.any(); }) {
                m_point->any().push_back(element);
            } else if constexpr (requires(Point_t& p) { p.link(); }) {
                struct Release_t {
                    xercesc::DOMElement* element;
                    ~Release_t() { element->release(); }
                } release{element};
                m_point->link().push_back(Point_t::link_traits::create(*element, 0, m_point.get()));
            }
            break;
        }
        case Mode_t::Extensions:
            if constexpr (requires(Point_t& p) { p.extensions(); }) {
                m_point->extensions(std::move(m_extensions));
            }
            break;
        case Mode_t::Record:
        case Mode_t::Skip:
            break;
    }
    m_mode = Mode_t::Skip;
    // A long text leaves no buffer of its size behind.
    if (m_text.capacity() > kKeptBuffer) {
        std::u16string().swap(m_text);
    }
}

}  // namespace gpxex::impl
