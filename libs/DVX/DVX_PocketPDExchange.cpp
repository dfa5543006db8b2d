/*
 * Moves waypoints, category names, tracks and a location's map-management data between a database
 * and the handheld, one kind per call, and tallies what was refused or missing. A step sets its
 * phase and total on the progress object before it advances it, so totals are worked out before
 * the first record moves. The caller picks the steps and their order, then reads the tally through
 * GetRefusals. The tally is only ever added to, so one object serves one exchange. Hard failures
 * leave as exceptions, and PpdFailureMessage finds the text for those that have one.
 */
#include "DVX_PocketPDExchange.h"

#include "BIN_MemStream.h"
#include "DVXMAP_CbxFile.h"
#include "DVX_PocketPDRecords.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOD_Waypoint.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"
#include "WDB_WaypointCategoryNames.h"
#include "WIN_Encoding.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

#include <algorithm>
#include <limits>

namespace dvx {

namespace {

// Track points travel in chunks of at most this many records.
constexpr std::uint32_t PointChunk = 500;
constexpr std::uint32_t MissingText = 8296;

// Device names arrive in the user's ANSI code page. Their right end is trimmed here, before they
// become database keys or message arguments.
std::wstring ToWide(const std::string& narrow) {
    return glo::TrimRight(glo::NarrowToWide(narrow, win::UserAnsiCodePage(), true));
}

// Totals are summed in 64 bits but the progress takes 32. A plain cast would turn a total of
// 4294967296 into 0; this gives 4294967295 instead.
std::uint32_t Clamp32(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Stores the points gathered so far as a track of its own and empties the object, which then
// gathers the next part. Without points it does nothing, so a new-track flag on the very first
// point makes no empty track. The counter belongs to the caller and carries over between the parts
// of one device track.
void InsertTrackPart(wdb::Database_t& data, const wdb::TrackId_t& key, std::uint32_t& counter, wdb::Track_t& track) {
    if (track.GetPointCount() == 0) {
        return;
    }
    data.InsertTrack(iod::MakeFreeTrackName(key, counter, data), track);
    track.ClearPoints();
}

std::wstring ExchangeFormat1(std::uint32_t id, const std::wstring& argument) {
    return win::ResourceString_t(id, __FILE__, __LINE__).Format1(argument, __FILE__, __LINE__);
}

}  // namespace

PpdExchange_t::PpdExchange_t(ppd::Device_t& device, TransferProgress_t& progress, const win::Event_t& abort,
                             Rules_t rules)
    : m_device(device), m_progress(progress), m_abort(abort), m_rules(rules) {}

// A timeout of 0 polls the event without blocking, which makes the test cheap enough to run for
// each point. The write stream has to be abandoned before the throw, because the exception leaves
// the running step at once.
void PpdExchange_t::CheckAbort() {
    if (m_abort.Wait(0)) {
        m_device.AbandonWriteStream();
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
}

void PpdExchange_t::SendWaypoints(const wdb::Database_t& data) {
    const auto& waypoints = data.GetWaypoints();
    // Counts just the user waypoints, the same ones the loop below sends, so that the progress can
    // reach its total.
    const auto count = static_cast<std::uint32_t>(std::count_if(waypoints.begin(), waypoints.end(), [](const auto& w) {
        return w.first.GetType() == wdb::WaypointType_t::User;
    }));
    if (count == 0) {
        return;
    }
    m_progress.SetPhase(ioa::Phase_t::Waypoints, count);
    std::uint32_t sent = 0;
    for (const auto& [key, waypoint] : waypoints) {
        CheckAbort();
        if (key.GetType() != wdb::WaypointType_t::User) {
            continue;
        }
        m_progress.Advance(1);
        std::unique_ptr<ppd::TrovaWaypoint_t> record = m_device.NewWaypoint();
        GLO_ASSERT(record != nullptr);
        record->FromDatabase(key, waypoint);
        // The first refusal ends the step, and all waypoints still outstanding are counted. With
        // 10 user waypoints and the fourth refused, sent is 3 and 7 are added.
        if (!m_device.PutWaypoint(*record)) {
            m_refusals.waypoints += count - sent;
            return;
        }
        ++sent;
    }
}

void PpdExchange_t::SendCategoryNames() {
    m_progress.SetPhase(ioa::Phase_t::WaypointCategories, 1);
    CheckAbort();
    // The names come from the program-wide table, not from the database being sent. The resize
    // makes the block exactly Count entries long, with empty strings for any that are absent.
    std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
    names.resize(wdb::WaypointCategoryNames_t::Count);
    // Interface 1.00 has no category names: its false refuses nothing.
    if (!m_device.PutWaypointCategories(names) && m_device.GetApiVersion() != 100) {
        // The block is accepted or refused as a whole, so a refusal counts every name in it.
        m_refusals.categories += static_cast<std::uint32_t>(names.size());
    }
    m_progress.Advance(1);
}

void PpdExchange_t::SendTracks(const wdb::Database_t& data) {
    std::uint64_t total = 0;
    for (const auto& [key, track] : data.GetTracks()) {
        // Tracks of 100, 0 and 50 points give a total of 153 with countTracks and 150 without.
        // Without it, a database holding only empty tracks totals 0 and the step ends before any
        // description is sent.
        total += (m_rules.countTracks ? 1 : 0) + track.GetPointCount();
    }
    if (total == 0) {
        return;
    }
    m_progress.SetPhase(ioa::Phase_t::Tracks, Clamp32(total));
    for (const auto& [key, track] : data.GetTracks()) {
        CheckAbort();
        const auto count = static_cast<std::uint32_t>(track.GetPointCount());
        // Starts as the refused value, so a PutTrack that reports success but leaves the handle
        // alone is still taken as a refusal.
        std::uint32_t handle = ppd::RefusedTrack;
        const bool put = m_device.PutTrack(EncodeTrackDescription(key, track, count), handle);
        if (m_rules.countTracks) {
            m_progress.Advance(1);
        }
        if (!put || handle == ppd::RefusedTrack) {
            ++m_refusals.tracks;
            continue;
        }
        std::vector<ppd::TrackPointRecord_t> chunk;
        std::uint32_t sent = 0;
        auto point = track.begin();
        // The body runs at least once: a track of 1200 points goes out as chunks of 500, 500 and
        // 200, and a track without points as one empty chunk.
        do {
            const std::uint32_t n = std::min(PointChunk, count - sent);
            chunk.assign(n, ppd::TrackPointRecord_t{});
            for (std::uint32_t i = 0; i < n; ++i, ++point) {
                CheckAbort();
                // Only the first point of the whole track carries the new-track flag. Testing i
                // alone would flag point 500 as well, and ReceiveTracks would later split the
                // track there.
                chunk[i] = EncodeTrackPoint(*point, sent + i == 0);
            }
            // A refused chunk does not end the track. The iterator has already moved past its
            // points, so the next chunk starts at the right place.
            if (!m_device.PutTrackPoints(handle, chunk)) {
                m_refusals.points += n;
            }
            m_progress.Advance(n);
            sent += n;
        } while (sent < count);
    }
}

void PpdExchange_t::ReceiveCbx(const ppd::TrovaStorageLocation_t& location, wdb::Database_t& data) {
    m_progress.SetPhase(ioa::Phase_t::UserDataTransfer, 2);
    // The data is fetched whole before any of it is parsed, so a failed fetch leaves the database
    // as it was. The two progress units stand for the fetch and the parse.
    std::vector<std::uint8_t> bytes;
    m_device.GetLocationCbx(location, bytes);
    m_progress.Advance(1);
    bin::imemstream in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ReadCbxRecords(in, data);
    m_progress.Advance(1);
}

void PpdExchange_t::ReceiveWaypoints(wdb::Database_t& data) {
    const std::uint32_t count = m_device.GetWaypointCount();
    m_progress.SetPhase(ioa::Phase_t::Waypoints, count);
    for (std::uint32_t index = 0; index < count; ++index) {
        CheckAbort();
        std::unique_ptr<ppd::TrovaWaypoint_t> record = m_device.GetWaypoint(index);
        if (!record) {
            // Counted, so that the user learns of it: a damaged record is no
            // waypoint the handheld lacks.
            ++m_refusals.missingWaypoints;
            continue;
        }
        m_progress.Advance(1);
        wdb::WaypointId_t key;
        // Starting from the default record gives a defined value to whatever ToDatabase does not
        // set.
        wdb::Waypoint_t waypoint = iod::DefaultWaypointRecord();
        key.SetName(ToWide(record->ToDatabase(key, waypoint)));
        // Two device waypoints under one key are both kept.
        if (data.HasWaypoint(key.GetName())) {
            data.MakeUniqueWaypointId(key);
        }
        data.InsertWaypoint(key, waypoint);
    }
}

void PpdExchange_t::ReceiveCategoryNames() {
    m_progress.SetPhase(ioa::Phase_t::WaypointCategories, 1);
    CheckAbort();
    wdb::WaypointCategoryNames_t& categories = wdb::WaypointCategoryNames_t::Instance();
    // The buffer starts with the names in use, so if the device leaves it untouched, the loop
    // below just sets the same names again.
    std::vector<std::wstring> names = categories.GetNames();
    names.resize(wdb::WaypointCategoryNames_t::Count);
    m_device.GetWaypointCategories(names);
    // The device call gets the vector by reference and may change its length, hence the second
    // bound. Names past a shorter end keep their present value.
    for (std::size_t i = 0; i < wdb::WaypointCategoryNames_t::Count && i < names.size(); ++i) {
        categories.SetName(i, names[i]);
    }
    m_progress.Advance(1);
}

void PpdExchange_t::ReceiveTracks(wdb::Database_t& data) {
    const std::uint32_t count = m_device.GetTrackCount();
    // All descriptions are read in a first pass, because the phase needs the point total of every
    // track before the first point is fetched.
    std::vector<ppd::TrackDescription_t> descriptions;
    std::uint64_t total = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        CheckAbort();
        std::unique_ptr<ppd::TrackDescription_t> description = m_device.GetTrackDescription(index);
        if (!description) {
            ++m_refusals.missingTracks;
        }
        // A missing description is stored as a zeroed record, which keeps the vector index equal
        // to the device's track index. Its point count reads as 0, so the second pass skips it
        // like an empty track.
        descriptions.push_back(description ? *description : ppd::TrackDescription_t{});
        total += GetTrackPointCount(descriptions.back());
    }
    m_progress.SetPhase(ioa::Phase_t::Tracks, Clamp32(total));
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint32_t points = GetTrackPointCount(descriptions[index]);
        if (points == 0) {
            continue;
        }
        CheckAbort();
        wdb::Track_t track;
        const wdb::TrackId_t key(ToWide(DecodeTrackDescription(descriptions[index], track)));
        std::uint32_t counter = 0;
        std::vector<ppd::TrackPointRecord_t> chunk;
        for (std::uint32_t fetched = 0; fetched < points;) {
            CheckAbort();
            const std::uint32_t n = std::min(PointChunk, points - fetched);
            chunk.assign(n, ppd::TrackPointRecord_t{});
            // The request names the track, the first point and the number of points. For 1200
            // points the last two are 0 and 500, 500 and 500, then 1000 and 200.
            if (m_device.GetTrackPoints(ppd::TrackPointRequest_t{index, fetched, n}, chunk)) {
                for (const ppd::TrackPointRecord_t& record : chunk) {
                    CheckAbort();
                    bool newTrack = false;
                    const wdb::Trackpoint_t point = DecodeTrackPoint(record, newTrack);
                    if (newTrack) {
                        // The part gathered so far is stored before the flagged point is appended,
                        // so that point opens the next part. With flags on points 0 and 300 of
                        // 700, the first call stores nothing, the second stores 300 points, and
                        // the call after the loop stores the other 400.
                        InsertTrackPart(data, key, counter, track);
                    }
                    track.AppendTrackpoint(point);
                }
            } else if (m_rules.missingPointsFail) {
                throw ppd::Exception_t(__FILE__, __LINE__, ppd::Connection_t::Instance().GetName());
            } else {
                m_refusals.points += n;
            }
            // Runs for a missing chunk too; otherwise the loop would ask for the same points
            // forever.
            m_progress.Advance(n);
            fetched += n;
        }
        // The last part has no later flag to close it, so it is stored here.
        InsertTrackPart(data, key, counter, track);
    }
}

std::wstring FormatMissing(const PpdExchange_t::Refusals_t& missing, const std::wstring& deviceName) {
    // The order of the values must match the placeholders of the text. Refused category names are
    // left out, since no receive step counts them.
    return win::ResourceString_t(MissingText, __FILE__, __LINE__)
        .Format({deviceName, std::to_wstring(missing.missingWaypoints), std::to_wstring(missing.missingTracks),
                 std::to_wstring(missing.points)},
                __FILE__, __LINE__);
}

// Rethrows the stored exception to sort it by type. When it returns false, text and icon are still
// as the caller set them.
bool PpdFailureMessage(const std::exception_ptr& failure, std::wstring& text, std::uint32_t& icon) {
    try {
        std::rethrow_exception(failure);
    } catch (const ppd::InitializationError_t& e) {
        text = ExchangeFormat1(8214, e.GetDeviceName());
        icon = tui::MbIconError;
    } catch (const ppd::UnknownApiVersion_t& e) {
        text = win::ResourceString_t(8215, __FILE__, __LINE__)
                   .Format({e.GetDeviceName(), impl::ProductName()}, __FILE__, __LINE__);
        icon = tui::MbIconError;
    } catch (const ppd::Exception_t& e) {
        text = ExchangeFormat1(8216, e.GetDeviceName());
        icon = tui::MbIconError;
    } catch (const iod::InvalidUserData_t& e) {
        // The text number is 8427 plus the kind, so a kind outside this range would pick an
        // unrelated text.
        if (e.GetKind() < iod::InvalidUserData_t::Waypoint || e.GetKind() > iod::InvalidUserData_t::Track) {
            return false;
        }
        text = ExchangeFormat1(8427 + static_cast<std::uint32_t>(e.GetKind()), ToWide(e.GetRawName()));
        icon = tui::MbIconExclamation;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace dvx
