/*
 * Builds complete record files in memory, in a chosen data version and file version. Each record
 * method starts from Body(), appends its fields through the shared item helpers and hands the
 * result to Record, which frames it and adds it to m_records in the order of the calls. Bytes puts
 * the header in front and WriteFile stores the result. The data version decides which fields exist
 * and how wide some are, the file version how unset optionals look. Fields carry no names, so the
 * order of the calls is the format.
 */
#include "WDB_RecordFileWriter.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "WIN_Encoding.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace wdb::testsupport {

namespace {

// From this file version on an unset optional is just its flag. Below it a filler of the same kind
// follows the flag, so the value's place is never missing.
constexpr std::uint16_t kCompactOptionals = 102;

// Texts in records use the user's ANSI code page below data version 109 and UTF-8 (65001) from
// then on.
std::uint32_t RecordCodePage(std::uint16_t dataVersion) {
    return dataVersion < 109 ? win::UserAnsiCodePage() : 65001;
}

// A frame is the body's length in four bytes, the type and the body. The length does not count the
// type: the 'D' frame for data version 110 is 02 00 00 00 44 6E 00.
void Frame(ByteVector_t& out, std::uint8_t type, const ByteVector_t& body) {
    Bytes_t frame;
    frame.U32(static_cast<std::uint32_t>(body.size())).U8(type).Raw(body);
    out.insert(out.end(), frame.Get().begin(), frame.Get().end());
}

}  // namespace

// Like the other appending methods it returns the object itself, so the fields of a record can be
// chained in file order.
Bytes_t& Bytes_t::U8(std::uint8_t value) {
    m_bytes.push_back(value);
    return *this;
}

// The low byte goes first, whatever the machine's own order: 0x0102 becomes 02 01.
Bytes_t& Bytes_t::U16(std::uint16_t value) {
    for (int i = 0; i < 2; ++i) {
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
}

Bytes_t& Bytes_t::U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
}

Bytes_t& Bytes_t::Double(double value) {
    // The bit pattern is copied, not the value converted, so a negative zero or a NaN reaches the
    // file unchanged. 1.0 becomes six zero bytes, then F0 3F.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return *this;
}

// Converts to the code page given at construction and ends with a zero byte. No length is written,
// so an empty text is one zero byte, and a zero character inside a text would end it early for a
// reader.
Bytes_t& Bytes_t::Text(const std::wstring& text) {
    const std::string narrow = glo::WideToNarrow(text, m_codePage);
    m_bytes.insert(m_bytes.end(), narrow.begin(), narrow.end());
    m_bytes.push_back(0);
    return *this;
}

