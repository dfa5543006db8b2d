// Round trips over a built map set: three maps with label subfiles and an
// index that names its items in its string section, plain or Huffman-coded,
// trimmed to one, some and all maps. The output has no string section, so
// every name read back comes from the kept maps' label subfiles; each kept point, city, street, region
// and country must come back with the source's name and place under its
// map's new number, each region with its kept streets, nothing of a dropped
// map may remain, and every reference between the place sections must stay
// inside its section.

#include "MDR_TestSupport.h"
#include "MPL_NamedSetFixture.h"

#include <algorithm>
#include <tuple>

namespace {

using namespace mdr;
using namespace mdr::test;

constexpr std::uint32_t kNarrow = MDB_LBL_NARROW;

// The maps and the index in one database, as the maps library opens a set.
class MapSet_t {
public:
    explicit MapSet_t(bool coded)
        : named(mpl::test::ExampleNamedMapSet(1001, coded)), m_database(new mpl::test::MapsDatabase_t(false)) {
        mpl::test::AddNamedMaps(*m_database, named);
    }

    // Opens the bytes under the name as an index of the set.
    std::unique_ptr<MDB_mdr_type, void (*)(MDB_mdr_type*)> Open(const std::wstring& name, const Bytes_t& bytes) {
        m_database->Add(name + L".MDR", bytes);
        auto* state = new MDB_mdr_type();
        const std::string narrow(name.begin(), name.end());
        EXPECT_EQ(MDB_OK, OpenIndex(*state, m_database, narrow.c_str()));
        return {state, [](MDB_mdr_type* s) {
                    CloseIndex(*s);
                    delete s;
                }};
    }

