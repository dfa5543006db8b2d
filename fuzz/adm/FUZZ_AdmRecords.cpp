// An ADM file of waypoints, proximity waypoints, routes or tracks read with
// the program's record families into a database that already holds a few
// waypoints, routes and tracks, so the merging of route waypoints and the
// renaming of routes and tracks are reached. When the first byte is odd the
// footer's checksum is made right first. Damage is an adm::Exception_t, a
// fil::BadFilePosition_t (offsets or counts past the end), a waypoint's
// latitude out of range (glo::OutOfRange_t) or the database's refusal of a
// record.
#include "FUZZ_Support.h"

#include "ADM_Checksums.h"
#include "ADM_Exception.h"
#include "ADM_FileReader.h"
#include "ADM_MemoryFile.h"
#include "FIL_FileError.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <vector>

namespace {

wdb::Waypoint_t At(std::int32_t latitude, std::int32_t longitude) {
    return wdb::Waypoint_t(geo::Position_t(latitude, longitude), L"", glo::Optional_t<double>(),
                           wdb::DisplaySymbolAndName, wdb::ColorDefault, wdb::SymbolFlagBlue, L"", L"", L"", 0,
                           glo::Optional_t<double>(), L"", L"", 0.0, {}, {});
}

// Names the seeds use: a user waypoint of another position, a map point, a
// route and a track.
void Populate(wdb::Database_t& database) {
    database.InsertWaypoint(wdb::WaypointId_t(L"Alpha"), At(1000, 1000));
    database.InsertWaypoint(wdb::WaypointId_t(L"Bravo", wdb::WaypointType_t::MapPoint, L"", 0, 0xFFFFFFFF,
                                              std::vector<std::uint8_t>(8, 0xFF), 0, 0xFFFFFFFF),
                            At(2000, 2000));
    wdb::Route_t route(false);
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"Alpha"), wdb::Path_t()), wdb::Path_t());
    route.AppendPoint(wdb::RoutePoint_t(wdb::WaypointId_t(L"Bravo"), wdb::Path_t()), wdb::Path_t());
    wdb::RouteId_t key(L"Trip", false);
    database.InsertRoute(key, route);
    wdb::Track_t track;
    track.AppendTrackpoint(wdb::Trackpoint_t(geo::Position_t(5, 5)));
    database.InsertTrack(wdb::TrackId_t(L"Walk"), track);
    database.CompleteTransaction();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0) {
        adm::testsupport::FixChecksum(bytes);
    }
    glo::SmartPtr_t<wdb::Database_t> database(new wdb::Database_t(L"", 20));
    Populate(*database);
    try {
        adm::FileReader_t reader(*database);
        adm::testsupport::MemoryFile_t file(bytes);
        thr::Progress_t progress(0);
        reader.Read(file, progress);
    } catch (const adm::Exception_t&) {
    } catch (const fil::BadFilePosition_t&) {
    } catch (const glo::OutOfRange_t&) {
    } catch (const wdb::KeyExists_t&) {
    } catch (const wdb::KeyNotFound_t&) {
    } catch (const wdb::InvalidRoute_t&) {
    }
    return 0;
}
