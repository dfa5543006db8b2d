/*
 * Turns the bytes of one record body into a waypoint, route, track, map or volume. The public
 * readers wrap the record in a small item reader, take the items in stored order and choose by
 * data version which ones are there. Nested readers, such as those for a route's points, keys and
 * paths, wrap the same stream, so its state is the one error channel they share. An item out of
 * range sets the bad bit, later items then read nothing, and the final check keeps the half-filled
 * object from the target. The order of the read calls is the storage format, so moving one shifts
 * everything after it.
 */
#include "WDB_RecordReaders.h"

#include "GEO_RecordStream.h"
#include "GLO_String.h"
#include "WDB_Maneuver.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace wdb {

namespace {

// Data versions from which the records hold more.
constexpr std::int32_t kWideSubclassShort = 101;
constexpr std::int32_t kEteAndNote = 102;
// Compared with ==, while the other limits here are compared with < or >=, so the swap holds for
// this one version alone.
constexpr std::int32_t kSwappedLastNumber = 102;
constexpr std::int32_t kLastNumber = 103;
constexpr std::int32_t kTextListOne = 106;
// Also the limit for the temperature of a trackpoint.
constexpr std::int32_t kCategoriesTemperatureTime = 106;
constexpr std::int32_t kPathBlock = 108;
constexpr std::int32_t kCountedTextList = 109;
// Also the limit for the two times of a route point.
constexpr std::int32_t kContactAndRouteDetails = 109;
constexpr std::int32_t kManeuver = 110;
constexpr std::int32_t kGeocache = 111;
// Also the limit for the track's note and the last four values of the route preferences.
constexpr std::int32_t kThumbnailAndSecondPath = 112;
constexpr std::int32_t kRouteFlag = 113;
// From this file version an unset optional value stores its flag only.
constexpr std::int32_t kCompactOptionals = 102;

// The stored items over one record stream. Every item reads nothing once the
// stream has failed, so loops over stored counts end with the data.
class In_t {
public:
    // Keeps references only and no state of its own, so several of these can work on one record in
    // turn; the record stream must outlive them.
    explicit In_t(RecordStream_t& in) : m_in(in), m_stream(in.GetStream()) {}

    bool Good() const { return !m_stream.fail(); }
    // Marks data that could be read but holds a value outside its range. Good() is false from then
    // on, which ends the count loops and stops the final assignment.
    void Bad() { m_stream.setstate(bin::ios::badbit); }
    std::int32_t DataVersion() const { return m_in.GetDataVersion(); }
    RecordStream_t& Record() { return m_in; }

    template <typename T>
    T Get() {
        // The value starts as zero or false, so a read that takes nothing after a failure gives a
        // count of 0 and a flag that is not set.
        T value{};
        m_stream >> value;
        return value;
    }
    std::wstring Text() {
        std::wstring text;
        m_stream >> text;
        return text;
    }
    std::wstring TrimmedText() { return glo::TrimRight(Text()); }

