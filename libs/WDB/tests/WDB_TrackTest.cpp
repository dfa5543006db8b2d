// The track record: chunks of 100 sharing a point, running statistics,
// iteration over the appended points, clearing and the filters.
#include "GEO_Leg.h"
#include "WDB_Track.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using wdb::Track_t;
using wdb::Trackpoint_t;

// Point i lies at latitude 5000 * i, and its longitude cycles through 7000, 14000 and 0. Timed
// points are ten seconds apart. The tests work out their expected bounds and durations from these
// steps.
Trackpoint_t Point(int i, bool timed = true) {
    glo::Optional_t<glo::Time_t> time;
    if (timed) {
        time = glo::Time_t(1000000 + 10 * i);
    }
    // A zigzag, so that legs differ.
    return Trackpoint_t(geo::Position_t(i * 5000, (i % 3) * 7000), time);
}

// Numbering starts at 1, so the first point is at latitude 5000 and the last at 5000 * count.
Track_t TrackOf(int count) {
    Track_t track;
    for (int i = 1; i <= count; ++i) {
        track.AppendTrackpoint(Point(i));
    }
    return track;
}

// Latitudes of Point never repeat, so this list reveals a point that iteration skips, doubles or
// puts out of order.
std::vector<std::int32_t> Latitudes(const Track_t& track) {
    std::vector<std::int32_t> latitudes;
    for (const Trackpoint_t& point : track) {
        latitudes.push_back(point.GetPosition().GetLatitude());
    }
    return latitudes;
}

// The reference distance, added up leg by leg without any track or chunk. There are count - 1
// legs, so one point gives 0.
double LegSum(int count) {
    double sum = 0.0;
    for (int i = 1; i < count; ++i) {
        sum += geo::Leg_t(Point(i).GetPosition(), Point(i + 1).GetPosition()).GetDistance();
    }
    return sum;
}

}  // namespace

// An empty track keeps the reset extremes and has nothing to iterate. One timed point already
// gives a duration, of zero, whereas one untimed point leaves it unset.
TEST(Track, OnePoint) {
    Track_t track;
    EXPECT_TRUE(track.IsDisplayed());
    EXPECT_EQ(wdb::ColorDefault, track.GetColor());
    EXPECT_EQ(wdb::TrackStatistics_t::ResetMinLatitude, track.GetStatistics().GetMinLatitude());
    EXPECT_EQ(wdb::TrackStatistics_t::ResetMaxLatitude, track.GetStatistics().GetMaxLatitude());
    EXPECT_TRUE(track.begin() == track.end());

    track.AppendTrackpoint(Point(1));
    EXPECT_EQ(1u, track.GetPointCount());
    EXPECT_EQ(0.0, track.GetDistance());
    EXPECT_EQ(5000, track.GetBounds().GetNorth());
    EXPECT_EQ(5000, track.GetBounds().GetSouth());
    // Has to be an ASSERT, since the next line reads the value.
    ASSERT_TRUE(track.GetDuration().IsSet());
    EXPECT_EQ(0.0, track.GetDuration().Get().GetSeconds());
    EXPECT_EQ(5000, track.GetStatistics().GetFirstPoint().Get().GetPosition().GetLatitude());
    EXPECT_EQ(5000, track.GetStatistics().GetLastPoint().Get().GetPosition().GetLatitude());
    EXPECT_EQ(5000, track.GetStatistics().GetMinLatitude());

    Track_t untimed;
    untimed.AppendTrackpoint(Point(1, false));
    EXPECT_FALSE(untimed.GetDuration().IsSet());
}

TEST(Track, ChunksShareAPointThatIsCountedOnce) {
    struct Case_t {
        int points;
        std::size_t chunks;
        std::size_t lastChunkPoints;
    };
    // The first chunk takes 100 points; each later one starts with a copy and so has room for 99
    // new ones. For 350 points that is 100 + 99 + 99 + 52, and the last chunk holds 53 with its
    // copy. The pairs 100/101 and 199/200 sit on either side of a new chunk.
    const Case_t cases[] = {{100, 1, 100}, {101, 2, 2}, {199, 2, 100}, {200, 3, 2}, {350, 4, 53}};
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.points);
        const Track_t track = TrackOf(c.points);
        EXPECT_EQ(c.chunks, track.GetChunks().size());
        EXPECT_EQ(c.lastChunkPoints, track.GetChunks().back().GetPoints().size());
        EXPECT_EQ(static_cast<std::uint32_t>(c.points), track.GetPointCount());

        std::vector<std::int32_t> expected;
        for (int i = 1; i <= c.points; ++i) {
            expected.push_back(Point(i).GetPosition().GetLatitude());
        }
        // The shared point must come up once: a track of 101 points that showed the copy would
        // list latitude 500000 twice.
        EXPECT_EQ(expected, Latitudes(track));
        // The tolerance only absorbs rounding. A leg lost or doubled where two chunks meet would
        // be far larger than a millionth of the sum.
        EXPECT_NEAR(LegSum(c.points), track.GetDistance(), 1e-6 * LegSum(c.points));
        EXPECT_NEAR(10.0 * (c.points - 1), track.GetDuration().Get().GetSeconds(), 1e-9);
        EXPECT_EQ(5000, track.GetStatistics().GetMinLatitude());
        EXPECT_EQ(c.points * 5000, track.GetStatistics().GetMaxLatitude());
        EXPECT_EQ(c.points * 5000, track.GetBounds().GetNorth());
        EXPECT_EQ(c.points * 5000, track.GetStatistics().GetLastPoint().Get().GetPosition().GetLatitude());
        EXPECT_EQ(5000, track.GetStatistics().GetFirstPoint().Get().GetPosition().GetLatitude());
    }
    // The second chunk starts with a copy of point 100.
    const Track_t track = TrackOf(101);
    EXPECT_EQ(100 * 5000, track.GetChunks().back().GetPoints().front().GetPosition().GetLatitude());
    // A chunk's own statistics do count the copy, giving 2 here, although the track as a whole
    // counts 101 points.
    EXPECT_EQ(2u, track.GetChunks().back().GetStatistics().GetPointCount());
}

