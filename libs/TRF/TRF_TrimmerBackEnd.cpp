/*
 * Reduces a traffic subfile to the locations that the chosen maps need. Run reads the countries
 * and map ids, then Scan tests each source point, keeps those on a chosen map and follows their
 * references through m_stack, filling the location tables, info lists and label set. If a point
 * was kept, Write completes the areas, renumbers the locations and lays out the sections so that
 * sizes are known before the offset widths that depend on them. Location and info records point at
 * each other inside maps and deques, so nothing may be removed from these until Clear empties
 * them.
 */
#include "TRF_TrimmerBackEnd.h"

#include "TRF_Assert.h"
#include "TRF_Reader.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace trf {

namespace {

// Values repeat between the two enums, so a kind means something only together with the pointer
// set in Item_t: kind 0 is FirstPoint when item.point is set and FirstRoad when item.road is.
enum : int { FirstPoint = 0, SecondPoint = 1, RoadRef = 2, AreaRef = 3, PointRef = 4, ParentRoad = 5 };
// From a road: its first and second road references.
enum : int { FirstRoad = 0, SecondRoad = 1 };

// Creates the country's table at its first use and keeps a copy of the country record in it, which
// AllAreas later takes for the new country table. References handed out stay valid, since std::map
// does not move its nodes.
template <typename Tables_t>
auto& TableOf(Tables_t& tables, const MDB_trf_country_type& country) {
    auto found = tables.find(country);
    if (found == tables.end()) {
        found = tables.emplace(country, typename Tables_t::mapped_type{country, {}}).first;
    }
    return found->second;
}

// Takes the caller's file and line, so the assertion names the kind of reference that failed.
// Indexes stay 64-bit up to here so that a value outside 32 bits, -1 for instance, is refused
// instead of wrapping to a large index.
std::uint32_t CheckedIndex(std::int64_t index, const char* message, const char* file, unsigned line) {
    if (index < 0 || index > 0xFFFFFFFFll) {
        throw Assert_t(message, file, line);
    }
    return static_cast<std::uint32_t>(index);
}

void WriteRecord(TRF_Writer_t& writer, const std::vector<std::uint8_t>& bytes) {
    writer.WriteBytes(-1, bytes.data(), bytes.size());
}

// A writer that has failed reports position -1, which ends here as an assertion rather than as a
// wrapped offset; so does a position that no longer fits the 32-bit offsets of the header.
std::uint32_t Position32(std::int64_t position) {
    if (position < 0 || position > 0xFFFFFFFFll) {
        TRF_RAISE("New TRF file position out of range");
    }
    return static_cast<std::uint32_t>(position);
}

}  // namespace

// Compares no index or offsets: two source records with the same code, table and extended code
// count as one country and share their tables. The order also decides how the new country table is
// sorted, as AllAreas fills it from m_points.
bool CountryLess_t::operator()(const MDB_trf_country_type& a, const MDB_trf_country_type& b) const {
    return std::tie(a.code, a.table, a.extended_code) < std::tie(b.code, b.table, b.extended_code);
}

TRF_TrimmerBackEnd_t::TRF_TrimmerBackEnd_t(MDB_trf_type& trf) : m_trf(trf) {}

TRF_TrimmerBackEnd_t::~TRF_TrimmerBackEnd_t() = default;

// ---------------------------------------------------------------- the run

void TRF_TrimmerBackEnd_t::Run(const std::filesystem::path& path, std::vector<std::uint32_t> chosen,
                               Progress_t progress, int user) {
    m_progress = std::move(progress);
    m_user = user;
    m_done = 0;
    m_emptyResult = true;
    std::optional<OutputFile_t> output;
    try {
        {
            // Large blocks (the source's copy, the writer's bytes) go before
            // the records: freed after them, each makes the allocator sweep
            // up every one of theirs.
            const SourceBytes_t source(m_trf);
            ReadCountries();
            ReadMapIds(m_trf, m_ids);
            // Ids that the source's map table lacks are dropped: chosen {5, 7, 9} with source ids
            // {5, 9} leaves {5, 9}. remove_if keeps the order of the rest, and Write depends on it
            // being ascending.
            chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                        [&](std::uint32_t id) {
                                            return std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end();
                                        }),
                         chosen.end());
            m_chosen = std::move(chosen);
            if (!m_chosen.empty()) {
                Scan();
            }
            // Without a kept point there is no output object, so no file is created, Commit is not
            // called and m_emptyResult stays true.
            if (!m_points.empty()) {
                output.emplace(path);
                Write(output->Writer());
                output->Writer().Finish();
            }
        }
        Clear();
    } catch (...) {
        Clear();
        throw;
    }
    // The last step may still cancel: the file replaces the path only after
    // it.
    m_done = m_total;
    // Outside the try block, with the records already cleared: if this throws Abort_t, output is
    // destroyed uncommitted and the new file goes with it.
    Report();
    if (output) {
        output->Commit();
        m_emptyResult = false;
    }
}