    // A flag, then the value when it is set; files before version 102 store
    // the value in any case, and it is read and dropped.
    template <typename T, typename Read>
    glo::Optional_t<T> Optional(Read read) {
        const bool set = Get<bool>();
        if (!Good()) {
            return glo::Optional_t<T>();
        }
        if (set) {
            T value = read();
            // A value cut short comes back as unset, so callers must ask Good() to tell it from
            // one that was stored as unset.
            return Good() ? glo::Optional_t<T>(value) : glo::Optional_t<T>();
        }
        // This looks at the file version, not the data version. At 101 an unset value is still
        // followed by its bytes, and without this read the next item would start inside them; at
        // 102 the next item follows the flag at once.
        if (m_in.GetFileVersion() < kCompactOptionals) {
            read();
        }
        return glo::Optional_t<T>();
    }
    glo::Optional_t<double> OptionalDouble() {
        return Optional<double>([this] { return Get<double>(); });
    }
    glo::Optional_t<std::wstring> OptionalText() {
        return Optional<std::wstring>([this] { return Text(); });
    }
    // A dropped value is not looked at; a kept one must be a calendar time.
    glo::Optional_t<glo::Time_t> OptionalTime() {
        const glo::Optional_t<std::uint32_t> seconds = Optional<std::uint32_t>([this] { return Get<std::uint32_t>(); });
        if (!seconds.IsSet()) {
            return glo::Optional_t<glo::Time_t>();
        }
        // 2147483647 is the last value accepted; 2147483648 marks the stream bad.
        if (seconds.Get() > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            Bad();
            return glo::Optional_t<glo::Time_t>();
        }
        return glo::Time_t(static_cast<std::int64_t>(seconds.Get()));
    }
    Color_t Color() {
        const auto value = Get<std::uint32_t>();
        // Asked only while the stream is good, so a colour that was never read is not judged. The
        // cast value is returned either way and counts only if the stream is still good.
        if (Good() && !IsValidColor(value)) {
            Bad();
        }
        return static_cast<Color_t>(value);
    }
    // Three stored forms: below data version 106 nothing is stored and nothing is read, from 106
    // to 108 there is a single text without a count, and from 109 a count comes before the texts.
    std::vector<std::wstring> TextList() {
        std::vector<std::wstring> texts;
        if (DataVersion() < kTextListOne) {
            return texts;
        }
        if (DataVersion() < kCountedTextList) {
            std::wstring text = Text();
            // In the single form an empty text stands for an empty list; the counted form below
            // keeps empty texts as entries.
            if (Good() && !text.empty()) {
                texts.push_back(text);
            }
            return texts;
        }
        const auto count = Get<std::uint32_t>();
        // With a count of 5 and data for only two texts, the third read fails and the loop stops
        // there, however large the count is. The same pattern bounds the other counted lists.
        for (std::uint32_t i = 0; i < count && Good(); ++i) {
            std::wstring text = Text();
            if (Good()) {
                texts.push_back(text);
            }
        }
        return texts;
    }
    std::vector<TextPair_t> TextPairs() {
        std::vector<TextPair_t> pairs;
        const auto count = Get<std::uint32_t>();
        for (std::uint32_t i = 0; i < count && Good(); ++i) {
            TextPair_t pair;
            pair.first = Text();
            pair.second = Text();
            // A pair enters the list only when both halves were read.
            if (Good()) {
                pairs.push_back(pair);
            }
        }
        return pairs;
    }
    std::vector<FlaggedText_t> FlaggedTexts() {
        std::vector<FlaggedText_t> texts;
        const auto count = Get<std::uint32_t>();
        for (std::uint32_t i = 0; i < count && Good(); ++i) {
            FlaggedText_t text;
            text.first = Text();
            text.second = Get<bool>();
            if (Good()) {
                texts.push_back(text);
            }
        }
        return texts;
    }
    geo::Position_t Position() {
        geo::Position_t position;
        m_in >> position;
        return position;
    }
    geo::Box_t Box() {
        geo::Box_t box;
        m_in >> box;
        return box;
    }
    std::vector<geo::Position_t> Positions() {
        std::vector<geo::Position_t> positions;
        geo::ReadPositions(m_in, positions);
        return positions;
    }
    // The byte count must lie within the body before anything is taken.
    std::vector<std::uint8_t> Bytes(std::uint32_t count) {
        const std::int64_t left = m_stream.remaining();
        // The sign is tested before the cast, since a negative number would turn into a huge
        // unsigned one. With 10 bytes left, a count of 4000000000 marks the stream bad before a
        // buffer of that size is made.
        if (left >= 0 && static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(left)) {
            Bad();
            return {};
        }
        std::vector<std::uint8_t> bytes(count);
        if (count > 0) {
            m_stream.read(bytes.data(), count);
        }
        return bytes;
    }
    // True when nothing of the body is left.
    bool AtEnd() { return m_stream.peek() < 0; }

private:
    // Both refer to the same stream: m_in adds the header versions and the geometry readers,
    // m_stream serves the plain items.
    RecordStream_t& m_in;
    bin::istream& m_stream;
};

GeocacheLog_t ReadGeocacheLog(In_t& in) {
    GeocacheLog_t log;
    log.date = in.OptionalText();
    log.type = in.OptionalText();
    log.finders = in.TextPairs();
    log.texts = in.TextPairs();
    log.positions = in.Positions();
    log.identifier = in.OptionalText();
    return log;
}

GeocacheTravelBug_t ReadTravelBug(In_t& in) {
    GeocacheTravelBug_t bug;
    bug.name = in.OptionalText();
    bug.identifier = in.Text();
    bug.reference = in.Text();
    return bug;
}

// Groups of items: a group count, then per group a count and its items.
template <typename Item, typename Read>
std::vector<std::vector<Item>> ReadGroups(In_t& in, Read read) {
    // Empty groups are kept: a group count of 2, then a count of 1 with its item, then a count of
    // 0 gives two groups, the second empty. A group in which the stream fails is left out whole.
    std::vector<std::vector<Item>> groups;
    const auto groupCount = in.Get<std::uint32_t>();
    for (std::uint32_t g = 0; g < groupCount && in.Good(); ++g) {
        std::vector<Item> group;
        const auto count = in.Get<std::uint32_t>();
        for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
            Item item = read(in);
            if (in.Good()) {
                group.push_back(item);
            }
        }
        if (in.Good()) {
            groups.push_back(group);
        }
    }
    return groups;
}

