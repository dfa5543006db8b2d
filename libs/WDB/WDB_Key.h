#pragma once
// The keys under which the database files its records: route, track and
// waypoint keys, and maps (for which the key is the whole record). Keys are
// small values, copied into journal entries, listener calls and exceptions.
//
// The database keeps records by name alone, without regard to letter case in
// the user's locale (KeyNameLess); the full waypoint key order is for key maps
// outside the database.

#include "WDB_RecordStream.h"
#include "impl/WDB_Detached.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wdb {

// The kind of point a waypoint key names.
struct WaypointType_t {
    enum Type_t : std::int32_t {
        User = 0,
        Airport = 1,
        AviationIntersection = 2,
        Ndb = 3,
        Vor = 4,
        RunwayThreshold = 5,
        AirportIntersection = 6,
        AirportNdb = 7,
        MapPoint = 8,
        MapArea = 9,
        MapIntersection = 10,
        MapAddress = 11,
        MapLine = 12,
        Class13 = 13,
    };
    static bool IsValid(std::int32_t value) { return value >= User && value <= Class13; }
};

class Key_t {
public:
    virtual ~Key_t() = default;
    // The kind of key and its name, for messages ("Waypoint: WPT001").
    virtual std::wstring Describe() const = 0;

protected:
    Key_t() = default;
    Key_t(const Key_t&) = default;
    Key_t& operator=(const Key_t&) = default;
};

// The database's name order: case-insensitive in the user's default locale,
// whole texts (a trailing blank counts). Two names are the same when neither
// is before the other.
bool KeyNameLess(const std::wstring& a, const std::wstring& b);
inline bool KeyNameEqual(const std::wstring& a, const std::wstring& b) {
    return !KeyNameLess(a, b) && !KeyNameLess(b, a);
}

class RouteId_t : public Key_t {
public:
    // Empty name, to be named automatically when inserted.
    RouteId_t() = default;
    RouteId_t(const std::wstring& name, bool autoName) : m_name(name), m_autoName(autoName) {}

    std::wstring Describe() const override { return L"Route: " + m_name; }

    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    bool IsAutoName() const { return m_autoName; }
    void SetAutoName(bool autoName) { m_autoName = autoName; }

private:
    std::wstring m_name;
    bool m_autoName = true;
};

class TrackId_t : public Key_t {
public:
    explicit TrackId_t(const std::wstring& name = std::wstring()) : m_name(name) {}

    std::wstring Describe() const override { return L"Track: " + m_name; }

    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }

private:
    std::wstring m_name;
};

class WaypointId_t : public Key_t {
public:
    using SubclassBytes_t = std::vector<std::uint8_t>;

    // The key of an ordinary user waypoint without a name.
    WaypointId_t();
    WaypointId_t(const std::wstring& name, WaypointType_t::Type_t type, const std::wstring& countryCode,
                 std::uint32_t subclassA, std::uint32_t subclassB, const SubclassBytes_t& subclassBytes,
                 std::uint16_t subclassShort, std::uint32_t lastNumber);
    // An ordinary user waypoint of that name.
    explicit WaypointId_t(const std::wstring& name);

    std::wstring Describe() const override { return L"Waypoint: " + m_name; }

    const std::wstring& GetName() const { return m_name; }
    void SetName(const std::wstring& name) { m_name = name; }
    WaypointType_t::Type_t GetType() const { return m_type; }
    void SetType(WaypointType_t::Type_t type) { m_type = type; }
    const std::wstring& GetCountryCode() const { return m_map.Read().countryCode; }
    void SetCountryCode(const std::wstring& code) { m_map.Set(&MapIdentity_t::countryCode, code, code.empty()); }
    std::uint32_t GetSubclassA() const { return m_map.Read().subclassA; }
    void SetSubclassA(std::uint32_t value) { m_map.Set(&MapIdentity_t::subclassA, value, value == 0); }
    std::uint32_t GetSubclassB() const { return m_map.Read().subclassB; }
    void SetSubclassB(std::uint32_t value) { m_map.Set(&MapIdentity_t::subclassB, value, value == kNone); }
    const SubclassBytes_t& GetSubclassBytes() const { return m_map.Read().subclassBytes; }
    void SetSubclassBytes(const SubclassBytes_t& bytes) {
        m_map.Set(&MapIdentity_t::subclassBytes, bytes, bytes == m_map.Read().subclassBytes);
    }
    std::uint16_t GetSubclassShort() const { return m_map.Read().subclassShort; }
    void SetSubclassShort(std::uint16_t value) { m_map.Set(&MapIdentity_t::subclassShort, value, value == 0); }
    std::uint32_t GetLastNumber() const { return m_map.Read().lastNumber; }
    void SetLastNumber(std::uint32_t value) { m_map.Set(&MapIdentity_t::lastNumber, value, value == kNone); }

