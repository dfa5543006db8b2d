#pragma once
// The track record: recorded points in chunks of at most 100, each chunk with
// its own running statistics, so that appending a point touches only the last
// chunk. Consecutive chunks share one point: a new chunk starts with a copy
// of the previous chunk's last point. The iterator visits every appended point
// once and skips those copies.

#include "GEO_Box.h"
#include "GEO_Position.h"
#include "GLO_AutoPtr.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "GLO_TimeSpan.h"
#include "WDB_Waypoint.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <vector>

namespace wdb {

class Trackpoint_t {
public:
    explicit Trackpoint_t(const geo::Position_t& position = geo::Position_t(),
                          const glo::Optional_t<glo::Time_t>& time = glo::Optional_t<glo::Time_t>(),
                          const glo::Optional_t<double>& depth = glo::Optional_t<double>(),
                          const glo::Optional_t<double>& temperature = glo::Optional_t<double>())
        : m_position(position), m_time(time), m_depth(depth), m_temperature(temperature) {}

    const geo::Position_t& GetPosition() const { return m_position; }
    const glo::Optional_t<glo::Time_t>& GetTime() const { return m_time; }
    // Metres.
    const glo::Optional_t<double>& GetDepth() const { return m_depth; }
    // Degrees Celsius.
    const glo::Optional_t<double>& GetTemperature() const { return m_temperature; }

private:
    geo::Position_t m_position;
    glo::Optional_t<glo::Time_t> m_time;
    glo::Optional_t<double> m_depth;
    glo::Optional_t<double> m_temperature;
};

class TrackStatistics_t {
public:
    static constexpr std::int32_t ResetMinLatitude = 1 << 30;
    static constexpr std::int32_t ResetMaxLatitude = -(1 << 30);

    TrackStatistics_t() = default;
    // The statistics of the leg from a to b (a may be b): one point.
    TrackStatistics_t(const Trackpoint_t& a, const Trackpoint_t& b);

    void Reset() { *this = TrackStatistics_t(); }
    // Adds the other's distance, count, shoelace sum and duration, joins the
    // bounds and latitudes, keeps the first point and takes the other's last.
    void Add(const TrackStatistics_t& other);
    // The same as Add(TrackStatistics_t(a, b)), without building the leg's
    // statistics: appending a point costs no copy of its neighbours.
    void AddLeg(const Trackpoint_t& a, const Trackpoint_t& b);

    const geo::Box_t& GetBounds() const { return m_bounds; }
    // Metres.
    double GetDistance() const { return m_distance; }
    std::uint32_t GetPointCount() const { return m_pointCount; }
    const glo::Optional_t<glo::TimeSpan_t>& GetDuration() const { return m_duration; }
    const glo::Optional_t<Trackpoint_t>& GetFirstPoint() const { return m_firstPoint; }
    const glo::Optional_t<Trackpoint_t>& GetLastPoint() const { return m_lastPoint; }
    // The sum over the legs of lon(start) * lat(end) - lon(end) * lat(start),
    // in semicircles.
    double GetShoelaceSum() const { return m_shoelaceSum; }
    std::int32_t GetMinLatitude() const { return m_minLatitude; }
    std::int32_t GetMaxLatitude() const { return m_maxLatitude; }

private:
    friend class Track_t;

    geo::Box_t m_bounds;
    double m_distance = 0.0;
    std::uint32_t m_pointCount = 0;
    glo::Optional_t<glo::TimeSpan_t> m_duration;
    glo::Optional_t<Trackpoint_t> m_firstPoint;
    glo::Optional_t<Trackpoint_t> m_lastPoint;
    double m_shoelaceSum = 0.0;
    std::int32_t m_minLatitude = ResetMinLatitude;
    std::int32_t m_maxLatitude = ResetMaxLatitude;
};

class TrackChunk_t {
public:
    static constexpr std::size_t MaxPoints = 100;

    // Adds the leg from the chunk's last point (or from the point itself when
    // the chunk is empty) to the statistics, then the point.
    void AddPoint(const Trackpoint_t& point);

