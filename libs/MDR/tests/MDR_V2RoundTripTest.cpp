// unity: alone (file-local names that another source of its target defines too)
// Round trips of the second-version place levels: both fixtures, with their
// string sections plain or Huffman-coded, trimmed to one, some and all maps
// with the whole trimmer, the output opened by the
// reader and read back through its own records: each kept place with its
// per-map records, each kept city with its street list (the streets' labels
// through the place streets), the points of the first type group with their
// section 34 label, the country pairs, and nothing of a dropped map; the
// same trims over maps with label subfiles name every kept item through
// them; a country name with a second form sets the qualifier bits.

#include "MDR_SecondVersion.h"
#include "MDR_TestSupport.h"
#include "MPL_TrimFixtureV2.h"

#include <algorithm>
#include <set>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::TrimIndex_t;

// The fixture's layout, shared by both levels: maps of the places, the
// maps of the streets (one place street and one section 7 street each).
const std::vector<std::vector<std::uint32_t>> kPlaceMaps = {{1, 2}, {3, 4}, {5}};
const std::uint32_t kStreetMaps[] = {1, 1, 2, 3, 4, 5};

struct Case_t {
    bool countries;
    Selection_t selection;
    bool coded = false;
};

void PrintTo(const Case_t& c, std::ostream* os) {
    *os << (c.coded ? "coded " : "") << (c.countries ? "countries" : "states");
    for (std::uint32_t id : c.selection) *os << ' ' << id;
}

class V2RoundTripTest : public ::testing::TestWithParam<Case_t> {
protected:
    void SetUp() override {
        index = GetParam().countries ? mpl::test::ExampleTrimIndexV2Countries(&names)
                                     : mpl::test::ExampleTrimIndexV2States(&names);
        index.mdr.code_strings = GetParam().coded;
        trim = std::make_unique<Trim_t>(mpl::test::BuildTrimIndex(index));
        trim->Run(GetParam().selection);
        ASSERT_TRUE(trim->ResultOpens());
        for (std::uint32_t id : GetParam().selection) maps.insert(id - 5000);
    }

    bool Kept(std::uint32_t map) const { return maps.count(map) != 0; }
    std::uint32_t NewMap(std::uint32_t map) const {
        return Kept(map) ? static_cast<std::uint32_t>(std::distance(maps.begin(), maps.find(map)) + 1) : 0;
    }
    // The kept places (0-based source indexes) and streets (1-based).
    std::vector<std::uint32_t> KeptPlaces() const {
        std::vector<std::uint32_t> kept;
        for (std::uint32_t c = 0; c < 3; ++c) {
            for (std::uint32_t m : kPlaceMaps[c]) {
                if (Kept(m)) {
                    kept.push_back(c);
                    break;
                }
            }
        }
        return kept;
    }

    mpl::test::V2Names_t names;
    TrimIndex_t index;
    std::unique_ptr<Trim_t> trim;
    std::set<std::uint32_t> maps;
};

TEST_P(V2RoundTripTest, PlacesAndTheirPerMapRecords) {
    MDB_mdr_type& out = trim->Result();
    const bool countries = GetParam().countries;
    const int global = countries ? 29 : 28, perMap = countries ? 24 : 23;
    const std::vector<std::uint32_t> kept = KeptPlaces();
    ASSERT_EQ(kept.size(), out.sections[global].count);
    std::uint32_t n = 1;
    std::set<std::uint32_t> seen;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        std::uint32_t first = 0;
        bool primary = false;
        if (countries) {
            MDB_mdr29_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr29_read_record(&out, &r, static_cast<std::uint32_t>(k + 1)));
            first = r.first_per_map;
            primary = r.primary_mark != 0;
        } else {
            MDB_mdr28_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr28_read_record(&out, &r, static_cast<std::uint32_t>(k + 1)));
            first = r.first_per_map;
            primary = r.primary_mark != 0;
        }
        EXPECT_TRUE(primary);
        EXPECT_EQ(n, first) << k;
        // The place's per-map records: its kept maps, in order.
        for (std::uint32_t m : kPlaceMaps[kept[k]]) {
            if (!Kept(m)) continue;
            std::uint32_t map = 0, label = 0;
            if (countries) {
                MDB_mdr24_record_type r;
                ASSERT_EQ(MDB_OK, MDB_mdr24_read_record(&out, &r, n));
                map = r.map;
                label = r.label;
            } else {
                MDB_mdr23_record_type r;
                ASSERT_EQ(MDB_OK, MDB_mdr23_read_record(&out, &r, n));
                map = r.map;
                label = r.label;
            }
            EXPECT_EQ(NewMap(m), map);
            EXPECT_EQ(0x500 + m - 1, label & 0x3FFFFF);
            seen.insert(m);
            ++n;
        }
    }
    EXPECT_EQ(n - 1, out.sections[perMap].count);
    // Country pairs only where both countries stay.
    if (countries) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, pairs;
        for (const auto& [key, member] : {std::pair{0u, 2u}, std::pair{1u, 0u}}) {
            const auto a = std::find(kept.begin(), kept.end(), key), b = std::find(kept.begin(), kept.end(), member);
            if (a != kept.end() && b != kept.end()) {
                expected.push_back({static_cast<std::uint32_t>(a - kept.begin() + 1),
                                    static_cast<std::uint32_t>(b - kept.begin() + 1)});
            }
        }
        for (std::uint32_t p = 1; p <= out.sections[43].count; ++p) {
            MDB_mdr43_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr43_read_record(&out, &r, p));
            pairs.push_back({r.key, r.member});
        }
        EXPECT_EQ(expected, pairs);
    }
}

