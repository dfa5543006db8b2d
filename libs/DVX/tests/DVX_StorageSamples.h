#pragma once
// What the storage tests share: stop requests and a small database.

#include "DSK_Disk.h"
#include "DSK_FirstImageSector.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "THR_CancelRequested.h"
#include "WDB_Database.h"
#include "WDB_Route.h"
#include "WDB_Track.h"
#include "WDB_Waypoint.h"

#include <atomic>
#include <functional>
#include <string>

namespace dvx::test {

// Asks for a stop when the test says so.
class StopWhen_t : public thr::CancelRequested_t {
public:
    explicit StopWhen_t(std::function<bool()> test) : m_test(std::move(test)) {}
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new StopWhen_t(m_test));
    }
    bool IsCancelRequested() const override { return m_test(); }

private:
    std::function<bool()> m_test;
};

inline StopWhen_t NeverStop() {
    return StopWhen_t([] { return false; });
}

inline wdb::Waypoint_t At(std::int32_t latitude, std::int32_t longitude, glo::Optional_t<double> proximity = {}) {
    return wdb::Waypoint_t(geo::Position_t(latitude, longitude), L"", proximity, wdb::DisplaySymbolAndName,
                           wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0, glo::Optional_t<double>(), L"",
                           L"", 0.0, {}, {});
}

// Waypoints A, B and the unused C, a route over A and B, a track.
inline void Fill(wdb::Database_t& db, bool proximity) {
    db.InsertWaypoint(wdb::WaypointId_t(L"A"), At(100000, 200000, proximity ? glo::Optional_t<double>(50.0)
                                                                             : glo::Optional_t<double>()));
    db.InsertWaypoint(wdb::WaypointId_t(L"B"), At(300000, 400000));
    db.InsertWaypoint(wdb::WaypointId_t(L"C"), At(500000, 600000));
    wdb::Route_t route(false);
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"A"), wdb::Path_t()), wdb::Path_t());
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"B"), wdb::Path_t()), wdb::Path_t());
    wdb::RouteId_t key(L"Trip", false);
    db.InsertRoute(key, route);
    wdb::Track_t track;
    for (int i = 0; i < 5; ++i) {
        track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(1000 * i, 2000 * i)));
    }
    db.InsertTrack(wdb::TrackId_t(L"Walk"), track);
    db.CompleteTransaction();
}

// A disk image of one partition written on the medium, then its partition
// table emptied in sector 0 (stored with the image's own key): an image a
// reader opens that holds no partition.
inline void PutImageWithoutPartitions(const dsk::MediaPtr_t& media, std::uint32_t size) {
    {
        const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(size), false));
        disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), true)->Format();
        disk->Flush();
    }
    dsk::Sector_t stored{};
    media->Seek(0);
    media->Read(stored.data(), static_cast<std::uint32_t>(stored.size()));
    dsk::FirstImageSector_t first = dsk::FirstImageSector_t::Parse(stored);
    first.GetDescriptor() = dsk::PartitionDescriptor_t();
    dsk::Sector_t plain = first.Serialise();
    for (std::uint8_t& byte : plain) {
        byte ^= first.GetKey();
    }
    media->Seek(0);
    media->Write(plain.data(), static_cast<std::uint32_t>(plain.size()));
}

// "waypoints/routes/tracks".
inline std::string Counts(const wdb::Database_t& db) {
    return std::to_string(db.GetWaypoints().size()) + "/" + std::to_string(db.GetRoutes().size()) + "/" +
           std::to_string(db.GetTracks().size());
}

// The data card's texts of a user-data send refused before the card
// changed, and of one that failed after.
inline const std::wstring kNothingChanged =
    L"The Vorlix Storage Card does not have room for all of the waypoints,\nroutes and tracks, so nothing on the "
    L"card was changed.  Try removing some\nof these and send again.";
inline const std::wstring kMayBeIncomplete =
    L"The card was being written when the transfer failed, so the waypoints,\nroutes and tracks on the Vorlix "
    L"Storage Card may be incomplete.\nPlease send them again.";

// A track log of that many points.
inline wdb::Track_t LongTrack(int points) {
    wdb::Track_t track;
    for (int i = 0; i < points; ++i) {
        track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(1000 * i, 2000 * i)));
    }
    return track;
}

}  // namespace dvx::test