GeocacheData_t ReadGeocache(In_t& in) {
    GeocacheData_t cache;
    cache.name = in.OptionalText();
    cache.placedBy = in.OptionalText();
    cache.owners = in.TextPairs();
    cache.type = in.OptionalText();
    cache.container = in.OptionalText();
    in.OptionalText();  // stored and dropped
    cache.difficulty = in.OptionalText();
    cache.terrain = in.OptionalText();
    cache.country = in.OptionalText();
    cache.state = in.OptionalText();
    cache.shortDescriptions = in.FlaggedTexts();
    cache.longDescriptions = in.FlaggedTexts();
    cache.encodedHints = in.OptionalText();
    cache.logs = ReadGroups<GeocacheLog_t>(in, ReadGeocacheLog);
    cache.travelBugs = ReadGroups<GeocacheTravelBug_t>(in, ReadTravelBug);
    cache.identifier = in.Text();
    cache.available = in.Text();
    cache.archived = in.Text();
    return cache;
}

// A null pointer comes back both for no thumbnail and for a failure; only the stream's state tells
// the two apart.
Thumbnail_t::ImagePtr_t ReadThumbnail(In_t& in) {
    const bool present = in.Get<bool>();
    if (!in.Good() || !present) {
        return Thumbnail_t::ImagePtr_t();
    }
    const auto count = in.Get<std::uint32_t>();
    if (!in.Good()) {
        return Thumbnail_t::ImagePtr_t();
    }
    const std::vector<std::uint8_t> bytes = in.Bytes(count);
    if (!in.Good()) {
        return Thumbnail_t::ImagePtr_t();
    }
    Picture_t picture = DecodePictureBytes(bytes, Thumbnail_t::MaxSide, Thumbnail_t::MaxSide);
    // Bytes that do not decode spoil the whole record, not just the thumbnail, because the
    // caller's final check then fails.
    if (picture.pixels.empty()) {
        in.Bad();
        return Thumbnail_t::ImagePtr_t();
    }
    return Thumbnail_t::FromPicture(std::move(picture));
}

PhoneNumber_t ReadPhoneNumber(In_t& in) {
    PhoneNumber_t phone;
    phone.number = in.Text();
    phone.category = in.OptionalText();
    return phone;
}