TEST_P(V2RoundTripTest, CitiesAndTheirStreetLists) {
    MDB_mdr_type& out = trim->Result();
    const bool countries = GetParam().countries;
    const int placeSection = countries ? 29 : 28;
    const std::uint32_t firstStreet[] = {1, 3, 4, 5, 6};
    // The kept place streets in order: their new numbers.
    std::vector<std::uint32_t> keptStreets;
    for (std::uint32_t s = 1; s <= 6; ++s) {
        if (Kept(kStreetMaps[s - 1])) keptStreets.push_back(s);
    }
    ASSERT_EQ(keptStreets.size(), out.sections[countries ? 22 : 21].count);
    EXPECT_EQ(0x60000u, out.sections[20].flags);
    std::uint32_t n = 0;
    for (std::uint32_t city = 1; city <= 5; ++city) {
        if (!Kept(city)) continue;
        MDB_mdr5_record_type r;
        ASSERT_EQ(MDB_OK, MDB_mdr5_read_record(&out, &r, ++n));
        EXPECT_EQ(NewMap(city), r.map);
        EXPECT_EQ(city, r.city);
        EXPECT_EQ(0x200 + city - 1, r.label & 0x3FFFFF);
        EXPECT_NE(0u, r.label & 0x800000);
        EXPECT_EQ(1, r.primary_mark);
        EXPECT_EQ(city - 1, r.value);
        // The city's place: the kept place of its map.
        ASSERT_GE(r.place_list, 1u);
        ASSERT_LE(r.place_list, out.sections[placeSection].count);
        std::uint32_t placeFirst = 0;
        if (countries) {
            MDB_mdr29_record_type p;
            ASSERT_EQ(MDB_OK, MDB_mdr29_read_record(&out, &p, r.place_list));
            placeFirst = p.first_street;
        } else {
            MDB_mdr28_record_type p;
            ASSERT_EQ(MDB_OK, MDB_mdr28_read_record(&out, &p, r.place_list));
            placeFirst = p.first_street;
        }
        // The streets of its place that are kept, and of them its own.
        const std::uint32_t c = city <= 2 ? 0 : city <= 4 ? 1 : 2;
        std::uint32_t placeCount = 0;
        for (std::uint32_t s : keptStreets) {
            const std::uint32_t m = kStreetMaps[s - 1];
            placeCount += std::find(kPlaceMaps[c].begin(), kPlaceMaps[c].end(), m) != kPlaceMaps[c].end() ? 1 : 0;
        }
        MDB_mdr_packed_array_type array;
        array.offset = r.streets_offset;
        array.entry_width = BitsForCount(placeCount);
        array.base = placeFirst;
        std::uint32_t k = 0;
        for (std::uint32_t s = firstStreet[city - 1]; s <= 6 && kStreetMaps[s - 1] == city; ++s, ++k) {
            MDB_street_record_type street;
            ASSERT_EQ(MDB_OK, MDB_mdr_read_street_record(&out, &street, k + 1, 1, 1, &array)) << city;
            EXPECT_EQ(0x100 + s - 1, street.label & 0x3FFFFF) << city << " street " << s;
            EXPECT_EQ(NewMap(city), street.map);
        }
    }
    EXPECT_EQ(n, out.sections[5].count);
}

