// The database record file: typed records after the file header, read into a
// database by the loading operations (no transaction, journal or
// notification; only the change bits).
#include "BIN_Record.h"
#include "WDB_Database.h"
#include "WDB_RecordReaders.h"
#include "WIN_Encoding.h"

#include <utility>

namespace wdb {

namespace {

// From this data version the texts of records are UTF-8, before it in the
// user's ANSI code page.
constexpr std::int32_t kUtf8Texts = 109;

}  // namespace

// Takes records one at a time until the stream fails and hands each body to ReadRecord. What needs
// the whole file comes after the loop: first the merge of the pending waypoints, then the
// automatic volume name. Records loaded before an exception stay in the database, as nothing here
// takes them back.
Database_t::KeyChanges_t Database_t::ReadRecords(RecordStream_t& in) {
    PendingWaypoints_t pending;
    KeyChanges_t keyChanges;
    bin::istream& stream = in.GetStream();
    const glo::CodePage_t codePage = in.GetDataVersion() < kUtf8Texts ? win::UserAnsiCodePage() : glo::Utf8CodePage;
    bool readOne = false;
    while (!stream.fail()) {
        bin::record_t record(0);
        stream >> record;
        // The end of the data also shows as a failed read, so the loop leaves before an incomplete
        // record is used.
        if (stream.fail()) {
            break;
        }
        // Each record is a stream of its own, so the code page is set anew before its texts are
        // read: data version 108 gives the ANSI page, 109 gives UTF-8.
        record.istream::set_codepage(codePage);
        RecordStream_t body(record, in.GetHeader());
        if (ReadRecord(record.type(), body, pending, keyChanges)) {
            readOne = true;
        }
    }
    if (!pending.empty()) {
        MergePendingWaypoints(pending, keyChanges);
    }
    // Looked at only after the loop, because a 'V' record replaces the front volume together with
    // its autoName.
    Volume_t& volume = m_volumes.front();
    if (volume.autoName) {
        const std::wstring name = AutomaticVolumeName();
        if (name != volume.name) {
            volume.name = name;
            m_changeBits |= ChangedVolume;
        }
    }
    // The loop ends with the stream failed even on good data, so fail() says nothing here and
    // bad() marks the damage. Data without one record of a known type is refused too.
    if (stream.bad() || !readOne) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    return keyChanges;
}

bool Database_t::ReadRecord(std::uint8_t type, RecordStream_t& body, PendingWaypoints_t& pending,
                            KeyChanges_t& keyChanges) {
    // This is the state of the body, not of the file stream, so each case has to turn a failed
    // body into an exception itself.
    const bin::istream& stream = body.GetStream();
    switch (type) {
        case 'W': {
            WaypointId_t key;
            Waypoint_t waypoint = MakeEmptyRecordWaypoint();
            ReadWaypointId(body, key);
            ReadWaypoint(body, waypoint);
            if (stream.fail()) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            LoadWaypoint(key, std::move(waypoint), pending);
            return true;
        }
        case 'R': {
            RouteId_t key;
            Route_t route;
            ReadRouteId(body, key);
            ReadRoute(body, route);
            if (stream.fail()) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            LoadRoute(pending, keyChanges, key, std::move(route));
            return true;
        }
        case 'T': {
            TrackId_t key;
            Track_t track;
            ReadTrackId(body, key);
            ReadTrack(body, track);
            if (stream.fail()) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            m_changeBits |= ChangedTracks;
            // A key already held makes emplace report false, so a repeated track ends the reading
            // instead of replacing the first.
            if (!m_tracks.emplace(key, std::move(track)).second) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            return true;
        }
        // At most one such record loads: a second one finds m_route0 filled and throws.
        case '0': {
            Route0Entry_t entry;
            ReadRoute0Entry(body, entry);
            if (stream.fail()) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            m_changeBits |= ChangedRoute0;
            // The route's own record must come first.
            if (!m_route0.empty() || !HasRoute(entry.GetRoute().GetName())) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            m_route0.push_back(entry);
            return true;
        }
        case 'L': {
            Map_t map;
            ReadMap(body, map);
            if (stream.fail()) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            m_changeBits |= ChangedMaps;
            if (!m_maps.insert(map).second) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            return true;
        }
        case 'V': {
            Volume_t volume;
            ReadVolume(body, volume);
            if (stream.fail()) {
                throw BadStream_t(__FILE__, __LINE__);
            }
            // A later 'V' record replaces an earlier one. No change bit is set here; ReadRecords
            // sets one when the automatic name differs.
            m_volumes.front() = volume;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace wdb