void TRF_TrimmerBackEnd_t::Report() {
    if (!m_progress) {
        return;
    }
    // Multiplies before dividing, in 64 bits, so 3 of 8 points give 37 rather than 0. A source
    // without points reports 0, even at the last step.
    const std::uint64_t percent = m_total == 0 ? 0 : std::min<std::uint64_t>(100, m_done * 100 / m_total);
    if (!m_progress(static_cast<int>(percent), m_user)) {
        throw Abort_t();
    }
}

void TRF_TrimmerBackEnd_t::Clear() {
    // The labels' large table first: freed after the records, it makes the
    // allocator sweep up every one of their small blocks.
    m_labels.Clear();
    m_points.clear();
    m_roads.clear();
    m_areas.clear();
    m_runs.clear();
    m_roadInfos.clear();
    m_areaInfos.clear();
    m_newCountries.clear();
    m_stack.clear();
}

// ------------------------------------------------------------- collection

void TRF_TrimmerBackEnd_t::ReadCountries() {
    // Sized once, before the scan: items on the stack hold pointers to these elements, which a
    // later resize would leave dangling.
    m_countries.assign(m_trf.country_count, MDB_trf_country_type());
    m_total = 0;
    std::uint32_t previous = 0;
    for (std::uint16_t c = 0; c < m_trf.country_count; ++c) {
        MDB_trf_country_type& country = m_countries[c];
        GetCountry(m_trf, c, country);
        // Each country's tables lie behind the previous one's, as the format
        // lays them out, so the walk meets each location of the file once:
        // countries naming the same tables would have a small damaged file
        // walked over and over.
        if (country.point_table_offset < previous) {
            TRF_RAISE("Failed to get country record from TRF file");
        }
        // The next country's point table may start at this offset or behind it: after an area
        // table at 900, a point table at 850 is refused.
        previous = country.area_table_offset;
        // Points are the unit of progress, because Scan reports once per source point, however
        // many references it follows.
        m_total += country.point_count;
    }
}

// Works off everything one start point leads to before trying the next. The explicit stack takes
// the place of recursion, so a long chain of roads costs heap memory instead of call depth.
void TRF_TrimmerBackEnd_t::Scan() {
    for (const MDB_trf_country_type& country : m_countries) {
        for (std::uint32_t p = 0; p < country.point_count; ++p) {
            TryStartPoint(country, p);
            while (!m_stack.empty()) {
                // Copied before the pop, because the element is gone by the time WorkOff reads it
                // and pushes further items.
                const Item_t item = m_stack.back();
                m_stack.pop_back();
                WorkOff(item);
            }
            ++m_done;
            Report();
        }
    }
}

// Scan's entry for a point. Unlike AddPoint it first probes the maps alone, and a point off the
// chosen maps is not stored here. Such a point can still be kept if a kept location refers to it.
void TRF_TrimmerBackEnd_t::TryStartPoint(const MDB_trf_country_type& country, std::uint32_t index) {
    LocationRecord_t location;
    ReadPointLocation(m_trf, country, index, location);
    {
        // Its labels are gathered only once it is kept.
        InfoTableRecord_t probe;
        probe.ReadMaps(m_trf, country, location);
        if (!probe.LiesOnChosenMap(m_ids, m_chosen)) {
            return;
        }
    }
    auto& table = TableOf(m_points, country);
    // Insertion also fails for a point that AddPoint has already kept; its references were pushed
    // at that time.
    const auto inserted = table.records.try_emplace(location.location_id, location);
    if (!inserted.second) {
        // A repeated start point: its references are not followed.
        return;
    }
    LocationRecord_t& kept = inserted.first->second;
    InfoTableRecord_t info;
    info.Read(m_trf, country, kept, m_labels);
    info.FilterMaps(m_ids, m_chosen);
    // Items pushed next hold the address of the info record, so it must first reach its final
    // place in the run; info itself is a local that ends with this call.
    InfoTableRecord_t& stored = AppendToRun(std::move(info));
    kept.info = &stored;
    PushReferences(country, stored);
}

