/*
 * Checks the tables that translate between the codes in a unit's records and the values in the
 * database. The first tests compare whole tables, pair by pair and in order, and make sure that a
 * table refuses duplicates. The later ones go through the conversions built on the tables, where a
 * code or value without a pair either falls back to a substitute or throws, depending on the type
 * and the direction. The last two run symbols through byte streams, where a code that is unknown
 * or too wide for its field is replaced by 18.
 */
#include "IOD_CodeTables.h"
#include "IOD_Exception.h"

#include "BIN_StringStream.h"
#include "IOD_TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using iodtest::Bytes_t;
using Class_t = wdb::WaypointType_t::Type_t;
using T = wdb::WaypointType_t;

// Widens codes and values to 32 bits, so that tables of different types can be compared with the
// same kind of list. The table's own order is kept, so a comparison also fails when pairs have
// merely changed places.
template <typename Table>
std::vector<std::pair<std::uint32_t, std::uint32_t>> PairsOf(const Table& table) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& [code, value] : table) {
        pairs.emplace_back(code, value);
    }
    return pairs;
}

// Codes first to last paired with values first to last.
void AddRun(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, std::uint32_t code, std::uint32_t value,
            std::uint32_t count) {
    // Code and value rise together: a run from code 64 and value 1 with a count of 7 ends at code
    // 70 and value 7.
    for (std::uint32_t i = 0; i < count; ++i) {
        pairs.emplace_back(code + i, value + i);
    }
}

TEST(IodCodeTables, RefuseAValueHeldTwiceOnEitherSide) {
    using Table_t = iod::CodeTable_t<std::uint8_t, wdb::Color_t>;
    // The third pair repeats code 0 here and the colour black in the next array. The first two
    // pairs are free of clashes in both.
    const Table_t::Pair_t sameCode[] = {{0, wdb::ColorBlack}, {1, wdb::ColorRed}, {0, wdb::ColorGreen}};
    const Table_t::Pair_t sameValue[] = {{0, wdb::ColorBlack}, {1, wdb::ColorRed}, {2, wdb::ColorBlack}};
    EXPECT_THROW(Table_t(sameCode, 3), glo::Assert_t);
    EXPECT_THROW(Table_t(sameValue, 3), glo::Assert_t);
    // With a count of 2 the repeated code is left out and the same array is accepted. Green stood
    // in the dropped pair, so looking it up finds nothing.
    const Table_t table(sameCode, 2);
    EXPECT_EQ(2u, table.size());
    EXPECT_EQ(wdb::ColorRed, table.FindValue(1));
    EXPECT_FALSE(table.FindCode(wdb::ColorGreen).has_value());
}

