/*
 * Builds tracks from points and keeps running totals as they grow. Points are stored in chunks of
 * limited size, each with its own statistics, and a new chunk begins with a copy of the previous
 * chunk's last point so that no leg is lost between them. AppendTrackpoint feeds the last chunk
 * and then corrects the track's totals, while the iterator skips the copied points. Distance,
 * duration and the shoelace sum are sums over legs, so they can be taken out and added back;
 * bounds and latitude limits only widen.
 */
#include "WDB_Track.h"

#include "GEO_Leg.h"

#include <algorithm>
#include <cmath>

namespace wdb {

TrackStatistics_t::TrackStatistics_t(const Trackpoint_t& a, const Trackpoint_t& b)
    : m_bounds(geo::PositionPair_t(a.GetPosition(), b.GetPosition())),
      m_distance(geo::Leg_t(a.GetPosition(), b.GetPosition()).GetDistance()),
      m_pointCount(1),
      m_firstPoint(a),
      m_lastPoint(b) {
    // The duration stays unset unless both ends have a time. The absolute difference makes a leg
    // whose times run backwards add time, not subtract it.
    if (a.GetTime().IsSet() && b.GetTime().IsSet()) {
        m_duration = glo::TimeSpan_t(std::fabs(b.GetTime().Get() - a.GetTime().Get()));
    }
    const geo::Position_t& start = a.GetPosition();
    const geo::Position_t& end = b.GetPosition();
    // One term of the shoelace area formula. From longitude 2, latitude 1 to longitude 4, latitude
    // 3 it is 2 * 3 - 4 * 1 = 2.
    m_shoelaceSum = static_cast<double>(start.GetLongitude()) * end.GetLatitude() -
                    static_cast<double>(end.GetLongitude()) * start.GetLatitude();
    m_minLatitude = std::min(start.GetLatitude(), end.GetLatitude());
    m_maxLatitude = std::max(start.GetLatitude(), end.GetLatitude());
}

// Expects the other statistics to follow these in track order, since the first point is kept and
// the last is replaced. No leg is added between the two, so a gap between them adds no distance.
void TrackStatistics_t::Add(const TrackStatistics_t& other) {
    m_bounds.Extend(other.m_bounds);
    m_distance += other.m_distance;
    m_pointCount += other.m_pointCount;
    m_shoelaceSum += other.m_shoelaceSum;
    if (other.m_duration.IsSet()) {
        m_duration = m_duration.IsSet()
                         ? glo::TimeSpan_t(m_duration.Get().GetSeconds() + other.m_duration.Get().GetSeconds())
                         : other.m_duration.Get();
    }
    m_minLatitude = std::min(m_minLatitude, other.m_minLatitude);
    m_maxLatitude = std::max(m_maxLatitude, other.m_maxLatitude);
    if (!m_firstPoint.IsSet()) {
        m_firstPoint = other.m_firstPoint;
    }
    if (other.m_lastPoint.IsSet()) {
        m_lastPoint = other.m_lastPoint;
    }
}

void TrackStatistics_t::AddLeg(const Trackpoint_t& a, const Trackpoint_t& b) {
    const geo::Position_t& start = a.GetPosition();
    const geo::Position_t& end = b.GetPosition();
    m_bounds.Extend(geo::Box_t(geo::PositionPair_t(start, end)));
    m_distance += geo::Leg_t(start, end).GetDistance();
    ++m_pointCount;
    m_shoelaceSum += static_cast<double>(start.GetLongitude()) * end.GetLatitude() -
                     static_cast<double>(end.GetLongitude()) * start.GetLatitude();
    if (a.GetTime().IsSet() && b.GetTime().IsSet()) {
        const double leg = std::fabs(b.GetTime().Get() - a.GetTime().Get());
        m_duration = m_duration.IsSet() ? glo::TimeSpan_t(m_duration.Get().GetSeconds() + leg) : glo::TimeSpan_t(leg);
    }
    m_minLatitude = std::min({m_minLatitude, start.GetLatitude(), end.GetLatitude()});
    m_maxLatitude = std::max({m_maxLatitude, start.GetLatitude(), end.GetLatitude()});
    if (!m_firstPoint.IsSet()) {
        m_firstPoint = a;
    }
    m_lastPoint = b;
}

void TrackChunk_t::AddPoint(const Trackpoint_t& point) {
    // The first point makes a leg to itself: zero length, but it sets the bounds and first point
    // and counts 1. This must come before push_back, while back() is still the previous point.
    m_statistics.AddLeg(m_points.empty() ? point : m_points.back(), point);
    m_points.push_back(point);
}

bool NullFilter_t::AddPoint(Track_t& track, const Trackpoint_t& point) {
    track.AppendTrackpoint(point);
    return false;
}

// Gives the track a filter from the start; copying relies on it, as it calls Clone through
// m_filter unchecked.
Track_t::Track_t() { SetFilter(NullFilter_t()); }

Track_t::Track_t(const Track_t& other)
    : m_displayed(other.m_displayed),
      m_color(other.m_color),
      m_note(other.m_note),
      m_chunks(other.m_chunks),
      m_statistics(other.m_statistics),
      m_filter(other.m_filter->Clone()),
      m_links(other.m_links) {}

Track_t& Track_t::operator=(const Track_t& other) {
    if (this != &other) {
        // Cloned before any member changes, so a Clone that throws leaves this track as it was.
        glo::AutoPtr_t<TrackFilterIntf_t> filter(other.m_filter->Clone());
        m_displayed = other.m_displayed;
        m_color = other.m_color;
        m_note = other.m_note;
        m_chunks = other.m_chunks;
        m_statistics = other.m_statistics;
        m_filter = std::move(filter);
        m_links = other.m_links;
    }
    return *this;
}

Track_t::~Track_t() = default;

void Track_t::SetFilter(const TrackFilterIntf_t& filter) {
    // Passing the filter the track already holds does nothing, which keeps that object and its
    // state. Any other filter is cloned, so the caller's may be a temporary.
    if (&filter != m_filter.GetUnchecked()) {
        m_filter.Reset(filter.Clone());
    }
}

void Track_t::AppendTrackpoint(const Trackpoint_t& point) {
    if (m_chunks.empty()) {
        m_chunks.emplace_back();
        m_statistics.m_firstPoint = point;
    } else if (m_chunks.back().GetPoints().size() == TrackChunk_t::MaxPoints) {
        // Copied by value, so it does not depend on the old chunk staying in place while m_chunks
        // grows. The full chunk's share stays in the totals.
        const Trackpoint_t shared = m_chunks.back().GetPoints().back();
        m_chunks.emplace_back();
        m_chunks.back().AddPoint(shared);
    } else {
        // The last chunk's share is taken out and added back once it grew.
        const TrackStatistics_t& last = m_chunks.back().GetStatistics();
        m_statistics.m_distance -= last.m_distance;
        m_statistics.m_shoelaceSum -= last.m_shoelaceSum;
        if (m_statistics.m_duration.IsSet() && last.m_duration.IsSet()) {
            m_statistics.m_duration =
                glo::TimeSpan_t(m_statistics.m_duration.Get().GetSeconds() - last.m_duration.Get().GetSeconds());
        }
    }
    TrackChunk_t& chunk = m_chunks.back();
    chunk.AddPoint(point);
    const TrackStatistics_t& grown = chunk.GetStatistics();
    m_statistics.m_distance += grown.m_distance;
    m_statistics.m_shoelaceSum += grown.m_shoelaceSum;
    m_statistics.m_bounds.Extend(grown.m_bounds);
    if (grown.m_duration.IsSet()) {
        m_statistics.m_duration =
            m_statistics.m_duration.IsSet()
                ? glo::TimeSpan_t(m_statistics.m_duration.Get().GetSeconds() + grown.m_duration.Get().GetSeconds())
                : grown.m_duration.Get();
    }
    m_statistics.m_minLatitude = std::min(m_statistics.m_minLatitude, grown.m_minLatitude);
    m_statistics.m_maxLatitude = std::max(m_statistics.m_maxLatitude, grown.m_maxLatitude);
    m_statistics.m_lastPoint = point;
    // Counted once per call, not summed from the chunks, whose counts include the copied points.
    ++m_statistics.m_pointCount;
}

void Track_t::ClearPoints() {
    // Chunks and totals go together, since AppendTrackpoint adjusts the one by the other. Filter,
    // note, color and links stay.
    m_chunks.clear();
    m_statistics.Reset();
}

// Equals end() for a track without chunks.
Track_t::const_iterator Track_t::begin() const { return const_iterator(m_chunks, m_chunks.begin(), 0); }

Track_t::const_iterator Track_t::end() const { return const_iterator(m_chunks, m_chunks.end(), 0); }

Track_t::const_iterator& Track_t::const_iterator::operator++() {
    ++m_point;
    if (m_point < m_chunk->GetPoints().size()) {
        return *this;
    }
    // The next chunk's first point is the copy of this one's last.
    ++m_chunk;
    // Chunks A B C and C D are walked as A B C D. A chunk after the first holds at least two
    // points, because AppendTrackpoint adds the copy and the new point together.
    m_point = 1;
    if (m_chunk == m_chunks->end() || m_chunk->GetPoints().size() <= 1) {
        m_chunk = m_chunks->end();
        // Matches the position that end() is built with. An iterator already at the end must not
        // be advanced, as the step reads its chunk.
        m_point = 0;
    }
    return *this;
}

Track_t::const_iterator Track_t::const_iterator::operator++(int) {
    const_iterator before = *this;
    ++*this;
    return before;
}

}  // namespace wdb
