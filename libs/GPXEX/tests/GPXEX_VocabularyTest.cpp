// unity: alone (file-local names that another source of its target defines too)
// The pieces the GPX mappings share: extension lookup by written name and
// namespace, the route point subclass both ways, the colour table and the
// extension documents that may come out empty.

#include "impl/GPXEX_Vocabulary.h"

#include "GPXEX_Namespaces.h"
#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gpxex {
namespace {

using test::Parsed_t;

const std::string kV2 = "http://www.vorlix.com/xmlschemas/GpxExtensions/v2";
const std::string kV3 = "http://www.vorlix.com/xmlschemas/GpxExtensions/v3";

// The content of an "extensions" element parsed without validation.
std::unique_ptr<gpx11::extensionsType> Content(const std::string& elements) {
    const Parsed_t parsed("<extensions xmlns=\"http://www.topografix.com/GPX/1/1\">" + elements + "</extensions>");
    return std::make_unique<gpx11::extensionsType>(parsed.Root());
}

// Found by namespace and local name, under any prefix or none; an element
// of the name in another namespace, or one that does not fit, is passed over.
TEST(GpxVocabulary, ExtensionsAreFoundByNamespaceAndLocalNameFirstFitWins) {
    const auto content = Content(
        "<gpxx:TrackExtension xmlns:gpxx=\"urn:other\"><gpxx:DisplayColor>Red</gpxx:DisplayColor>"
        "</gpxx:TrackExtension>"
        "<x:TrackExtension xmlns:x=\"" + kV3 + "\"><x:DisplayColor>nonsense</x:DisplayColor></x:TrackExtension>"
        "<x:TrackExtension xmlns:x=\"" + kV3 + "\"><x:DisplayColor>Blue</x:DisplayColor></x:TrackExtension>"
        "<TrackExtension xmlns=\"" + kV3 + "\"><DisplayColor>Cyan</DisplayColor></TrackExtension>"
        "<gpxx:TrackExtension xmlns:gpxx=\"" + kV3 + "\"><gpxx:DisplayColor>nonsense</gpxx:DisplayColor>"
        "</gpxx:TrackExtension>"
        "<gpxx:TrackExtension xmlns:gpxx=\"" + kV3 + "\"><gpxx:DisplayColor>Green</gpxx:DisplayColor>"
        "</gpxx:TrackExtension>");
    const auto found = FindExtension<gpxx3::TrackExtension_t>(content->any(), GpxExtensionsV3Namespace,
                                                              TrackExtensionName);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(L"Blue", std::wstring(*found->DisplayColor()));
    EXPECT_EQ(nullptr, FindExtension<gpxx2::TrackPointExtension_t>(content->any(), GpxExtensionsV2Namespace,
                                                                   TrackPointExtensionName));
    EXPECT_EQ(nullptr, FindExtension<gpxx3::TrackExtension_t>(Content("")->any(), GpxExtensionsV3Namespace,
                                                              TrackExtensionName));
}

TEST(GpxVocabulary, SubclassBytesBothWays) {
    Document_t::KeyedWaypoint_t record = NewWaypointRecord();
    const unsigned char bytes[18] = {0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0, 31, 1, 2, 3, 4, 5, 6, 7};
    ReadSubclass(xml_schema::hex_binary(bytes, sizeof bytes), record);
    EXPECT_EQ(0x7FF, record.first.GetSubclassShort());
    EXPECT_EQ(31, record.second.GetDeviceAttribute());
    EXPECT_EQ(1u, record.first.GetSubclassA());
    EXPECT_EQ(2u, record.first.GetLastNumber());
    EXPECT_EQ(0xFFFFFFFFu, record.first.GetSubclassB());
    EXPECT_EQ((wdb::WaypointId_t::SubclassBytes_t{31, 1, 2, 3, 4, 5, 6, 7}), record.first.GetSubclassBytes());
    const gpxx3::Subclass_t written = MakeSubclass(record);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 18),
              std::vector<unsigned char>(written.data(), written.data() + written.size()));

    // A last value of -1 writes the second value in its place, and reading
    // stores it as the last.
    Document_t::KeyedWaypoint_t second = NewWaypointRecord();
    second.first.SetSubclassB(0x0A0B0C0D);
    const gpxx3::Subclass_t withSecond = MakeSubclass(second);
    Document_t::KeyedWaypoint_t back = NewWaypointRecord();
    ReadSubclass(withSecond, back);
    EXPECT_EQ(0x0A0B0C0Du, back.first.GetLastNumber());

    // A short buffer stores what it holds whole; the block stays 0xFF.
    Document_t::KeyedWaypoint_t shortRecord = NewWaypointRecord();
    ReadSubclass(xml_schema::hex_binary(bytes, 7), shortRecord);
    EXPECT_EQ(1u, shortRecord.first.GetSubclassA());
    EXPECT_EQ(0xFFFFFFFFu, shortRecord.first.GetLastNumber());
    EXPECT_EQ(wdb::WaypointId_t::SubclassBytes_t(8, 0xFF), shortRecord.first.GetSubclassBytes());
}

TEST(GpxVocabulary, ColoursModesAndEmptyExtensionDocuments) {
    const ColorTable_t& table = ColorTable();
    ASSERT_EQ(17u, table.size());
    EXPECT_EQ(L"Magenta", table.FindFirst(wdb::ColorMagenta)->second);
    EXPECT_EQ(wdb::ColorTransparent, table.FindRight(L"Transparent")->first);
    EXPECT_EQ(table.end(), table.FindFirst(wdb::ColorDefault));
    EXPECT_EQ(table.end(), table.FindRight(L"magenta"));

    EXPECT_EQ(L"SymbolAndName", std::wstring(ToDisplayModeToken(wdb::DisplayMode3)));
    EXPECT_EQ(L"SymbolOnly", std::wstring(ToDisplayModeToken(wdb::DisplaySymbolOnly)));
    EXPECT_EQ(wdb::DisplaySymbolAndComment, FromDisplayModeToken(L"SymbolAndDescription"));

    EXPECT_FALSE(ToExtensionDocument(MakeTrackPointExtension(wdb::Trackpoint_t())));
    EXPECT_FALSE(ToExtensionDocument(gpxx3::TrackExtension_t()));
    const auto depth = ToExtensionDocument(MakeTrackPointExtension(
        wdb::Trackpoint_t(geo::Position_t(), glo::Optional_t<glo::Time_t>(), glo::Optional_t<double>(2.0))));
    ASSERT_TRUE(depth);
    const std::string text = test::ToText(*depth);
    EXPECT_NE(std::string::npos, text.find("<gpxx:TrackPointExtension xmlns:gpxx=\"" + kV3 + "\">")) << text;
    EXPECT_EQ(std::string::npos, text.find("Temperature")) << text;
}

}  // namespace
}  // namespace gpxex