TEST_P(V2RoundTripTest, PointsOfTheFirstTypeGroup) {
    MDB_mdr_type& out = trim->Result();
    const std::uint32_t pointMaps[] = {1, 2, 3};
    std::uint32_t n = 0;
    for (std::uint32_t p = 1; p <= 3; ++p) {
        if (!Kept(pointMaps[p - 1])) continue;
        MDB_mdr11_record_type r;
        ASSERT_EQ(MDB_OK, MDB_mdr11_read_record(&out, &r, ++n, 0));
        EXPECT_EQ(NewMap(pointMaps[p - 1]), r.map);
        EXPECT_EQ(p, r.position & 0xFF);
        if (p == 1) {
            // Through section 34: the referenced label.
            ASSERT_EQ(MDB_OK, MDB_mdr34_read_record(&out, &r, 1));
            EXPECT_EQ(0x123u, r.label & 0x3FFFFF);
        } else {
            EXPECT_EQ(0x300u + p - 1, r.label & 0x3FFFFF);
        }
        MDB_mdr_entry_type entry;
        ASSERT_EQ(MDB_OK, MDB_mdr10_read_record(&out, &entry, n));
        EXPECT_EQ(p == 2 ? 2 : 1, entry.byte);
    }
    EXPECT_EQ(n, out.sections[11].count);
    if (n != 0) {
        MDB_mdr_entry_type group;
        ASSERT_EQ(MDB_OK, MDB_mdr9_read_record(&out, &group, 1));
        EXPECT_EQ(1, group.byte);
        EXPECT_EQ(1u, group.number);
    }
}

// The whole-name cell of a name by the filters' rules: the XOR of its
// words' string hashes, masked.
std::uint32_t WholeCell(const std::string& name, std::uint32_t mask) {
    std::uint32_t acc = 0, h = 5381;
    bool inWord = false;
    for (char c : name + ',') {
        if (std::string(",\x20-'/.&\\\"").find(c) != std::string::npos) {
            if (inWord) acc ^= h & mask;
            h = 5381;
            inWord = false;
        } else {
            h = h * 33 + static_cast<unsigned char>(c);
            inWord = true;
        }
    }
    return acc;
}

TEST_P(V2RoundTripTest, KeptNamesArePositiveInTheFilters) {
    MDB_mdr_type& out = trim->Result();
    const Bytes_t& bytes = trim->output;
    // The reader's filters: cities, states, countries.
    const auto positive = [&](int filter, const std::string& name) {
        const std::uint32_t bits = (out.filters[filter][2] & 0x1F) + 1;
        const std::uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
        EXPECT_EQ((mask >> 1) + 1, out.filters[filter][1]);
        const std::uint32_t h = WholeCell(name, mask);
        const std::uint8_t byte = bytes.at(out.filters[filter][0] + (h >> 1));
        return (((h & 1) == 0 ? byte >> 4 : byte) & 3) == 3;
    };
    for (std::uint32_t city = 1; city <= 5; ++city) {
        if (Kept(city)) {
            EXPECT_TRUE(positive(0, names.cities[city - 1])) << names.cities[city - 1];
        }
    }
    for (std::uint32_t c : KeptPlaces()) {
        EXPECT_TRUE(positive(GetParam().countries ? 2 : 1, names.places[c])) << names.places[c];
    }
    // The trimmer's own delimiters, not the source's.
    const OpenIndex_t source(mpl::test::BuildTrimIndex(index));
    ASSERT_NE(nullptr, source.state.delimiter);
    EXPECT_STREQ(" ,;-/'.()", source.state.delimiter);
    ASSERT_NE(nullptr, out.delimiter);
    EXPECT_STREQ(",\x20-'/.&\\\"", out.delimiter);
}

// The 4-bit cell of a written filter (0 cities, 1 states, 2 countries)
// that a name takes, or with a qualifier the cell of its qualifier bit.
std::uint8_t FilterCell(const MDB_mdr_type& out, const Bytes_t& bytes, int filter, const std::string& name,
                        const std::string& qualifier = "") {
    const std::uint32_t bits = (out.filters[filter][2] & 0x1F) + 1;
    const std::uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    std::uint32_t h = WholeCell(name, mask);
    if (!qualifier.empty()) {
        std::uint32_t q = 5381;
        for (char c : qualifier) q = q * 33 + static_cast<unsigned char>(c);
        h ^= q & mask;
    }
    const std::uint8_t byte = bytes.at(out.filters[filter][0] + (h >> 1));
    return ((h & 1) == 0 ? byte >> 4 : byte) & 0xF;
}