// Every table with its pairs in their order.
TEST(IodCodeTables, HoldTheirPairsInOrder) {
    using Pairs_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Pairs_t color108;
    // Codes 0 to 15 are the values 1 to 16. Value 0, the default colour, stands apart at code 255.
    AddRun(color108, 0, 1, 16);
    color108.emplace_back(255, 0);
    EXPECT_EQ(color108, PairsOf(iod::Color108_t::Table()));
    Pairs_t color110;
    // One longer than the D108 run: code 16 is value 17, the transparent colour.
    AddRun(color110, 0, 1, 17);
    color110.emplace_back(255, 0);
    EXPECT_EQ(color110, PairsOf(iod::Color110_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 0}, {1, 10}, {2, 11}, {3, 13}}), PairsOf(iod::Color107_t::Table()));
    Pairs_t color109;
    AddRun(color109, 0, 1, 16);
    color109.emplace_back(31, 0);
    EXPECT_EQ(color109, PairsOf(iod::DsplColor109_t::ColorTable()));
    Pairs_t colorD110;
    // There is no pair for value 0 here, unlike in the tables above, so the default colour needs
    // the fallback that is tested further down.
    AddRun(colorD110, 0, 1, 17);
    EXPECT_EQ(colorD110, PairsOf(iod::DsplColor110_t::ColorTable()));
    // Three types share these pairs. Codes 0 and 1 are crossed with values 1 and 0, so a code must
    // not be used directly as a value.
    const Pairs_t display103{{0, 1}, {1, 0}, {2, 2}};
    EXPECT_EQ(display103, PairsOf(iod::DsplColor109_t::DisplayTable()));
    EXPECT_EQ(display103, PairsOf(iod::DsplColor110_t::DisplayTable()));
    EXPECT_EQ(display103, PairsOf(iod::Dspl103_t::Table()));
    EXPECT_EQ((Pairs_t{{1, 0}, {3, 1}, {5, 2}}), PairsOf(iod::Dspl104_t::Table()));

    Pairs_t type108{{0, 0}};
    // Two separate runs: codes 64 to 70 are values 1 to 7, and codes 128 to 132 are values 8 to
    // 12.
    AddRun(type108, 64, 1, 7);
    AddRun(type108, 128, 8, 5);
    EXPECT_EQ(type108, PairsOf(iod::Type108_t::Table()));
    // Differs from the D108 classes in one pair, code 1 for value 13.
    Pairs_t type110{{0, 0}, {1, 13}};
    AddRun(type110, 64, 1, 7);
    AddRun(type110, 128, 8, 5);
    EXPECT_EQ(type110, PairsOf(iod::Type110_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {5, 5}, {6, 6}}), PairsOf(iod::Type150_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 1}, {1, 4}, {2, 0}}), PairsOf(iod::Type151_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}), PairsOf(iod::Type152_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {5, 5}, {6, 6}, {7, 7}}),
              PairsOf(iod::Type154_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 0}, {1, 1}, {2, 2}, {3, 3}}), PairsOf(iod::Type210_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 0}, {1, 1}, {2, 2}}), PairsOf(iod::Direction210_t::Table()));
    EXPECT_EQ((Pairs_t{{0, 18},
                       {1, 10},
                       {2, 8},
                       {3, 56},
                       {4, 7},
                       {5, 37},
                       {6, 0},
                       {7, 19},
                       {8, 63},
                       {9, 14},
                       {10, 64},
                       {11, 38},
                       {12, 65},
                       {13, 57},
                       {14, 43},
                       {15, 67}}),
              PairsOf(iod::Smbl103_t::Table()));
}

TEST(IodCodeTables, SymbolTableHasOneCodeForEachDatabaseSymbol) {
    const auto& table = iod::SymbolTable102();
    // As many pairs as there are symbols, each value valid and, by the size of the set, no value
    // twice: together this means that every database symbol has its code.
    ASSERT_EQ(wdb::SymbolCount, table.size());
    std::set<std::uint32_t> values;
    for (const auto& [code, value] : table) {
        EXPECT_TRUE(wdb::IsValidSymbol(value)) << value;
        values.insert(value);
    }
    EXPECT_EQ(wdb::SymbolCount, values.size());
    // Listed by database value: the table runs in value order.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; }));

    // Pairs of code and value, looked up in both directions. Codes and values run alike up to 19
    // and part at 21, which is value 20.
    const std::pair<std::uint16_t, std::uint32_t> samples[] = {
        {0, 0},       {19, 19},     {21, 20},     {37, 36},     {150, 37},    {8195, 66},   {16384, 107},
        {16402, 116}, {8262, 119},  {8284, 141},  {8285, 142},  {181, 150},   {184, 155},   {8313, 177},
        {8331, 189},  {8340, 216},  {8380, 248},  {7680, 500},  {7743, 563}};
    for (const auto& [code, value] : samples) {
        EXPECT_EQ(static_cast<wdb::Symbol_t>(value), table.FindValue(code)) << code;
        EXPECT_EQ(code, table.FindCode(static_cast<wdb::Symbol_t>(value))) << value;
    }
    // Code 20 is the gap between 19 and 21 and belongs to no symbol.
    EXPECT_FALSE(table.FindValue(20).has_value());
}