RoutePoint_t ReadRoutePoint(In_t& in) {
    RoutePoint_t point;
    WaypointId_t key;
    // The key and path readers put their own item reader on the same record. If one fails, its
    // target keeps its default and the caller drops the point after testing the stream.
    ReadWaypointId(in.Record(), key);
    Path_t path;
    ReadPath(in.Record(), path);
    point.SetKey(key);
    point.SetPath(path);
    if (in.DataVersion() >= kContactAndRouteDetails) {
        point.SetFirstTime(in.OptionalTime());
        point.SetSecondTime(in.OptionalTime());
    }
    return point;
}

// Collects the areas in a local list and replaces the target's entries only after the last one was
// read, so a list cut short leaves the target as it was.
void ReadAreaAvoidances(In_t& in, RouteAreaAvoidancesIntf_t& areas) {
    RouteAreaAvoidances_t read;
    const auto count = in.Get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
        const std::wstring name = in.Text();
        const geo::Box_t box = in.Box();
        if (in.Good()) {
            read.Add(name, box);
        }
    }
    if (in.Good()) {
        areas.Clear();
        for (std::size_t i = 0; i < read.Count(); ++i) {
            const auto area = read.Get(i);
            areas.Add(area.first, area.second);
        }
    }
}

void ReadRoadAvoidances(In_t& in, RouteAvoidancesIntf_t& roads) {
    RouteAvoidances_t read;
    const auto count = in.Get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
        // Made anew on each pass, so that the items appended below do not carry over to the next
        // avoidance.
        NamedAvoidance_t avoidance;
        avoidance.name = in.Text();
        avoidance.number = in.Get<std::uint32_t>();
        avoidance.start = in.Position();
        avoidance.end = in.Position();
        avoidance.shape = in.Positions();
        const auto itemCount = in.Get<std::uint32_t>();
        for (std::uint32_t j = 0; j < itemCount && in.Good(); ++j) {
            RouteAvoidance_t item;
            // The size of the array fixes how many numbers an item has; no count is stored for
            // them.
            for (std::uint32_t& number : item.numbers) {
                number = in.Get<std::uint32_t>();
            }
            if (in.Good()) {
                avoidance.items.push_back(item);
            }
        }
        if (in.Good()) {
            read.Add(avoidance.name, avoidance.number, avoidance.start, avoidance.end, avoidance.shape,
                     avoidance.items);
        }
    }
    // As with the areas, the old entries are cleared only once the whole list has been read.
    if (in.Good()) {
        roads.Clear();
        for (std::size_t i = 0; i < read.Count(); ++i) {
            const NamedAvoidance_t avoidance = read.Get(i);
            roads.Add(avoidance.name, avoidance.number, avoidance.start, avoidance.end, avoidance.shape,
                      avoidance.items);
        }
    }
}

}  // namespace

// Serves both as the target in Database_t::ReadRecord and as the starting object in ReadWaypoint,
// so fields that an older data version does not store keep these values.
Waypoint_t MakeEmptyRecordWaypoint() {
    return Waypoint_t(geo::Position_t(), std::wstring(), glo::Optional_t<double>(), DisplaySymbolAndName,
                      ColorDefault, SymbolFlagBlue, std::wstring(), std::wstring(), std::wstring(), 0,
                      glo::Optional_t<double>(), std::wstring(), std::wstring(), 0.0, Waypoint_t::Links_t(),
                      Waypoint_t::PhoneNumbers_t());
}

