#pragma once
// Track points of a file in short form. A track point with nothing but its
// position, elevation, time and extensions, the bulk of every track, is kept
// by the factory as these few values and a record of its foreign elements
// rather than as a binding object and DOM nodes (a dozen times their size);
// the import reads the values as they are, with those of the maker's track
// point extension read as the point was taken, and the document turns them
// into binding objects, the same the generated parser would have made, once
// its root is asked for whole.

#include "GPXEX_Gpx10.h"
#include "GPXEX_Gpx11.h"
#include "impl/GPXEX_ElementEvents.h"
#include "impl/GPXEX_WildcardDocument.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gpxex::impl {

// A date-time's fields, as the binding holds them.
struct CompactTime_t {
    int year = 0;
    unsigned short month = 0;
    unsigned short day = 0;
    unsigned short hours = 0;
    unsigned short minutes = 0;
    double seconds = 0.0;
    bool zone = false;
    short zoneHours = 0;
    short zoneMinutes = 0;

    static CompactTime_t Of(const xml_schema::date_time& value) {
        CompactTime_t time{value.year(), value.month(), value.day(), value.hours(), value.minutes(), value.seconds()};
        if (value.zone_present()) {
            time.zone = true;
            time.zoneHours = value.zone_hours();
            time.zoneMinutes = value.zone_minutes();
        }
        return time;
    }
    xml_schema::date_time Value() const {
        return zone ? xml_schema::date_time(year, month, day, hours, minutes, seconds, zoneHours, zoneMinutes)
                    : xml_schema::date_time(year, month, day, hours, minutes, seconds);
    }
};

struct CompactPoint_t {
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<double> elevation;
    std::optional<CompactTime_t> time;
    // Whether it has extensions (GPX 1.1 only), and the record of the
    // foreign elements they hold (GPXEX_ElementEvents.h), kept in the
    // store its segment holds.
    bool extensions = false;
    std::u16string_view foreign;
    // What the maker's track point extension among them says.
    std::optional<double> temperature;
    std::optional<double> depth;

    // The binding object of the point (Point_t or a class derived from it).
    template <typename Point_t>
    std::unique_ptr<Point_t> MakePoint() const {
        auto point = std::make_unique<Point_t>(typename Point_t::lat_type(latitude),
                                               typename Point_t::lon_type(longitude));
        if (elevation) {
            point->ele(*elevation);
        }
        if (time) {
            point->time(time->Value());
        }
        if constexpr (requires { point->extensions(); }) {
            if (extensions) {
                auto content = std::make_unique<gpx11::extensionsType>();
                BuildRecorded(foreign, content->dom_document(),
                              [&content](xercesc::DOMElement* element) { content->any().push_back(element); });
                point->extensions(std::move(content));
            }
        }
        return point;
    }
};

// A track point as the factory takes it: in short form, or whole.
template <typename Point_t>
struct TakenPoint_t {
    CompactPoint_t compact;
    std::unique_ptr<Point_t> whole;
};

// A track segment whose points the factory keeps, in order, until the
// document's root is asked for whole; until then its own sequence of points
// is empty.
template <typename Segment_t>
class PendingSegment_t : public Segment_t {
public:
    using Point_t = typename Segment_t::trkpt_type;
    // Not a vector: a long track would be copied as it grows, and held
    // twice while it is.
    using Points_t = std::deque<TakenPoint_t<Point_t>>;

    explicit PendingSegment_t(const xercesc::DOMElement& element) : Segment_t(element) {}
    PendingSegment_t(const PendingSegment_t& x, xml_schema::flags f = 0, xml_schema::container* c = nullptr)
        : Segment_t(x, f, c), m_records(x.m_records) {
        for (const TakenPoint_t<Point_t>& point : x.m_pending) {
            m_pending.push_back(
                {point.compact, point.whole ? std::unique_ptr<Point_t>(point.whole->_clone(f, nullptr)) : nullptr});
        }
    }
    ~PendingSegment_t() override = default;

    PendingSegment_t* _clone(xml_schema::flags f = 0, xml_schema::container* c = nullptr) const override {
        return new PendingSegment_t(*this, f, c);
    }

    // The points, when one of them is in short form, with the store of their
    // records; otherwise they go straight into the segment's sequence.
    void Take(Points_t points, std::shared_ptr<const RecordStore_t> records) {
        for (const TakenPoint_t<Point_t>& point : points) {
            if (!point.whole) {
                m_pending = std::move(points);
                m_records = std::move(records);
                return;
            }
        }
        for (TakenPoint_t<Point_t>& point : points) {
            this->trkpt().push_back(std::move(point.whole));
        }
    }

    // The points still held here; empty once they are in the sequence.
    const Points_t& GetPending() const { return m_pending; }

    // Moves the points into the segment's sequence.
    void Complete() {
        for (TakenPoint_t<Point_t>& point : m_pending) {
            this->trkpt().push_back(point.whole ? std::move(point.whole) : point.compact.template MakePoint<Point_t>());
        }
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_records.reset();
    }

private:
    Points_t m_pending;
    std::shared_ptr<const RecordStore_t> m_records;
};

// Every segment of the root's tracks with its points in its sequence; the
// foreign elements of the points made whole share one document.
template <typename Root_t>
void CompleteSegments(Root_t& root) {
    using Segment_t = typename Root_t::trk_type::trkseg_type;
    std::optional<WildcardScope_t> scope;
    for (auto& track : root.trk()) {
        for (Segment_t& segment : track.trkseg()) {
            auto* pending = dynamic_cast<PendingSegment_t<Segment_t>*>(&segment);
            if (pending != nullptr && !pending->GetPending().empty()) {
                if (!scope) {
                    scope.emplace();
                }
                pending->Complete();
            }
        }
    }
}

}  // namespace gpxex::impl
