/*
 * Gives symbols their display names, and builds, changes and compares waypoint records. The names
 * are put together once, from two literal lists and the generated letter, digit and custom names,
 * into arrays indexed by symbol number. In a waypoint, the less common fields go through SetExtra
 * and SetDetail, which make the separate storage when a value is not empty. Links have two ways
 * in: the constructor just stores them, while SetLinks also derives the thumbnail and may change
 * the display mode.
 */
#include "WDB_Waypoint.h"

#include "GLO_Exception.h"
#include "GLO_MixedCase.h"
#include "GLO_String.h"
#include "WIN_Locale.h"

#include <array>
#include <utility>

namespace wdb {

namespace {

constexpr std::size_t kStandardSymbolCount = SymbolLastStandard + 1;

// Symbols 0 to 175 and 218 to 248; the letters and digits between them come
// in runs of red, green and blue.
const wchar_t* const kLeadingSymbolNames[] = {
    L"Anchor", L"Bell", L"Diamond, Green", L"Diamond, Red", L"Diver Down Flag 1", L"Diver Down Flag 2", L"Bank",
    L"Fishing Area", L"Gas Station", L"Horn", L"Residence", L"Restaurant", L"Light", L"Bar", L"Skull and Crossbones",
    L"Square, Green", L"Square, Red", L"Buoy, White", L"Waypoint", L"Shipwreck", L"Man Overboard", L"Navaid, Amber",
    L"Navaid, Black", L"Navaid, Blue", L"Navaid, Green", L"Navaid, Green/Red", L"Navaid, Green/White",
    L"Navaid, Orange", L"Navaid, Red", L"Navaid, Red/Green", L"Navaid, Red/White", L"Navaid, Violet",
    L"Navaid, White", L"Navaid, White/Green", L"Navaid, White/Red", L"Dot, White", L"Radio Beacon", L"Boat Ramp",
    L"Campground", L"Restroom", L"Shower", L"Drinking Water", L"Telephone", L"Medical Facility", L"Information",
    L"Parking Area", L"Park", L"Picnic Area", L"Scenic Area", L"Skiing Area", L"Swimming Area", L"Dam",
    L"Controlled Area", L"Danger Area", L"Restricted Area", L"Ball Park", L"Car", L"Hunting Area",
    L"Shopping Center", L"Lodging", L"Mine", L"Trail Head", L"Truck Stop", L"Exit", L"Flag", L"Circle with X",
    L"Mile Marker", L"Retrovia Point", L"Golf Course", L"City (Small)", L"City (Medium)", L"City (Large)",
    L"City (Capitol)", L"Amusement Park", L"Bowling", L"Car Rental", L"Car Repair", L"Fast Food",
    L"Fitness Center", L"Movie Theater", L"Museum", L"Pharmacy", L"Pizza", L"Post Office", L"RV Park", L"School",
    L"Stadium", L"Department Store", L"Zoo", L"Convenience Store", L"Live Theater", L"Scales", L"Toll Booth",
    L"Bridge", L"Building", L"Cemetery", L"Church", L"Civil", L"Crossing", L"Ghost Town", L"Levee", L"Military",
    L"Oil Field", L"Tunnel", L"Beach", L"Forest", L"Summit", L"Airport", L"Heliport", L"Private Field",
    L"Soft Field", L"Tall Tower", L"Short Tower", L"Glider Area", L"Ultralight Area", L"Parachute Area",
    L"Seaplane Base", L"Geocache", L"Geocache Found", L"Contact, Afro", L"Contact, Alien", L"Contact, Ball Cap",
    L"Contact, Big Ears", L"Contact, Biker", L"Contact, Bug", L"Contact, Cat", L"Contact, Dog",
    L"Contact, Dreadlocks", L"Contact, Female1", L"Contact, Female2", L"Contact, Female3", L"Contact, Goatee",
    L"Contact, Kung-Fu", L"Contact, Pig", L"Contact, Pirate", L"Contact, Ranger", L"Contact, Smiley",
    L"Contact, Spike", L"Contact, Sumo", L"Water Hydrant", L"Flag, Red", L"Flag, Blue", L"Flag, Green",
    L"Pin, Red", L"Pin, Blue", L"Pin, Green", L"Block, Red", L"Block, Blue", L"Block, Green", L"Bike Trail",
    L"Fishing Hot Spot Facility", L"Police Station", L"Ski Resort", L"Ice Skating", L"Wrecker",
    L"Anchor Prohibited", L"Beacon", L"Coast Guard", L"Reef", L"Weed Bed", L"Dropoff", L"Dock", L"Marina",
    L"Bait and Tackle", L"Stump", L"Circle, Red", L"Circle, Green", L"Circle, Blue", L"Diamond, Blue",
    L"Oval, Red", L"Oval, Green", L"Oval, Blue", L"Rectangle, Red", L"Rectangle, Green", L"Rectangle, Blue",
    L"Square, Blue"};

// Entry i is symbol 218 + i: "Triangle, Blue" is 218 and "Water Source", the last of 31, is 248.
// The order is therefore part of the data.
const wchar_t* const kTrailingSymbolNames[] = {
    L"Triangle, Blue", L"Triangle, Green", L"Triangle, Red", L"Contact, Blonde", L"Contact, Clown",
    L"Contact, Glasses", L"Contact, Panda", L"Multi-Cache", L"Letterbox Cache", L"Puzzle Cache", L"Library",
    L"Ground Transportation", L"City Hall", L"Winery", L"ATV", L"Big Game", L"Blind", L"Blood Trail", L"Cover",
    L"Covey", L"Food Source", L"Furbearer", L"Lodge", L"Small Game", L"Animal Tracks", L"Treed Quarry",
    L"Tree Stand", L"Truck", L"Upland Game", L"Waterfowl", L"Water Source"};

// Four letters and ten digits in three colours make 42 names: the letters are symbols 176 to 187,
// the digits 188 to 217.
constexpr std::size_t kLetterCount = 4;
constexpr std::size_t kDigitCount = 10;
constexpr std::size_t kRunColours = 3;
// A name added to this list or left out would shift the symbols after it, so the build stops. Two
// names swapped would still pass, as the count alone is tested.
static_assert(std::size(kLeadingSymbolNames) == 176);
// 176 + 42 + 31 = 249, the symbols 0 to 248.
static_assert(std::size(kLeadingSymbolNames) + (kLetterCount + kDigitCount) * kRunColours +
                  std::size(kTrailingSymbolNames) ==
              kStandardSymbolCount);
// 249 standard and 64 custom symbols make 313.
static_assert(kStandardSymbolCount + (SymbolLastCustom - SymbolFirstCustom + 1) == SymbolCount);

struct SymbolNames_t {
    std::array<std::wstring, kStandardSymbolCount> standard;
    std::array<std::wstring, SymbolLastCustom - SymbolFirstCustom + 1> custom;