TEST(IodCodeTables, ColourFallbacksBothWays) {
    // Transparent has no code in D108 and D109; both read back as the default.
    EXPECT_EQ(255, iod::Color108_t::FromDatabase(wdb::ColorTransparent));
    // The run of D109 ends at value 16 and transparent is 17, so it goes out as 31, the code of
    // the default colour. D110 has a code for it, 16.
    EXPECT_EQ(31, iod::DsplColor109_t::ColorFromDatabase(wdb::ColorTransparent));
    EXPECT_EQ(16, iod::DsplColor110_t::ColorFromDatabase(wdb::ColorTransparent));
    EXPECT_EQ(wdb::ColorDefault, iod::Color108_t::ToDatabase(255));
    EXPECT_EQ(wdb::ColorDefault, iod::DsplColor109_t::ColorToDatabase(31));
    // The default colour has no D110 code: 0, which is black.
    EXPECT_EQ(0, iod::DsplColor110_t::ColorFromDatabase(wdb::ColorDefault));
    EXPECT_EQ(wdb::ColorBlack, iod::DsplColor110_t::ColorToDatabase(0));
    EXPECT_EQ(255, iod::Color110_t::FromDatabase(wdb::ColorDefault));
    // This table has four colours and yellow is not among them, so it goes out as 0.
    EXPECT_EQ(0, iod::Color107_t::FromDatabase(wdb::ColorYellow));

    // 16 and 17 are the first codes past the runs of the two tables, and 4 the first past that of
    // the smallest. Reading an unknown colour throws, whereas writing one falls back. The
    // exception depends on the type, so a caller that catches one of them does not catch the
    // other.
    EXPECT_THROW(iod::Color108_t::ToDatabase(16), glo::OutOfRange_t);
    EXPECT_THROW(iod::Color110_t::ToDatabase(17), glo::OutOfRange_t);
    EXPECT_THROW(iod::Color107_t::ToDatabase(4), glo::Assert_t);
    EXPECT_THROW(iod::DsplColor109_t::ColorToDatabase(16), glo::Assert_t);
}

TEST(IodCodeTables, DisplayModesWithoutACodeGoOutAsSymbolAndName) {
    for (const wdb::DisplayMode_t mode : {wdb::DisplayMode3, wdb::DisplayPicture}) {
        EXPECT_EQ(0, iod::DsplColor109_t::DisplayFromDatabase(mode));
        EXPECT_EQ(0, iod::DsplColor110_t::DisplayFromDatabase(mode));
        EXPECT_EQ(0, iod::Dspl103_t::FromDatabase(mode));
        // The same meaning as the 0 above: this type writes symbol and name as 3.
        EXPECT_EQ(3, iod::Dspl104_t::FromDatabase(mode));
    }
    EXPECT_EQ(wdb::DisplaySymbolAndName, iod::Dspl103_t::ToDatabase(0));
    EXPECT_EQ(wdb::DisplaySymbolAndName, iod::Dspl104_t::ToDatabase(3));
    // Each code is valid in the other type. 0 is missing among 1, 3 and 5, and 3 is missing among
    // 0, 1 and 2.
    EXPECT_THROW(iod::Dspl104_t::ToDatabase(0), glo::Assert_t);
    EXPECT_THROW(iod::Dspl103_t::ToDatabase(3), glo::Assert_t);
}

