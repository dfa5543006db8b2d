// Built-in feature type names: entries, the subtype-0x00 fallback, defaults
// and the navigation-aid subtable.

#include "MPL_LabelUtils.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Looks up built-in type names for areas, lines and points and compares them with a table of
// expected texts. Label turns a row's kind into one of the three lookup functions, so one loop
// serves all rows. The resource module is set before the first lookup, and the test stops there if
// that fails. At the end it is addresses and not texts that are compared.
enum Class_t { Area, Line, Point };

const char* Label(Class_t kind, std::int32_t type, std::int32_t subtype) {
    switch (kind) {
    case Area: return mpl::GetAreaTypeLabel(type, subtype);
    case Line: return mpl::GetLineTypeLabel(type, subtype);
    default: return mpl::GetPointTypeLabel(type, subtype);
    }
}

TEST(LabelUtils, TypeNames) {
    ASSERT_TRUE(win::SetResourceModule(nullptr));
    struct Case_t {
        Class_t kind;
        std::int32_t type;
        std::int32_t subtype;
        const char* text;
    };
    // Rows with an unlisted subtype show the fallback: area 0x87 has its own text for subtype
    // 0x03, while 0x05 gets the same answer as 0x00. An empty text and "Unknown" are different
    // answers, as line types 0x20 and 0x47 show.
    const Case_t cases[] = {
        {Area, 0x01, 0x00, "City"},
        {Area, 0x3C, 0x07, "Lake"},
        {Area, 0x47, 0x33, "River"},  // through (0x47, 0x00)
        {Area, 0x87, 0x00, "Unknown Area"},
        {Area, 0x87, 0x05, "Unknown Area"},
        {Area, 0x87, 0x03, "Anchorage Area"},
        {Area, 0x86, 0x02, "Traffic Separation Line"},
        {Area, 0x83, 0x01, "Intertidal Zone"},
        {Area, 0x83, 0x05, "Depth Area"},
        {Area, 0x8C, 0x06, "Flat"},
        {Area, 0x13, 0x00, "Unknown Area"},
        {Area, 0x10047, 0x100, "River"},  // only the low 16 and 8 bits count
        {Line, 0x20, 0x00, ""},
        {Line, 0x25, 0x44, ""},
        {Line, 0x49, 0x03, ""},
        {Line, 0x49, 0x77, ""},
        {Line, 0x47, 0x00, "Unknown"},
        {Line, 0x47, 0x06, "Chart Boundary"},
        {Line, 0x46, 0x02, "Traffic Seperation Line"},
        {Line, 0x48, 0x08, "Ramp"},
        {Line, 0x48, 0x09, "Unpaved Road"},
        {Line, 0x4C, 0x05, "Path"},
        {Point, 0x18, 0x00, "Navaid"},
        {Point, 0x18, 0x20, "Navaid"},
        {Point, 0x18, 0x10, "Lighted Navaid"},
        {Point, 0x16, 0x01, "Horn"},
        {Point, 0x1B, 0x05, "Daybeacon"},
        {Point, 0x1B, 0xFF, "Navaid"},
        {Point, 0x2F, 0x0B, "Parking"},
        {Point, 0x2F, 0x00, "Unknown"},
        {Point, 0x104, 0x0E, "Underwater Rock"},
        {Point, 0x101, 0x01, "Light"},
        {Point, 0x110, 0x0C, "Rest Area/Tourist Information"},
        {Point, 0x1C, 0x0A, "Rock, Covered at Low Water"},
    };
    for (const Case_t& c : cases) {
        // Numbers appear in decimal in a failure message: area 0x87/0x05 reads "0 135/5".
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.type) + "/" + std::to_string(c.subtype));
        // Compares the characters; a null pointer would not pass for the empty text.
        EXPECT_STREQ(c.text, Label(c.kind, c.type, c.subtype));
    }
    EXPECT_STREQ("Unknown", mpl::GetUnknownTypeLabel());
    // Texts are kept: one entry answers one pointer, and shared strings one too.
    EXPECT_EQ(mpl::GetAreaTypeLabel(0x3C, 0), mpl::GetAreaTypeLabel(0x44, 9));
    // EXPECT_EQ on two char pointers compares addresses, so equal texts at different places would
    // fail. The two lookups here go through different functions and must still share one string.
    EXPECT_EQ(mpl::GetAreaTypeLabel(0x85, 0), mpl::GetLineTypeLabel(0x45, 7));
}

}  // namespace
