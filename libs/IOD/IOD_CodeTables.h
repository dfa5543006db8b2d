#pragma once
// The unit's codes for colours, display modes, symbols, waypoint classes and
// route link types, and the database values they stand for. Each code set
// keeps one table of (device code, database value) pairs, one to one, and
// says what a value missing from its table becomes in either direction.

#include "BIN_Stream.h"
#include "GLO_Exception.h"
#include "GLO_TwoWayLookupTable.h"
#include "WDB_Key.h"
#include "WDB_Route.h"
#include "WDB_Waypoint.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace iod {

// A table that may hold no device code and no database value twice: building
// it from such pairs fails the check. Lookups scan the pairs in order.
template <typename Code, typename Value>
class CodeTable_t : public glo::TwoWayLookupTable_t<Code, Value> {
public:
    using Base_t = glo::TwoWayLookupTable_t<Code, Value>;
    using Pair_t = typename Base_t::Pair_t;

    CodeTable_t(const Pair_t* pairs, std::size_t count) : Base_t(pairs, 0) {
        for (std::size_t i = 0; i < count; ++i) {
            GLO_ASSERT(this->FindFirst(pairs[i].first) == this->cend());
            GLO_ASSERT(this->FindRight(pairs[i].second) == this->cend());
            this->push_back(pairs[i]);
        }
    }

    std::optional<Value> FindValue(Code code) const {
        const auto found = this->FindFirst(code);
        return found != this->cend() ? std::optional<Value>(found->second) : std::nullopt;
    }
    std::optional<Code> FindCode(Value value) const {
        const auto found = this->FindRight(value);
        return found != this->cend() ? std::optional<Code>(found->first) : std::nullopt;
    }
    bool HasCode(Code code) const { return this->FindFirst(code) != this->cend(); }
};

using ColorTable_t = CodeTable_t<std::uint8_t, wdb::Color_t>;
using DisplayTable_t = CodeTable_t<std::uint8_t, wdb::DisplayMode_t>;
using ClassTable_t = CodeTable_t<std::uint8_t, wdb::WaypointType_t::Type_t>;

// The colour of D108 and D310: 0-15 = 1-16, 255 = 0.
struct Color108_t {
    static const ColorTable_t& Table();
    // 255 for a colour without a code.
    static std::uint8_t FromDatabase(wdb::Color_t color);
    // glo::OutOfRange_t for a code without a colour.
    static wdb::Color_t ToDatabase(std::uint8_t code);
};

// The colour of D312: 0-16 = 1-17, 255 = 0.
struct Color110_t {
    static const ColorTable_t& Table();
    static std::uint8_t FromDatabase(wdb::Color_t color);  // 255 when missing
    static wdb::Color_t ToDatabase(std::uint8_t code);     // glo::OutOfRange_t when missing
};

// The colour of D107: 0 = 0, 1 = 10, 2 = 11, 3 = 13.
struct Color107_t {
    static const ColorTable_t& Table();
    static std::uint8_t FromDatabase(wdb::Color_t color);  // 0 when missing
    static wdb::Color_t ToDatabase(std::uint8_t code);     // check fails when missing
};

// The display-and-colour byte of D109: colour in bits 0-4 (0-15 = 1-16,
// 31 = 0), display in bits 5-6 (0 = 1, 1 = 0, 2 = 2).
struct DsplColor109_t {
    static const ColorTable_t& ColorTable();
    static const DisplayTable_t& DisplayTable();
    static std::uint8_t ColorFromDatabase(wdb::Color_t color);            // 31 when missing
    static std::uint8_t DisplayFromDatabase(wdb::DisplayMode_t display);  // 0 when missing
    static wdb::Color_t ColorToDatabase(std::uint8_t code);               // check fails when missing
    static wdb::DisplayMode_t DisplayToDatabase(std::uint8_t code);       // check fails when missing
};

// The display-and-colour byte of D110: colour 0-16 = 1-17, display as D109.
struct DsplColor110_t {
    static const ColorTable_t& ColorTable();
    static const DisplayTable_t& DisplayTable();
    static std::uint8_t ColorFromDatabase(wdb::Color_t color);            // 0 when missing
    static std::uint8_t DisplayFromDatabase(wdb::DisplayMode_t display);  // 0 when missing
    static wdb::Color_t ColorToDatabase(std::uint8_t code);               // check fails when missing
    static wdb::DisplayMode_t DisplayToDatabase(std::uint8_t code);       // check fails when missing
};

// The display of D103, D107, D108 and D403: 0 = 1, 1 = 0, 2 = 2. The
// database's own modes 3 and 4 have no code and go out as symbol and name.
struct Dspl103_t {
    static const DisplayTable_t& Table();
    static std::uint8_t FromDatabase(wdb::DisplayMode_t display);
    static wdb::DisplayMode_t ToDatabase(std::uint8_t code);  // check fails when missing
};

// The display of D104 and D155: 1 = 0, 3 = 1, 5 = 2; a received 0 means 3.
// Modes without a code go out as symbol and name, like Dspl103_t.
struct Dspl104_t {
    static const DisplayTable_t& Table();
    static std::uint8_t FromDatabase(wdb::DisplayMode_t display);
    static wdb::DisplayMode_t ToDatabase(std::uint8_t code);  // check fails when missing
};