TEST(Track, DurationsAndShoelaceOfLegs) {
    Track_t track;
    track.AppendTrackpoint(Trackpoint_t(geo::Position_t(0, 0), glo::Time_t(100)));
    track.AppendTrackpoint(Trackpoint_t(geo::Position_t(0, 1000)));            // no time: no duration
    track.AppendTrackpoint(Trackpoint_t(geo::Position_t(1000, 1000), glo::Time_t(50)));
    track.AppendTrackpoint(Trackpoint_t(geo::Position_t(1000, 0), glo::Time_t(80)));  // backwards: |50 - 80|
    // Only the last leg has a time at both ends, so it alone counts. The difference between the
    // first and last times would be 20 instead.
    EXPECT_EQ(30.0, track.GetDuration().Get().GetSeconds());
    // lon(a) lat(b) - lon(b) lat(a) over the legs: 0, then 1000 * 1000 twice.
    EXPECT_EQ(2.0e6, track.GetStatistics().GetShoelaceSum());
}

// 150 points fill more than one chunk, so clearing has to drop several. Colour and note belong to
// the track rather than to its points and must survive.
TEST(Track, ClearPointsThenAppendIsAFreshTrack) {
    Track_t track = TrackOf(150);
    track.SetColor(wdb::ColorRed);
    track.SetNote(L"note");
    track.ClearPoints();
    EXPECT_TRUE(track.GetChunks().empty());
    EXPECT_EQ(0u, track.GetPointCount());
    EXPECT_TRUE(track.GetBounds().IsEmpty());
    EXPECT_EQ(wdb::ColorRed, track.GetColor());
    EXPECT_EQ(L"note", track.GetNote());
    for (int i = 1; i <= 3; ++i) {
        track.AppendTrackpoint(Point(i));
    }
    const Track_t fresh = TrackOf(3);
    EXPECT_EQ(fresh.GetPointCount(), track.GetPointCount());
    // Exact equality is meant: both tracks add the same legs in the same order, so any remainder
    // of the 150 cleared points would show.
    EXPECT_EQ(fresh.GetDistance(), track.GetDistance());
    EXPECT_EQ(Latitudes(fresh), Latitudes(track));
}

namespace {

// Holds back every point and counts the offers.
class CountingFilter_t : public wdb::TrackFilter_t {
public:
    // The counter belongs to the test and must outlive the filter and its clones. Copying the
    // filter copies the pointer, so all clones count into the same integer.
    explicit CountingFilter_t(int* offers) : TrackFilter_t(7, Settings_t{1, 2, 3}), m_offers(offers) {}
    bool AddPoint(Track_t&, const Trackpoint_t&) override {
        ++*m_offers;
        // True tells the caller that the point was held back; the track is left alone.
        return true;
    }
    TrackFilterIntf_t* Clone() const override { return new CountingFilter_t(*this); }

private:
    int* m_offers;
};

}  // namespace

TEST(Track, FiltersAreClonedWithTheTrack) {
    Track_t track;
    auto* nullFilter = dynamic_cast<wdb::NullFilter_t*>(&track.GetFilter());
    ASSERT_NE(nullptr, nullFilter);
    EXPECT_EQ(1u, nullFilter->GetMode());
    // The null filter appends the point to the track itself and returns false, as the count of 1
    // on the next line shows.
    EXPECT_FALSE(track.GetFilter().AddPoint(track, Point(1)));
    EXPECT_EQ(1u, track.GetPointCount());

    int offers = 0;
    // The argument is a temporary that is gone after this statement, so the track has to keep a
    // clone of it.
    track.SetFilter(CountingFilter_t(&offers));
    const Track_t copy = track;
    EXPECT_NE(&copy.GetFilter(), &track.GetFilter());
    // The cast is needed because AddPoint takes a mutable track. CountingFilter_t ignores that
    // argument, so the const copy is not written to.
    EXPECT_TRUE(copy.GetFilter().AddPoint(const_cast<Track_t&>(copy), Point(2)));
    EXPECT_EQ(1, offers);
    const auto* cloned = dynamic_cast<const wdb::TrackFilter_t*>(&copy.GetFilter());
    ASSERT_NE(nullptr, cloned);
    EXPECT_EQ(7u, cloned->GetMode());
    EXPECT_EQ(3u, cloned->GetSettings()[2]);
    EXPECT_EQ(1u, copy.GetPointCount());

    Track_t assigned;
    assigned = copy;
    // The cast to a reference throws std::bad_cast if assignment did not carry the filter over,
    // which fails the test.
    EXPECT_EQ(7u, dynamic_cast<const wdb::TrackFilter_t&>(assigned.GetFilter()).GetMode());
    // Setting the filter a track already holds changes nothing.
    assigned.SetFilter(assigned.GetFilter());
    // The argument above refers to the very filter being replaced, so mode 7 must still be
    // readable after the call.
    EXPECT_EQ(7u, dynamic_cast<const wdb::TrackFilter_t&>(assigned.GetFilter()).GetMode());
}