TEST(V2NamesTest, ACountryNameWithASecondFormQualifiesItsPlacesAndCities) {
    // The country of map 5 gets a second form after the separator: it is
    // the qualifier of the names of its places and cities, and at the
    // country level also a whole name itself.
    struct Level_t {
        bool countries;
        std::string country, second, place;
    };
    for (const Level_t& level : {Level_t{true, "SUISSE", "SCHWEIZ", "SUISSE"},
                                 Level_t{false, "AUSTRIA", "OSTERREICH", "TYROL"}}) {
        SCOPED_TRACE(level.country);
        TrimIndex_t index =
            level.countries ? mpl::test::ExampleTrimIndexV2Countries() : mpl::test::ExampleTrimIndexV2States();
        mpl::test::Mdr_t& m = index.mdr;
        const std::string old = level.country + '\0';
        const auto found = std::search(m.strings.begin(), m.strings.end(), old.begin(), old.end());
        ASSERT_NE(m.strings.end(), found);
        const auto from = static_cast<std::uint32_t>(found - m.strings.begin());
        const auto to = static_cast<std::uint32_t>(m.strings.size());
        const std::string twoForms = level.country + '\x1D' + level.second;
        m.strings.insert(m.strings.end(), twoForms.begin(), twoForms.end());
        m.strings.push_back(0);
        for (auto& name : m.country_names) {
            if (name.text == from) name.text = to;
        }
        for (auto& place : m.countries) {
            if (place.string == from) place.string = to;
        }
        Trim_t trim(mpl::test::BuildTrimIndex(index));
        trim.Run({5001, 5005});
        ASSERT_TRUE(trim.ResultOpens());
        MDB_mdr_type& out = trim.Result();
        const int placeFilter = level.countries ? 2 : 1;
        EXPECT_EQ(3, FilterCell(out, trim.output, placeFilter, level.place) & 3);
        EXPECT_NE(0, FilterCell(out, trim.output, placeFilter, level.place, level.second) & 4);
        EXPECT_NE(0, FilterCell(out, trim.output, 0, "GENEVE", level.second) & 4);
        if (level.countries) {
            EXPECT_EQ(3, FilterCell(out, trim.output, placeFilter, level.second) & 3);
        }
    }
}

std::string ItemName(MDB_mdr_type& state, void* item, std::uint32_t kind) {
    char buffer[152] = {};
    EXPECT_EQ(MDB_OK, MDB_mdr_get_item_name(&state, item, kind, buffer, 151, MDB_LBL_NARROW)) << kind;
    return buffer;
}