// Turns the references whose flag bits are set into stack items. They count from 1 in the info
// record and from 0 in the location tables, so a road_ref of 1 becomes index 0. The stack is
// popped from the back: the second point is worked off first and the area last, which affects the
// order in which records join the runs.
void TRF_TrimmerBackEnd_t::PushReferences(const MDB_trf_country_type& country, InfoTableRecord_t& info) {
    if ((info.flags & 0x04) != 0) {
        m_stack.push_back({info.area_ref - 1, AreaRef, &info, nullptr, &country});
    }
    if ((info.flags & 0x08) != 0) {
        m_stack.push_back({info.road_ref - 1, RoadRef, &info, nullptr, &country});
    }
    if ((info.flags & 0x10) != 0) {
        m_stack.push_back({info.first_point_ref - 1, FirstPoint, &info, nullptr, &country});
    }
    if ((info.flags & 0x20) != 0) {
        m_stack.push_back({info.second_point_ref - 1, SecondPoint, &info, nullptr, &country});
    }
}

// Files the record under the first map left after FilterMaps, which must therefore have run. A
// point listing chosen maps 5 and 9 in that order is stored once, in the run of 5. A map index
// beyond m_ids makes at throw std::out_of_range.
InfoTableRecord_t& TRF_TrimmerBackEnd_t::AppendToRun(InfoTableRecord_t&& info) {
    const std::uint32_t mapId = info.maps.empty() ? 0 : m_ids.at(info.maps.front().map_index);
    return m_runs[mapId].emplace_back(std::move(info));
}

// Resolves one reference: the Add method returns the kept record, new or old, and the pointer is
// stored in the info record that made the reference. Exactly one of point and road must be set,
// since that decides how kind is read.
void TRF_TrimmerBackEnd_t::WorkOff(const Item_t& item) {
    if ((item.point == nullptr) == (item.road == nullptr)) {
        TRF_RAISE("Location offset record invalid while traversing offsets");
    }
    const MDB_trf_country_type& country = *item.country;
    if (item.point != nullptr) {
        InfoTableRecord_t& from = *item.point;
        switch (item.kind) {
        case FirstPoint: from.first_point = AddPoint(country, item.index); break;
        case SecondPoint: from.second_point = AddPoint(country, item.index); break;
        case RoadRef: from.road = AddRoad(country, item.index); break;
        case AreaRef: from.area = AddArea(country, item.index); break;
        default: break;
        }
        return;
    }
    InfoTableRoadRecord_t& from = *item.road;
    switch (item.kind) {
    case PointRef: from.point = AddPoint(country, item.index); break;
    case FirstRoad: from.first_road = AddRoad(country, item.index); break;
    case SecondRoad: from.second_road = AddRoad(country, item.index); break;
    case ParentRoad: from.parent_road = AddRoad(country, item.index); break;
    default: break;
    }
}

// Adds a point because something refers to it, on a chosen map or not. The record joins the table
// before its references are pushed, so points that refer to each other in a circle end at the
// failed insertion and get the record already there. The key is the location id, so a second
// source record with the same id resolves to the first.
LocationRecord_t* TRF_TrimmerBackEnd_t::AddPoint(const MDB_trf_country_type& country, std::int64_t index) {
    LocationRecord_t location;
    ReadPointLocation(m_trf, country,
                      CheckedIndex(index, "Offset out of range while reading point location record", __FILE__,
                                   __LINE__),
                      location);
    InfoTableRecord_t info;
    info.Read(m_trf, country, location, m_labels);
    auto& table = TableOf(m_points, country);
    const auto inserted = table.records.try_emplace(location.location_id, location);
    LocationRecord_t& kept = inserted.first->second;
    if (!inserted.second) {
        return &kept;
    }
    // A point on none of the chosen maps goes to the run of map id 0.
    info.FilterMaps(m_ids, m_chosen);
    InfoTableRecord_t& stored = AppendToRun(std::move(info));
    kept.info = &stored;
    PushReferences(country, stored);
    return &kept;
}

