// The GPX 1.0 binding on documents parsed without validation, so that the
// binding's own rules show: the fixed version, required attributes, the fix
// enumeration and foreign elements kept at their place in schema order.

#include "GPXEX_Gpx10.h"

#include "GPXEX_Namespaces.h"
#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace gpxex {
namespace {

using test::Parsed_t;

const std::string kOpen = "<gpx xmlns=\"http://www.topografix.com/GPX/1/0\"";

std::unique_ptr<gpx10::Gpx_t> Read(const std::string& text) {
    const Parsed_t parsed(text);
    return gpx10::gpx(parsed.Document());
}

std::string Write(const gpx10::Gpx_t& gpx) {
    xml_schema::namespace_infomap map;
    map[L""].name = Gpx10Namespace;
    map[L""].schema = Gpx10SchemaLocation;
    std::ostringstream out;
    gpx10::gpx(out, gpx, map, L"UTF-8");
    return out.str();
}

TEST(Gpx10Binding, VersionCreatorAndFix) {
    EXPECT_EQ(L"1.0", Read(kOpen + " creator=\"c\"/>")->version());
    EXPECT_THROW(Read(kOpen + "/>"), xsd::cxx::tree::expected_attribute<wchar_t>);
    const auto gpx = Read(kOpen + " creator=\"c\"><wpt lat=\"1\" lon=\"2\"><fix>3d</fix></wpt></gpx>");
    EXPECT_EQ(2, static_cast<int>(static_cast<gpx10::fixType::value>(*gpx->wpt()[0].fix())));
    EXPECT_THROW(Read(kOpen + " creator=\"c\"><wpt lat=\"1\" lon=\"2\"><fix>3D</fix></wpt></gpx>"),
                 xsd::cxx::tree::unexpected_enumerator<wchar_t>);
}

TEST(Gpx10Binding, ForeignElementsKeepTheirPlaceAndNumbersTheirDigits) {
    const auto gpx = Read(kOpen + " creator=\"c\" xmlns:f=\"urn:f\">"
                                  "<wpt lat=\"-33.8688\" lon=\"2\"><ele>12.5</ele><dgpsid>3</dgpsid><f:x/></wpt>"
                                  "<rte><rtept lat=\"1\" lon=\"2\"/><f:y/></rte></gpx>");
    ASSERT_EQ(1u, gpx->wpt()[0].any().size());
    const std::string text = Write(*gpx);
    EXPECT_NE(std::string::npos, text.find("<ele>12.5000000</ele>")) << text;
    EXPECT_NE(std::string::npos, text.find("lat=\"-33.8688000\"")) << text;
    EXPECT_LT(text.find("<dgpsid>3</dgpsid>"), text.find("<f:x")) << text;
    // In a route the foreign elements stand before the route points.
    EXPECT_LT(text.find("<f:y"), text.find("<rtept")) << text;
}

}  // namespace
}  // namespace gpxex
