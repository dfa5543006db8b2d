#pragma once
// Family 7 "Coast" installed in the user's Maps folder of a temporary root,
// made before the process's catalogue is first used (the catalogue is built
// once per process, so the tests that use it run in a program of their own).

#include "MPL_TestFiles.h"
#include "MPL_TrafficFixture.h"
#include "MPL_TrimFixture.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace dvx::test::catalogue {

namespace fs = std::filesystem;

inline void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string U32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

inline constexpr std::uint32_t kProduct = 0x00070001;
inline const std::vector<std::pair<std::string, std::string>> kSubfiles = {
    {"00000001.TRE", std::string(700, 'T')},
    {"00000001.RGN", std::string(3000, 'R')},
    {"00000001.NOD", std::string(900, 'N')},
    {"00000001.DEM", std::string(1200, 'D')},
};

inline std::string Record(char type, const std::string& body) {
    return std::string(1, type) + static_cast<char>(body.size() & 0xFF) + static_cast<char>(body.size() >> 8) + body;
}
inline const std::string kSort = "sort file bytes";

inline fs::path g_root;
inline fs::path g_family;

// Family 7 "Coast", product 0x70001; its map index gives map 1 the ids 5001
// and 5003, map 2 the id 5002 and map 3 the id 5009, which no subfile holds.
inline void MakeCatalogue() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/dvxmap-catalogue-XXXXXX";
    g_root = ::mkdtemp(pattern.data());
    g_family = g_root / "data" / "vorlix" / "Maps" / "Coast.vmap";
    Write(g_family / "info.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<MapProduct xmlns=\"http://www.vorlix.com/xmlschemas/MapProduct/v1\">\n"
          "  <Name>Coast</Name>\n  <DataFormat>Original</DataFormat>\n  <ID>7</ID>\n"
          "  <IDX>coast.idx</IDX>\n  <MDR>directory</MDR>\n  <TRF>Coast.trf</TRF>\n  <TYP>Coast.typ</TYP>\n"
          "  <SubProduct>\n    <Name>Coast Charts</Name>\n    <ID>1</ID>\n    <BaseMap>base</BaseMap>\n"
          "    <TDB>product.tdb</TDB>\n    <Directory>maps</Directory>\n  </SubProduct>\n"
          "</MapProduct>\n");
    std::string body = U32(kProduct) + std::string("\x2C\x01", 2) + std::string("Coast Charts", 13) +
                       std::string("\x01\x00", 2) + std::string("Coast", 6);
    // Map 1: its four subfiles with their sizes and names.
    std::string leaf = U32(1) + U32(0) + U32(1) + U32(2) + U32(3) + U32(4) + std::string("One", 4) +
                       std::string("\x07\x00\x04\x00", 4);
    for (const auto& [name, bytes] : kSubfiles) leaf += U32(static_cast<std::uint32_t>(bytes.size()));
    leaf += std::string("\x09\x01\x02", 3) + U32(0);
    for (const auto& [name, bytes] : kSubfiles) leaf += name + std::string(1, '\0');
    Write(g_family / "maps" / "product.tdb", Record('P', body) + Record('L', leaf));
    for (const auto& [name, bytes] : kSubfiles) Write(g_family / "maps" / "00000001" / name, bytes);
    Write(g_family / "maps" / "base" / "BASE.TRE", "x");
    Write(g_family / "directory" / "COAST.MDR", Text(mpl::test::BuildTrimIndex(mpl::test::ExampleTrimIndex())));
    Write(g_family / "directory" / "COAST.SRT", kSort);
    mpl::test::Trf_t traffic = mpl::test::ExampleTrf();
    traffic.map_ids = {0, 5001, 5002};
    const mpl::test::Bytes_t trafficBytes = mpl::test::BuildTrf(traffic).bytes;
    Write(g_family / "Coast.trf", Text(trafficBytes));
    // The test hooks open plain files from the folders registered with them.
    mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t());
    folder->Add(L"Coast.trf", trafficBytes);
    mpl::test::RegisterFolder(g_family.wstring() + L"/", folder);
    Write(g_family / "Coast.typ", "type file");
    Write(g_family / "coast.idx", "Midx" + std::string("\0\0", 2) + U32(12) + U32(4) + U32(5001) + U32(kProduct) +
                                       U32(1) + U32(5002) + U32(kProduct) + U32(2) + U32(5003) + U32(kProduct) +
                                       U32(1) + U32(5009) + U32(kProduct) + U32(3));
    ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
    ::setenv("VORLIX_REGISTRY_DIR", (g_root / "registry").c_str(), 1);
    fs::create_directories(g_root / "registry");
}

}  // namespace dvx::test::catalogue