// Works like AddPoint, but roads belong to no map run: their info records are listed per country
// in the order of discovery, while the locations are sorted by id.
RoadRecord_t* TRF_TrimmerBackEnd_t::AddRoad(const MDB_trf_country_type& country, std::int64_t index) {
    RoadRecord_t location;
    ReadRoadLocation(m_trf, country,
                     CheckedIndex(index, "Offset out of range while reading road record", __FILE__, __LINE__),
                     location);
    auto& table = TableOf(m_roads, country);
    const auto inserted = table.records.try_emplace(location.location_id, location);
    RoadRecord_t* kept = &inserted.first->second;
    if (!inserted.second) {
        return kept;
    }
    // Read in its final place, so that kept and the pushed items can share this address.
    InfoTableRoadRecord_t& read = m_roadInfos[country].emplace_back();
    read.Read(m_trf, country, *kept, m_labels);
    kept->info = &read;
    if ((read.flags & 0x08) != 0) {
        m_stack.push_back({read.first_road_ref - 1, FirstRoad, nullptr, &read, &country});
    }
    if ((read.flags & 0x10) != 0) {
        m_stack.push_back({read.second_road_ref - 1, SecondRoad, nullptr, &read, &country});
    }
    if ((read.flags & 0x20) != 0) {
        m_stack.push_back({read.point_ref - 1, PointRef, nullptr, &read, &country});
    }
    // Needs the low bit of extended as well as the flag. Unlike the other references, parent
    // already counts from 0, so nothing is subtracted.
    if ((read.flags & 0x40) != 0 && (read.extended & 1) != 0) {
        m_stack.push_back({read.parent, ParentRoad, nullptr, &read, &country});
    }
    return kept;
}

// Pushes no references: an area's parent is linked in AllAreas, after the areas of the country
// have been added.
AreaRecord_t* TRF_TrimmerBackEnd_t::AddArea(const MDB_trf_country_type& country, std::int64_t index) {
    AreaRecord_t location;
    ReadAreaLocation(m_trf, country,
                     CheckedIndex(index, "Country record offset is out of range", __FILE__, __LINE__), location);
    auto& table = TableOf(m_areas, country);
    const auto inserted = table.records.try_emplace(location.location_id, location);
    AreaRecord_t* kept = &inserted.first->second;
    if (!inserted.second) {
        return kept;
    }
    InfoTableAreaRecord_t& info = m_areaInfos[country].emplace_back();
    info.Read(m_trf, country, *kept, m_labels);
    kept->info = &info;
    return kept;
}

// ---------------------------------------------------------------- writing

void TRF_TrimmerBackEnd_t::AllAreas() {
    for (auto& [key, table] : m_points) {
        m_newCountries.push_back(table.country);
        const MDB_trf_country_type& country = table.country;
        auto found = m_areas.find(key);
        const std::size_t kept = found == m_areas.end() ? 0 : found->second.records.size();
        if (kept != country.area_count) {
            for (std::uint32_t a = 0; a < country.area_count; ++a) {
                AddArea(country, a);
            }
        }
    }
    // Parent areas by their source position.
    for (auto& [key, table] : m_areas) {
        // info.parent is a position in the source's area table, while the records are keyed by id.
        // This index leads from one to the other: for parent 3, bySource[3] is the record wanted.
        std::vector<AreaRecord_t*> bySource(table.country.area_count, nullptr);
        for (auto& entry : table.records) {
            if (entry.second.source_index < bySource.size()) {
                bySource[entry.second.source_index] = &entry.second;
            }
        }
        for (auto& entry : table.records) {
            InfoTableAreaRecord_t& info = *entry.second.info;
            if ((info.flags & 0x02) == 0) {
                continue;
            }
            // A null entry is a source position with no kept record, for example because its id
            // repeated an earlier one.
            if (info.parent >= bySource.size() || bySource[info.parent] == nullptr) {
                TRF_RAISE("Parent area out of range in area info record");
            }
            info.parent_area = bySource[info.parent];
        }
    }
}

