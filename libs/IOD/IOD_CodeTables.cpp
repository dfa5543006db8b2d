/*
 * Translates colours, display modes, waypoint classes, route link types and symbols between a
 * unit's numeric codes and the database's values. Both directions of a conversion read the same
 * constant table, built on first use and kept for the life of the program. The conversions differ
 * in what they do with an entry the table lacks: some substitute a fixed code or value, others
 * throw or fail a check, so the choice of helper decides whether odd data passes or stops the
 * transfer. The symbol classes also hold a code between calls: Read then ToDatabase on receipt,
 * FromDatabase then Write on sending.
 */
#include "IOD_CodeTables.h"

#include "IOD_Exception.h"

#include <iterator>
#include <vector>

namespace iod {

namespace {

using wdb::Color_t;
using wdb::DisplayMode_t;
using Class_t = wdb::WaypointType_t::Type_t;

// N is deduced from the array or braced list, so a pair added to a table needs no count changed
// with it.
template <typename Table, std::size_t N>
Table Build(const typename Table::Pair_t (&pairs)[N]) {
    return Table(pairs, N);
}

// Runs of consecutive codes paired with consecutive database values.
template <typename Code, typename Value>
struct Run_t {
    // Both ends belong to the run: {37, 54, 150} covers 18 values, and a run of one value has the
    // same first and last.
    std::uint32_t firstValue;
    std::uint32_t lastValue;
    Code firstCode;
};

// Each value gets the code as far from firstCode as the value is from firstValue. In the run {37,
// 54, 150} value 40 is three on from 37 and so pairs with code 153.
template <typename Code, typename Value, std::size_t N>
CodeTable_t<Code, Value> BuildFromRuns(const Run_t<Code, Value> (&runs)[N]) {
    std::vector<typename CodeTable_t<Code, Value>::Pair_t> pairs;
    for (const auto& run : runs) {
        for (std::uint32_t value = run.firstValue; value <= run.lastValue; ++value) {
            pairs.emplace_back(static_cast<Code>(run.firstCode + (value - run.firstValue)), static_cast<Value>(value));
        }
    }
    return CodeTable_t<Code, Value>(pairs.data(), pairs.size());
}

// The codes 0 to count - 1 as the database colours 1 to count, then the
// extra pair, if any, of a code for the default colour.
ColorTable_t ColorRun(std::uint8_t count, std::optional<std::uint8_t> defaultCode) {
    std::vector<ColorTable_t::Pair_t> pairs;
    for (std::uint8_t code = 0; code < count; ++code) {
        // Database colours of the run start at 1, device codes at 0. With a count of 16, code 0
        // becomes colour 1 and code 15 colour 16.
        pairs.emplace_back(code, static_cast<Color_t>(code + 1));
    }
    if (defaultCode) {
        pairs.emplace_back(*defaultCode, wdb::ColorDefault);
    }
    return ColorTable_t(pairs.data(), pairs.size());
}

// A colour code the table lacks cannot become a database colour.
Color_t ColorOrOutOfRange(const ColorTable_t& table, std::uint8_t code) {
    const auto color = table.FindValue(code);
    if (!color) {
        // An exception of its own, not the check of ValueOf, so a caller can catch a bad colour
        // code by type.
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return *color;
}

// For values the database may hold but the unit cannot express. The fallback is returned as given,
// without a look into the table, so the callers must pass a code that the unit understands.
template <typename Table>
typename Table::Pair_t::first_type CodeOr(const Table& table, typename Table::Pair_t::second_type value,
                                           typename Table::Pair_t::first_type fallback) {
    return table.FindCode(value).value_or(fallback);
}

// The check fails when the table lacks the entry.
template <typename Table>
typename Table::Pair_t::second_type ValueOf(const Table& table, typename Table::Pair_t::first_type code) {
    const auto value = table.FindValue(code);
    GLO_ASSERT(value.has_value());
    return *value;
}

// The sending counterpart of ValueOf, for values that must have a code. Use CodeOr where a missing
// code is an ordinary case.
template <typename Table>
typename Table::Pair_t::first_type CodeOf(const Table& table, typename Table::Pair_t::second_type value) {
    const auto code = table.FindCode(value);
    GLO_ASSERT(code.has_value());
    return *code;
}

// 0 = 1, 1 = 0, 2 = 2: the display codes of D103 and of the display part of
// D109 and D110.
const DisplayTable_t::Pair_t kDisplay103[] = {
    {0, wdb::DisplaySymbolAndName}, {1, wdb::DisplaySymbolOnly}, {2, wdb::DisplaySymbolAndComment}};

}  // namespace

// ------------------------------------------------------------------ colours

const ColorTable_t& Color108_t::Table() {
    // Codes 0 to 15 are colours 1 to 16, and 255 is the default colour. Codes 16 to 254 have no
    // entry and make ToDatabase throw.
    static const ColorTable_t table = ColorRun(16, 255);
    return table;
}

// A colour beyond the run is sent as the default: colour 17 goes out as 255 here, but as 16
// through Color110_t.
std::uint8_t Color108_t::FromDatabase(Color_t color) { return CodeOr(Table(), color, 255); }

Color_t Color108_t::ToDatabase(std::uint8_t code) { return ColorOrOutOfRange(Table(), code); }

const ColorTable_t& Color110_t::Table() {
    // One colour more than Color108_t: code 16 is colour 17, so the first code to be refused is
    // 17.
    static const ColorTable_t table = ColorRun(17, 255);
    return table;
}

std::uint8_t Color110_t::FromDatabase(Color_t color) { return CodeOr(Table(), color, 255); }

Color_t Color110_t::ToDatabase(std::uint8_t code) { return ColorOrOutOfRange(Table(), code); }

const ColorTable_t& Color107_t::Table() {
    static const ColorTable_t table = Build<ColorTable_t>(
        {{0, wdb::ColorDefault}, {1, wdb::ColorRed}, {2, wdb::ColorGreen}, {3, wdb::ColorBlue}});
    return table;
}

// Colours other than red, green and blue go out as 0, the default, and come back as the default.
// On receipt a code above 3 fails the check.
std::uint8_t Color107_t::FromDatabase(Color_t color) { return CodeOr(Table(), color, 0); }
Color_t Color107_t::ToDatabase(std::uint8_t code) { return ValueOf(Table(), code); }

const ColorTable_t& DsplColor109_t::ColorTable() {
    // The default colour is code 31 here, not 255. Codes 16 to 30 have no entry and fail the check
    // in ColorToDatabase.
    static const ColorTable_t table = ColorRun(16, 31);
    return table;
}

const DisplayTable_t& DsplColor109_t::DisplayTable() {
    static const DisplayTable_t table = Build<DisplayTable_t>(kDisplay103);
    return table;
}

std::uint8_t DsplColor109_t::ColorFromDatabase(Color_t color) { return CodeOr(ColorTable(), color, 31); }
// The fallback 0 is symbol and name in kDisplay103, so a picture mode is sent the way Dspl103_t
// sends it.
std::uint8_t DsplColor109_t::DisplayFromDatabase(DisplayMode_t display) { return CodeOr(DisplayTable(), display, 0); }
Color_t DsplColor109_t::ColorToDatabase(std::uint8_t code) { return ValueOf(ColorTable(), code); }
DisplayMode_t DsplColor109_t::DisplayToDatabase(std::uint8_t code) { return ValueOf(DisplayTable(), code); }

const ColorTable_t& DsplColor110_t::ColorTable() {
    // No code stands for the default colour in this table, unlike that of DsplColor109_t.
    static const ColorTable_t table = ColorRun(17, std::nullopt);
    return table;
}

const DisplayTable_t& DsplColor110_t::DisplayTable() {
    static const DisplayTable_t table = Build<DisplayTable_t>(kDisplay103);
    return table;
}

// A colour without a code goes out as 0, which is a real colour here: read back, it is database
// colour 1, so the original value does not survive the round trip.
std::uint8_t DsplColor110_t::ColorFromDatabase(Color_t color) { return CodeOr(ColorTable(), color, 0); }
std::uint8_t DsplColor110_t::DisplayFromDatabase(DisplayMode_t display) { return CodeOr(DisplayTable(), display, 0); }
Color_t DsplColor110_t::ColorToDatabase(std::uint8_t code) { return ValueOf(ColorTable(), code); }
DisplayMode_t DsplColor110_t::DisplayToDatabase(std::uint8_t code) { return ValueOf(DisplayTable(), code); }

// ----------------------------------------------------------------- displays

const DisplayTable_t& Dspl103_t::Table() {
    static const DisplayTable_t table = Build<DisplayTable_t>(kDisplay103);
    return table;
}

// A database mode without a code (3, 4: picture) is shown as symbol and name,
// the mode a unit's own new waypoint has; refusing it would stop an upload of
// ordinary user data.
std::uint8_t Dspl103_t::FromDatabase(DisplayMode_t display) {
    return CodeOr(Table(), display, CodeOf(Table(), wdb::DisplaySymbolAndName));
}

// Sending is lenient but receiving is strict: a code above 2 fails the check.
DisplayMode_t Dspl103_t::ToDatabase(std::uint8_t code) { return ValueOf(Table(), code); }

const DisplayTable_t& Dspl104_t::Table() {
    static const DisplayTable_t table = Build<DisplayTable_t>(
        {{1, wdb::DisplaySymbolOnly}, {3, wdb::DisplaySymbolAndName}, {5, wdb::DisplaySymbolAndComment}});
    return table;
}

// The same fallback as in Dspl103_t, but symbol and name is code 3 in this table. Looking the code
// up instead of writing a number keeps it right for either table.
std::uint8_t Dspl104_t::FromDatabase(DisplayMode_t display) {
    return CodeOr(Table(), display, CodeOf(Table(), wdb::DisplaySymbolAndName));
}

// Only 1, 3 and 5 are known; the even codes between them fail the check too.
DisplayMode_t Dspl104_t::ToDatabase(std::uint8_t code) { return ValueOf(Table(), code); }

// ------------------------------------------------------------------ classes

namespace {

// 0 = 0, 64-70 = 1-7, 128-132 = 8-12, and any extra pairs.
ClassTable_t BuildType108(const std::vector<ClassTable_t::Pair_t>& extra) {
    std::vector<ClassTable_t::Pair_t> pairs{{0, wdb::WaypointType_t::User}};
    // The extra pairs must use codes outside 0, 64 to 70 and 128 to 132, or one code would stand
    // for two classes.
    pairs.insert(pairs.end(), extra.begin(), extra.end());
    for (std::uint8_t code = 64; code <= 70; ++code) {
        // Code 64 gives 64 - 63 = class 1, and code 70 gives class 7.
        pairs.emplace_back(code, static_cast<Class_t>(code - 63));
    }
    for (std::uint8_t code = 128; code <= 132; ++code) {
        // Code 128 gives 128 - 120 = class 8, and code 132 gives class 12, so the classes run on
        // without a gap although the codes do not.
        pairs.emplace_back(code, static_cast<Class_t>(code - 120));
    }
    return ClassTable_t(pairs.data(), pairs.size());
}

// Codes of the fixed-layout types: a locked class cannot be stored.
Class_t LockedClassToDatabase(const ClassTable_t& table, std::uint8_t code, std::uint8_t locked) {
    // Tested ahead of the lookup, so that a locked waypoint raises its own exception, which a
    // caller can tell from the failed check of an unknown code.
    if (code == locked) {
        throw WaypointLocked_t(__FILE__, __LINE__);
    }
    return ValueOf(table, code);
}

}  // namespace

const ClassTable_t& Type108_t::Table() {
    static const ClassTable_t table = BuildType108({});
    return table;
}

// Class13 has no code here and is sent as 0, a user waypoint.
std::uint8_t Type108_t::FromDatabase(Class_t type) { return CodeOr(Table(), type, 0); }
// An unknown class code is no error: the waypoint is received as a user waypoint. The types from
// Type150_t on are stricter and fail the check instead.
Class_t Type108_t::ToDatabase(std::uint8_t code) { return Table().FindValue(code).value_or(wdb::WaypointType_t::User); }

const ClassTable_t& Type110_t::Table() {
    // Adds code 1 for Class13, which therefore survives a round trip here but not through
    // Type108_t.
    static const ClassTable_t table = BuildType108({{1, wdb::WaypointType_t::Class13}});
    return table;
}

std::uint8_t Type110_t::FromDatabase(Class_t type) { return CodeOr(Table(), type, 0); }
Class_t Type110_t::ToDatabase(std::uint8_t code) { return Table().FindValue(code).value_or(wdb::WaypointType_t::User); }

namespace {
using T = wdb::WaypointType_t;
}  // namespace

const ClassTable_t& Type150_t::Table() {
    static const ClassTable_t table = Build<ClassTable_t>({{0, T::Airport},
                                                           {1, T::AviationIntersection},
                                                           {2, T::Ndb},
                                                           {3, T::Vor},
                                                           {4, T::User},
                                                           {5, T::RunwayThreshold},
                                                           {6, T::AirportIntersection}});
    return table;
}

// User is code 4 in this table, not 0, which is an airport. Classes without a code, such as
// AirportNdb, are sent as 4.
std::uint8_t Type150_t::FromDatabase(Class_t type) { return CodeOr(Table(), type, 4); }
Class_t Type150_t::ToDatabase(std::uint8_t code) { return ValueOf(Table(), code); }

const ClassTable_t& Type151_t::Table() {
    static const ClassTable_t table = Build<ClassTable_t>({{0, T::Airport}, {1, T::Vor}, {2, T::User}});
    return table;
}

// With only three classes known, an intersection or an NDB is sent as 2, a user waypoint, and its
// class is lost on the unit.
std::uint8_t Type151_t::FromDatabase(Class_t type) { return CodeOr(Table(), type, 2); }
Class_t Type151_t::ToDatabase(std::uint8_t code) { return LockedClassToDatabase(Table(), code, Locked); }

const ClassTable_t& Type152_t::Table() {
    static const ClassTable_t table = Build<ClassTable_t>(
        {{0, T::Airport}, {1, T::AviationIntersection}, {2, T::Ndb}, {3, T::Vor}, {4, T::User}});
    return table;
}

// Runway thresholds and airport intersections, which Type150_t can send, have no code here and go
// out as 4.
std::uint8_t Type152_t::FromDatabase(Class_t type) { return CodeOr(Table(), type, 4); }
Class_t Type152_t::ToDatabase(std::uint8_t code) { return LockedClassToDatabase(Table(), code, Locked); }

const ClassTable_t& Type154_t::Table() {
    static const ClassTable_t table = Build<ClassTable_t>({{0, T::Airport},
                                                           {1, T::AviationIntersection},
                                                           {2, T::Ndb},
                                                           {3, T::Vor},
                                                           {4, T::User},
                                                           {5, T::RunwayThreshold},
                                                           {6, T::AirportIntersection},
                                                           {7, T::AirportNdb}});
    return table;
}

std::uint8_t Type154_t::FromDatabase(Class_t type) {
    // These three classes have codes 5 to 7 in the table, but those are for receiving only.
    // Without this test CodeOr would find and send them; instead they go out as 4, user.
    if (type == T::RunwayThreshold || type == T::AirportIntersection || type == T::AirportNdb) {
        return 4;
    }
    return CodeOr(Table(), type, 4);
}

Class_t Type154_t::ToDatabase(std::uint8_t code) {
    // Handled before the table, which is not asked about this code: the waypoint is accepted as a
    // user waypoint, whereas the Locked code below throws.
    if (code == UserNotStorable) {
        return T::User;
    }
    return LockedClassToDatabase(Table(), code, Locked);
}

// --------------------------------------------------------------- route links

const CodeTable_t<std::uint16_t, wdb::Path_t::Type_t>& Type210_t::Table() {
    using Table_t = CodeTable_t<std::uint16_t, wdb::Path_t::Type_t>;
    static const Table_t table = Build<Table_t>({{0, wdb::Path_t::TypeThroughPositions},
                                                 {1, static_cast<wdb::Path_t::Type_t>(1)},
                                                 {2, static_cast<wdb::Path_t::Type_t>(2)},
                                                 {3, wdb::Path_t::TypeDirect}});
    return table;
}

// Strict on sending, as a link type without a code fails the check, while ToDatabase is lenient.
std::uint16_t Type210_t::FromDatabase(wdb::Path_t::Type_t type) { return CodeOf(Table(), type); }

wdb::Path_t::Type_t Type210_t::ToDatabase(std::uint16_t code) {
    // An unknown link type from the unit becomes a direct link, so it does not stop the route from
    // being received.
    return Table().FindValue(code).value_or(wdb::Path_t::TypeDirect);
}

const CodeTable_t<std::uint8_t, wdb::Path_t::Direction_t>& Direction210_t::Table() {
    using Table_t = CodeTable_t<std::uint8_t, wdb::Path_t::Direction_t>;
    static const Table_t table = Build<Table_t>({{0, wdb::Path_t::DirectionDefault},
                                                 {1, wdb::Path_t::DirectionThroughPositions},
                                                 {2, wdb::Path_t::Direction2}});
    return table;
}

// Both directions are strict: a direction outside the table's three fails the check, with no
// default put in its place.
std::uint8_t Direction210_t::FromDatabase(wdb::Path_t::Direction_t direction) { return CodeOf(Table(), direction); }
wdb::Path_t::Direction_t Direction210_t::ToDatabase(std::uint8_t code) { return ValueOf(Table(), code); }

// ------------------------------------------------------------------ symbols

const CodeTable_t<std::uint8_t, wdb::Symbol_t>& Smbl103_t::Table() {
    using Table_t = CodeTable_t<std::uint8_t, wdb::Symbol_t>;
    static const Table_t table = [] {
        // The position in the list is the device code and the number there the database symbol:
        // code 0 is symbol 18, code 6 is symbol 0 and code 15 is symbol 67. Reordering or
        // inserting an entry changes the meaning of the codes after it.
        const std::uint32_t symbols[] = {18, 10, 8, 56, 7, 37, 0, 19, 63, 14, 64, 38, 65, 57, 43, 67};
        std::vector<Table_t::Pair_t> pairs;
        for (std::uint8_t code = 0; code < std::size(symbols); ++code) {
            pairs.emplace_back(code, static_cast<wdb::Symbol_t>(symbols[code]));
        }
        return Table_t(pairs.data(), pairs.size());
    }();
    return table;
}

// A symbol outside the sixteen is sent as code 0, which reads back as symbol 18.
std::uint8_t Smbl103_t::FromDatabase(wdb::Symbol_t symbol) { return CodeOr(Table(), symbol, 0); }
// A code above 15 fails the check; Smbl102_t replaces unknown codes instead.
wdb::Symbol_t Smbl103_t::ToDatabase(std::uint8_t code) { return ValueOf(Table(), code); }

// The symbol table of the 16-bit codes. Database values 0 to 248 and 500 to 563 have codes; 249 to
// 499 have none. Neighbouring values need not have neighbouring codes: value 19 is code 19 but
// value 20 is code 21, so code 20 is unknown. A new symbol needs a value and a code that no other
// run covers.
const CodeTable_t<std::uint16_t, wdb::Symbol_t>& SymbolTable102() {
    using Run = Run_t<std::uint16_t, wdb::Symbol_t>;
    // Database values first to last = device codes from the third column on.
    static const Run runs[] = {
        {0, 19, 0}, {20, 36, 21}, {37, 54, 150}, {55, 65, 169}, {66, 71, 8195}, {72, 90, 8203}, {91, 92, 8226},
        {93, 106, 8233}, {107, 107, 16384}, {108, 115, 16388}, {116, 116, 16402}, {117, 118, 8255}, {119, 119, 8262},
        {120, 120, 8272}, {121, 122, 8258}, {123, 123, 8271}, {124, 126, 8273}, {127, 130, 8263}, {131, 131, 8261},
        {132, 132, 8268}, {133, 133, 8276}, {134, 134, 8270}, {135, 135, 8267}, {136, 136, 8257}, {137, 137, 8260},
        {138, 138, 8269}, {139, 139, 8282}, {140, 140, 8286}, {141, 142, 8284}, {143, 143, 8289}, {144, 145, 8287},
        {146, 146, 8292}, {147, 148, 8290}, {149, 149, 8293}, {150, 150, 181}, {151, 151, 8249}, {152, 154, 8251},
        {155, 164, 184}, {165, 167, 8294}, {168, 174, 8299}, {175, 176, 8308}, {177, 177, 8313}, {178, 178, 8317},
        {179, 179, 8310}, {180, 180, 8315}, {181, 181, 8318}, {182, 182, 8311}, {183, 183, 8314}, {184, 184, 8319},
        {185, 185, 8312}, {186, 186, 8316}, {187, 188, 8320}, {189, 189, 8331}, {190, 190, 8341}, {191, 191, 8322},
        {192, 192, 8332}, {193, 193, 8342}, {194, 194, 8323}, {195, 195, 8333}, {196, 196, 8343}, {197, 197, 8324},
        {198, 198, 8334}, {199, 199, 8344}, {200, 200, 8325}, {201, 201, 8335}, {202, 202, 8345}, {203, 203, 8326},
        {204, 204, 8336}, {205, 205, 8346}, {206, 206, 8327}, {207, 207, 8337}, {208, 208, 8347}, {209, 209, 8328},
        {210, 210, 8338}, {211, 211, 8348}, {212, 212, 8329}, {213, 213, 8339}, {214, 214, 8349}, {215, 215, 8330},
        {216, 216, 8340}, {217, 220, 8350}, {221, 224, 8277}, {225, 227, 8382}, {228, 231, 8354}, {232, 248, 8364},
        {500, 563, 7680},
    };
    static const CodeTable_t<std::uint16_t, wdb::Symbol_t> table = BuildFromRuns(runs);
    return table;
}

void Smbl102_t::Read(bin::istream& in) {
    std::uint16_t code = 0;
    in >> code;
    // After a failed read the object keeps the code it had; the failure itself stays in the
    // stream's state for the caller to test.
    if (in) {
        SetReceived(code);
    }
}

void Smbl102_t::Write(bin::ostream& out) const { out << m_code; }

// Fails the check for a symbol without a code, such as 300, where Smbl103_t would send a
// substitute.
void Smbl102_t::FromDatabase(wdb::Symbol_t symbol) { m_code = CodeOf(SymbolTable102(), symbol); }

// Converts the code held, so Read, SetReceived or FromDatabase must have set it for the result to
// mean anything.
wdb::Symbol_t Smbl102_t::ToDatabase() const { return ValueOf(SymbolTable102(), m_code); }

// An unknown code is replaced here, on receipt, and not in ToDatabase. The number the unit sent is
// then gone and cannot be written back.
void Smbl102_t::SetReceived(std::uint16_t code) { m_code = SymbolTable102().HasCode(code) ? code : Default; }

void Smbl101_t::Read(bin::istream& in) {
    // One byte on the wire, where Smbl102_t reads two; the value then takes the same path through
    // SetReceived.
    std::uint8_t code = 0;
    in >> code;
    if (in) {
        SetReceived(code);
    }
}

void Smbl101_t::Write(bin::ostream& out) const {
    // A code above 255 does not fit the byte. The cast alone would cut 8195, the code of symbol
    // 66, down to 3, which is the code of symbol 3, so Default is sent instead of a wrong symbol.
    out << static_cast<std::uint8_t>(GetCode() > 255 ? Default : GetCode());
}

}  // namespace iod
