/*
 * Orders the database's keys and reads their stored forms. Names are compared first, through one
 * comparator that the whole program shares; the full waypoint order goes on to the type and the
 * map fields only when neither name is before the other. The readers fill local values and assign
 * the target once the stream is known to be good, so a failed read leaves the caller's key
 * unchanged.
 */
#include "WDB_Key.h"

#include "GLO_String.h"
#include "WIN_Locale.h"

#include <algorithm>
#include <string>

namespace wdb {

namespace {

// wchar_t holds whole code points; the stored formats order by UTF-16 code
// units, under which a character above U+FFFF (a surrogate pair, D800..DFFF)
// sorts before U+E000..U+FFFF.
std::u16string ToUtf16Units(const std::wstring& text) {
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        // U+1F600 gives v = 0xF600, whose upper bits 0x3D make D83D and whose lower ten bits 0x200
        // make DE00.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            const std::uint32_t v = code - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// -1, 0 or 1.
template <typename T>
int Compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Reads a name string and cuts its trailing blanks.
void ReadName(bin::istream& in, std::wstring& name) {
    std::wstring read;
    in >> read;
    if (in) {
        name = glo::TrimRight(read);
    }
}

}  // namespace

bool KeyNameLess(const std::wstring& a, const std::wstring& b) {
    // Built once, on the first call, with the locale of that moment. A later change of locale has
    // no effect, so containers already sorted by this order stay consistent.
    static const glo::NoCaseCompare_t compare(win::UserDefaultLcid());
    return compare.Less(a, b);
}

WaypointId_t::WaypointId_t() = default;

WaypointId_t::WaypointId_t(const std::wstring& name) : m_name(name) {}

WaypointId_t::WaypointId_t(const std::wstring& name, WaypointType_t::Type_t type, const std::wstring& countryCode,
                           std::uint32_t subclassA, std::uint32_t subclassB, const SubclassBytes_t& subclassBytes,
                           std::uint16_t subclassShort, std::uint32_t lastNumber)
    : m_name(name), m_type(type) {
    // The setters also tell m_map whether a value is the default, which is not zero for every
    // field: subclass B and the last number default to 0xFFFFFFFF.
    SetCountryCode(countryCode);
    SetSubclassA(subclassA);
    SetSubclassB(subclassB);
    SetSubclassBytes(subclassBytes);
    SetSubclassShort(subclassShort);
    SetLastNumber(lastNumber);
}

bool WaypointId_t::operator<(const WaypointId_t& other) const {
    if (KeyNameLess(m_name, other.m_name)) {
        return true;
    }
    // When this test fails too, the names tie, as "Home" and "home" do, and the remaining fields
    // decide.
    if (KeyNameLess(other.m_name, m_name)) {
        return false;
    }
    const MapIdentity_t& map = m_map.Read();
    const MapIdentity_t& others = other.m_map.Read();
    int order = Compare(static_cast<std::int32_t>(m_type), static_cast<std::int32_t>(other.m_type));
    // The inequality test spares equal codes, two empty ones included, the conversion to UTF-16.
    if (order == 0 && map.countryCode != others.countryCode) {
        order = Compare(ToUtf16Units(map.countryCode), ToUtf16Units(others.countryCode));
    }
    if (order == 0) {
        order = Compare(map.subclassA, others.subclassA);
    }
    if (order == 0) {
        order = Compare(map.subclassB, others.subclassB);
    }
    if (order == 0) {
        order = Compare(map.subclassBytes, others.subclassBytes);
    }
    if (order == 0) {
        order = Compare(map.subclassShort, others.subclassShort);
    }
    if (order == 0) {
        order = Compare(map.lastNumber, others.lastNumber);
    }
    return order < 0;
}

Map_t::Map_t(std::uint32_t regionNumber, const std::wstring& name, std::uint32_t productNumber,
             const std::wstring& text2, const std::wstring& text3)
    : m_regionNumber(regionNumber), m_name(name), m_productNumber(productNumber), m_text2(text2), m_text3(text3) {}

bool MapLess_t::operator()(const Map_t& a, const Map_t& b) const {
    // Product 5, region 9 comes before product 6, region 1; the region counts only within one
    // product.
    if (a.GetProductNumber() != b.GetProductNumber()) {
        return a.GetProductNumber() < b.GetProductNumber();
    }
    return a.GetRegionNumber() < b.GetRegionNumber();
}

void ReadRouteId(RecordStream_t& in, RouteId_t& key) {
    bin::istream& stream = in.GetStream();
    RouteId_t read;
    std::wstring name;
    ReadName(stream, name);
    bool autoName = false;
    stream >> autoName;
    // One check covers both reads, because a stream that failed on the name stays failed through
    // the flag.
    if (stream) {
        read.SetName(name);
        read.SetAutoName(autoName);
        key = read;
    }
}

void ReadRoute0Entry(RecordStream_t& in, Route0Entry_t& entry) {
    RouteId_t route;
    // If this fails, the flag read below fails as well, so an entry is never built from a
    // half-read route.
    ReadRouteId(in, route);
    bool alsoStored = false;
    in.GetStream() >> alsoStored;
    if (in.GetStream()) {
        entry = Route0Entry_t(route, alsoStored);
    }
}

void ReadTrackId(RecordStream_t& in, TrackId_t& key) {
    std::wstring name;
    ReadName(in.GetStream(), name);
    if (in.GetStream()) {
        key = TrackId_t(name);
    }
}

}  // namespace wdb
