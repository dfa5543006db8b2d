// Writes the seeds of the index trimmer's fuzz target from the fixture
// builder (never from the trimmer):
//
//   mdr_fuzz_seeds <fuzz/corpus>
//
// mdr_trim: indexes of both layouts with sections 39 to 41 (and 35 and 36
// in the second), a short header, a table of many linked entries, each with
// points with chains, names, labels and type groups, cities, postal codes
// and streets, regions and countries with streets by place, second-version
// place levels of countries and of states, names in a Huffman-coded string
// section, each with a read window, a selection mask and a report to cancel
// after.
#include "../mdb/FUZZ_MdbWindows.h"
#include "MPL_NamedSetFixture.h"
#include "MPL_TrimFixture.h"
#include "MPL_TrimFixtureV2.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using mpl::test::Bytes_t;

std::uint8_t Selector(std::uint32_t window) {
    for (std::uint32_t i = 0; i < fuzz::MdbWindowCount; ++i) {
        if (fuzz::MdbWindows[i] == window) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

void Write(const std::filesystem::path& path, std::uint32_t window, std::uint8_t mask, std::uint8_t cancel,
           const mpl::test::TrimIndex_t& index) {
    Bytes_t bytes{Selector(window), mask, cancel};
    const Bytes_t built = mpl::test::BuildTrimIndex(index);
    bytes.insert(bytes.end(), built.begin(), built.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Two maps and one table of entries linked forward and back within it.
mpl::test::TrimIndex_t Links() {
    mpl::test::TrimIndex_t index;
    for (std::uint32_t id : {7u, 8u}) {
        mpl::test::MdrMapLists_t map;
        map.id = id;
        index.maps.push_back(map);
    }
    mpl::test::Mdr41Table_t table;
    table.layout.map = 2;
    table.layout.link = 9;
    table.layout.kind = 5;
    table.layout.f1 = 1;
    for (std::uint32_t i = 1; i <= 200; ++i) {
        mpl::test::Mdr41Entry_t entry;
        entry.map = 1 + i % 3 / 2;
        entry.link = i % 5 == 0 ? (i * 37) % 200 + 1 : 0;
        entry.f1 = entry.link != 0 ? 1 : 0;
        entry.kind = i % 4 == 1 ? 0x10 : 0;
        table.entries.push_back(entry);
    }
    index.tables41 = {table};
    return index;
}

// Points of three maps with names, labels through section 34, chains
// forward and back, type groups and a prefix index.
mpl::test::TrimIndex_t Points() {
    mpl::test::TrimIndex_t index = mpl::test::ExampleTrimIndex();
    mpl::test::Mdr_t& m = index.mdr;
    m.point_flags = 0x1 | 0x2 | 0x400 | 0x800 | (2u << 14) | (1u << 17);
    const char* names[] = {"Apple", "Apricot", "Apples", "Banana", "Banana split", "Zebra"};
    const std::uint32_t maps[] = {1, 2, 1, 3, 1, 1};
    const std::uint32_t chains[] = {3, 0, 5, 0, 0, 1};
    for (std::uint32_t i = 0; i < 6; ++i) {
        mpl::test::MdrPoint_t point;
        point.map = maps[i];
        point.point_index = i + 1;
        point.subdivision = 10 * (i + 1);
        point.label = i % 2 == 0 ? (1u << 22) | (1 + i / 4) : 0x10 * i;
        point.place = 0x0101 * (i + 1);
        point.string = static_cast<std::uint32_t>(m.strings.size());
        point.flag_byte = static_cast<std::uint8_t>(0x11 * (i + 1));
        point.chain = chains[i];
        point.extra = 7 + i;
        const std::string name = names[i];
        m.strings.insert(m.strings.end(), name.begin(), name.end());
        m.strings.push_back(0);
        m.points.push_back(point);
        index.maps[maps[i] - 1].lists[0].push_back(i + 1);
    }
    m.labels34 = {{0x00ABCDEF, 0x3F}, {0x00123456, 0x80}};
    m.types9 = {{2, 1}, {3, 3}, {9, 5}};
    m.types10 = {{1, 2}, {1, 1}, {5, 4}, {5, 6}, {7, 5}, {7, 3}};
    index.maps[0].lists[1] = {2, 4, 5, 6};
    index.maps[1].lists[1] = {1};
    index.maps[2].lists[1] = {3};
    // Prefix records of 2 bytes and 1-byte numbers, interval 1.
    m.raw[12].record_size = 3;
    m.raw[12].flags = 1 | (2u << 8);
    m.raw[12].data = {'a', 'p', 1, 'b', 'a', 4, 'z', 'e', 6};
    return index;
}

// Cities, postal codes and streets of three maps with names, places and
// leading parts, and a street prefix index.
mpl::test::TrimIndex_t Addresses() {
    mpl::test::TrimIndex_t index = Points();
    mpl::test::Mdr_t& m = index.mdr;
    const auto name = [&m](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(m.strings.size());
        m.strings.insert(m.strings.end(), text.begin(), text.end());
        m.strings.push_back(0);
        return at;
    };
    m.city_flags = 0x4 | 0x8;
    const std::uint32_t aachen = name("Aachen");
    m.cities = {{1, 1, 0x100, 0, aachen}, {2, 1, 0x200, 0, name("Berlin")}, {3, 2, 0x300, 0, aachen},
                {1, 2, 0x400, 0, name("Aalen")}};
    index.maps[0].lists[3] = {1, 4};
    index.maps[1].lists[3] = {2};
    index.maps[2].lists[3] = {3};
    m.point_flags |= 0x10;
    m.points[0].place = 0x8004;
    m.postal_flags = 0x4 | 1;
    m.postals = {{1, 0x1234, 0}, {2, 0x2222, 0}, {3, 0x0303, 0}};
    m.street_flags = 0x1 | 0x20;
    const std::uint32_t main = name("Old Main");
    m.streets = {{1, 0x11, main, 4}, {3, 0x22, main, 4}, {2, 0x33, name("Oak"), 0}, {1, 0x44, name("Main"), 0}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t map = m.streets[i].map;
        index.maps[map - 1].lists[2].push_back(i + 1);
        if (i < 3) index.maps[i].lists[4] = {i + 1};
    }
    m.raw[8].record_size = 2;
    m.raw[8].flags = 1 | (1u << 8);
    m.raw[8].data = {'M', 1, 'O', 3};
    return index;
}

// The addresses with regions and countries named through sections 13 and
// 14, their per-map and global records, streets by region and by country
// (the latter referring to section 7), and section 7 with its own
// name-part values.
mpl::test::TrimIndex_t Places() {
    mpl::test::TrimIndex_t index = Addresses();
    mpl::test::Mdr_t& m = index.mdr;
    const auto name = [&m](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(m.strings.size());
        m.strings.insert(m.strings.end(), text.begin(), text.end());
        m.strings.push_back(0);
        return at;
    };
    const std::uint32_t alpha = name("Alpha"), beta = name("Beta"), north = name("North"), east = name("East");
    m.region_names = {{1, 1, 1, north}, {2, 1, 1, north}, {3, 1, 1, east}};
    m.country_names = {{1, 0, 1, alpha}, {2, 0, 1, alpha}, {3, 0, 1, beta}};
    m.region_maps = {{1, 1, 1, 0x101}, {2, 1, 1, 0x102}, {3, 1, 1, 0x303}};
    m.country_maps = {{1, 0, 1, 0x11}, {2, 0, 1, 0x12}, {3, 0, 1, 0x23}};
    m.region_flags = 0x2;
    m.regions = {{1, 0, 1}, {3, 0, 3}};
    m.country_flags = 0x2;
    m.countries = {{1, 0, 1}, {3, 0, 2}};
    m.cities[0].place = 1;
    m.cities[1].place = 1;
    m.cities[2].place = 0x4001;
    m.street_flags = 0x1 | 0x20 | (1u << 6) | (1u << 9);
    for (std::uint32_t i = 0; i < m.streets.size(); ++i) {
        m.streets[i].small_value = i % 2;
        m.streets[i].number = i / 2;
    }
    m.flags21 = 0x1;
    m.streets21 = {m.streets[0], m.streets[3], m.streets[1]};
    index.maps[0].lists[6] = {1, 2};
    index.maps[2].lists[6] = {3};
    m.flags22 = 0x1000;
    m.streets22 = {{}, {}};
    m.streets22[0].referenced = 3;
    m.streets22[1].referenced = 2;
    index.maps[1].lists[7] = {1};
    index.maps[2].lists[7] = {2};
    return index;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "mdr_trim";
    std::filesystem::create_directories(folder);
    Write(folder / "example_4096", 4096, 0x16, 0, mpl::test::ExampleTrimIndex());
    Write(folder / "example_all_1", 1, 0x3F, 0, mpl::test::ExampleTrimIndex());
    Write(folder / "second_version_13", 13, 0x09, 0, mpl::test::ExampleTrimIndexV2());
    Write(folder / "second_version_cancel_512", 512, 0x3F, 3, mpl::test::ExampleTrimIndexV2());
    mpl::test::TrimIndex_t short700 = mpl::test::ExampleTrimIndex();
    short700.mdr.header.length = 700;
    Write(folder / "header700_7", 7, 0x01, 0, short700);
    Write(folder / "missing_map_16", 16, 0x83, 0, mpl::test::ExampleTrimIndex());
    Write(folder / "links_16", 16, 0x01, 0, Links());
    Write(folder / "points_16", 16, 0x05, 0, Points());
    Write(folder / "points_all_4096", 4096, 0x3F, 0, Points());
    Write(folder / "addresses_16", 16, 0x05, 0, Addresses());
    Write(folder / "addresses_cancel_64", 64, 0x07, 5, Addresses());
    // Second-version place levels: countries and states with their cities'
    // street references, country pairs, name filters and reduced points.
    Write(folder / "v2_countries_16", 16, 0x15, 0, mpl::test::ExampleTrimIndexV2Countries());
    Write(folder / "v2_countries_all_4096", 4096, 0x3F, 0, mpl::test::ExampleTrimIndexV2Countries());
    Write(folder / "v2_states_16", 16, 0x19, 0, mpl::test::ExampleTrimIndexV2States());
    Write(folder / "v2_states_cancel_64", 64, 0x3F, 4, mpl::test::ExampleTrimIndexV2States());
    Write(folder / "places_16", 16, 0x05, 0, Places());
    Write(folder / "places_all_4096", 4096, 0x07, 0, Places());
    // Names from a coded string section through the section 16 code table.
    Write(folder / "coded_names_16", 16, 0x05, 0, mpl::test::ExampleNamedMapSet(1, true).index);
    mpl::test::TrimIndex_t codedCountries = mpl::test::ExampleTrimIndexV2Countries();
    codedCountries.mdr.code_strings = true;
    Write(folder / "v2_countries_coded_16", 16, 0x15, 0, codedCountries);
    return 0;
}
