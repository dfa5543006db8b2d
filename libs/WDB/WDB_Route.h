#pragma once
// The route record: an ordered list of points, each naming a database
// waypoint by its key and carrying the leg path to the next point, with the
// route's bounds, links, colour, description and optional preferences.

#include "GEO_Box.h"
#include "GEO_Position.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "WDB_Key.h"
#include "WDB_RoutePreferences.h"
#include "WDB_Waypoint.h"
#include "impl/WDB_Detached.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace wdb {

class Database_t;

// A leg from a route point to the next one. The numbers, the byte block, the
// 16-bit value and the second point list are carried for the devices.
class Path_t {
public:
    // 3: the default and a direct leg; 0: a leg through given positions.
    enum Type_t : std::uint32_t { TypeThroughPositions = 0, TypeDirect = 3 };
    static bool IsValidType(std::uint32_t value) { return value <= TypeDirect; }
    // 0: the default; 1: a leg through given positions.
    enum Direction_t : std::uint32_t { DirectionDefault = 0, DirectionThroughPositions = 1, Direction2 = 2 };
    static bool IsValidDirection(std::uint32_t value) { return value <= Direction2; }

    using Positions_t = std::vector<geo::Position_t>;
    using Bytes_t = std::vector<std::uint8_t>;

    Path_t() = default;
    // The great-circle leg between the two waypoints; both must be in the
    // database (glo::Assert_t).
    Path_t(const WaypointId_t& from, const WaypointId_t& to, const Database_t& database);
    // The same between the waypoints' positions, when the caller holds them.
    Path_t(const geo::Position_t& from, const geo::Position_t& to);
    // The leg from the first waypoint through the positions to the second.
    Path_t(const WaypointId_t& from, const WaypointId_t& to, const Database_t& database,
           const Positions_t& positions);

    const std::wstring& GetText() const { return m_device.Read().text; }
    void SetText(const std::wstring& text) { m_device.Set(&Device_t::text, text, text.empty()); }
    Type_t GetType() const { return m_type; }
    void SetType(Type_t type) { m_type = type; }
    std::uint32_t GetFirstNumber() const { return m_device.Read().firstNumber; }
    void SetFirstNumber(std::uint32_t value) { m_device.Set(&Device_t::firstNumber, value, value == kNoNumber); }
    const Bytes_t& GetBlock() const { return m_device.Read().block; }
    void SetBlock(const Bytes_t& block) {
        m_device.Set(&Device_t::block, block,
                     block.size() == kBlockSize &&
                         std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; }));
    }
    std::uint32_t GetSecondNumber() const { return m_device.Read().secondNumber; }
    void SetSecondNumber(std::uint32_t value) { m_device.Set(&Device_t::secondNumber, value, value == 0); }
    std::uint16_t GetValue16() const { return m_device.Read().value16; }
    void SetValue16(std::uint16_t value) { m_device.Set(&Device_t::value16, value, value == 0); }
    Direction_t GetDirection() const { return m_direction; }
    void SetDirection(Direction_t direction) { m_direction = direction; }
    const Positions_t& GetPoints() const { return m_points; }
    // The points; the box becomes theirs (empty for fewer than two points).
    void SetPoints(const Positions_t& points);
    // The box of the points, or the one stored apart from them.
    geo::Box_t GetBox() const;
    // As stored: a box other than the points' is kept apart from them.
    void SetBox(const geo::Box_t& box);
    const Positions_t& GetSecondPoints() const { return m_device.Read().secondPoints; }
    void SetSecondPoints(const Positions_t& points) {
        m_device.Set(&Device_t::secondPoints, points, points.empty());
    }
    const geo::Box_t& GetSecondBox() const { return m_device.Read().secondBox; }
    void SetSecondBox(const geo::Box_t& box) { m_device.Set(&Device_t::secondBox, box, box.IsEmpty()); }

private:
    static constexpr std::uint32_t kNoNumber = 0xFFFFFFFF;
    static constexpr std::size_t kBlockSize = 8;
    // What only the devices' legs carry, apart from the leg itself.
    struct Device_t {
        std::wstring text;
        std::uint32_t firstNumber = kNoNumber;
        Bytes_t block = Bytes_t(kBlockSize, 0xFF);
        std::uint32_t secondNumber = 0;
        std::uint16_t value16 = 0;
        Positions_t secondPoints;
        geo::Box_t secondBox;
        // A stored box that is not the points' own.
        std::optional<geo::Box_t> box;
    };

    Type_t m_type = TypeDirect;
    Direction_t m_direction = DirectionDefault;
    // A route holds a path for each of its points, so a path keeps no box
    // of its own: the points' box is made when asked for.
    Positions_t m_points;
    impl::Detached_t<Device_t> m_device;
};

// Route items that device routes pass over: the key's first subclass byte is
// 31 or 33. The key must carry its subclass bytes (glo::Assert_t).
bool IsSkippedRouteItem(const WaypointId_t& key);

class RoutePoint_t {
public:
    RoutePoint_t() = default;
    RoutePoint_t(const WaypointId_t& key, const Path_t& path) : m_key(key), m_path(path) {}

