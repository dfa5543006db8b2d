#pragma once
// Points of a file in short form. A point with nothing but its position,
// elevation, time, simple members (the children of plain text) and, for a
// track point, extensions, the bulk of every track, route and waypoint
// collection, is kept by the factory as these few values, a record of its
// simple members and a record of its foreign elements rather than as a
// binding object and DOM nodes (a dozen times their size). The import reads
// a track point's values as they are, with those of the maker's track point
// extension read as the point was taken, and makes a waypoint or route point
// whole for the time it takes it; the document turns them into binding
// objects, the same the generated parser would have made, once its root is
// asked for whole.

#include "GPXEX_Gpx10.h"
#include "GPXEX_Gpx11.h"
#include "impl/GPXEX_ElementEvents.h"
#include "impl/GPXEX_PointMembers.h"
#include "impl/GPXEX_WildcardDocument.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace gpxex::impl {

// Sets the members of the record (RecordMember) on the point, in order.
template <typename Point_t>
void SetRecordedMembers(Point_t& point, std::u16string_view record) {
    const auto members = PointMembers(&point);
    using Of_t = typename decltype(members)::value_type::Of_t;
    events::Reader_t in(record);
    std::u16string text;
    while (in.More()) {
        const std::size_t index = in.Kind();
        in.Text(text);
        SetMember<Of_t>(point, members[index], text);
    }
}

// A point in short form. Presence is kept apart from the values, in one
// byte of flags, so that any double (zero, NaN) that is present stays so;
// the date-time's fields take the bytes they need in a file's usual form.
class CompactPoint_t {
public:
    double latitude = 0.0;
    double longitude = 0.0;
    // The record of the other simple members, in the store its holder keeps.
    std::u16string_view members;
    // The record of the foreign elements of its extensions
    // (GPXEX_ElementEvents.h), in the store its holder keeps.
    std::u16string_view foreign;

    std::optional<double> Elevation() const { return Value(kElevation, m_elevation); }
    void SetElevation(std::optional<double> value) { SetValue(kElevation, m_elevation, value); }
    // What the maker's track point extension among its extensions says.
    std::optional<double> Temperature() const { return Value(kTemperature, m_temperature); }
    void SetTemperature(std::optional<double> value) { SetValue(kTemperature, m_temperature, value); }
    std::optional<double> Depth() const { return Value(kDepth, m_depth); }
    void SetDepth(std::optional<double> value) { SetValue(kDepth, m_depth, value); }

    // Whether it has extensions (GPX 1.1 track points only).
    bool HasExtensions() const { return (m_flags & kExtensions) != 0; }
    void SetExtensions() { m_flags |= kExtensions; }

    bool HasTime() const { return (m_flags & kTime) != 0; }
    // The date-time's fields, as the binding holds them.
    std::optional<xml_schema::date_time> Time() const {
        if (!HasTime()) {
            return std::nullopt;
        }
        if ((m_flags & kZone) != 0) {
            return xml_schema::date_time(m_year, m_month, m_day, m_hours, m_minutes, m_seconds, m_zoneHours,
                                         m_zoneMinutes);
        }
        return xml_schema::date_time(m_year, m_month, m_day, m_hours, m_minutes, m_seconds);
    }
    // Keeps the date-time; false, keeping none, for one whose fields do not
    // fit these bytes (a valid file has none), whose point is then made
    // whole.
    bool SetTime(const xml_schema::date_time& value) {
        const bool zone = value.zone_present();
        if (!std::in_range<std::uint8_t>(value.month()) || !std::in_range<std::uint8_t>(value.day()) ||
            !std::in_range<std::uint8_t>(value.hours()) || !std::in_range<std::uint8_t>(value.minutes()) ||
            (zone && (!std::in_range<std::int8_t>(value.zone_hours()) ||
                      !std::in_range<std::int8_t>(value.zone_minutes())))) {
            return false;
        }
        m_year = value.year();
        m_month = static_cast<std::uint8_t>(value.month());
        m_day = static_cast<std::uint8_t>(value.day());
        m_hours = static_cast<std::uint8_t>(value.hours());
        m_minutes = static_cast<std::uint8_t>(value.minutes());
        m_seconds = value.seconds();
        m_zoneHours = zone ? static_cast<std::int8_t>(value.zone_hours()) : 0;
        m_zoneMinutes = zone ? static_cast<std::int8_t>(value.zone_minutes()) : 0;
        m_flags = static_cast<std::uint8_t>((m_flags & ~kZone) | kTime | (zone ? kZone : 0));
        return true;
    }

