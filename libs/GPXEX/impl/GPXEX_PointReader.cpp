/*
 * Turns the UTF-16 text of GPX point elements into values and sets them on points. Decimals and
 * date-times of the common form are parsed directly, and a text refused here goes to the binding's
 * conversion in the calling templates. The tables near the end pair each simple element name with
 * a function that sets it, and PointReader_t looks names up there and calls that function at the
 * element's end. The extension reader keeps state between events, so its Start, Text and End must
 * follow the document's nesting, with Values called last. WideText_t gathers the pieces of string
 * members until Take joins them.
 */
#include "impl/GPXEX_PointReader.h"

#include "GPXEX_Gpxx2.h"
#include "GPXEX_Gpxx3.h"
#include "GPXEX_Namespaces.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <type_traits>

namespace gpxex::impl {

namespace {

// White space as the runtime's conversions trim it.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Only narrows the view, so nothing is copied and the result lives no longer than the caller's
// text. All blanks give an empty view.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Plain decimals fit this; longer ones go the runtime's way.
constexpr std::size_t kMaxPlain = 64;

// The double of digits, a point and digits (at least one digit), in ASCII.
std::optional<double> ParsePlain(std::u16string_view text, bool negative) {
    // One place more than the limit, for the sign: both callers refuse texts of 64 units or more,
    // so at most 63 follow the '-'. A new caller must keep to that bound, as the loop does not
    // check it.
    char ascii[kMaxPlain + 1];
    std::size_t used = 0;
    if (negative) {
        ascii[used++] = '-';
    }
    bool point = false;
    bool digit = false;
    for (const char16_t c : text) {
        if (IsDigit(c)) {
            digit = true;
        } else if (c == u'.' && !point) {
            // A second point falls through to the refusal below, as do exponents, inner blanks and
            // signs.
            point = true;
        } else {
            return std::nullopt;
        }
        // The cast loses nothing, since only ASCII digits and the point get this far.
        ascii[used++] = static_cast<char>(c);
    }
    // Catches an empty text, as left by a lone sign, and a lone point.
    if (!digit) {
        return std::nullopt;
    }
    double value = 0.0;
    // from_chars ignores the locale, so the point is the decimal separator whatever the program
    // has set.
    const std::from_chars_result result = std::from_chars(ascii, ascii + used, value, std::chars_format::fixed);
    // A value out of a double's range ends here too and is left to the binding's conversion.
    if (result.ec != std::errc() || result.ptr != ascii + used) {
        return std::nullopt;
    }
    return value;
}

// Both places must already be known to hold digits: "07" gives 10 * 0 + 7 = 7.
unsigned short TwoDigits(std::u16string_view text, std::size_t at) {
    return static_cast<unsigned short>(10 * (text[at] - u'0') + (text[at + 1] - u'0'));
}

// Does not check the length; the caller makes sure that at + count lies within the text.
bool DigitsAt(std::u16string_view text, std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// " -12.5 " is trimmed, its sign noted and removed, and "12.5" parsed with the sign put back in
// front, giving -12.5.
std::optional<double> PlainDecimal(std::u16string_view text) {
    text = Trimmed(text);
    if (text.empty() || text.size() >= kMaxPlain) {
        return std::nullopt;
    }
    const bool negative = text.front() == u'-';
    // from_chars takes a '-' but no '+', so a plus is dropped here. Only one sign is removed:
    // "+-5" still holds a '-' and is refused.
    if (negative || text.front() == u'+') {
        text.remove_prefix(1);
    }
    return ParsePlain(text, negative);
}

// Checks the fixed places first, then finds where the seconds end; what is left must be a zone of
// a known form. In "2024-05-01T12:30:07.25-05:30" the seconds are "07.25" (places 17 to 21) and
// the zone starts at 22. The length test has to stay first in the condition, because the tests
// after it index up to place 18 unchecked.
std::unique_ptr<xml_schema::date_time> PlainDateTime(std::u16string_view text) {
    text = Trimmed(text);
    // CCYY-MM-DDThh:mm:ss
    if (text.size() < 19 || text.size() >= kMaxPlain || !DigitsAt(text, 0, 4) || text[4] != u'-' ||
        !DigitsAt(text, 5, 2) || text[7] != u'-' || !DigitsAt(text, 8, 2) || text[10] != u'T' ||
        !DigitsAt(text, 11, 2) || text[13] != u':' || !DigitsAt(text, 14, 2) || text[16] != u':' ||
        !DigitsAt(text, 17, 2)) {
        return nullptr;
    }
    std::size_t end = 19;
    if (end < text.size() && text[end] == u'.') {
        ++end;
        const std::size_t first = end;
        while (end < text.size() && IsDigit(text[end])) {
            ++end;
        }
        // A point with no digit after it is refused here, since ParsePlain would accept "07." as
        // 7.
        if (end == first) {
            return nullptr;
        }
    }
    // Starts at 17 to take the two whole digits along with the fraction. The total length is below
    // the limit, so this part fits ParsePlain's buffer.
    const std::optional<double> seconds = ParsePlain(text.substr(17, end - 17), false);
    if (!seconds) {
        return nullptr;
    }
    const int year = 1000 * (text[0] - u'0') + 100 * (text[1] - u'0') + 10 * (text[2] - u'0') + (text[3] - u'0');
    const unsigned short month = TwoDigits(text, 5);
    const unsigned short day = TwoDigits(text, 8);
    const unsigned short hours = TwoDigits(text, 11);
    const unsigned short minutes = TwoDigits(text, 14);
    const std::u16string_view zone = text.substr(end);
    // No zone and "Z" use different constructors: a time without a zone must not turn into one
    // with offset zero.
    if (zone.empty()) {
        return std::make_unique<xml_schema::date_time>(year, month, day, hours, minutes, *seconds);
    }
    if (zone == u"Z") {
        return std::make_unique<xml_schema::date_time>(year, month, day, hours, minutes, *seconds, 0, 0);
    }
    if (zone.size() == 6 && (zone[0] == u'+' || zone[0] == u'-') && DigitsAt(zone, 1, 2) && zone[3] == u':' &&
        DigitsAt(zone, 4, 2)) {
        // The sign applies to both parts, so "-05:30" becomes -5 hours and -30 minutes.
        const short sign = zone[0] == u'-' ? -1 : 1;
        return std::make_unique<xml_schema::date_time>(year, month, day, hours, minutes, *seconds,
                                                       static_cast<short>(sign * TwoDigits(zone, 1)),
                                                       static_cast<short>(sign * TwoDigits(zone, 4)));
    }
    return nullptr;
}

namespace {

// The converted text belongs to a temporary, so it is copied into the result before that is
// destroyed.
std::u16string Utf16(const std::wstring& text) { return xsd::cxx::xml::string(text).c_str(); }

// Unlike ReadDecimal, the fallback here gets an object from the binding and has to dereference it
// for the number.
template <typename Traits_t>
double ExtensionValue(std::u16string_view text) {
    if (const std::optional<double> plain = PlainDecimal(text)) {
        return *plain;
    }
    const auto value =
        Traits_t::create(xsd::cxx::xml::transcode<wchar_t>(text.data(), text.size()), nullptr, 0, nullptr);
    return static_cast<double>(*value);
}

}  // namespace

void MakerTrackPointReader_t::Start(std::size_t depth, const XMLCh* namespaceUri, const XMLCh* /*qualifiedName*/,
                                    const XMLCh* localName) {
    // Built on the first call and kept for the program's life, which lets m_namespace point at one
    // of them between events.
    static const std::u16string v2 = Utf16(GpxExtensionsV2Namespace);
    static const std::u16string v3 = Utf16(GpxExtensionsV3Namespace);
    static const std::u16string name = Utf16(LocalPart(TrackPointExtensionName));
    if (depth == 1) {
        // With no current element, all that lies inside this one is ignored until the next start
        // at depth 1.
        m_current = nullptr;
        m_walkEnded = false;
        if (namespaceUri == nullptr || localName == nullptr || name != localName) {
            return;
        }
        // The result is also the index into m_versions: 0 for version 2, 1 for version 3, and -1
        // for a namespace that does not count.
        const int version = v2 == namespaceUri ? 0 : v3 == namespaceUri ? 1 : -1;
        if (version < 0 || m_versions[version].seen) {
            return;
        }
        // Set at the start, so an element without any values counts too and a later one of the
        // same version is passed over.
        m_versions[version].seen = true;
        m_current = &m_versions[version];
        m_namespace = version == 0 ? &v2 : &v3;
        return;
    }
    if (depth != 2 || m_current == nullptr || m_walkEnded) {
        return;
    }
    // The children the binding takes, each once; any other ends its walk
    // over them.
    const std::u16string_view local(localName);
    const bool own = namespaceUri != nullptr && *m_namespace == namespaceUri;
    // The order of the children is free, but a repeated one falls to the last branch. With
    // Temperature, an unknown element and then Depth, only the temperature is read.
    if (own && local == u"Temperature" && !m_current->temperature) {
        m_field = Field_t::Temperature;
    } else if (own && local == u"Depth" && !m_current->depth) {
        m_field = Field_t::Depth;
    } else if (own && local == u"Extensions" && m_current == &m_versions[1] && !m_extensions) {
        // Accepted once and only in version 3. The field stays None, so its content is not
        // gathered, and the walk goes on after it.
        m_extensions = true;
    } else {
        m_walkEnded = true;
    }
    m_text.clear();
}

void MakerTrackPointReader_t::Text(const XMLCh* text, std::size_t length) {
    if (m_field != Field_t::None) {
        m_text.append(text, length);
    }
}

// A value is converted only when its element ends, because its text may come in several pieces.
// m_current is set whenever m_field is, since Start chooses a field only inside an element that
// counts.
void MakerTrackPointReader_t::End(std::size_t depth) {
    if (depth == 1) {
        m_current = nullptr;
        // Cleared for the next element; m_walkEnded is reset by Start instead.
        m_extensions = false;
    } else if (depth == 2 && m_field != Field_t::None) {
        const bool v2 = m_current == &m_versions[0];
        if (m_field == Field_t::Temperature) {
            m_current->temperature = v2 ? ExtensionValue<gpxx2::TrackPointExtension_t::Temperature_traits>(m_text)
                                        : ExtensionValue<gpxx3::TrackPointExtension_t::Temperature_traits>(m_text);
        } else {
            m_current->depth = v2 ? ExtensionValue<gpxx2::TrackPointExtension_t::Depth_traits>(m_text)
                                  : ExtensionValue<gpxx3::TrackPointExtension_t::Depth_traits>(m_text);
        }
        m_field = Field_t::None;
    }
}

// One version is taken as a whole, never a mixture: if version 2 was seen with only a depth, the
// temperature stays unset even if version 3 had one. With neither seen, both values are passed on
// empty.
void MakerTrackPointReader_t::Values(CompactPoint_t& point) const {
    const Version_t& chosen = m_versions[0].seen ? m_versions[0] : m_versions[1];
    point.SetTemperature(chosen.temperature);
    point.SetDepth(chosen.depth);
}

namespace {

std::wstring Wide(std::u16string_view text) { return xsd::cxx::xml::transcode<wchar_t>(text.data(), text.size()); }

}  // namespace

void WideText_t::Append(const XMLCh* text, std::size_t length) {
    // Empty pieces are not stored, so a count of one in Take means the whole text is in that
    // piece.
    if (length > 0) {
        m_pieces.emplace_back(text, length);
    }
}

// The reference is to a member that the next call overwrites. The caller may swap the contents
// out, as the string members do, to avoid a copy.
std::wstring& WideText_t::Take() {
    m_taken.clear();
    if (m_pieces.size() == 1) {
        m_taken = xsd::cxx::xml::transcode<wchar_t>(m_pieces.front().data(), m_pieces.front().size());
    } else if (!m_pieces.empty()) {
        // A surrogate pair split between two pieces is joined.
        std::size_t length = 0;
        for (const std::u16string& piece : m_pieces) {
            length += piece.size();
        }
        // The UTF-16 length is enough, as no character takes more wide units than UTF-16 units.
        m_taken.reserve(length);
        // Holds a high surrogate that ended a piece until the next one comes. With pieces "A",
        // D83D and then DE00, "B", the first converts as "A" alone and the second as D83D DE00
        // "B", so the pair is converted together.
        char16_t high = 0;
        for (std::u16string& piece : m_pieces) {
            if (high != 0) {
                piece.insert(piece.begin(), high);
                high = 0;
            }
            std::size_t size = piece.size();
            if (size > 0 && piece[size - 1] >= 0xD800 && piece[size - 1] <= 0xDBFF) {
                high = piece[--size];
            }
            m_taken += xsd::cxx::xml::transcode<wchar_t>(piece.data(), size);
            // Frees each piece once converted, so that the pieces and the growing result are not
            // all held at once.
            std::u16string().swap(piece);
        }
        // No piece follows to complete this one, so it is converted by itself rather than dropped
        // here.
        if (high != 0) {
            m_taken += xsd::cxx::xml::transcode<wchar_t>(&high, 1);
        }
    }
    m_pieces.clear();
    return m_taken;
}

// Members of a class type are converted before the presence test and those
// of a value type after it, as the generated parser does; both with the
// binding's conversions, decimals and date-times of the plain forms read
// straight to the same values. Plain strings take their text over.
// The member set from what `read` makes of the text (an expression of
// `text` and `point`): a value member when it is not set yet, a class member
// made first.
#define GPXEX_VALUE_MEMBER(Point, member, read)                                              \
    {                                                                                        \
        u"" #member,                                                                         \
            [](Point& point, std::u16string_view text) {                                     \
                if (point.member()) {                                                        \
                    return false;                                                            \
                }                                                                            \
                point.member(read);                                                          \
                return true;                                                                 \
            },                                                                               \
            nullptr                                                                          \
    }
// As `read` runs first, a text that cannot be converted fails even in a repeated element. False
// tells PointReader_t to stop its walk over the point's elements.
#define GPXEX_MADE_MEMBER(Point, member, read)                                               \
    {                                                                                        \
        u"" #member,                                                                         \
            [](Point& point, std::u16string_view text) {                                     \
                auto value = read;                                                           \
                if (point.member()) {                                                        \
                    return false;                                                            \
                }                                                                            \
                point.member(std::move(value));                                              \
                return true;                                                                 \
            },                                                                               \
            nullptr                                                                          \
    }
// Relies on the names `text` and `point` of the enclosing lambda, so it works only as the `read`
// argument of the macros above.
#define GPXEX_CONVERTED(Point, member) Point::member##_traits::create(Wide(text), nullptr, 0, &point)
#define GPXEX_CLASS_MEMBER(Point, member) GPXEX_MADE_MEMBER(Point, member, GPXEX_CONVERTED(Point, member))
#define GPXEX_DECIMAL_MEMBER(Point, member) \
    GPXEX_VALUE_MEMBER(Point, member, ReadDecimal<Point::member##_traits>(text))
#define GPXEX_TIME_MEMBER(Point) GPXEX_MADE_MEMBER(Point, time, ReadDateTime<Point::time_traits>(text))
// Fills the last slot instead of the middle one; StartChild sees that and gathers the text in
// WideText_t. The assertion keeps out derived string types, whose own conversion the swap would
// bypass. The caller's string is emptied even when the member was already set.
#define GPXEX_STRING_MEMBER(Point, member)                                                   \
    {                                                                                        \
        u"" #member, nullptr, [](Point& point, std::wstring& text) {                         \
            static_assert(std::is_same_v<Point::member##_type, xml_schema::string>);         \
            auto value = std::make_unique<xml_schema::string>();                             \
            static_cast<std::wstring&>(*value).swap(text);                                   \
            if (point.member()) {                                                            \
                return false;                                                                \
            }                                                                                \
            point.member(std::move(value));                                                  \
            return true;                                                                     \
        }                                                                                    \
    }

namespace {

// An entry's position is its identity in the short form: it picks the bit in m_recorded and is the
// number written to the member record (ele 0, time 1, name 4). Link and extensions are absent
// because StartChild handles them itself.
const SimpleMember_t<gpx11::wptType> Gpx11PointMembers[] = {
    GPXEX_DECIMAL_MEMBER(gpx11::wptType, ele),
    GPXEX_TIME_MEMBER(gpx11::wptType),
    GPXEX_CLASS_MEMBER(gpx11::wptType, magvar),
    GPXEX_DECIMAL_MEMBER(gpx11::wptType, geoidheight),
    GPXEX_STRING_MEMBER(gpx11::wptType, name),
    GPXEX_STRING_MEMBER(gpx11::wptType, cmt),
    GPXEX_STRING_MEMBER(gpx11::wptType, desc),
    GPXEX_STRING_MEMBER(gpx11::wptType, src),
    GPXEX_STRING_MEMBER(gpx11::wptType, sym),
    GPXEX_STRING_MEMBER(gpx11::wptType, type),
    GPXEX_CLASS_MEMBER(gpx11::wptType, fix),
    GPXEX_VALUE_MEMBER(gpx11::wptType, sat, GPXEX_CONVERTED(gpx11::wptType, sat)),
    GPXEX_DECIMAL_MEMBER(gpx11::wptType, hdop),
    GPXEX_DECIMAL_MEMBER(gpx11::wptType, vdop),
    GPXEX_DECIMAL_MEMBER(gpx11::wptType, pdop),
    GPXEX_DECIMAL_MEMBER(gpx11::wptType, ageofdgpsdata),
    GPXEX_CLASS_MEMBER(gpx11::wptType, dgpsid),
};

// The version 1.0 lists are split in two so that track points can put course and speed between the
// parts.
#define GPXEX_GPX10_HEAD(Point)                                                              \
    GPXEX_DECIMAL_MEMBER(Point, ele), GPXEX_TIME_MEMBER(Point)
#define GPXEX_GPX10_TAIL(Point)                                                              \
    GPXEX_CLASS_MEMBER(Point, magvar), GPXEX_DECIMAL_MEMBER(Point, geoidheight),              \
        GPXEX_STRING_MEMBER(Point, name), GPXEX_STRING_MEMBER(Point, cmt), GPXEX_STRING_MEMBER(Point, desc), \
        GPXEX_STRING_MEMBER(Point, src), GPXEX_CLASS_MEMBER(Point, url), GPXEX_STRING_MEMBER(Point, urlname), \
        GPXEX_STRING_MEMBER(Point, sym), GPXEX_STRING_MEMBER(Point, type), GPXEX_CLASS_MEMBER(Point, fix), \
        GPXEX_VALUE_MEMBER(Point, sat, GPXEX_CONVERTED(Point, sat)), GPXEX_DECIMAL_MEMBER(Point, hdop), GPXEX_DECIMAL_MEMBER(Point, vdop), \
        GPXEX_DECIMAL_MEMBER(Point, pdop), GPXEX_DECIMAL_MEMBER(Point, ageofdgpsdata), \
        GPXEX_CLASS_MEMBER(Point, dgpsid)

const SimpleMember_t<gpx10::Wpt_t> Gpx10WaypointMembers[] = {
    GPXEX_GPX10_HEAD(gpx10::Wpt_t),
    GPXEX_GPX10_TAIL(gpx10::Wpt_t),
};

// The two extra entries shift what follows: magvar is 4 here but 2 for waypoints. A member record
// therefore makes sense only with the table of its own point type.
const SimpleMember_t<gpx10::TrackPoint_t> Gpx10TrackPointMembers[] = {
    GPXEX_GPX10_HEAD(gpx10::TrackPoint_t),
    GPXEX_CLASS_MEMBER(gpx10::TrackPoint_t, course),
    GPXEX_DECIMAL_MEMBER(gpx10::TrackPoint_t, speed),
    GPXEX_GPX10_TAIL(gpx10::TrackPoint_t),
};

// The short form notes the members it holds as bits of a 32-bit word.
static_assert(std::size(Gpx11PointMembers) <= 32 && std::size(Gpx10WaypointMembers) <= 32 &&
              std::size(Gpx10TrackPointMembers) <= 32);

}  // namespace

// The pointer serves only to choose the overload and is never read, so PointReader_t passes a null
// one of its point type.
Members_t<gpx11::wptType> PointMembers(const gpx11::wptType*) { return Gpx11PointMembers; }
Members_t<gpx10::Wpt_t> PointMembers(const gpx10::Wpt_t*) { return Gpx10WaypointMembers; }
Members_t<gpx10::TrackPoint_t> PointMembers(const gpx10::TrackPoint_t*) { return Gpx10TrackPointMembers; }

#undef GPXEX_GPX10_TAIL
#undef GPXEX_GPX10_HEAD
#undef GPXEX_TIME_MEMBER
#undef GPXEX_DECIMAL_MEMBER
#undef GPXEX_VALUE_MEMBER
#undef GPXEX_STRING_MEMBER
#undef GPXEX_CONVERTED
#undef GPXEX_MADE_MEMBER
#undef GPXEX_CLASS_MEMBER

}  // namespace gpxex::impl