// The same trim over maps with label subfiles: the output has no string
// section, so every kept city, place, place street and point must be named
// through its map's labels as the source names it.
TEST_P(V2RoundTripTest, NamesComeBackThroughTheMapsLabels) {
    const bool countries = GetParam().countries;
    TrimIndex_t source =
        countries ? mpl::test::ExampleTrimIndexV2Countries() : mpl::test::ExampleTrimIndexV2States();
    source.mdr.code_strings = GetParam().coded;
    const mpl::test::MapsDatabaseRef_t database = mpl::test::LabelTrimIndexV2(source, names);
    database->Add(L"SET.MDR", mpl::test::BuildTrimIndex(source));
    ScratchFolder_t folder;
    {
        MDB_mdr_type in;
        ASSERT_EQ(MDB_OK, OpenIndex(in, database, "SET"));
        EXPECT_EQ(GetParam().coded ? 1 : 0, in.sections[15].encoding);
        Trimmer_t trimmer(in);
        trimmer.SetClock(FixedClock);
        EXPECT_NO_THROW(trimmer.Trim((folder.Path() / "OUT.MDR").wstring(), GetParam().selection, nullptr, nullptr));
        CloseIndex(in);
    }
    database->Add(L"OUT.MDR", ReadFile(folder.Path() / "OUT.MDR"));
    std::unique_ptr<MDB_mdr_type, void (*)(MDB_mdr_type*)> out(new MDB_mdr_type(), [](MDB_mdr_type* s) {
        MDB_mdr_close(s);
        delete s;
    });
    ASSERT_EQ(MDB_OK, MDB_mdr_open(out.get(), "OUT", nullptr, mpl::test::ImageOf(database)));
    EXPECT_EQ(0u, out->sections[15].size);

    std::uint32_t n = 0;
    for (std::uint32_t city = 1; city <= 5; ++city) {
        if (!Kept(city)) continue;
        MDB_mdr5_record_type r;
        ASSERT_EQ(MDB_OK, MDB_mdr5_read_record(out.get(), &r, ++n));
        EXPECT_EQ(names.cities[city - 1], ItemName(*out, &r, MDB_ITEM_CITY));
    }
    const std::vector<std::uint32_t> kept = KeptPlaces();
    for (std::uint32_t k = 1; k <= kept.size(); ++k) {
        if (countries) {
            MDB_mdr29_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr29_read_record(out.get(), &r, k));
            EXPECT_EQ(names.places[kept[k - 1]], ItemName(*out, &r, MDB_ITEM_COUNTRY));
        } else {
            MDB_mdr28_record_type r;
            ASSERT_EQ(MDB_OK, MDB_mdr28_read_record(out.get(), &r, k));
            EXPECT_EQ(names.places[kept[k - 1]], ItemName(*out, &r, MDB_ITEM_REGION));
        }
    }
    n = 0;
    for (std::uint32_t s = 1; s <= 6; ++s) {
        if (!Kept(kStreetMaps[s - 1])) continue;
        MDB_street_record_type r;
        ++n;
        ASSERT_EQ(MDB_OK, countries ? MDB_mdr22_read_record(out.get(), &r, n) : MDB_mdr21_read_record(out.get(), &r, n));
        EXPECT_EQ(names.streets[s - 1], ItemName(*out, &r, MDB_ITEM_STREET));
    }
    const std::uint32_t pointMaps[] = {1, 2, 3};
    n = 0;
    for (std::uint32_t p = 1; p <= 3; ++p) {
        if (!Kept(pointMaps[p - 1])) continue;
        ++n;
        EXPECT_EQ(names.points[p - 1], ItemName(*out, &n, MDB_ITEM_POINT)) << p;
    }
}

TEST(V2NamesTest, FiltersTakeNamesAsBytesWhateverTheCodePage) {
    // A code page no converter knows: the names still enter the filters
    // byte for byte, without a conversion.
    for (bool countries : {true, false}) {
        TrimIndex_t index =
            countries ? mpl::test::ExampleTrimIndexV2Countries() : mpl::test::ExampleTrimIndexV2States();
        index.mdr.code_page = 0xFFFF;
        Trim_t trim(mpl::test::BuildTrimIndex(index));
        EXPECT_NO_THROW(trim.Run({5001, 5003})) << countries;
    }
}

TEST(V2PlaceLevelTest, BothOrNeitherPlaceLevelIsRefusedAndLeavesNoFile) {
    TrimIndex_t both = mpl::test::ExampleTrimIndexV2States();
    both.mdr.flags21 |= 0x800;
    TrimIndex_t neither = mpl::test::ExampleTrimIndexV2States();
    neither.mdr.raw.erase(22);
    for (const TrimIndex_t* index : {&both, &neither}) {
        SCOPED_TRACE(index == &both ? "both" : "neither");
        Trim_t trim(mpl::test::BuildTrimIndex(*index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001, 5005}, nullptr, nullptr), Exception_t);
        EXPECT_EQ(0u, trim.Folder().Entries());
    }
}

std::string Name(const ::testing::TestParamInfo<Case_t>& info) {
    std::string name = std::string(info.param.coded ? "coded_" : "") + (info.param.countries ? "countries" : "states");
    for (std::uint32_t id : info.param.selection) name += "_" + std::to_string(id - 5000);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Levels, V2RoundTripTest,
                         ::testing::Values(Case_t{true, {5003}}, Case_t{true, {5005, 5002, 5004}},
                                           Case_t{true, {5001, 5002, 5003, 5004, 5005, 5006}},
                                           Case_t{false, {5002}}, Case_t{false, {5001, 5003, 5005}},
                                           Case_t{false, {5001, 5002, 5003, 5004, 5005, 5006}},
                                           Case_t{true, {5005, 5002, 5004}, true},
                                           Case_t{true, {5001, 5002, 5003, 5004, 5005, 5006}, true},
                                           Case_t{false, {5001, 5003, 5005}, true}),
                         Name);

}  // namespace