    // The binding object of the point (Point_t or a class derived from it).
    template <typename Point_t>
    std::unique_ptr<Point_t> MakePoint() const {
        auto point = std::make_unique<Point_t>(typename Point_t::lat_type(latitude),
                                               typename Point_t::lon_type(longitude));
        if (const std::optional<double> elevation = Elevation()) {
            point->ele(*elevation);
        }
        if (const std::optional<xml_schema::date_time> time = Time()) {
            point->time(*time);
        }
        SetRecordedMembers(*point, members);
        if constexpr (requires { point->extensions(); }) {
            if (HasExtensions()) {
                auto content = std::make_unique<gpx11::extensionsType>();
                BuildRecorded(foreign, content->dom_document(),
                              [&content](xercesc::DOMElement* element) { content->any().push_back(element); });
                point->extensions(std::move(content));
            }
        }
        return point;
    }

private:
    enum : std::uint8_t {
        kElevation = 1 << 0,
        kTime = 1 << 1,
        kZone = 1 << 2,
        kExtensions = 1 << 3,
        kTemperature = 1 << 4,
        kDepth = 1 << 5,
    };

    std::optional<double> Value(std::uint8_t flag, double value) const {
        return (m_flags & flag) != 0 ? std::optional<double>(value) : std::nullopt;
    }
    void SetValue(std::uint8_t flag, double& kept, std::optional<double> value) {
        kept = value.value_or(0.0);
        m_flags = static_cast<std::uint8_t>(value ? m_flags | flag : m_flags & ~flag);
    }

    double m_elevation = 0.0;
    double m_temperature = 0.0;
    double m_depth = 0.0;
    double m_seconds = 0.0;
    std::int32_t m_year = 0;
    std::uint8_t m_month = 0;
    std::uint8_t m_day = 0;
    std::uint8_t m_hours = 0;
    std::uint8_t m_minutes = 0;
    std::int8_t m_zoneHours = 0;
    std::int8_t m_zoneMinutes = 0;
    std::uint8_t m_flags = 0;
};
// Each point a document keeps in short form costs this for the document's life.
static_assert(sizeof(CompactPoint_t) <= 96);

// A point as the factory takes it: in short form, or whole.
template <typename Point_t>
struct TakenPoint_t {
    CompactPoint_t compact;
    std::unique_ptr<Point_t> whole;
};

// Where the points of each holder stand in the binding.
struct TrackPoints_t {
    template <typename Segment_t>
    static auto& Of(Segment_t& segment) {
        return segment.trkpt();
    }
};
struct RoutePoints_t {
    template <typename Route_t>
    static auto& Of(Route_t& route) {
        return route.rtept();
    }
};
struct Waypoints_t {
    template <typename Root_t>
    static auto& Of(Root_t& root) {
        return root.wpt();
    }
};

// A holder of points (a track segment, a route, the root) whose points the
// factory keeps, in order, until the document's root is asked for whole;
// until then the holder's own sequence of points is empty.
template <typename Holder_t, typename Where_t>
class Pending_t : public Holder_t {
public:
    using Base_t = Holder_t;
    using Point_t = typename std::remove_reference_t<decltype(Where_t::Of(std::declval<Holder_t&>()))>::value_type;
    // Not a vector: a long track would be copied as it grows, and held
    // twice while it is.
    using Points_t = std::deque<TakenPoint_t<Point_t>>;

    explicit Pending_t(const xercesc::DOMElement& element) : Holder_t(element) {}
    Pending_t(const Pending_t& x, xml_schema::flags f = 0, xml_schema::container* c = nullptr)
        : Holder_t(x, f, c), m_records(x.m_records) {
        for (const TakenPoint_t<Point_t>& point : x.m_pending) {
            m_pending.push_back(
                {point.compact, point.whole ? std::unique_ptr<Point_t>(point.whole->_clone(f, nullptr)) : nullptr});
        }
    }
    ~Pending_t() override = default;