    const mpl::test::NamedMapSet_t named;

private:
    mpl::test::MapsDatabaseRef_t m_database;
};

std::string Name(MDB_mdr_type& state, void* item, std::uint32_t kind) {
    char buffer[152] = {};
    EXPECT_EQ(MDB_OK, MDB_mdr_get_item_name(&state, item, kind, buffer, 151, kNarrow)) << kind;
    return buffer;
}

// A region's and a country's name of a place reference of a map.
std::pair<std::string, std::string> PlaceNames(MDB_mdr_type& state, std::uint32_t map, std::uint32_t place) {
    std::uint32_t city = 0, region = 0, country = 0;
    EXPECT_EQ(MDB_OK, MDB_mdr_resolve_place(&state, map, place, &city, &region, &country, 0));
    const bool strings = state.sections[15].size != 0;
    const auto text = [&](std::uint32_t reference) -> std::string {
        if (reference == 0) return "";
        if (strings) return Name(state, &reference, MDB_ITEM_STRING);
        std::uint32_t item[2] = {map, reference};
        return Name(state, item, MDB_ITEM_MAP_LABEL);
    };
    return {text(region), text(country)};
}

using Item_t = std::tuple<std::uint32_t, std::string, std::string, std::string>;

// (map, name, region, country) of every record of the item sections whose
// map the renumbering keeps, under its new number; unsorted order kept.
struct Items_t {
    std::vector<Item_t> points, cities, streets;
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> regions, countries;
    // Each region's kept streets (map, name), by region in order.
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> regionStreets;
};

Items_t Read(MDB_mdr_type& state, const std::map<std::uint32_t, std::uint32_t>& renumber) {
    Items_t items;
    const auto mapped = [&](std::uint32_t map) {
        const auto found = renumber.find(map);
        return found == renumber.end() ? 0u : found->second;
    };
    for (std::uint32_t n = 1; n <= state.sections[11].count; ++n) {
        MDB_mdr11_record_type record;
        EXPECT_EQ(MDB_OK, MDB_mdr11_read_record(&state, &record, n, 0));
        if (mapped(record.map) == 0) continue;
        const auto [region, country] = PlaceNames(state, record.map, record.place);
        items.points.emplace_back(mapped(record.map), Name(state, &n, MDB_ITEM_POINT), region, country);
    }
    for (std::uint32_t n = 1; n <= state.sections[5].count; ++n) {
        MDB_mdr5_record_type record;
        EXPECT_EQ(MDB_OK, MDB_mdr5_read_record(&state, &record, n));
        if (mapped(record.map) != 0) items.cities.emplace_back(mapped(record.map), Name(state, &record, MDB_ITEM_CITY), "", "");
    }
    for (std::uint32_t n = 1; n <= state.sections[7].count; ++n) {
        MDB_street_record_type record;
        EXPECT_EQ(MDB_OK, MDB_mdr7_read_record(&state, &record, n));
        if (mapped(record.map) != 0) items.streets.emplace_back(mapped(record.map), Name(state, &record, MDB_ITEM_STREET), "", "");
    }
    // A place with the kept maps among its per-map records.
    const auto place = [&](auto read_global, auto read_per_map, int global, int per_map, std::uint32_t kind,
                           auto& out) {
        for (std::uint32_t n = 1; n <= state.sections[global].count; ++n) {
            auto record = read_global(n);
            const std::uint32_t end = n < state.sections[global].count ? read_global(n + 1).first_per_map
                                                                       : state.sections[per_map].count + 1;
            std::vector<std::uint32_t> maps;
            for (std::uint32_t r = record.first_per_map; r < end; ++r) {
                if (mapped(read_per_map(r)) != 0) maps.push_back(mapped(read_per_map(r)));
            }
            if (!maps.empty()) out.emplace_back(Name(state, &record, kind), maps);
        }
    };
    place(
        [&](std::uint32_t n) {
            MDB_mdr28_record_type r;
            EXPECT_EQ(MDB_OK, MDB_mdr28_read_record(&state, &r, n));
            return r;
        },
        [&](std::uint32_t n) {
            MDB_mdr23_record_type r;
            EXPECT_EQ(MDB_OK, MDB_mdr23_read_record(&state, &r, n));
            return r.map;
        },
        28, 23, MDB_ITEM_REGION, items.regions);
    place(
        [&](std::uint32_t n) {
            MDB_mdr29_record_type r;
            EXPECT_EQ(MDB_OK, MDB_mdr29_read_record(&state, &r, n));
            return r;
        },
        [&](std::uint32_t n) {
            MDB_mdr24_record_type r;
            EXPECT_EQ(MDB_OK, MDB_mdr24_read_record(&state, &r, n));
            return r.map;
        },
        29, 24, MDB_ITEM_COUNTRY, items.countries);
    // The streets from each region's first one up to the next region's.
    const std::uint32_t regions = state.sections[28].count;
    std::vector<std::uint32_t> firsts;
    for (std::uint32_t n = 1; n <= regions; ++n) {
        MDB_mdr28_record_type r;
        EXPECT_EQ(MDB_OK, MDB_mdr28_read_record(&state, &r, n));
        firsts.push_back(r.first_street);
    }
    for (std::uint32_t n = 0; n < regions; ++n) {
        std::vector<std::pair<std::uint32_t, std::string>> streets;
        std::uint32_t end = state.sections[21].count + 1;
        for (std::uint32_t k = n + 1; k < regions; ++k) {
            if (firsts[k] != 0) {
                end = firsts[k];
                break;
            }
        }
        for (std::uint32_t r = firsts[n]; firsts[n] != 0 && r < end; ++r) {
            EXPECT_LE(r, state.sections[21].count);
            MDB_street_record_type record;
            EXPECT_EQ(MDB_OK, MDB_mdr21_read_record(&state, &record, r));
            if (mapped(record.map) != 0) {
                streets.emplace_back(mapped(record.map), Name(state, &record, MDB_ITEM_STREET));
            }
        }
        std::sort(streets.begin(), streets.end());
        items.regionStreets.push_back(streets);
    }
    std::sort(items.cities.begin(), items.cities.end());
    std::sort(items.streets.begin(), items.streets.end());
    return items;
}

// Every entry of a list section names a record of its target section.
void ExpectListInside(const MDB_mdr_type& state, int list, int target) {
    const MDB_mdr_section_type& s = state.sections[list];
    for (std::uint32_t i = 0; i < s.count; ++i) {
        std::uint32_t value = 0;
        std::vector<std::uint8_t> bytes(s.record_size);
        ASSERT_EQ(MDB_OK, mpl::MdbFileRead(state.file, static_cast<std::int32_t>(s.offset + i * s.record_size),
                                           bytes.data(), s.record_size));
        for (std::uint32_t b = 0; b < s.record_size; ++b) value |= std::uint32_t(bytes[b]) << (8 * b);
        EXPECT_GE(value, 1u) << list;
        EXPECT_LE(value, state.sections[target].count) << list;
    }
}

struct Case_t {
    Selection_t selection;
    bool coded;
};

void PrintTo(const Case_t& c, std::ostream* os) {
    *os << (c.coded ? "coded" : "plain");
    for (std::uint32_t id : c.selection) *os << ' ' << id;
}

class MapSetRoundTripTest : public ::testing::TestWithParam<Case_t> {};

TEST_P(MapSetRoundTripTest, KeptItemsComeBackWithTheirNamesPlacesAndNewMaps) {
    MapSet_t set(GetParam().coded);
    const Bytes_t source = mpl::test::BuildTrimIndex(set.named.index);
    auto in = set.Open(L"SET", source);
    ASSERT_EQ(GetParam().coded ? 1 : 0, in->sections[15].encoding);
    ScratchFolder_t folder;
    const std::filesystem::path path = folder.Path() / "OUT.MDR";
    {
        Trimmer_t trimmer(*in);
        trimmer.SetClock(FixedClock);
        trimmer.Trim(path.wstring(), GetParam().selection, nullptr, nullptr);
    }
    auto out = set.Open(L"OUT", ReadFile(path));
    // Old map numbers to new ones, and the new ones to themselves.
    std::map<std::uint32_t, std::uint32_t> renumber, same;
    for (std::uint32_t m = 1; m <= 3; ++m) {
        const Selection_t& selection = GetParam().selection;
        if (std::find(selection.begin(), selection.end(), 1000 + m) != selection.end()) {
            const auto next = static_cast<std::uint32_t>(renumber.size() + 1);
            renumber[m] = next;
            same[next] = next;
        }
    }
    const Items_t expected = Read(*in, renumber);
    const Items_t actual = Read(*out, same);
    // Every kept map holds a point, a city, a street, a region and a
    // country, each named, and every point has a place.
    EXPECT_EQ(renumber.size(), expected.points.size());
    EXPECT_EQ(renumber.size(), expected.cities.size());
    ASSERT_FALSE(expected.regions.empty());
    ASSERT_FALSE(expected.countries.empty());
    for (const Item_t& item : expected.points) {
        EXPECT_FALSE(std::get<1>(item).empty());
        EXPECT_FALSE(std::get<3>(item).empty());
    }
    for (const Item_t& item : expected.streets) EXPECT_FALSE(std::get<1>(item).empty());
    EXPECT_EQ(expected.points, actual.points);
    EXPECT_EQ(expected.cities, actual.cities);
    EXPECT_EQ(expected.streets, actual.streets);
    EXPECT_EQ(expected.regions, actual.regions);
    EXPECT_EQ(expected.countries, actual.countries);
    // Every region lists its kept streets: each selection keeps a map of
    // every region, so the regions correspond one to one.
    ASSERT_EQ(expected.regions.size(), expected.regionStreets.size());
    std::size_t listed = 0;
    for (const auto& streets : expected.regionStreets) listed += streets.size();
    EXPECT_EQ(expected.streets.size(), listed);
    EXPECT_EQ(expected.regionStreets, actual.regionStreets);
    // Nothing of a dropped map: every record's map is a kept one.
    EXPECT_EQ(expected.points.size(), out->sections[11].count);
    EXPECT_EQ(expected.cities.size(), out->sections[5].count);
    EXPECT_EQ(expected.streets.size(), out->sections[7].count);
    EXPECT_EQ(expected.regions.size(), out->sections[28].count);
    EXPECT_EQ(expected.countries.size(), out->sections[29].count);
    // The place sub-indices and the place records' first entries.
    ExpectListInside(*out, 25, 5);
    ExpectListInside(*out, 26, 28);
    ExpectListInside(*out, 27, 5);
    for (std::uint32_t n = 1; n <= out->sections[28].count; ++n) {
        MDB_mdr28_record_type r;
        ASSERT_EQ(MDB_OK, MDB_mdr28_read_record(out.get(), &r, n));
        EXPECT_LE(r.first_per_map, out->sections[23].count);
        EXPECT_LE(r.first_city, out->sections[27].count);
    }
    for (std::uint32_t n = 1; n <= out->sections[29].count; ++n) {
        MDB_mdr29_record_type r;
        ASSERT_EQ(MDB_OK, MDB_mdr29_read_record(out.get(), &r, n));
        EXPECT_LE(r.first_per_map, out->sections[24].count);
        EXPECT_LE(r.first_city, out->sections[25].count);
        EXPECT_LE(r.first_region, out->sections[26].count);
    }
    // Every region's and country's cities are the kept cities of the place.
    EXPECT_EQ(out->sections[5].count, out->sections[25].count);
}

std::string CaseName(const ::testing::TestParamInfo<Case_t>& info) {
    std::string name = info.param.coded ? "coded" : "plain";
    for (std::uint32_t id : info.param.selection) name += "_" + std::to_string(id - 1000);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Selections, MapSetRoundTripTest,
                         ::testing::Values(Case_t{{1002}, false}, Case_t{{1003, 1001}, false},
                                           Case_t{{1001, 1002, 1003}, false}, Case_t{{1002}, true},
                                           Case_t{{1003, 1001}, true}, Case_t{{1001, 1002, 1003}, true}),
                         CaseName);

}  // namespace