    const std::vector<Trackpoint_t>& GetPoints() const { return m_points; }
    const TrackStatistics_t& GetStatistics() const { return m_statistics; }

private:
    std::vector<Trackpoint_t> m_points;
    TrackStatistics_t m_statistics;
};

class Track_t;

class TrackFilterIntf_t {
public:
    virtual ~TrackFilterIntf_t() = default;
    // Offers a point to the track; true when the filter held it back.
    virtual bool AddPoint(Track_t& track, const Trackpoint_t& point) = 0;
    virtual TrackFilterIntf_t* Clone() const = 0;
};

class TrackFilter_t : public TrackFilterIntf_t {
public:
    static constexpr std::size_t SettingCount = 10;
    using Settings_t = std::array<std::uint32_t, SettingCount>;

    std::uint32_t GetMode() const { return m_mode; }
    const Settings_t& GetSettings() const { return m_settings; }

protected:
    TrackFilter_t(std::uint32_t mode, const Settings_t& settings) : m_mode(mode), m_settings(settings) {}

private:
    std::uint32_t m_mode;
    Settings_t m_settings;
};

// Appends every point unchanged.
class NullFilter_t : public TrackFilter_t {
public:
    NullFilter_t() : TrackFilter_t(1, Settings_t{}) {}

    bool AddPoint(Track_t& track, const Trackpoint_t& point) override;
    TrackFilterIntf_t* Clone() const override { return new NullFilter_t(*this); }
};

class Track_t {
public:
    using Chunks_t = std::list<TrackChunk_t>;
    using Links_t = std::vector<std::wstring>;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Trackpoint_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const Trackpoint_t*;
        using reference = const Trackpoint_t&;

        reference operator*() const { return m_chunk->GetPoints()[m_point]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++();
        const_iterator operator++(int);

        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_chunk == b.m_chunk && a.m_point == b.m_point;
        }

    private:
        friend class Track_t;
        const_iterator(const Chunks_t& chunks, Chunks_t::const_iterator chunk, std::size_t point)
            : m_chunks(&chunks), m_chunk(chunk), m_point(point) {}

        const Chunks_t* m_chunks;
        Chunks_t::const_iterator m_chunk;
        std::size_t m_point;
    };

    // Shown, default colour, no points, the null filter.
    Track_t();
    Track_t(const Track_t& other);
    Track_t& operator=(const Track_t& other);
    Track_t(Track_t&& other) noexcept = default;
    Track_t& operator=(Track_t&& other) noexcept = default;
    ~Track_t();

    void AppendTrackpoint(const Trackpoint_t& point);
    // Removes every point and resets the statistics; the rest stays.
    void ClearPoints();

    const_iterator begin() const;
    const_iterator end() const;

    // Keeps a clone of the filter.
    void SetFilter(const TrackFilterIntf_t& filter);
    TrackFilterIntf_t& GetFilter() const { return *m_filter; }

    bool IsDisplayed() const { return m_displayed; }
    void SetDisplayed(bool displayed) { m_displayed = displayed; }
    Color_t GetColor() const { return m_color; }
    void SetColor(Color_t color) { m_color = color; }
    const std::wstring& GetNote() const { return m_note; }
    void SetNote(const std::wstring& note) { m_note = note; }
    const Chunks_t& GetChunks() const { return m_chunks; }
    const TrackStatistics_t& GetStatistics() const { return m_statistics; }
    const Links_t& GetLinks() const { return m_links; }
    void SetLinks(const Links_t& links) { m_links = links; }

    // The number of appended points.
    std::uint32_t GetPointCount() const { return m_statistics.GetPointCount(); }
    double GetDistance() const { return m_statistics.GetDistance(); }
    const glo::Optional_t<glo::TimeSpan_t>& GetDuration() const { return m_statistics.GetDuration(); }
    const geo::Box_t& GetBounds() const { return m_statistics.GetBounds(); }

private:
    bool m_displayed = true;
    Color_t m_color = ColorDefault;
    std::wstring m_note;
    Chunks_t m_chunks;
    TrackStatistics_t m_statistics;
    glo::AutoPtr_t<TrackFilterIntf_t> m_filter;
    Links_t m_links;
};

}  // namespace wdb
