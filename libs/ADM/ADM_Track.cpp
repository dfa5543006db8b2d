/*
 * Converts tracks between the database and file records in which a segment is marked by a flag on
 * its first point. A database track goes out as one record, or as several when it has more points
 * than the 16-bit count can express. A record read in is split at its flagged points, and each
 * piece is inserted as a track under a name of its own. The header is decoded completely before
 * the points are read, because it tells where they start and how many there are.
 */
#include "ADM_Track.h"

#include "ADM_ListFamily.h"
#include "ADM_Record.h"
#include "GLO_Exception.h"
#include "GLO_NumericCast.h"
#include "GLO_String.h"
#include "IOD_CodeTables.h"
#include "WDB_Database.h"
#include "WIN_Utilities.h"

#include <algorithm>
#include <memory>

namespace adm {

namespace {

// String resource that supplies the name for a track whose record has none.
constexpr std::uint32_t UnnamedTrackText = 7576;

}  // namespace

Track_t::Track_t(const wdb::TrackId_t& key, const wdb::Track_t& track)
    : name(key.GetName()),
      display(track.IsDisplayed() ? 1 : 0),
      color(iod::Color110_t::FromDatabase(track.GetColor())) {
    points.reserve(track.GetPointCount());
    for (const wdb::Trackpoint_t& point : track) {
        // The argument is evaluated before the point is added, so it is true for the first point
        // only.
        points.emplace_back(point, points.empty());
    }
}

// The reset also restores the defaults, display 1 and colour 0, which stay in force when the
// header table lacks fields 302 or 303.
void Track_t::Read(fil::FileIntf_t& file, const DescriptorTable_t& headerTable, const DescriptorTable_t& pointTable) {
    *this = Track_t();
    std::uint16_t count = 0;
    std::uint32_t offset = 0;
    Record_t(file, headerTable).ForEachField([&](const Field_t& field) {
        switch (field.GetId()) {
            case 300: name = field.Text(); break;
            case 301: count = field.U16(); break;
            case 302: display = field.U8(); break;
            case 303: {
                const std::uint8_t code = field.U8();
                color = iod::Color110_t::Table().HasCode(code) ? code : 0;
                break;
            }
            case 304: offset = field.U32(); break;
            default: break;
        }
    });
    ReadPointRecords(file, offset, count, pointTable, points);
}

void Track_t::Write(fil::FileIntf_t& file, const DescriptorTable_t& headerTable,
                    const DescriptorTable_t& pointTable) const {
    const std::uint32_t start = file.Tell();
    std::uint16_t count = 0;
    // The limit keeps a huge size from wrapping to a small number in the 32-bit cast. 65535 points
    // pass unchanged, while 65536 or more become 65536, which does not fit the count and fails
    // before a byte is written.
    glo::NarrowToUShort(static_cast<std::uint32_t>(std::min<std::size_t>(points.size(), 0x10000)), count, __FILE__,
                        __LINE__);
    RecordBuilder_t header;
    for (const Descriptor_t& descriptor : headerTable) {
        switch (descriptor.id) {
            case 300: header.Text(descriptor, name); break;
            case 301: header.U16(descriptor, count); break;
            case 302: header.U8(descriptor, display); break;
            case 303: header.U8(descriptor, color); break;
            // The points follow the header directly, so the first one starts at the header's
            // position plus its length.
            case 304: header.U32(descriptor, start + static_cast<std::uint32_t>(GetRecordLength(headerTable))); break;
            default: GLO_ASSERT(false);
        }
    }
    header.WriteTo(file);
    for (const Trackpoint_t& point : points) {
        point.Write(file, pointTable);
    }
}

void Track_t::WidenDescriptors(DescriptorTable_t& headerTable) const { WidenStringField(headerTable, 300, name); }

std::vector<std::pair<wdb::TrackId_t, wdb::Track_t>> Track_t::ToDatabase() const {
    const wdb::TrackId_t key(glo::TrimRight(
        name.empty() ? win::ResourceString_t(UnnamedTrackText, __FILE__, __LINE__).GetText() : name));
    std::vector<std::pair<wdb::TrackId_t, wdb::Track_t>> segments;
    wdb::Track_t track;
    track.SetDisplayed(display != 0);
    track.SetColor(iod::Color110_t::ToDatabase(color));
    for (const Trackpoint_t& point : points) {
        // A flag closes the segment collected so far; on the first point there is nothing to
        // close, so no empty track arises. Flags 1, 0, 0, 1, 0 give one track of three points and
        // one of two.
        if (point.newSegment && track.GetPointCount() > 0) {
            // Stored as a copy, because the display flag and colour are set only once, before the
            // loop, and the same object goes on to collect the next segment.
            segments.emplace_back(key, track);
            track.ClearPoints();
        }
        track.AppendTrackpoint(point.ToDatabase());
    }
    // No flag follows the last segment, so it is added here. A record without points therefore
    // yields a single empty track.
    segments.emplace_back(key, std::move(track));
    return segments;
}

// -------------------------------------------------------------- track lists

namespace {

class TrackFamily_t : public ListFamilyIntf_t {
public:
    void ReadList(fil::FileIntf_t& file, std::uint32_t listHeaderOffset, thr::Progress_t& progress,
                  wdb::Database_t& database) const override {
        const PointList_t list = OpenPointList(file, listHeaderOffset, progress);
        RequireRecords(file, list.header.count, GetRecordLength(list.headerTable));
        Track_t record;
        for (std::uint32_t i = 0; i < list.header.count; ++i) {
            record.Read(file, list.headerTable, list.pointTable);
            if (!record.points.empty()) {
                for (auto& [key, track] : record.ToDatabase()) {
                    if (track.GetPointCount() == 0) {
                        continue;
                    }
                    // All segments of a record carry the same name, so from the second one on the
                    // name is already taken. This works only because each track is inserted before
                    // the next is checked.
                    if (database.HasTrack(key.GetName())) {
                        database.MakeUniqueTrackId(key);
                    }
                    database.InsertTrack(key, track);
                }
            }
            progress.Advance(1);
        }
    }