// Gives each kept location its position in the new table of its country: ids 7, 12 and 40 become
// 0, 1 and 2. Write later walks the same maps in the same order, which is what makes these numbers
// true. Roads and areas are reached through the point tables, since references stay within the
// country of a kept point.
void TRF_TrimmerBackEnd_t::Renumber() {
    for (auto& [key, table] : m_points) {
        std::uint32_t next = 0;
        for (auto& entry : table.records) {
            entry.second.new_index = next++;
        }
        if (auto roads = m_roads.find(key); roads != m_roads.end()) {
            next = 0;
            for (auto& entry : roads->second.records) {
                entry.second.new_index = next++;
            }
        }
        if (auto areas = m_areas.find(key); areas != m_areas.end()) {
            next = 0;
            for (auto& entry : areas->second.records) {
                entry.second.new_index = next++;
            }
        }
    }
}

// Finds the new country by the index it had in the source, which the info records still carry. The
// reference points into m_newCountries, so that vector must not grow while it is in use.
MDB_trf_country_type& TRF_TrimmerBackEnd_t::NewCountry(std::uint16_t source_index) {
    for (MDB_trf_country_type& country : m_newCountries) {
        if (country.index == source_index) {
            return country;
        }
    }
    TRF_RAISE("Can't find country for loc info record in new country table");
}

// Uses find because a country may keep no roads or areas and then has no table for them.
Counts_t TRF_TrimmerBackEnd_t::NewCounts(const MDB_trf_country_type& key) const {
    Counts_t counts;
    if (auto found = m_points.find(key); found != m_points.end()) {
        counts.points = static_cast<std::uint32_t>(found->second.records.size());
    }
    if (auto found = m_roads.find(key); found != m_roads.end()) {
        counts.roads = static_cast<std::uint32_t>(found->second.records.size());
    }
    if (auto found = m_areas.find(key); found != m_areas.end()) {
        counts.areas = static_cast<std::uint32_t>(found->second.records.size());
    }
    return counts;
}