    // The order of the loops is the symbol numbering, since next runs on from one to the other.
    // The colour turns fastest: "Letter B, Green" is 176 + 1 * 3 + 1 = 180, and "Number 7, Blue"
    // is 188 + 7 * 3 + 2 = 211.
    SymbolNames_t() {
        static const wchar_t* const colours[kRunColours] = {L"Red", L"Green", L"Blue"};
        std::size_t next = 0;
        for (const wchar_t* name : kLeadingSymbolNames) {
            standard[next++] = name;
        }
        for (std::size_t letter = 0; letter < kLetterCount; ++letter) {
            for (const wchar_t* colour : colours) {
                standard[next++] = L"Letter " + std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L", " + colour;
            }
        }
        for (std::size_t digit = 0; digit < kDigitCount; ++digit) {
            for (const wchar_t* colour : colours) {
                standard[next++] = L"Number " + std::to_wstring(digit) + L", " + colour;
            }
        }
        for (const wchar_t* name : kTrailingSymbolNames) {
            standard[next++] = name;
        }
        for (std::size_t i = 0; i < custom.size(); ++i) {
            custom[i] = L"Custom " + std::to_wstring(i);
        }
    }
};

}  // namespace

const std::wstring& GetSymbolName(Symbol_t symbol) {
    // Built on the first call and kept until the program ends, so the returned references stay
    // valid that long.
    static const SymbolNames_t names;
    if (symbol <= SymbolLastStandard) {
        return names.standard[symbol];
    }
    // The values 249 to 499 belong to neither run and reach the throw, as do those above 563.
    // Symbol 563 reads custom[63], the last entry.
    if (symbol >= SymbolFirstCustom && symbol <= SymbolLastCustom) {
        return names.custom[symbol - SymbolFirstCustom];
    }
    throw glo::OutOfRange_t(__FILE__, __LINE__, L"Symbol " + std::to_wstring(static_cast<std::uint32_t>(symbol)));
}

// The side fields are set in the body through the setters, so empty arguments make no extras or
// details. Members without an argument, such as the time and the categories, keep their defaults.
Waypoint_t::Waypoint_t(const geo::Position_t& position, const std::wstring& comment,
                       const glo::Optional_t<double>& proximityDistance, DisplayMode_t displayMode, Color_t color,
                       Symbol_t symbol, const std::wstring& city, const std::wstring& state,
                       const std::wstring& facility, std::uint8_t deviceAttribute, const glo::Optional_t<double>& depth,
                       const std::wstring& streetAddress, const std::wstring& crossRoad, double estimatedTimeEnRoute,
                       const Links_t& links, const PhoneNumbers_t& phoneNumbers)
    : m_position(position), m_displayMode(displayMode), m_color(color), m_symbol(symbol),
      m_deviceAttribute(deviceAttribute) {
    std::wstring text = glo::TrimRight(comment);
    glo::ToMixedCase(text, win::UserDefaultLcid());
    // Stored directly, as the text is already trimmed.
    SetExtra(&Extras_t::comment, std::move(text));
    SetProximityDistance(proximityDistance);
    SetDepth(depth);
    SetEstimatedTimeEnRoute(estimatedTimeEnRoute);
    SetCity(city);
    SetState(state);
    SetFacility(facility);
    SetStreetAddress(streetAddress);
    SetCrossRoad(crossRoad);
    // Not SetLinks: that would replace the given display mode when a link names a picture, and
    // would set a thumbnail.
    SetDetail(&Details_t::links, links);
    SetPhoneNumbers(phoneNumbers);
}

void Waypoint_t::SetComment(std::wstring comment) {
    // Only the space character counts as a blank here; a tab or line feed at the end stays. For
    // "Dock" with two spaces after it, last is 3 and the erase starts at 4. A comment of nothing
    // but spaces finds no last character and is erased from 0.
    const std::size_t last = comment.find_last_not_of(L' ');
    comment.erase(last == std::wstring::npos ? 0 : last + 1);
    SetExtra(&Extras_t::comment, std::move(comment));
}

void Waypoint_t::SetLinks(const Links_t& links) {
    SetDetail(&Details_t::links, links);
    for (const std::wstring& link : links) {
        if (!link.empty() && IsImageLink(link)) {
            m_displayMode = DisplayPicture;
            SetThumbnail(Thumbnail_t::FromPath(link));
            // The first picture wins; returning here keeps later ones from replacing its
            // thumbnail.
            return;
        }
    }
    // Clears the thumbnail that earlier links may have left. A display mode of picture set by an
    // earlier call is not undone, because the mode before it was not kept.
    SetThumbnail(Thumbnail_t::FromPath(std::wstring()));
}

// A waypoint without details reads as one with empty details, so it can equal one whose details
// were made and later emptied. The fields are named one by one because some of Details_t stay out
// of the comparison; a field added there is not compared until it is named here.
bool Waypoint_t::operator==(const Waypoint_t& other) const {
    const Details_t& details = Details();
    const Details_t& others = other.Details();
    return m_position == other.m_position && GetComment() == other.GetComment() &&
           GetProximityDistance() == other.GetProximityDistance() && m_displayMode == other.m_displayMode &&
           m_color == other.m_color && m_symbol == other.m_symbol && GetTemperature() == other.GetTemperature() &&
           details.city == others.city && details.state == others.state && details.facility == others.facility &&
           m_deviceAttribute == other.m_deviceAttribute && GetDepth() == other.GetDepth() &&
           details.streetAddress == others.streetAddress && details.crossRoad == others.crossRoad &&
           details.links == others.links && m_categories == other.m_categories &&
           details.phoneNumbers == others.phoneNumbers && details.country == others.country &&
           details.postalCode == others.postalCode;
}

}  // namespace wdb