    // A record holds at most 65535 points: a longer track goes out as
    // several records of its name, each starting a segment, so the file
    // never stops halfway.
    std::unique_ptr<ListContentIntf_t> BuildList(const wdb::Database_t& database, FileType_t) const override {
        std::vector<Track_t> tracks;
        for (const auto& [key, track] : database.GetTracks()) {
            Track_t record(key, track);
            if (record.points.size() <= Track_t::MaxPoints) {
                tracks.push_back(std::move(record));
                continue;
            }
            // 150000 points give three records, starting at points 0, 65535 and 131070 and holding
            // 65535, 65535 and 18930 points.
            for (std::size_t first = 0; first < record.points.size(); first += Track_t::MaxPoints) {
                Track_t piece;
                piece.name = record.name;
                piece.display = record.display;
                piece.color = record.color;
                piece.points.assign(
                    record.points.begin() + static_cast<std::ptrdiff_t>(first),
                    record.points.begin() +
                        static_cast<std::ptrdiff_t>(std::min(record.points.size(), first + Track_t::MaxPoints)));
                // The constructor flagged only the first point of the whole track, so the later
                // pieces would otherwise begin without a segment start.
                piece.points.front().newSegment = true;
                tracks.push_back(std::move(piece));
            }
        }
        return std::make_unique<PointListContent_t<Track_t>>(TrackHeaderTable, TrackPointTable, std::move(tracks));
    }
};

}  // namespace

// One instance serves all callers; it holds no state between lists.
const ListFamilyIntf_t& GetTrackListFamily() {
    static const TrackFamily_t family;
    return family;
}

}  // namespace adm