// Writes the source's header first to reserve its place, and again at the end with the new offsets
// and sizes. The order of the sections matters: the info size sets the offset width in the map
// table, and the country records need the sizes of both the info and the location section.
void TRF_TrimmerBackEnd_t::Write(TRF_Writer_t& writer) {
    Header_t header;
    ReadHeader(m_trf, header);
    writer.WriteHeader(header);
    AllAreas();
    Renumber();
    std::vector<std::uint8_t> bytes;

    // Labels.
    const std::uint32_t labelOffset = Position32(writer.GetPosition());
    SetHeaderU32(header, HeaderLabelOffset, labelOffset);
    m_labels.ForEach([&](InfoRecordBase_t::LabelLang_t& label) { label.Copy(m_trf, header, writer); });
    SetHeaderU32(header, HeaderLabelSize, Position32(writer.GetPosition()) - labelOffset);

    // Info records: points by map run, then roads, then areas.
    const std::uint32_t infoOffset = Position32(writer.GetPosition());
    SetHeaderU32(header, HeaderInfoOffset, infoOffset);
    const bool map0 = !m_runs.empty() && m_runs.begin()->first == 0;
    // Run 0 needs a map entry besides the chosen ones: three chosen maps and a run 0 make four.
    const std::uint32_t newMapCount = static_cast<std::uint32_t>(m_chosen.size()) + (map0 ? 1 : 0);
    std::vector<bool> pointBaseSet(m_newCountries.size(), false);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runOffsets;
    // The new countries' counts, looked up once per country.
    std::vector<Counts_t> newCounts;
    for (const MDB_trf_country_type& country : m_newCountries) {
        newCounts.push_back(NewCounts(country));
    }
    for (auto& [mapId, run] : m_runs) {
        runOffsets.emplace_back(mapId, Position32(writer.GetPosition()) - infoOffset);
        const MDB_trf_country_type* country = nullptr;
        std::size_t at = 0;
        for (auto& info : run) {
            // The search is repeated only when the country changes from one record to the next; at
            // is its position in both m_newCountries and newCounts.
            if (country == nullptr || country->index != info.country_index) {
                country = &NewCountry(info.country_index);
                at = static_cast<std::size_t>(country - m_newCountries.data());
            }
            // A country's point records may be spread over several runs, so its base is the start
            // of the first one met. Positions rise as the runs are written, so this is also the
            // lowest.
            if (!pointBaseSet[at]) {
                m_newCountries[at].point_info_base = Position32(writer.GetPosition()) - infoOffset;
                pointBaseSet[at] = true;
            }
            bytes.clear();
            BitWriter_t out(bytes);
            // The record is still gathered in bytes, so GetPosition gives the place where it will
            // start.
            info.Write(out, writer.GetPosition(), header, newCounts[at], newMapCount, map0);
            WriteRecord(writer, bytes);
        }
    }
    // A country's road records are written in one piece, unlike its points, so the base is where
    // the list starts.
    for (auto& [key, list] : m_roadInfos) {
        MDB_trf_country_type& country = NewCountry(key.index);
        country.road_info_base = Position32(writer.GetPosition()) - infoOffset;
        const Counts_t counts = NewCounts(key);
        for (auto& info : list) {
            bytes.clear();
            BitWriter_t out(bytes);
            info.Write(out, writer.GetPosition(), header, counts);
            WriteRecord(writer, bytes);
        }
    }
    for (auto& [key, list] : m_areaInfos) {
        MDB_trf_country_type& country = NewCountry(key.index);
        country.area_info_base = Position32(writer.GetPosition()) - infoOffset;
        const Counts_t counts = NewCounts(key);
        for (auto& info : list) {
            bytes.clear();
            BitWriter_t out(bytes);
            info.Write(out, writer.GetPosition(), header, country.coordinate_width, counts);
            WriteRecord(writer, bytes);
        }
    }
    const std::uint32_t infoSize = Position32(writer.GetPosition()) - infoOffset;
    SetHeaderU32(header, HeaderInfoSize, infoSize);

    // Locations.
    const std::uint32_t locationOffset = Position32(writer.GetPosition());
    SetHeaderU32(header, HeaderLocationOffset, locationOffset);
    for (auto& [key, table] : m_points) {
        MDB_trf_country_type& country = NewCountry(table.country.index);
        country.point_table_offset = Position32(writer.GetPosition()) - locationOffset;
        for (auto& entry : table.records) {
            WritePointLocation(bytes, entry.second, country, header);
            WriteRecord(writer, bytes);
        }
        // Set even when the country keeps no roads: if its points end at offset 18, the road and
        // area tables then both start at 18.
        country.road_table_offset = Position32(writer.GetPosition()) - locationOffset;
        if (auto roads = m_roads.find(key); roads != m_roads.end()) {
            for (auto& entry : roads->second.records) {
                WriteRoadLocation(bytes, entry.second, country, header);
                WriteRecord(writer, bytes);
            }
        }
        country.area_table_offset = Position32(writer.GetPosition()) - locationOffset;
        if (auto areas = m_areas.find(key); areas != m_areas.end()) {
            for (auto& entry : areas->second.records) {
                WriteAreaLocation(bytes, entry.second, country, header);
                WriteRecord(writer, bytes);
            }
        }
    }
    SetHeaderU32(header, HeaderLocationSize, Position32(writer.GetPosition()) - locationOffset);

    // Map table: map id 0 first when it has a run, then every chosen map;
    // one without records of its own starts where the next run starts.
    const std::uint32_t mapOffset = Position32(writer.GetPosition());
    SetHeaderU32(header, HeaderMapTableOffset, mapOffset);
    const std::uint32_t width = Bytes(infoSize);
    SetHeaderU16(header, HeaderMapRecordSize, width + 4);
    // One entry is the run's offset in width bytes, then the id in four, low byte first. With
    // width 3, offset 0x012345 goes out as 45 23 01.
    const auto writeMap = [&](std::uint32_t id, std::uint32_t offset) {
        bytes.clear();
        for (std::uint32_t i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        }
        for (std::uint32_t i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
        }
        WriteRecord(writer, bytes);
    };
    // Walks the runs in step with the chosen ids, both ascending. With run 0 at 0, run 5 at 100,
    // run 9 at 300 and chosen ids 5, 7, 9 and 11, the ids get 100, 300, 300 and, for 11 behind the
    // last run, infoSize.
    std::size_t entry = 0;
    if (entry < runOffsets.size() && runOffsets[entry].first == 0) {
        writeMap(0, runOffsets[entry].second);
        ++entry;
    }
    for (std::uint32_t id : m_chosen) {
        if (entry < runOffsets.size() && runOffsets[entry].first == id) {
            writeMap(id, runOffsets[entry].second);
            ++entry;
        } else {
            writeMap(id, entry < runOffsets.size() ? runOffsets[entry].second : infoSize);
        }
    }
    // A run left over would have no entry pointing at its records; chosen ids out of ascending
    // order can lead here.
    if (entry != runOffsets.size()) {
        TRF_RAISE("Failed to write all map table records");
    }
    SetHeaderU32(header, HeaderMapTableSize, Position32(writer.GetPosition()) - mapOffset);

    // Countries.
    const std::uint32_t countryOffset = Position32(writer.GetPosition());
    SetHeaderU32(header, HeaderCountryTableOffset, countryOffset);
    SetHeaderU16(header, HeaderCountryRecordSize, 0);
    for (const MDB_trf_country_type& country : m_newCountries) {
        const std::uint32_t size = WriteCountryRecord(writer, country, header);
        // The first record sets the size and the others must match it, as the header holds one
        // size for the whole table.
        if (HeaderU16(header, HeaderCountryRecordSize) == 0) {
            SetHeaderU16(header, HeaderCountryRecordSize, size);
        } else if (HeaderU16(header, HeaderCountryRecordSize) != size) {
            TRF_RAISE("Country/Table record written with wrong size");
        }
    }
    SetHeaderU32(header, HeaderCountryTableSize, Position32(writer.GetPosition()) - countryOffset);

    // Keeps bits 2 to 6 of the source's flags and sets bits 0 and 1: 0x85 becomes 0x07.
    SetHeaderU32(header, HeaderFlags, (HeaderU32(header, HeaderFlags) & 0x7C) | 3);
    SetHeaderU16(header, HeaderLength, HeaderSize);
    // Goes back to position 0 and leaves writing right behind the header, so anything appended
    // after this would overwrite the labels.
    writer.WriteHeader(header);
}