Bytes_t& Bytes_t::Raw(const ByteVector_t& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordFileWriter_t::RecordFileWriter_t(const HeaderFields_t& header) : m_header(header) {}

// Sets just the two versions; the other header fields keep their defaults.
RecordFileWriter_t::RecordFileWriter_t(std::uint16_t dataVersion, std::uint16_t fileVersion) {
    m_header.dataVersion = dataVersion;
    m_header.fileVersion = fileVersion;
}

// The magic number and the file version stand bare at the start, because a reader needs them
// before it can read frames. The 'D' frame with the data version and the 'A' frame with the build
// follow. Header texts are ASCII in every data version, unlike those in records.
ByteVector_t RecordFileWriter_t::HeaderBytes() const {
    Bytes_t out(glo::AsciiCodePage);
    out.U32(m_header.magic).U16(m_header.fileVersion);
    ByteVector_t bytes = out.Get();
    Frame(bytes, 'D', Bytes_t().U16(m_header.dataVersion).Get());
    Frame(bytes, 'A',
          Bytes_t(glo::AsciiCodePage)
              .U16(m_header.buildVersion)
              .Text(m_header.builder)
              .Text(m_header.buildDate)
              .Text(m_header.buildTime)
              .Get());
    // The application name is not framed either: it is a plain text between the last header frame
    // and the first record.
    if (m_header.fileVersion >= 101) {
        const ByteVector_t name = Bytes_t(glo::AsciiCodePage).Text(m_header.appName).Get();
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    return bytes;
}

// A body carries the code page of the data version, so record methods must start here and not from
// a plain Bytes_t.
Bytes_t RecordFileWriter_t::Body() const { return Bytes_t(RecordCodePage(m_header.dataVersion)); }

void RecordFileWriter_t::Record(std::uint8_t type, const ByteVector_t& body) { Frame(m_records, type, body); }

// Puts the file together anew on each call, so records can still be added afterwards.
ByteVector_t RecordFileWriter_t::Bytes() const {
    ByteVector_t bytes = HeaderBytes();
    bytes.insert(bytes.end(), m_records.begin(), m_records.end());
    return bytes;
}

void RecordFileWriter_t::WriteFile(const std::string& path) const {
    const ByteVector_t bytes = Bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a failed open or write to light while it can still be thrown; the
    // stream's destructor would not report it.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// ----------------------------------------------------------------- items

void RecordFileWriter_t::Position(Bytes_t& out, const geo::Position_t& position) const {
    // Latitude and longitude are whole semicircles of 32 bits. The altitude follows as an
    // optional, so a position's length depends on the file version.
    out.I32(position.GetLatitude()).I32(position.GetLongitude());
    OptionalDouble(out, position.GetAltitude());
}

void RecordFileWriter_t::Box(Bytes_t& out, const geo::Box_t& box) const {
    // The flag means empty, the reverse of the optionals' flag: when it is true nothing follows,
    // and no filler is written in older file versions either.
    out.Bool(box.IsEmpty());
    if (!box.IsEmpty()) {
        Position(out, box.GetNorthEast());
        Position(out, box.GetSouthWest());
    }
}

void RecordFileWriter_t::Positions(Bytes_t& out, const std::vector<geo::Position_t>& positions) const {
    out.U32(static_cast<std::uint32_t>(positions.size()));
    for (const geo::Position_t& position : positions) {
        Position(out, position);
    }
}

// Below file version 102 this takes nine bytes whether set or not; from then on an unset value
// takes one.
void RecordFileWriter_t::OptionalDouble(Bytes_t& out, const glo::Optional_t<double>& value) const {
    out.Bool(value.IsSet());
    if (value.IsSet()) {
        out.Double(value.Get());
    } else if (m_header.fileVersion < kCompactOptionals) {
        // The flag before it is false, so a reader has to consume this number and still report the
        // value as unset.
        out.Double(-4242.5);
    }
}

void RecordFileWriter_t::OptionalText(Bytes_t& out, const glo::Optional_t<std::wstring>& value) const {
    out.Bool(value.IsSet());
    if (value.IsSet()) {
        out.Text(value.Get());
    } else if (m_header.fileVersion < kCompactOptionals) {
        out.Text(L"unset filler");
    }
}

// The time is cut to 32 bits. The filler has the same four bytes, so a reader of the older form
// can read on without looking at the flag.
void RecordFileWriter_t::OptionalTime(Bytes_t& out, const glo::Optional_t<glo::Time_t>& value) const {
    out.Bool(value.IsSet());
    if (value.IsSet()) {
        out.U32(static_cast<std::uint32_t>(value.Get().GetTime()));
    } else if (m_header.fileVersion < kCompactOptionals) {
        out.U32(0xFFFFFFFF);
    }
}

// Links have three forms: absent below data version 106, one text up to 108, and a count with all
// texts from 109. The two links a and b are stored in version 108 as just a.
void RecordFileWriter_t::TextList(Bytes_t& out, const std::vector<std::wstring>& texts) const {
    const std::uint16_t version = m_header.dataVersion;
    if (version < 106) {
        return;
    }
    if (version < 109) {
        // The text is written even without links, as an empty one, because this form has no count
        // or flag to say that it is missing.
        out.Text(texts.empty() ? std::wstring() : texts.front());
        return;
    }
    out.U32(static_cast<std::uint32_t>(texts.size()));
    for (const std::wstring& text : texts) {
        out.Text(text);
    }
}

// --------------------------------------------------------------- records

void RecordFileWriter_t::WaypointKeyBody(Bytes_t& out, const WaypointId_t& key) const {
    const std::uint16_t version = m_header.dataVersion;
    out.Text(key.GetName()).U32(static_cast<std::uint32_t>(key.GetType())).Text(key.GetCountryCode());
    out.U32(key.GetSubclassA()).U32(key.GetSubclassB());
    // No length is written for these bytes, so any other size would shift every field after them.
    GLO_ASSERT(key.GetSubclassBytes().size() == 8);
    out.Raw(key.GetSubclassBytes());
    // Up to data version 100 the number has a single byte and loses its upper half: 0x0123 is
    // stored as 23.
    if (version <= 100) {
        out.U8(static_cast<std::uint8_t>(key.GetSubclassShort()));
    } else {
        out.U16(key.GetSubclassShort());
    }
    if (version >= 103) {
        out.U32(key.GetLastNumber());
    }
}

// Lists are a 32-bit count followed by the items. Logs and travel bugs are lists of groups, so a
// count of groups comes first and then a count within each group.
void RecordFileWriter_t::GeocacheBody(Bytes_t& out, const GeocacheData_t& cache) const {
    const auto pairs = [&](const std::vector<TextPair_t>& list) {
        out.U32(static_cast<std::uint32_t>(list.size()));
        for (const TextPair_t& pair : list) {
            out.Text(pair.first).Text(pair.second);
        }
    };
    const auto flagged = [&](const std::vector<FlaggedText_t>& list) {
        out.U32(static_cast<std::uint32_t>(list.size()));
        for (const FlaggedText_t& text : list) {
            out.Text(text.first).Bool(text.second);
        }
    };
    OptionalText(out, cache.name);
    OptionalText(out, cache.placedBy);
    pairs(cache.owners);
    OptionalText(out, cache.type);
    OptionalText(out, cache.container);
    // This text comes from no member of the cache. It fills a place in the format between
    // container and difficulty, and without it every later field would be read one place off.
    OptionalText(out, std::wstring(L"dropped by every reader"));
    OptionalText(out, cache.difficulty);
    OptionalText(out, cache.terrain);
    OptionalText(out, cache.country);
    OptionalText(out, cache.state);
    flagged(cache.shortDescriptions);
    flagged(cache.longDescriptions);
    OptionalText(out, cache.encodedHints);
    // The last three are plain texts without a flag, so an empty one still takes its zero byte.
    out.U32(static_cast<std::uint32_t>(cache.logs.size()));
    for (const auto& group : cache.logs) {
        out.U32(static_cast<std::uint32_t>(group.size()));
        for (const GeocacheLog_t& log : group) {
            OptionalText(out, log.date);
            OptionalText(out, log.type);
            pairs(log.finders);
            pairs(log.texts);
            Positions(out, log.positions);
            OptionalText(out, log.identifier);
        }
    }
    out.U32(static_cast<std::uint32_t>(cache.travelBugs.size()));
    for (const auto& group : cache.travelBugs) {
        out.U32(static_cast<std::uint32_t>(group.size()));
        for (const GeocacheTravelBug_t& bug : group) {
            OptionalText(out, bug.name);
            out.Text(bug.identifier).Text(bug.reference);
        }
    }
    out.Text(cache.identifier).Text(cache.available).Text(cache.archived);
}

// Fields are added in steps at data versions 102, 106, 109, 110, 111 and 112, each behind those of
// the step before, except that links and categories follow the note of 102. The thumbnail comes
// from the caller as ready bytes; the waypoint's own is not used.
void RecordFileWriter_t::WaypointBody(Bytes_t& out, const Waypoint_t& waypoint, const ByteVector_t& thumbnail) const {
    const std::uint16_t version = m_header.dataVersion;
    Position(out, waypoint.GetPosition());
    out.Text(waypoint.GetComment());
    OptionalDouble(out, waypoint.GetProximityDistance());
    out.U32(waypoint.GetDisplayMode()).U32(waypoint.GetColor()).U32(waypoint.GetSymbol());
    out.Text(waypoint.GetCity()).Text(waypoint.GetState()).Text(waypoint.GetFacility());
    out.U8(waypoint.GetDeviceAttribute());
    OptionalDouble(out, waypoint.GetDepth());
    out.Text(waypoint.GetStreetAddress()).Text(waypoint.GetCrossRoad());
    if (version >= 102) {
        // Stored as a whole number, so 60.9 becomes 60. The value must not be negative or too
        // large for 32 bits, since converting such a double is undefined.
        out.U32(static_cast<std::uint32_t>(waypoint.GetEstimatedTimeEnRoute()));
        out.Text(waypoint.GetNote());
    }
    TextList(out, waypoint.GetLinks());
    if (version >= 106) {
        // Only the lower 16 bits of the categories are stored.
        out.U16(static_cast<std::uint16_t>(waypoint.GetCategories()));
        OptionalDouble(out, waypoint.GetTemperature());
        OptionalTime(out, waypoint.GetTime());
    }
    if (version >= 109) {
        out.U32(static_cast<std::uint32_t>(waypoint.GetPhoneNumbers().size()));
        for (const PhoneNumber_t& phone : waypoint.GetPhoneNumbers()) {
            out.Text(phone.number);
            OptionalText(out, phone.category);
        }
        out.Text(waypoint.GetCountry()).Text(waypoint.GetPostalCode());
    }
    if (version >= 110) {
        const auto& maneuver = waypoint.GetManeuver();
        out.Bool(maneuver.IsSet());
        if (maneuver.IsSet()) {
            out.U8(maneuver.Get().GetValue());
        } else if (m_header.fileVersion < kCompactOptionals) {
            // As with the other fillers, this byte follows a false flag and must not turn up as a
            // maneuver.
            out.U8(0x77);
        }
    }
    if (version >= 111) {
        out.Bool(waypoint.GetGeocache().IsSet());
        if (waypoint.GetGeocache().IsSet()) {
            GeocacheBody(out, waypoint.GetGeocache().Get());
        } else if (m_header.fileVersion < kCompactOptionals) {
            // The filler is a whole empty geocache. Its own unset optionals bring their fillers
            // along, as the file version is the same.
            GeocacheBody(out, GeocacheData_t());
        }
    }
    if (version >= 112) {
        // Without a thumbnail just the flag is written, in older file versions too. Otherwise the
        // length stands before the bytes.
        out.Bool(!thumbnail.empty());
        if (!thumbnail.empty()) {
            out.U32(static_cast<std::uint32_t>(thumbnail.size())).Raw(thumbnail);
        }
    }
}

// The key comes first and the waypoint's fields follow directly in the same frame.
void RecordFileWriter_t::Waypoint(const WaypointId_t& key, const Waypoint_t& waypoint, const ByteVector_t& thumbnail) {
    Bytes_t body = Body();
    WaypointKeyBody(body, key);
    WaypointBody(body, waypoint, thumbnail);
    Record('W', body.Get());
}

// Also used for every point of a route, so a change here alters route records. The type-dependent
// width at data version 101 and the additions at 108 and 112 must match what a reader expects.
void RecordFileWriter_t::PathBody(Bytes_t& out, const Path_t& path) const {
    const std::uint16_t version = m_header.dataVersion;
    out.Text(path.GetText()).U32(path.GetType()).U32(path.GetFirstNumber()).U32(path.GetSecondNumber());
    if (version < 101) {
        out.U8(static_cast<std::uint8_t>(path.GetValue16()));
    } else {
        out.U16(path.GetValue16());
    }
    out.U32(path.GetDirection());
    Positions(out, path.GetPoints());
    Box(out, path.GetBox());
    if (version >= 108) {
        // Written without a length, so a path whose block is not eight bytes long stops here
        // instead of shifting what follows.
        GLO_ASSERT(path.GetBlock().size() == 8);
        out.Raw(path.GetBlock());
    }
    if (version >= 112) {
        Positions(out, path.GetSecondPoints());
        Box(out, path.GetSecondBox());
    }
}

void RecordFileWriter_t::PreferencesBody(Bytes_t& out, const RoutePreferences_t& preferences) const {
    out.Bool(preferences.GetFlag1()).Bool(preferences.GetFlag2()).Bool(preferences.GetFlag3());
    out.Bool(preferences.GetFlag4()).Bool(preferences.GetFlag5()).Bool(preferences.GetFlag6());
    out.Bool(preferences.GetFlag7());
    out.U32(preferences.GetNumber1()).U8(preferences.GetByteValue()).U32(preferences.GetNumber2());
    // No count is written for the factors, so FactorCount is itself part of the format.
    for (std::size_t i = 0; i < RoutePreferences_t::FactorCount; ++i) {
        out.Double(preferences.GetFactor(i));
    }
    const RouteAreaAvoidancesIntf_t& areas = preferences.GetAreaAvoidances();
    out.U32(static_cast<std::uint32_t>(areas.Count()));
    for (std::size_t i = 0; i < areas.Count(); ++i) {
        out.Text(areas.Get(i).first);
        Box(out, areas.Get(i).second);
    }
    const RouteAvoidancesIntf_t& roads = preferences.GetRoadAvoidances();
    out.U32(static_cast<std::uint32_t>(roads.Count()));
    for (std::size_t i = 0; i < roads.Count(); ++i) {
        const NamedAvoidance_t road = roads.Get(i);
        out.Text(road.name).U32(road.number);
        Position(out, road.start);
        Position(out, road.end);
        Positions(out, road.shape);
        // Only the number of items is stored, not how many numbers each one holds; a reader has to
        // know that.
        out.U32(static_cast<std::uint32_t>(road.items.size()));
        for (const RouteAvoidance_t& item : road.items) {
            for (std::uint32_t number : item.numbers) {
                out.U32(number);
            }
        }
    }
    if (m_header.dataVersion >= 112) {
        out.U32(preferences.GetNumber3()).Double(preferences.GetExtraValue());
        out.U32(preferences.GetNumber4()).U32(preferences.GetNumber5());
    }
}

void RecordFileWriter_t::Route(const RouteId_t& key, const Route_t& route) {
    const std::uint16_t version = m_header.dataVersion;
    Bytes_t out = Body();
    out.Text(key.GetName()).Bool(key.IsAutoName());
    Box(out, route.GetBounds());
    out.U32(static_cast<std::uint32_t>(route.GetPoints().size()));
    for (const RoutePoint_t& point : route.GetPoints()) {
        // A point holds the waypoint's key and the path, not the waypoint's fields; those belong
        // to a 'W' record.
        WaypointKeyBody(out, point.GetKey());
        PathBody(out, point.GetPath());
        if (version >= 109) {
            OptionalTime(out, point.GetFirstTime());
            OptionalTime(out, point.GetSecondTime());
        }
    }
    // The links stand between the points and the colour, and their form changes at data version
    // 109 as in waypoints.
    TextList(out, route.GetLinks());
    if (version >= 109) {
        out.U32(route.GetColor());
        out.Bool(route.GetPreferences().IsSet());
        if (route.GetPreferences().IsSet()) {
            PreferencesBody(out, route.GetPreferences().Get());
        } else if (m_header.fileVersion < kCompactOptionals) {
            // Below file version 102 a full set of default preferences stands in for the missing
            // one, after a false flag.
            PreferencesBody(out, RoutePreferences_t());
        }
        out.Text(route.GetDescription());
    }
    if (version >= 113) {
        out.Bool(route.GetFlag());
    }
    Record('R', out.Get());
}

void RecordFileWriter_t::Track(const TrackId_t& key, const Track_t& track) {
    const std::uint16_t version = m_header.dataVersion;
    Bytes_t out = Body();
    out.Text(key.GetName()).Bool(track.IsDisplayed()).U32(track.GetColor());
    // The count is written before the points and must equal the number the loop below visits, or a
    // reader would lose its place.
    out.U32(track.GetPointCount());
    for (const Trackpoint_t& point : track) {
        Position(out, point.GetPosition());
        OptionalTime(out, point.GetTime());
        OptionalDouble(out, point.GetDepth());
        // Temperature follows depth within each point, so the version changes the size of every
        // point and not just the end of the record.
        if (version >= 106) {
            OptionalDouble(out, point.GetTemperature());
        }
    }
    TextList(out, track.GetLinks());
    if (version >= 112) {
        out.Text(track.GetNote());
    }
    Record('T', out.Get());
}

// Names a route and says whether it is also stored; the points of the route are not part of this
// record.
void RecordFileWriter_t::ActiveRoute(const Route0Entry_t& entry) {
    Bytes_t out = Body();
    out.Text(entry.GetRoute().GetName()).Bool(entry.GetRoute().IsAutoName()).Bool(entry.IsAlsoStored());
    Record('0', out.Get());
}

void RecordFileWriter_t::Map(const Map_t& map) {
    Bytes_t out = Body();
    out.U32(map.GetProductNumber()).U32(map.GetRegionNumber());
    out.Text(map.GetText2()).Text(map.GetName()).Text(map.GetText3());
    // The numbers have no count and end with a zero, so 5 and 7 are written as 5, 7, 0. An empty
    // list writes nothing, not even the zero, and the body ends after the third text.
    if (!map.GetNumbers().empty()) {
        for (std::uint32_t number : map.GetNumbers()) {
            out.U32(number);
        }
        out.U32(0);
    }
    Record('L', out.Get());
}

// The body is the same in all data versions apart from the code page of the name.
void RecordFileWriter_t::Volume(const Volume_t& volume) {
    Bytes_t out = Body();
    out.Text(volume.name).Bool(volume.autoName);
    Record('V', out.Get());
}

}  // namespace wdb::testsupport
