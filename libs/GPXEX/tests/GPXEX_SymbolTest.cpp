// The GPX names of the waypoint symbols: the table row by row, the lookup by
// name (letter case only is ignored) and by symbol.

#include "GPXEX_Symbol.h"

#include "GLO_Exception.h"
#include "GPXEX_Document.h"
#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gpxex {
namespace {

// Pins down the mapping between waypoint symbols and their GPX names in both directions. A
// hand-written list of numbers and names is the reference, and the 64 custom symbols are generated
// beside it. The first test compares SymbolTable() with that reference as a whole. The later ones
// take SymbolToName and Document_t::NameToSymbol separately, then chain them over the table's own
// rows. The two lookups treat a miss differently: an unknown symbol throws, while an unknown name
// yields symbol 18, Waypoint.
struct Row_t {
    std::uint32_t symbol;
    // Points at a string literal, which lives for the whole run, so the row owns nothing and needs
    // no cleanup.
    const wchar_t* name;
};

// Symbols 0 to 248, the names exactly as GPX files carry them.
const Row_t kStandardRows[] = {
    {0, L"Anchor"}, {1, L"Bell"}, {2, L"Diamond, Green"}, {3, L"Diamond, Red"}, {4, L"Diver Down Flag 1"},
    {5, L"Diver Down Flag 2"}, {6, L"Bank"}, {7, L"Fishing Area"}, {8, L"Gas Station"}, {9, L"Horn"},
    {10, L"Residence"}, {11, L"Restaurant"}, {12, L"Light"}, {13, L"Bar"}, {14, L"Skull and Crossbones"},
    {15, L"Square, Green"}, {16, L"Square, Red"}, {17, L"Buoy, White"}, {18, L"Waypoint"}, {19, L"Shipwreck"},
    {20, L"Man Overboard"}, {21, L"Navaid, Amber"}, {22, L"Navaid, Black"}, {23, L"Navaid, Blue"},
    {24, L"Navaid, Green"}, {25, L"Navaid, Green/Red"}, {26, L"Navaid, Green/White"}, {27, L"Navaid, Orange"},
    {28, L"Navaid, Red"}, {29, L"Navaid, Red/Green"}, {30, L"Navaid, Red/White"}, {31, L"Navaid, Violet"},
    {32, L"Navaid, White"}, {33, L"Navaid, White/Green"}, {34, L"Navaid, White/Red"}, {35, L"Dot, White"},
    {36, L"Radio Beacon"}, {37, L"Boat Ramp"}, {38, L"Campground"}, {39, L"Restroom"}, {40, L"Shower"},
    {41, L"Drinking Water"}, {42, L"Telephone"}, {43, L"Medical Facility"}, {44, L"Information"},
    {45, L"Parking Area"}, {46, L"Park"}, {47, L"Picnic Area"}, {48, L"Scenic Area"}, {49, L"Skiing Area"},
    {50, L"Swimming Area"}, {51, L"Dam"}, {52, L"Controlled Area"}, {53, L"Danger Area"}, {54, L"Restricted Area"},
    {55, L"Ball Park"}, {56, L"Car"}, {57, L"Hunting Area"}, {58, L"Shopping Center"}, {59, L"Lodging"},
    {60, L"Mine"}, {61, L"Trail Head"}, {62, L"Truck Stop"}, {63, L"Exit"}, {64, L"Flag"}, {65, L"Circle with X"},
    {66, L"Mile Marker"}, {67, L"Retrovia Point"}, {68, L"Golf Course"}, {69, L"City (Small)"},
    {70, L"City (Medium)"}, {71, L"City (Large)"}, {72, L"City (Capitol)"}, {73, L"Amusement Park"},
    {74, L"Bowling"}, {75, L"Car Rental"}, {76, L"Car Repair"}, {77, L"Fast Food"}, {78, L"Fitness Center"},
    {79, L"Movie Theater"}, {80, L"Museum"}, {81, L"Pharmacy"}, {82, L"Pizza"}, {83, L"Post Office"},
    {84, L"RV Park"}, {85, L"School"}, {86, L"Stadium"}, {87, L"Department Store"}, {88, L"Zoo"},
    {89, L"Convenience Store"}, {90, L"Live Theater"}, {91, L"Scales"}, {92, L"Toll Booth"}, {93, L"Bridge"},
    {94, L"Building"}, {95, L"Cemetery"}, {96, L"Church"}, {97, L"Civil"}, {98, L"Crossing"}, {99, L"Ghost Town"},
    {100, L"Levee"}, {101, L"Military"}, {102, L"Oil Field"}, {103, L"Tunnel"}, {104, L"Beach"}, {105, L"Forest"},
    {106, L"Summit"}, {107, L"Airport"}, {108, L"Heliport"}, {109, L"Private Field"}, {110, L"Soft Field"},
    {111, L"Tall Tower"}, {112, L"Short Tower"}, {113, L"Glider Area"}, {114, L"Ultralight Area"},
    {115, L"Parachute Area"}, {116, L"Seaplane Base"}, {117, L"Geocache"}, {118, L"Geocache Found"},
    {119, L"Contact, Afro"}, {120, L"Contact, Alien"}, {121, L"Contact, Ball Cap"}, {122, L"Contact, Big Ears"},
    {123, L"Contact, Biker"}, {124, L"Contact, Bug"}, {125, L"Contact, Cat"}, {126, L"Contact, Dog"},
    {127, L"Contact, Dreadlocks"}, {128, L"Contact, Female1"}, {129, L"Contact, Female2"},
    {130, L"Contact, Female3"}, {131, L"Contact, Goatee"}, {132, L"Contact, Kung-Fu"}, {133, L"Contact, Pig"},
    {134, L"Contact, Pirate"}, {135, L"Contact, Ranger"}, {136, L"Contact, Smiley"}, {137, L"Contact, Spike"},
    {138, L"Contact, Sumo"}, {139, L"Water Hydrant"}, {140, L"Flag, Red"}, {141, L"Flag, Blue"},
    {142, L"Flag, Green"}, {143, L"Pin, Red"}, {144, L"Pin, Blue"}, {145, L"Pin, Green"}, {146, L"Block, Red"},
    {147, L"Block, Blue"}, {148, L"Block, Green"}, {149, L"Bike Trail"}, {150, L"Fishing Hot Spot Facility"},
    {151, L"Police Station"}, {152, L"Ski Resort"}, {153, L"Ice Skating"}, {154, L"Wrecker"},
    {155, L"Anchor Prohibited"}, {156, L"Beacon"}, {157, L"Coast Guard"}, {158, L"Reef"}, {159, L"Weed Bed"},
    {160, L"Dropoff"}, {161, L"Dock"}, {162, L"Marina"}, {163, L"Bait and Tackle"}, {164, L"Stump"},
    {165, L"Circle, Red"}, {166, L"Circle, Green"}, {167, L"Circle, Blue"}, {168, L"Diamond, Blue"},
    {169, L"Oval, Red"}, {170, L"Oval, Green"}, {171, L"Oval, Blue"}, {172, L"Rectangle, Red"},
    {173, L"Rectangle, Green"}, {174, L"Rectangle, Blue"}, {175, L"Square, Blue"}, {176, L"Letter A, Red"},
    {177, L"Letter A, Green"}, {178, L"Letter A, Blue"}, {179, L"Letter B, Red"}, {180, L"Letter B, Green"},
    {181, L"Letter B, Blue"}, {182, L"Letter C, Red"}, {183, L"Letter C, Green"}, {184, L"Letter C, Blue"},
    {185, L"Letter D, Red"}, {186, L"Letter D, Green"}, {187, L"Letter D, Blue"}, {188, L"Number 0, Red"},
    {189, L"Number 0, Green"}, {190, L"Number 0, Blue"}, {191, L"Number 1, Red"}, {192, L"Number 1, Green"},
    {193, L"Number 1, Blue"}, {194, L"Number 2, Red"}, {195, L"Number 2, Green"}, {196, L"Number 2, Blue"},
    {197, L"Number 3, Red"}, {198, L"Number 3, Green"}, {199, L"Number 3, Blue"}, {200, L"Number 4, Red"},
    {201, L"Number 4, Green"}, {202, L"Number 4, Blue"}, {203, L"Number 5, Red"}, {204, L"Number 5, Green"},
    {205, L"Number 5, Blue"}, {206, L"Number 6, Red"}, {207, L"Number 6, Green"}, {208, L"Number 6, Blue"},
    {209, L"Number 7, Red"}, {210, L"Number 7, Green"}, {211, L"Number 7, Blue"}, {212, L"Number 8, Red"},
    {213, L"Number 8, Green"}, {214, L"Number 8, Blue"}, {215, L"Number 9, Red"}, {216, L"Number 9, Green"},
    {217, L"Number 9, Blue"}, {218, L"Triangle, Blue"}, {219, L"Triangle, Green"}, {220, L"Triangle, Red"},
    {221, L"Contact, Blonde"}, {222, L"Contact, Clown"}, {223, L"Contact, Glasses"}, {224, L"Contact, Panda"},
    {225, L"Multi-Cache"}, {226, L"Letterbox Cache"}, {227, L"Puzzle Cache"}, {228, L"Library"},
    {229, L"Ground Transportation"}, {230, L"City Hall"}, {231, L"Winery"}, {232, L"ATV"}, {233, L"Big Game"},
    {234, L"Blind"}, {235, L"Blood Trail"}, {236, L"Cover"}, {237, L"Covey"}, {238, L"Food Source"},
    {239, L"Furbearer"}, {240, L"Lodge"}, {241, L"Small Game"}, {242, L"Animal Tracks"}, {243, L"Treed Quarry"},
    {244, L"Tree Stand"}, {245, L"Truck"}, {246, L"Upland Game"}, {247, L"Waterfowl"}, {248, L"Water Source"},
};

// The cast checks nothing, so a test can also build symbols that have no row, such as 249, and see
// them refused.
wdb::Symbol_t Symbol(std::uint32_t value) { return static_cast<wdb::Symbol_t>(value); }

// Both sides are copied into the same plain pair type, so that one comparison covers numbers,
// names, order and length. A row added to the table has to be added to the reference here as well,
// and the count adjusted.
TEST(GpxSymbolTable, Holds313RowsExactlyAsListed) {
    // std::wstring makes the comparison go by text; with the literals' pointers it would go by
    // address.
    std::vector<std::pair<std::uint32_t, std::wstring>> expected;
    for (const Row_t& row : kStandardRows) {
        expected.emplace_back(row.symbol, row.name);
    }
    // The custom symbols start at 500, not directly after 248: k = 0 gives 500 with "Custom 0",
    // and k = 63 gives 563 with "Custom 63".
    for (std::uint32_t k = 0; k < 64; ++k) {
        expected.emplace_back(500 + k, L"Custom " + std::to_wstring(k));
    }
    std::vector<std::pair<std::uint32_t, std::wstring>> actual;
    for (const auto& [symbol, name] : SymbolTable()) {
        actual.emplace_back(symbol, name);
    }
    // Checks the reference itself before it is used: 249 listed rows plus 64 custom ones make 313.
    // An accidental deletion in the list above stops the test here, and the comparison below then
    // holds the table to the same size.
    ASSERT_EQ(313u, expected.size());
    // Vectors compare element by element, so two rows that swapped places fail even though each is
    // right in itself.
    EXPECT_EQ(expected, actual);
    // Two calls must return a reference to the same object, not to a table built anew for each
    // call.
    EXPECT_EQ(&SymbolTable(), &SymbolTable());
}

TEST(GpxSymbolTable, SymbolToNameGivesTheRowsNameAndRefusesSymbolsWithoutARow) {
    // The samples include the edges of both ranges: 248 is the last standard symbol, 500 and 563
    // are the first and last custom ones.
    EXPECT_EQ(L"Waypoint", SymbolToName(Symbol(18)));
    EXPECT_EQ(L"Custom 0", SymbolToName(Symbol(500)));
    EXPECT_EQ(L"Custom 63", SymbolToName(Symbol(563)));
    EXPECT_EQ(L"Water Source", SymbolToName(Symbol(248)));
    EXPECT_EQ(L"City (Capitol)", SymbolToName(Symbol(72)));
    // The numbers without a row sit just past the standard range (249), inside the gap (300), just
    // before and just after the custom range (499 and 564), and at the 32-bit maximum.
    for (const std::uint32_t missing : {249u, 300u, 499u, 564u, 0xFFFFFFFFu}) {
        EXPECT_THROW(SymbolToName(Symbol(missing)), glo::OutOfRange_t) << missing;
    }
}

// A name that matches no row is no error: the result is 18, the same value that the name
// "Waypoint" gives, so a caller cannot tell the two apart by the result.
TEST(GpxSymbolTable, NameToSymbolIgnoresLetterCaseAndNothingElse) {
    struct Case_t {
        const wchar_t* name;
        std::uint32_t symbol;
    };
    // The first ten names match a row, some only after folding case. The last seven differ by more
    // than case and fall back to 18: empty text, a space before or after, the space missing after
    // a comma, a number past "Custom 63", an accented letter, a trailing newline.
    const Case_t cases[] = {
        {L"Anchor", 0},
        {L"anchor", 0},
        {L"ANCHOR", 0},
        {L"Custom 63", 563},
        {L"custom 0", 500},
        {L"Retrovia Point", 67},
        {L"city (capitol)", 72},
        {L"NUMBER 9, BLUE", 217},
        {L"Contact, Blonde", 221},
        {L"geocache found", 118},
        {L"", 18},
        {L" Anchor", 18},
        {L"Anchor ", 18},
        {L"Diamond,Green", 18},
        {L"Custom 64", 18},
        {L"Ánchor", 18},
        {L"Flag, Blue\n", 18},
    };
    for (const Case_t& c : cases) {
        // The cast lets both sides compare as plain numbers, and the name is narrowed to UTF-8 for
        // the failure message.
        EXPECT_EQ(c.symbol, static_cast<std::uint32_t>(Document_t::NameToSymbol(c.name))) << test::Narrow(c.name);
    }
}

// Also shows that no two rows have names differing only in case: they would share one lookup
// result, and one of them would get the other's symbol.
TEST(GpxSymbolTable, EveryNameFindsItsOwnSymbolAndAnImportedNameIsWrittenAsListed) {
    for (const auto& [symbol, name] : SymbolTable()) {
        EXPECT_EQ(symbol, Document_t::NameToSymbol(name)) << test::Narrow(name);
    }
    // The lower-case name gives 118, and 118 gives the table's spelling, so the letter case of the
    // imported text is not kept.
    EXPECT_EQ(L"Geocache Found", SymbolToName(Document_t::NameToSymbol(L"geocache found")));
}

}  // namespace
}  // namespace gpxex
