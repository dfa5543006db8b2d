#pragma once
// The waypoint record: everything about a waypoint but its key, with the
// value sets a waypoint carries (symbol, display mode, colour) and its
// optional contact, link and geocache data.

#include "GEO_Position.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "WDB_Maneuver.h"
#include "WDB_Thumbnail.h"
#include "impl/WDB_Detached.h"

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wdb {

// 0 symbol only, 1 symbol and name, 2 symbol and comment, 3 (kept as a
// value), 4 picture (a link names a picture).
enum DisplayMode_t : std::uint32_t {
    DisplaySymbolOnly = 0,
    DisplaySymbolAndName = 1,
    DisplaySymbolAndComment = 2,
    DisplayMode3 = 3,
    DisplayPicture = 4,
};
inline bool IsValidDisplayMode(std::uint32_t value) { return value <= DisplayPicture; }

// 0 is the default (no colour); 1 to 17 are named colours (Black ... Transparent).
enum Color_t : std::uint32_t {
    ColorDefault = 0,
    ColorBlack = 1,
    ColorDarkRed = 2,
    ColorDarkGreen = 3,
    ColorDarkYellow = 4,
    ColorDarkBlue = 5,
    ColorDarkMagenta = 6,
    ColorDarkCyan = 7,
    ColorLightGray = 8,
    ColorDarkGray = 9,
    ColorRed = 10,
    ColorGreen = 11,
    ColorYellow = 12,
    ColorBlue = 13,
    ColorMagenta = 14,
    ColorCyan = 15,
    ColorWhite = 16,
    ColorTransparent = 17,
};
inline bool IsValidColor(std::uint32_t value) { return value <= ColorTransparent; }

// Two runs of values, 0 to 248 and 500 to 563 ("Custom 0" to "Custom 63").
enum Symbol_t : std::uint32_t {
    SymbolWaypoint = 18,
    SymbolFlagBlue = 141,
    SymbolLastStandard = 248,
    SymbolFirstCustom = 500,
    SymbolLastCustom = 563,
};
inline bool IsValidSymbol(std::uint32_t value) {
    return value <= SymbolLastStandard || (value >= SymbolFirstCustom && value <= SymbolLastCustom);
}
inline constexpr std::size_t SymbolCount = 313;
// The display name of a valid symbol; glo::OutOfRange_t for any other value.
const std::wstring& GetSymbolName(Symbol_t symbol);

struct PhoneNumber_t {
    std::wstring number;
    // A kind such as home or work.
    glo::Optional_t<std::wstring> category;

    friend bool operator==(const PhoneNumber_t&, const PhoneNumber_t&) = default;
};

using TextPair_t = std::pair<std::wstring, std::wstring>;
using FlaggedText_t = std::pair<std::wstring, bool>;

struct GeocacheLog_t {
    glo::Optional_t<std::wstring> date;
    glo::Optional_t<std::wstring> type;
    // (identifier, name)
    std::vector<TextPair_t> finders;
    // (text, encoded)
    std::vector<TextPair_t> texts;
    std::vector<geo::Position_t> positions;
    glo::Optional_t<std::wstring> identifier;
};

struct GeocacheTravelBug_t {
    glo::Optional_t<std::wstring> name;
    std::wstring identifier;
    std::wstring reference;
};

// The geocache description as the geocache extension of GPX carries it.
struct GeocacheData_t {
    glo::Optional_t<std::wstring> name;
    glo::Optional_t<std::wstring> placedBy;
    // (identifier, name)
    std::vector<TextPair_t> owners;
    glo::Optional_t<std::wstring> type;
    glo::Optional_t<std::wstring> container;
    glo::Optional_t<std::wstring> difficulty;
    glo::Optional_t<std::wstring> terrain;
    glo::Optional_t<std::wstring> country;
    glo::Optional_t<std::wstring> state;
    // (text, HTML)
    std::vector<FlaggedText_t> shortDescriptions;
    std::vector<FlaggedText_t> longDescriptions;
    glo::Optional_t<std::wstring> encodedHints;
    std::vector<std::vector<GeocacheLog_t>> logs;
    std::vector<std::vector<GeocacheTravelBug_t>> travelBugs;
    std::wstring identifier;
    std::wstring available;
    std::wstring archived;
};

class Waypoint_t {
public:
    using Links_t = std::vector<std::wstring>;
    using PhoneNumbers_t = std::vector<PhoneNumber_t>;

    // The comment loses its trailing blanks and is written in mixed case in
    // the user's locale; every other argument is stored as given.
    Waypoint_t(const geo::Position_t& position, const std::wstring& comment,
               const glo::Optional_t<double>& proximityDistance, DisplayMode_t displayMode, Color_t color,
               Symbol_t symbol, const std::wstring& city, const std::wstring& state, const std::wstring& facility,
               std::uint8_t deviceAttribute, const glo::Optional_t<double>& depth, const std::wstring& streetAddress,
               const std::wstring& crossRoad, double estimatedTimeEnRoute, const Links_t& links,
               const PhoneNumbers_t& phoneNumbers);

    const geo::Position_t& GetPosition() const { return m_position; }
    void SetPosition(const geo::Position_t& position) { m_position = position; }
    const std::wstring& GetComment() const { return m_extras.Read().comment; }
    // Cuts trailing blanks only; the case stays. Taken by value and cut in
    // place, so that a long text handed over is not copied.
    void SetComment(std::wstring comment);
    const glo::Optional_t<double>& GetProximityDistance() const { return m_extras.Read().proximityDistance; }
    void SetProximityDistance(const glo::Optional_t<double>& distance) {
        SetExtra(&Extras_t::proximityDistance, distance);
    }
    DisplayMode_t GetDisplayMode() const { return m_displayMode; }
    void SetDisplayMode(DisplayMode_t mode) { m_displayMode = mode; }
    Color_t GetColor() const { return m_color; }
    void SetColor(Color_t color) { m_color = color; }
    Symbol_t GetSymbol() const { return m_symbol; }
    void SetSymbol(Symbol_t symbol) { m_symbol = symbol; }
    const glo::Optional_t<double>& GetTemperature() const { return m_extras.Read().temperature; }
    void SetTemperature(const glo::Optional_t<double>& temperature) { SetExtra(&Extras_t::temperature, temperature); }
    const glo::Optional_t<glo::Time_t>& GetTime() const { return m_time; }
    void SetTime(const glo::Optional_t<glo::Time_t>& time) { m_time = time; }
    const std::wstring& GetCity() const { return Details().city; }
    void SetCity(const std::wstring& city) { SetDetail(&Details_t::city, city); }
    const std::wstring& GetState() const { return Details().state; }
    void SetState(const std::wstring& state) { SetDetail(&Details_t::state, state); }
    const std::wstring& GetFacility() const { return Details().facility; }
    void SetFacility(const std::wstring& facility) { SetDetail(&Details_t::facility, facility); }
    std::uint8_t GetDeviceAttribute() const { return m_deviceAttribute; }
    void SetDeviceAttribute(std::uint8_t attribute) { m_deviceAttribute = attribute; }
    const glo::Optional_t<double>& GetDepth() const { return m_extras.Read().depth; }
    void SetDepth(const glo::Optional_t<double>& depth) { SetExtra(&Extras_t::depth, depth); }
    // A line feed separates a first and a second address line.
    const std::wstring& GetStreetAddress() const { return Details().streetAddress; }
    void SetStreetAddress(const std::wstring& address) { SetDetail(&Details_t::streetAddress, address); }
    const std::wstring& GetCrossRoad() const { return Details().crossRoad; }
    void SetCrossRoad(const std::wstring& crossRoad) { SetDetail(&Details_t::crossRoad, crossRoad); }
    // Seconds.
    double GetEstimatedTimeEnRoute() const { return m_extras.Read().estimatedTimeEnRoute; }
    void SetEstimatedTimeEnRoute(double seconds) { SetExtra(&Extras_t::estimatedTimeEnRoute, seconds); }
    const std::wstring& GetNote() const { return Details().note; }
    void SetNote(const std::wstring& note) { SetDetail(&Details_t::note, note); }
    const glo::Optional_t<mpl::Maneuver_t>& GetManeuver() const { return Details().maneuver; }
    void SetManeuver(const glo::Optional_t<mpl::Maneuver_t>& maneuver) { SetDetail(&Details_t::maneuver, maneuver); }
    std::int32_t GetManeuverIndex() const { return m_maneuverIndex; }
    void SetManeuverIndex(std::int32_t index) { m_maneuverIndex = index; }
    const Links_t& GetLinks() const { return Details().links; }
    // Replaces the links. The first non-empty link that names a picture sets
    // the display mode to picture and gives the thumbnail; without one the
    // thumbnail is empty and the display mode stays.
    void SetLinks(const Links_t& links);
    // Bits 0 to 15: the user categories 1 to 16.
    std::uint32_t GetCategories() const { return m_categories; }
    void SetCategories(std::uint32_t categories) { m_categories = categories; }
    const PhoneNumbers_t& GetPhoneNumbers() const { return Details().phoneNumbers; }
    void SetPhoneNumbers(const PhoneNumbers_t& numbers) { SetDetail(&Details_t::phoneNumbers, numbers); }
    const std::wstring& GetCountry() const { return Details().country; }
    void SetCountry(const std::wstring& country) { SetDetail(&Details_t::country, country); }
    const std::wstring& GetPostalCode() const { return Details().postalCode; }
    void SetPostalCode(const std::wstring& code) { SetDetail(&Details_t::postalCode, code); }
    const Thumbnail_t::ImagePtr_t& GetThumbnail() const { return Details().thumbnail; }
    void SetThumbnail(const Thumbnail_t::ImagePtr_t& thumbnail) { SetDetail(&Details_t::thumbnail, thumbnail); }
    const glo::Optional_t<GeocacheData_t>& GetGeocache() const { return Details().geocache; }
    glo::Optional_t<GeocacheData_t>& GetGeocache() { return EditDetails().geocache; }

    // Position (altitudes within 1 m), comment (exact), proximity, display
    // mode, colour, symbol, temperature, city, state, facility, device
    // attribute, depth, address, cross road, links, categories, phone numbers,
    // country and postal code. Time, time en route, note, maneuver and its
    // index, thumbnail and geocache data are not compared.
    bool operator==(const Waypoint_t& other) const;
    bool operator!=(const Waypoint_t& other) const { return !(*this == other); }

private:
    // The record file reader stores the members as read.
    friend void ReadWaypoint(RecordStream_t& in, Waypoint_t& waypoint);

    // What few waypoints hold, kept apart and made when first given
    // something, so that the many plain waypoints of a file or a unit stay
    // small.
    struct Details_t {
        std::wstring city;
        std::wstring state;
        std::wstring facility;
        std::wstring streetAddress;
        std::wstring crossRoad;
        std::wstring note;
        glo::Optional_t<mpl::Maneuver_t> maneuver;
        Links_t links;
        PhoneNumbers_t phoneNumbers;
        std::wstring country;
        std::wstring postalCode;
        Thumbnail_t::ImagePtr_t thumbnail;
        glo::Optional_t<GeocacheData_t> geocache;
    };
    // Empty ones for a waypoint without.
    const Details_t& Details() const { return m_details.Read(); }
    Details_t& EditDetails() { return m_details.Edit(); }
    // An empty value makes no details.
    template <typename Value_t, typename Given_t>
    void SetDetail(Value_t Details_t::*member, Given_t&& value) {
        const bool empty = IsEmptyDetail(value);
        m_details.Set(member, std::forward<Given_t>(value), empty);
    }
    static bool IsEmptyDetail(const std::wstring& value) { return value.empty(); }
    template <typename Item_t>
    static bool IsEmptyDetail(const std::vector<Item_t>& value) {
        return value.empty();
    }
    template <typename Value_t>
    static bool IsEmptyDetail(const glo::Optional_t<Value_t>& value) {
        return !value.IsSet();
    }
    static bool IsEmptyDetail(const Thumbnail_t::ImagePtr_t& value) { return value.IsNull(); }
    // A -0 is kept as given.
    static bool IsEmptyDetail(double value) { return std::bit_cast<std::uint64_t>(value) == 0; }

    // The comment and the measures: many waypoints (a route's points, a
    // collection of places) have none of them, and every waypoint is held
    // as long as its database, so they are kept apart as the details are.
    struct Extras_t {
        std::wstring comment;
        glo::Optional_t<double> proximityDistance;
        glo::Optional_t<double> temperature;
        glo::Optional_t<double> depth;
        // Seconds.
        double estimatedTimeEnRoute = 0.0;
    };
    // An empty value (as for the details) makes no extras.
    template <typename Value_t, typename Given_t>
    void SetExtra(Value_t Extras_t::*member, Given_t&& value) {
        const bool empty = IsEmptyDetail(value);
        m_extras.Set(member, std::forward<Given_t>(value), empty);
    }

    geo::Position_t m_position;
    DisplayMode_t m_displayMode;
    Color_t m_color;
    Symbol_t m_symbol;
    // Here rather than in its place among the fields: in the symbol's padding.
    std::uint8_t m_deviceAttribute;
    glo::Optional_t<glo::Time_t> m_time;
    std::int32_t m_maneuverIndex = -1;
    std::uint32_t m_categories = 0;
    impl::Detached_t<Extras_t> m_extras;
    impl::Detached_t<Details_t> m_details;
};

}  // namespace wdb