// Waypoint classes. FromDatabase gives each set's fallback for a class
// without a code; ToDatabase of a code without a class: see each set.
struct Type108_t {  // D108, D109: 0 = 0, 64-70 = 1-7, 128-132 = 8-12
    static const ClassTable_t& Table();
    static std::uint8_t FromDatabase(wdb::WaypointType_t::Type_t type);  // 0 when missing
    // Class 255 passes reading but has no pair: a user waypoint.
    static wdb::WaypointType_t::Type_t ToDatabase(std::uint8_t code);
};

struct Type110_t {  // D110: Type108_t and 1 = 13
    static const ClassTable_t& Table();
    static std::uint8_t FromDatabase(wdb::WaypointType_t::Type_t type);  // 0 when missing
    static wdb::WaypointType_t::Type_t ToDatabase(std::uint8_t code);    // 255: a user waypoint
};

struct Type150_t {  // D150: 0 = 1, 1 = 2, 2 = 3, 3 = 4, 4 = 0, 5 = 5, 6 = 6
    static const ClassTable_t& Table();
    static std::uint8_t FromDatabase(wdb::WaypointType_t::Type_t type);  // 4 when missing
    static wdb::WaypointType_t::Type_t ToDatabase(std::uint8_t code);    // check fails when missing
};

struct Type151_t {  // D151: 0 = 1, 1 = 4, 2 = 0; 3 locked
    static constexpr std::uint8_t Locked = 3;
    static const ClassTable_t& Table();
    static std::uint8_t FromDatabase(wdb::WaypointType_t::Type_t type);  // 2 when missing
    // iod::WaypointLocked_t for the locked class; the check fails for others.
    static wdb::WaypointType_t::Type_t ToDatabase(std::uint8_t code);
};

struct Type152_t {  // D152, D155: 0 = 1, 1 = 2, 2 = 3, 3 = 4, 4 = 0; 5 locked
    static constexpr std::uint8_t Locked = 5;
    static const ClassTable_t& Table();
    static std::uint8_t FromDatabase(wdb::WaypointType_t::Type_t type);  // 4 when missing
    static wdb::WaypointType_t::Type_t ToDatabase(std::uint8_t code);
};

struct Type154_t {  // D154: Type152_t's pairs and 5-7 = 5-7; 8 gives 0; 9 locked
    static constexpr std::uint8_t UserNotStorable = 8;
    static constexpr std::uint8_t Locked = 9;
    static const ClassTable_t& Table();
    // 4 when missing, and for the database classes 5, 6 and 7.
    static std::uint8_t FromDatabase(wdb::WaypointType_t::Type_t type);
    static wdb::WaypointType_t::Type_t ToDatabase(std::uint8_t code);
};

// The route link of D210: class 0-3 = path types 0-3, direction 0-2 = 0-2.
struct Type210_t {
    static const CodeTable_t<std::uint16_t, wdb::Path_t::Type_t>& Table();
    static std::uint16_t FromDatabase(wdb::Path_t::Type_t type);  // check fails when missing
    // Class 255 passes reading but has no pair: the default path's type 3.
    static wdb::Path_t::Type_t ToDatabase(std::uint16_t code);
};

struct Direction210_t {
    static const CodeTable_t<std::uint8_t, wdb::Path_t::Direction_t>& Table();
    static std::uint8_t FromDatabase(wdb::Path_t::Direction_t direction);  // check fails when missing
    static wdb::Path_t::Direction_t ToDatabase(std::uint8_t code);         // check fails when missing
};

// The 8-bit symbols of D103, D107 and D403 (16 pairs).
struct Smbl103_t {
    static const CodeTable_t<std::uint8_t, wdb::Symbol_t>& Table();
    static std::uint8_t FromDatabase(wdb::Symbol_t symbol);  // 0 when missing
    static wdb::Symbol_t ToDatabase(std::uint8_t code);      // check fails when missing
};

// The 16-bit symbols: one code for each of the 313 database symbols.
const CodeTable_t<std::uint16_t, wdb::Symbol_t>& SymbolTable102();

// The 16-bit symbol a waypoint type holds. A received code the table lacks
// becomes 18; a database symbol without a code fails the check.
class Smbl102_t {
public:
    static constexpr std::uint16_t Default = 18;

    virtual ~Smbl102_t() = default;
    virtual void Read(bin::istream& in);
    virtual void Write(bin::ostream& out) const;

    std::uint16_t GetCode() const { return m_code; }
    void FromDatabase(wdb::Symbol_t symbol);
    wdb::Symbol_t ToDatabase() const;

protected:
    void SetReceived(std::uint16_t code);

private:
    std::uint16_t m_code = Default;
};

// The symbol of D101: a Smbl102_t on one byte. A code above 255 goes out as
// 18.
class Smbl101_t : public Smbl102_t {
public:
    void Read(bin::istream& in) override;
    void Write(bin::ostream& out) const override;
};

}  // namespace iod