void ReadWaypointId(RecordStream_t& record, WaypointId_t& key) {
    In_t in(record);
    WaypointId_t read;
    read.SetName(in.TrimmedText());
    const auto type = in.Get<std::uint32_t>();
    // The check takes a signed number, so a stored 0xFFFFFFFF is judged as -1.
    if (in.Good() && !WaypointType_t::IsValid(static_cast<std::int32_t>(type))) {
        in.Bad();
    }
    read.SetType(static_cast<WaypointType_t::Type_t>(type));
    read.SetCountryCode(in.Text());
    read.SetSubclassA(in.Get<std::uint32_t>());
    read.SetSubclassB(in.Get<std::uint32_t>());
    std::array<std::uint8_t, 8> bytes{};
    for (std::uint8_t& byte : bytes) {
        byte = in.Get<std::uint8_t>();
    }
    // The key gets all eight bytes in every version; IsSkippedRouteItem asserts that they are
    // there and looks at the first.
    read.SetSubclassBytes(WaypointId_t::SubclassBytes_t(bytes.begin(), bytes.end()));
    // One byte up to data version 100, two from 101. Reading the wrong width would shift every
    // item after it.
    read.SetSubclassShort(in.DataVersion() < kWideSubclassShort ? in.Get<std::uint8_t>()
                                                                 : in.Get<std::uint16_t>());
    if (in.DataVersion() >= kLastNumber) {
        read.SetLastNumber(in.Get<std::uint32_t>());
    }
    // At version 102 no last number has been read above, so the swap moves the stored word B into
    // the last number and the key's initial last number into word B. With a first byte of 31 and a
    // stored word B of 7, the last number becomes 7.
    if (in.DataVersion() == kSwappedLastNumber && (bytes[0] == 31 || bytes[0] == 33)) {
        const std::uint32_t subclassB = read.GetSubclassB();
        read.SetSubclassB(read.GetLastNumber());
        read.SetLastNumber(subclassB);
    }
    if (in.Good()) {
        key = read;
    }
}

void ReadWaypoint(RecordStream_t& record, Waypoint_t& waypoint) {
    In_t in(record);
    Waypoint_t read = MakeEmptyRecordWaypoint();
    read.m_position = in.Position();
    read.SetExtra(&Waypoint_t::Extras_t::comment, in.Text());
    read.SetProximityDistance(in.OptionalDouble());
    const auto mode = in.Get<std::uint32_t>();
    // A value out of range does not stop the reader at once: the calls below run on, take nothing
    // from the failed stream, and the object is dropped at the end.
    if (in.Good() && !IsValidDisplayMode(mode)) {
        in.Bad();
    }
    read.m_displayMode = static_cast<DisplayMode_t>(mode);
    read.m_color = in.Color();
    const auto symbol = in.Get<std::uint32_t>();
    if (in.Good() && !IsValidSymbol(symbol)) {
        in.Bad();
    }
    read.m_symbol = static_cast<Symbol_t>(symbol);
    read.SetCity(in.Text());
    read.SetState(in.Text());
    read.SetFacility(in.Text());
    read.m_deviceAttribute = in.Get<std::uint8_t>();
    read.SetDepth(in.OptionalDouble());
    read.SetStreetAddress(in.Text());
    read.SetCrossRoad(in.Text());
    // Each block from here on is read only if the data version stores it; otherwise its fields
    // keep what the empty waypoint gave them.
    if (in.DataVersion() >= kEteAndNote) {
        read.SetEstimatedTimeEnRoute(in.Get<std::uint32_t>());
        read.SetNote(in.Text());
    }
    // The links are kept as stored: the stored display mode and thumbnail
    // stand, and no local file is looked at.
    read.SetDetail(&Waypoint_t::Details_t::links, in.TextList());
    if (in.DataVersion() >= kCategoriesTemperatureTime) {
        read.m_categories = in.Get<std::uint16_t>();
        read.SetTemperature(in.OptionalDouble());
        read.m_time = in.OptionalTime();
    }
    if (in.DataVersion() >= kContactAndRouteDetails) {
        const auto count = in.Get<std::uint32_t>();
        Waypoint_t::PhoneNumbers_t phones;
        for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
            PhoneNumber_t phone = ReadPhoneNumber(in);
            if (in.Good()) {
                phones.push_back(phone);
            }
        }
        read.SetPhoneNumbers(phones);
        read.SetCountry(in.Text());
        read.SetPostalCode(in.Text());
    }
    if (in.DataVersion() >= kManeuver) {
        // The maneuver is read through the record rather than the item reader. Both use the same
        // stream, so Optional still sees a failure and returns an unset value.
        read.SetManeuver(in.Optional<mpl::Maneuver_t>([&] {
            mpl::Maneuver_t maneuver;
            record >> maneuver;
            return maneuver;
        }));
    }
    if (in.DataVersion() >= kGeocache) {
        read.SetDetail(&Waypoint_t::Details_t::geocache,
                       in.Optional<GeocacheData_t>([&] { return ReadGeocache(in); }));
    }
    if (in.DataVersion() >= kThumbnailAndSecondPath) {
        read.SetThumbnail(ReadThumbnail(in));
    }
    if (in.Good()) {
        waypoint = std::move(read);
    }
}