// Packs one country record. The widths of its offsets follow from the section sizes in the header,
// so both must be set before the call.
std::uint32_t TRF_TrimmerBackEnd_t::WriteCountryRecord(TRF_Writer_t& writer, const MDB_trf_country_type& country,
                                                       const Header_t& header) {
    std::vector<std::uint8_t> bytes;
    BitWriter_t out(bytes);
    int size = 0;
    size += out.Write(country.extended_code, 8);
    size += out.Write(country.table, 6);
    size += out.Write(country.code, 4);
    // Stored less one, so that widths 1 to 32 fit in five bits.
    size += out.Write(country.coordinate_width - 1u, 5);
    size += out.Write(0, 1);
    const std::uint32_t boxWidth = header[HeaderCountryBoxWidth];
    for (std::uint32_t value : country.box) {
        if (boxWidth != 0) {
            // Keeps the top boxWidth bits of each value: with 24, 0x12345678 is written as
            // 0x123456. The test for 0 above also avoids a shift by 32, which is undefined for a
            // 32-bit value.
            size += out.Write(boxWidth >= 32 ? value : value >> (32 - boxWidth), std::min<std::uint32_t>(boxWidth, 32));
        }
    }
    size += out.Pad(1);
    const std::uint32_t locationBits = 8 * Bytes(HeaderU32(header, HeaderLocationSize));
    const std::uint32_t infoSize = HeaderU32(header, HeaderInfoSize);
    const std::uint32_t infoBits = 8 * Bytes(infoSize);
    size += out.Write(country.point_table_offset, locationBits);
    size += out.Write(country.point_record_size, 16);
    size += out.Write(country.road_table_offset, locationBits);
    size += out.Write(country.road_record_size, 16);
    size += out.Write(country.area_table_offset, locationBits);
    size += out.Write(country.area_record_size, 16);
    size += out.Write(country.info_offset_widths, 8);
    // The base of a table this country keeps empty is never set: the
    // source's value, unless the new width cannot hold it.
    for (std::uint32_t base : {country.point_info_base, country.road_info_base, country.area_info_base}) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the first test. With 16 bits,
        // a base of 0x12000 leaves 1 after the shift and is written as 0.
        const bool fits = infoBits >= 32 || (base >> infoBits) == 0;
        size += out.Write(fits ? base : 0, infoBits);
    }
    writer.WriteBytes(-1, bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(size);
}

}  // namespace trf
