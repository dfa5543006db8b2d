#pragma once
// The waypoint record: everything about a waypoint but its key, with the
// value sets a waypoint carries (symbol, display mode, colour) and its
// optional contact, link and geocache data.

#include "GEO_Position.h"
#include "GLO_Optional.h"
#include "GLO_Time.h"
#include "WDB_Maneuver.h"
#include "WDB_Thumbnail.h"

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
    const std::wstring& GetComment() const { return m_comment; }
    // Cuts trailing blanks only; the case stays. Taken by value and cut in
    // place, so that a long text handed over is not copied.
    void SetComment(std::wstring comment);
    const glo::Optional_t<double>& GetProximityDistance() const { return m_proximityDistance; }
    void SetProximityDistance(const glo::Optional_t<double>& distance) { m_proximityDistance = distance; }
    DisplayMode_t GetDisplayMode() const { return m_displayMode; }
    void SetDisplayMode(DisplayMode_t mode) { m_displayMode = mode; }
    Color_t GetColor() const { return m_color; }
    void SetColor(Color_t color) { m_color = color; }
    Symbol_t GetSymbol() const { return m_symbol; }
    void SetSymbol(Symbol_t symbol) { m_symbol = symbol; }
    const glo::Optional_t<double>& GetTemperature() const { return m_temperature; }
    void SetTemperature(const glo::Optional_t<double>& temperature) { m_temperature = temperature; }
    const glo::Optional_t<glo::Time_t>& GetTime() const { return m_time; }
    void SetTime(const glo::Optional_t<glo::Time_t>& time) { m_time = time; }
    const std::wstring& GetCity() const { return m_city; }
    void SetCity(const std::wstring& city) { m_city = city; }
    const std::wstring& GetState() const { return m_state; }
    void SetState(const std::wstring& state) { m_state = state; }
    const std::wstring& GetFacility() const { return m_facility; }
    void SetFacility(const std::wstring& facility) { m_facility = facility; }
    std::uint8_t GetDeviceAttribute() const { return m_deviceAttribute; }
    void SetDeviceAttribute(std::uint8_t attribute) { m_deviceAttribute = attribute; }
    const glo::Optional_t<double>& GetDepth() const { return m_depth; }
    void SetDepth(const glo::Optional_t<double>& depth) { m_depth = depth; }
    // A line feed separates a first and a second address line.
    const std::wstring& GetStreetAddress() const { return m_streetAddress; }
    void SetStreetAddress(const std::wstring& address) { m_streetAddress = address; }
    const std::wstring& GetCrossRoad() const { return m_crossRoad; }
    void SetCrossRoad(const std::wstring& crossRoad) { m_crossRoad = crossRoad; }
    // Seconds.
    double GetEstimatedTimeEnRoute() const { return m_estimatedTimeEnRoute; }
    void SetEstimatedTimeEnRoute(double seconds) { m_estimatedTimeEnRoute = seconds; }
    const std::wstring& GetNote() const { return m_note; }
    void SetNote(const std::wstring& note) { m_note = note; }
    const glo::Optional_t<mpl::Maneuver_t>& GetManeuver() const { return m_maneuver; }
    void SetManeuver(const glo::Optional_t<mpl::Maneuver_t>& maneuver) { m_maneuver = maneuver; }
    std::int32_t GetManeuverIndex() const { return m_maneuverIndex; }
    void SetManeuverIndex(std::int32_t index) { m_maneuverIndex = index; }
    const Links_t& GetLinks() const { return m_links; }
    // Replaces the links. The first non-empty link that names a picture sets
    // the display mode to picture and gives the thumbnail; without one the
    // thumbnail is empty and the display mode stays.
    void SetLinks(const Links_t& links);
    // Bits 0 to 15: the user categories 1 to 16.
    std::uint32_t GetCategories() const { return m_categories; }
    void SetCategories(std::uint32_t categories) { m_categories = categories; }
    const PhoneNumbers_t& GetPhoneNumbers() const { return m_phoneNumbers; }
    void SetPhoneNumbers(const PhoneNumbers_t& numbers) { m_phoneNumbers = numbers; }
    const std::wstring& GetCountry() const { return m_country; }
    void SetCountry(const std::wstring& country) { m_country = country; }
    const std::wstring& GetPostalCode() const { return m_postalCode; }
    void SetPostalCode(const std::wstring& code) { m_postalCode = code; }
    const Thumbnail_t::ImagePtr_t& GetThumbnail() const { return m_thumbnail; }
    void SetThumbnail(const Thumbnail_t::ImagePtr_t& thumbnail) { m_thumbnail = thumbnail; }
    const glo::Optional_t<GeocacheData_t>& GetGeocache() const { return m_geocache; }
    glo::Optional_t<GeocacheData_t>& GetGeocache() { return m_geocache; }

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

    geo::Position_t m_position;
    std::wstring m_comment;
    glo::Optional_t<double> m_proximityDistance;
    DisplayMode_t m_displayMode;
    Color_t m_color;
    Symbol_t m_symbol;
    glo::Optional_t<double> m_temperature;
    glo::Optional_t<glo::Time_t> m_time;
    std::wstring m_city;
    std::wstring m_state;
    std::wstring m_facility;
    std::uint8_t m_deviceAttribute;
    glo::Optional_t<double> m_depth;
    std::wstring m_streetAddress;
    std::wstring m_crossRoad;
    double m_estimatedTimeEnRoute;
    std::wstring m_note;
    glo::Optional_t<mpl::Maneuver_t> m_maneuver;
    std::int32_t m_maneuverIndex = -1;
    Links_t m_links;
    std::uint32_t m_categories = 0;
    PhoneNumbers_t m_phoneNumbers;
    std::wstring m_country;
    std::wstring m_postalCode;
    Thumbnail_t::ImagePtr_t m_thumbnail;
    glo::Optional_t<GeocacheData_t> m_geocache;
};

}  // namespace wdb