void ReadPath(RecordStream_t& record, Path_t& path) {
    In_t in(record);
    Path_t read;
    read.SetText(in.Text());
    const auto type = in.Get<std::uint32_t>();
    // Only the range 0 to 3 is tested, so 1 and 2 pass although the enumeration does not name
    // them; 4 marks the stream bad.
    if (in.Good() && !Path_t::IsValidType(type)) {
        in.Bad();
    }
    read.SetType(static_cast<Path_t::Type_t>(type));
    read.SetFirstNumber(in.Get<std::uint32_t>());
    read.SetSecondNumber(in.Get<std::uint32_t>());
    // Shares the version limit of the key's subclass short: one byte up to 100, two from 101.
    read.SetValue16(in.DataVersion() < kWideSubclassShort ? in.Get<std::uint8_t>() : in.Get<std::uint16_t>());
    const auto direction = in.Get<std::uint32_t>();
    if (in.Good() && !Path_t::IsValidDirection(direction)) {
        in.Bad();
    }
    read.SetDirection(static_cast<Path_t::Direction_t>(direction));
    read.SetPoints(in.Positions());
    // Must follow SetPoints, which makes the box that of the points; in the other order the stored
    // box would be lost.
    read.SetBox(in.Box());
    // Below 108 the block keeps the path's default of eight 0xFF bytes.
    if (in.DataVersion() >= kPathBlock) {
        std::array<std::uint8_t, 8> block{};
        for (std::uint8_t& byte : block) {
            byte = in.Get<std::uint8_t>();
        }
        read.SetBlock(Path_t::Bytes_t(block.begin(), block.end()));
    }
    if (in.DataVersion() >= kThumbnailAndSecondPath) {
        read.SetSecondPoints(in.Positions());
        read.SetSecondBox(in.Box());
    }
    if (in.Good()) {
        path = std::move(read);
    }
}

void ReadRoutePreferences(RecordStream_t& record, RoutePreferences_t& preferences) {
    In_t in(record);
    RoutePreferences_t read;
    read.SetFlag1(in.Get<bool>());
    read.SetFlag2(in.Get<bool>());
    read.SetFlag3(in.Get<bool>());
    read.SetFlag4(in.Get<bool>());
    read.SetFlag5(in.Get<bool>());
    read.SetFlag6(in.Get<bool>());
    read.SetFlag7(in.Get<bool>());
    read.SetNumber1(in.Get<std::uint32_t>());
    read.SetByteValue(in.Get<std::uint8_t>());
    read.SetNumber2(in.Get<std::uint32_t>());
    // The number of factors is fixed by the class and not stored, so changing FactorCount would
    // change what is read from existing files.
    for (std::size_t i = 0; i < RoutePreferences_t::FactorCount; ++i) {
        read.SetFactor(i, in.Get<double>());
    }
    // Both avoidance readers fill the local object, so the caller's preferences stay untouched
    // until the final check.
    ReadAreaAvoidances(in, read.GetAreaAvoidances());
    ReadRoadAvoidances(in, read.GetRoadAvoidances());
    if (in.DataVersion() >= kThumbnailAndSecondPath) {
        read.SetNumber3(in.Get<std::uint32_t>());
        read.SetExtraValue(in.Get<double>());
        read.SetNumber4(in.Get<std::uint32_t>());
        read.SetNumber5(in.Get<std::uint32_t>());
    }
    if (in.Good()) {
        preferences = read;
    }
}