TEST(IodCodeTables, ClassFallbacksLockedAndSpecialCodes) {
    struct Case_t {
        const char* what;
        // A function pointer, so that the conversions of six types can stand in one list. For most
        // of the entries the class has no code to go out with, and the expected code is that of
        // the user class.
        std::uint8_t (*fromDatabase)(Class_t);
        Class_t type;
        std::uint8_t code;
    };
    const Case_t cases[] = {
        {"D108 class 13", iod::Type108_t::FromDatabase, T::Class13, 0},
        {"D110 class 13", iod::Type110_t::FromDatabase, T::Class13, 1},
        {"D150 map point", iod::Type150_t::FromDatabase, T::MapPoint, 4},
        {"D151 NDB", iod::Type151_t::FromDatabase, T::Ndb, 2},
        {"D152 map area", iod::Type152_t::FromDatabase, T::MapArea, 4},
        {"D154 user", iod::Type154_t::FromDatabase, T::User, 4},
        {"D154 runway threshold", iod::Type154_t::FromDatabase, T::RunwayThreshold, 4},
        {"D154 airport NDB", iod::Type154_t::FromDatabase, T::AirportNdb, 4},
        {"D154 VOR", iod::Type154_t::FromDatabase, T::Vor, 3},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(c.code, c.fromDatabase(c.type)) << c.what;
    }
    // Code 8 is not in the table of D154, which ends at 7, and is still read as a user waypoint.
    EXPECT_EQ(T::User, iod::Type154_t::ToDatabase(8));
    // Works one way only: code 7 is read as an airport NDB, but the list above shows that class
    // going out as 4.
    EXPECT_EQ(T::AirportNdb, iod::Type154_t::ToDatabase(7));
    // The codes 3 and 5 lie just past the last class of their type, and 9 follows the specially
    // treated 8. They raise an exception of their own, so that a locked waypoint can be told from
    // an unknown code.
    EXPECT_THROW(iod::Type151_t::ToDatabase(3), iod::WaypointLocked_t);
    EXPECT_THROW(iod::Type152_t::ToDatabase(5), iod::WaypointLocked_t);
    EXPECT_THROW(iod::Type154_t::ToDatabase(9), iod::WaypointLocked_t);
    // Class 255 of the newer types and D210 passes reading but has no pair.
    EXPECT_EQ(T::User, iod::Type108_t::ToDatabase(255));
    EXPECT_EQ(T::User, iod::Type110_t::ToDatabase(255));
    EXPECT_EQ(wdb::Path_t::TypeDirect, iod::Type210_t::ToDatabase(255));
    // The blue flag is value 141 and not among the sixteen symbols of this type, so the first code
    // is sent in its place.
    EXPECT_EQ(0, iod::Smbl103_t::FromDatabase(wdb::SymbolFlagBlue));
}

TEST(IodCodeTables, SixteenBitSymbolsReadUnknownCodesAsWaypoint) {
    struct Case_t {
        // The low byte comes first: 0x5C, 0x20 is 0x205C, which is 8284, and 0x00, 0x1E is 0x1E00,
        // which is 7680. The two unknown codes, 20 and 0xFFFF, are both expected as 18.
        Bytes_t wire;
        std::uint16_t code;
        wdb::Symbol_t symbol;
    };
    const Case_t cases[] = {
        {{0x5C, 0x20}, 8284, wdb::SymbolFlagBlue},
        {{20, 0}, 18, wdb::SymbolWaypoint},
        {{0xFF, 0xFF}, 18, wdb::SymbolWaypoint},
        {{0x00, 0x1E}, 7680, static_cast<wdb::Symbol_t>(500)},
    };
    for (const Case_t& c : cases) {
        bin::stringstream in(c.wire);
        iod::Smbl102_t symbol;
        symbol.Read(in);
        EXPECT_TRUE(in);
        // GetCode returns the replacement and not the code that was read, so an unknown symbol
        // does not survive being read and written again.
        EXPECT_EQ(c.code, symbol.GetCode());
        EXPECT_EQ(c.symbol, symbol.ToDatabase());
    }
    iod::Smbl102_t symbol;
    // Writing is stricter than reading: a value that has no code throws and is not turned into the
    // plain waypoint.
    EXPECT_THROW(symbol.FromDatabase(static_cast<wdb::Symbol_t>(300)), glo::Assert_t);
}

TEST(IodCodeTables, EightBitSymbolOfD101) {
    iod::Smbl101_t symbol;
    // D101 has a single byte for the symbol. 8284 does not fit and is written as 18, which is
    // 0x12; 181 fits and goes out unchanged as 0xB5.
    symbol.FromDatabase(wdb::SymbolFlagBlue);  // code 8284
    bin::stringstream out;
    symbol.Write(out);
    EXPECT_EQ("\x12", out.str());
    symbol.FromDatabase(static_cast<wdb::Symbol_t>(150));  // code 181
    // A second stream, so that its text holds the new byte alone and not the one written before.
    bin::stringstream out2;
    symbol.Write(out2);
    EXPECT_EQ("\xB5", out2.str());

    // Code 20 would fit in the byte but belongs to no symbol, so reading replaces it by 18, as the
    // 16-bit type does.
    bin::stringstream in(Bytes_t{20});
    symbol.Read(in);
    EXPECT_EQ(18, symbol.GetCode());
}

}  // namespace