    // The full key order: name (KeyNameLess), class (signed), country code (by
    // UTF-16 code units), subclass words A and B, subclass bytes
    // (lexicographic), subclass short, last number.
    bool operator<(const WaypointId_t& other) const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // The map identity, which only the keys of map classes carry: kept
    // apart, so that the many keys of user waypoints and route points (each
    // route point and the route index hold one) stay small.
    struct MapIdentity_t {
        std::wstring countryCode;
        std::uint32_t subclassA = 0;
        std::uint32_t subclassB = kNone;
        SubclassBytes_t subclassBytes = SubclassBytes_t(8, 0xFF);
        std::uint16_t subclassShort = 0;
        std::uint32_t lastNumber = kNone;
    };

    std::wstring m_name;
    WaypointType_t::Type_t m_type = WaypointType_t::User;
    impl::Detached_t<MapIdentity_t> m_map;
};

// A map is its own key: maps are ordered by product number, then region
// number; the other fields play no part.
class Map_t : public Key_t {
public:
    using Numbers_t = std::vector<std::uint32_t>;

    Map_t() = default;
    Map_t(std::uint32_t regionNumber, const std::wstring& name, std::uint32_t productNumber, const std::wstring& text2,
          const std::wstring& text3);

    std::wstring Describe() const override { return L"Map: " + m_name; }

    std::uint32_t GetRegionNumber() const { return m_regionNumber; }
    const std::wstring& GetName() const { return m_name; }
    std::uint32_t GetProductNumber() const { return m_productNumber; }
    const std::wstring& GetText2() const { return m_text2; }
    const std::wstring& GetText3() const { return m_text3; }
    const Numbers_t& GetNumbers() const { return m_numbers; }
    void SetNumbers(const Numbers_t& numbers) { m_numbers = numbers; }

private:
    std::uint32_t m_regionNumber = 0;
    std::wstring m_name;
    std::uint32_t m_productNumber = 0;
    std::wstring m_text2;
    std::wstring m_text3;
    Numbers_t m_numbers;
};

// The entry of the active route (route 0).
class Route0Entry_t {
public:
    Route0Entry_t() = default;
    Route0Entry_t(const RouteId_t& route, bool alsoStored) : m_route(route), m_alsoStored(alsoStored) {}

    const RouteId_t& GetRoute() const { return m_route; }
    // The device held the active route also as one of its numbered routes.
    bool IsAlsoStored() const { return m_alsoStored; }

private:
    RouteId_t m_route;
    bool m_alsoStored = false;
};

// Comparators of the database's containers. Transparent: a name alone finds
// a key.
struct WaypointNameLess_t {
    using is_transparent = void;
    bool operator()(const WaypointId_t& a, const WaypointId_t& b) const { return KeyNameLess(a.GetName(), b.GetName()); }
    bool operator()(const WaypointId_t& a, const std::wstring& b) const { return KeyNameLess(a.GetName(), b); }
    bool operator()(const std::wstring& a, const WaypointId_t& b) const { return KeyNameLess(a, b.GetName()); }
};

struct RouteNameLess_t {
    using is_transparent = void;
    bool operator()(const RouteId_t& a, const RouteId_t& b) const { return KeyNameLess(a.GetName(), b.GetName()); }
    bool operator()(const RouteId_t& a, const std::wstring& b) const { return KeyNameLess(a.GetName(), b); }
    bool operator()(const std::wstring& a, const RouteId_t& b) const { return KeyNameLess(a, b.GetName()); }
};

struct TrackNameLess_t {
    using is_transparent = void;
    bool operator()(const TrackId_t& a, const TrackId_t& b) const { return KeyNameLess(a.GetName(), b.GetName()); }
    bool operator()(const TrackId_t& a, const std::wstring& b) const { return KeyNameLess(a.GetName(), b); }
    bool operator()(const std::wstring& a, const TrackId_t& b) const { return KeyNameLess(a, b.GetName()); }
};

struct MapLess_t {
    bool operator()(const Map_t& a, const Map_t& b) const;
};

// The stored forms of the record file: a trimmed name, then for route keys a
// flag byte (non-zero is true), and for the active-route entry a second flag
// byte. The target is assigned only when the whole form was read; otherwise
// it keeps its value and the stream reports the failure.
void ReadRouteId(RecordStream_t& in, RouteId_t& key);
void ReadRoute0Entry(RecordStream_t& in, Route0Entry_t& entry);
void ReadTrackId(RecordStream_t& in, TrackId_t& key);

}  // namespace wdb