void ReadRoute(RecordStream_t& record, Route_t& route) {
    In_t in(record);
    Route_t read;
    // Reading the points below does not change these bounds: GetPoints only clears the mark that
    // they were computed.
    read.SetBounds(in.Box());
    const auto count = in.Get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
        RoutePoint_t point = ReadRoutePoint(in);
        if (in.Good()) {
            // The point goes straight into the list. AppendPoint would overwrite the path of the
            // point before it and work out the bounds anew.
            read.GetPoints().push_back(std::move(point));
        }
    }
    read.SetLinks(in.TextList());
    // Below 109 the route keeps its default colour, unset preferences and an empty description.
    if (in.DataVersion() >= kContactAndRouteDetails) {
        read.SetColor(in.Color());
        read.GetPreferences() = in.Optional<RoutePreferences_t>([&] {
            RoutePreferences_t preferences;
            // On a failure this leaves the local preferences at their defaults, and Optional then
            // returns an unset value.
            ReadRoutePreferences(record, preferences);
            return preferences;
        });
        read.SetDescription(in.Text());
    }
    if (in.DataVersion() >= kRouteFlag) {
        read.SetFlag(in.Get<bool>());
    }
    if (in.Good()) {
        route = std::move(read);
    }
}

void ReadTrack(RecordStream_t& record, Track_t& track) {
    In_t in(record);
    Track_t read;
    read.SetDisplayed(in.Get<bool>());
    read.SetColor(in.Color());
    const auto count = in.Get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
        const geo::Position_t position = in.Position();
        const glo::Optional_t<glo::Time_t> time = in.OptionalTime();
        const glo::Optional_t<double> depth = in.OptionalDouble();
        // Stays unset below data version 106, where no temperature is stored.
        glo::Optional_t<double> temperature;
        if (in.DataVersion() >= kCategoriesTemperatureTime) {
            temperature = in.OptionalDouble();
        }
        if (in.Good()) {
            read.AppendTrackpoint(Trackpoint_t(position, time, depth, temperature));
        }
    }
    read.SetLinks(in.TextList());
    if (in.DataVersion() >= kThumbnailAndSecondPath) {
        read.SetNote(in.Text());
    }
    if (in.Good()) {
        track = std::move(read);
    }
}

void ReadMap(RecordStream_t& record, Map_t& map) {
    In_t in(record);
    const auto product = in.Get<std::uint32_t>();
    const auto region = in.Get<std::uint32_t>();
    const std::wstring text2 = in.Text();
    const std::wstring name = in.Text();
    const std::wstring text3 = in.Text();
    // The constructor takes its arguments in another order than the body stores them: stored are
    // product, region, text 2, name and text 3.
    Map_t read(region, name, product, text2, text3);
    if (in.Good() && !in.AtEnd()) {
        Map_t::Numbers_t numbers;
        // Stored 5, 9, 0 gives the list 5 and 9; 5 and 9 with nothing after them fails the stream,
        // and the target map stays as it was. A 0 at once gives an empty list.
        for (;;) {
            const auto number = in.Get<std::uint32_t>();
            if (!in.Good() || number == 0) {
                break;
            }
            numbers.push_back(number);
        }
        read.SetNumbers(numbers);
    }
    if (in.Good()) {
        map = read;
    }
}

void ReadVolume(RecordStream_t& record, Volume_t& volume) {
    In_t in(record);
    Volume_t read;
    read.name = in.Text();
    // When this is set, Database_t::ReadRecords replaces the name read above with the automatic
    // one after the last record.
    read.autoName = in.Get<bool>();
    if (in.Good()) {
        volume = read;
    }
}

}  // namespace wdb