    const WaypointId_t& GetKey() const { return m_key; }
    void SetKey(const WaypointId_t& key) { m_key = key; }
    // The leg to the next point; the last point's path is no leg.
    const Path_t& GetPath() const { return m_path; }
    void SetPath(const Path_t& path) { m_path = path; }
    const glo::Optional_t<glo::Time_t>& GetFirstTime() const { return m_times.Read().first; }
    void SetFirstTime(const glo::Optional_t<glo::Time_t>& time) { m_times.Set(&Times_t::first, time, !time.IsSet()); }
    const glo::Optional_t<glo::Time_t>& GetSecondTime() const { return m_times.Read().second; }
    void SetSecondTime(const glo::Optional_t<glo::Time_t>& time) {
        m_times.Set(&Times_t::second, time, !time.IsSet());
    }

    // Both or neither skipped, names equal without regard to case, equal
    // times; the paths are not compared.
    bool operator==(const RoutePoint_t& other) const;
    bool operator!=(const RoutePoint_t& other) const { return !(*this == other); }

private:
    // Only the devices' route points carry times.
    struct Times_t {
        glo::Optional_t<glo::Time_t> first;
        glo::Optional_t<glo::Time_t> second;
    };
    WaypointId_t m_key;
    Path_t m_path;
    impl::Detached_t<Times_t> m_times;
};

class Route_t {
public:
    using Points_t = std::list<RoutePoint_t>;
    using Links_t = std::vector<std::wstring>;

    // Walks the points that are no skipped route items.
    class visible_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RoutePoint_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const RoutePoint_t*;
        using reference = const RoutePoint_t&;

        // The position must be the end or a point that is not skipped
        // (glo::Assert_t).
        visible_iterator(const Route_t& route, Points_t::const_iterator position);

        reference operator*() const { return *m_position; }
        pointer operator->() const { return &*m_position; }
        visible_iterator& operator++();
        visible_iterator operator++(int);
        Points_t::const_iterator GetPosition() const { return m_position; }

        friend bool operator==(const visible_iterator& a, const visible_iterator& b) {
            return a.m_position == b.m_position;
        }

    private:
        Points_t::const_iterator m_position;
        Points_t::const_iterator m_end;
    };

    explicit Route_t(bool flag = false) : m_flag(flag) {}

    const Points_t& GetPoints() const { return m_points; }
    // For rekeying the points; appending goes through AppendPoint.
    Points_t& GetPoints() {
        m_boundsComputed = false;  // the caller may change what the bounds come from
        return m_points;
    }
    // The path becomes the leg from the last point to the new one, then a copy
    // of the point (with its own path) is appended and the bounds recomputed.
    void AppendPoint(const RoutePoint_t& point, const Path_t& path);
    // The bounds become the union of the points' path boxes.
    void Recompute();
    // A copy of the waypoint the database holds under the point's key; the
    // position must not be the end (glo::Assert_t); a missing waypoint is
    // wdb::KeyNotFound_t.
    Waypoint_t GetPointWaypoint(Points_t::const_iterator point, const Database_t& database) const;

    visible_iterator visible_begin() const { return visible_iterator(*this, m_points.begin()); }
    visible_iterator visible_end() const { return visible_iterator(*this, m_points.end()); }

    const geo::Box_t& GetBounds() const { return m_bounds; }
    // As stored; Recompute derives them from the points.
    void SetBounds(const geo::Box_t& bounds) {
        m_bounds = bounds;
        m_boundsComputed = false;
    }
    const Links_t& GetLinks() const { return m_links; }
    void SetLinks(const Links_t& links) { m_links = links; }
    Color_t GetColor() const { return m_color; }
    void SetColor(Color_t color) { m_color = color; }
    const std::wstring& GetDescription() const { return m_description; }
    void SetDescription(const std::wstring& description) { m_description = description; }
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }
    const glo::Optional_t<RoutePreferences_t>& GetPreferences() const { return m_preferences; }
    glo::Optional_t<RoutePreferences_t>& GetPreferences() { return m_preferences; }
    std::uint32_t GetExtraWord1() const { return m_extraWords[0]; }
    std::uint32_t GetExtraWord2() const { return m_extraWords[1]; }
    void SetExtraWords(std::uint32_t first, std::uint32_t second) { m_extraWords[0] = first, m_extraWords[1] = second; }

    // Same points pairwise, same links, same colour; bounds, description,
    // flag, preferences and the extra words are not compared.
    bool operator==(const Route_t& other) const;
    bool operator!=(const Route_t& other) const { return !(*this == other); }

private:
    Points_t m_points;
    geo::Box_t m_bounds;
    // The bounds are the union of the points' path boxes in list order.
    bool m_boundsComputed = true;
    Links_t m_links;
    Color_t m_color = ColorMagenta;
    std::wstring m_description;
    bool m_flag;
    glo::Optional_t<RoutePreferences_t> m_preferences;
    std::uint32_t m_extraWords[2] = {0, 0};
};

}  // namespace wdb