    Pending_t* _clone(xml_schema::flags f = 0, xml_schema::container* c = nullptr) const override {
        return new Pending_t(*this, f, c);
    }

    // The holder's own sequence.
    static const auto& Sequence(const Holder_t& holder) { return Where_t::Of(holder); }

    // The points, when one of them is in short form, with the store of their
    // records; otherwise they go straight into the holder's sequence.
    void Take(Points_t points, std::shared_ptr<const RecordStore_t> records) {
        for (const TakenPoint_t<Point_t>& point : points) {
            if (!point.whole) {
                m_pending = std::move(points);
                m_records = std::move(records);
                return;
            }
        }
        for (TakenPoint_t<Point_t>& point : points) {
            Where_t::Of(*this).push_back(std::move(point.whole));
        }
    }

    // The points still held here; empty once they are in the sequence.
    const Points_t& GetPending() const { return m_pending; }

    // Moves the points into the holder's sequence.
    void Complete() {
        for (TakenPoint_t<Point_t>& point : m_pending) {
            Where_t::Of(*this).push_back(point.whole ? std::move(point.whole)
                                                     : point.compact.template MakePoint<Point_t>());
        }
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_records.reset();
    }

private:
    Points_t m_pending;
    std::shared_ptr<const RecordStore_t> m_records;
};

template <typename Segment_t>
using PendingSegment_t = Pending_t<Segment_t, TrackPoints_t>;
template <typename Route_t>
using PendingRoute_t = Pending_t<Route_t, RoutePoints_t>;
template <typename Root_t>
using PendingRoot_t = Pending_t<Root_t, Waypoints_t>;

// Each point of the holder in order, whole (its sequence's point type) or,
// as the factory may keep them, in short form (CompactPoint_t).
template <typename Pending_t, typename Each_t>
void ForEachPoint(const typename Pending_t::Base_t& holder, const Each_t& each) {
    const auto* pending = dynamic_cast<const Pending_t*>(&holder);
    if (pending == nullptr || pending->GetPending().empty()) {
        for (const auto& point : Pending_t::Sequence(holder)) {
            each(point);
        }
        return;
    }
    for (const auto& point : pending->GetPending()) {
        if (point.whole) {
            each(*point.whole);
        } else {
            each(point.compact);
        }
    }
}

// Each point of the holder whole: one in short form is made whole for the
// call (its foreign elements, if any, in the scope's document).
template <typename Pending_t, typename Each_t>
void ForEachWholePoint(const typename Pending_t::Base_t& holder, const Each_t& each) {
    using Point_t = typename Pending_t::Point_t;
    ForEachPoint<Pending_t>(holder, [&each](const auto& point) {
        if constexpr (std::is_same_v<std::decay_t<decltype(point)>, CompactPoint_t>) {
            const std::unique_ptr<Point_t> whole = point.template MakePoint<Point_t>();
            each(static_cast<const Point_t&>(*whole));
        } else {
            each(point);
        }
    });
}

// Every point of the root (its waypoints, its routes' points, its tracks'
// segments' points) in its holder's sequence; the foreign elements of the
// points made whole share one document.
template <typename Root_t>
void CompletePoints(Root_t& root) {
    using Route_t = typename Root_t::rte_type;
    using Segment_t = typename Root_t::trk_type::trkseg_type;
    std::optional<WildcardScope_t> scope;
    const auto complete = [&scope](auto* pending) {
        if (pending != nullptr && !pending->GetPending().empty()) {
            if (!scope) {
                scope.emplace();
            }
            pending->Complete();
        }
    };
    complete(dynamic_cast<PendingRoot_t<Root_t>*>(&root));
    for (Route_t& route : root.rte()) {
        complete(dynamic_cast<PendingRoute_t<Route_t>*>(&route));
    }
    for (auto& track : root.trk()) {
        for (Segment_t& segment : track.trkseg()) {
            complete(dynamic_cast<PendingSegment_t<Segment_t>*>(&segment));
        }
    }
}

}  // namespace gpxex::impl
