// Writes the seeds of the object text and item name fuzz targets from the
// fixture builder (never from the reader):
//
//   mdbname_fuzz_seeds <fuzz/corpus>
//
// mdb_object_label: a map of polylines (two drawing roads), polygons and
// points with their labels, postal codes and properties records, and a road
// network with continuation roads and an address block, under several
// option sets; mdb_item_names: an index naming its items itself (plain and
// coded strings) or leaving them to its map, with the map's places, postal
// codes and coded groups.
#include "FUZZ_MdbWindows.h"
#include "MPL_IndexFixture.h"
#include "MPL_LabelFixture.h"
#include "MPL_ObjectFixture.h"
#include "MPL_RoadFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using mpl::test::Bytes_t;

// A failed open leaves the stream in a failed state, so write does nothing and the one check below
// catches both cases. An existing seed of the same name is truncated and replaced.
void Write(const std::filesystem::path& path, const Bytes_t& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void Append(Bytes_t& out, const Bytes_t& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The length goes out low byte first: 300 bytes (0x012C) start with 2C 01. A longer part ends the
// program, because a cut length would make the target split every later part in the wrong place.
void Part(Bytes_t& out, const Bytes_t& bytes) {
    if (bytes.size() > 0xFFFF) {
        std::fprintf(stderr, "a seed's part is too long\n");
        std::exit(1);
    }
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
    Append(out, bytes);
}

// Low byte first, the order in which the targets shift their four option bytes together: 0x808028
// becomes 28 80 80 00.
void Word(Bytes_t& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The offset moves both ends north from the centre that the subdivision below also uses, so
// offsets 0, 10 and 20 give lines spanning 0 to 5, 10 to 15 and 20 to 25 without overlap.
mpl::test::StdLine_t Line(std::uint8_t type, std::uint32_t label, std::int32_t offset) {
    mpl::test::StdLine_t l;
    l.type = type;
    l.label = label;
    const mpl::test::Coord_t c{0x100000 * 256, 0x80000 * 256};
    l.points = {{c.lat + offset * 256, c.lon}, {c.lat + (offset + 5) * 256, c.lon + 7 * 256}};
    return l;
}

// One map is built once and written 18 times, for 6 option sets with 3 number bytes each. The
// seeds differ only in the seven bytes before the parts.
void ObjectLabelSeeds(const std::filesystem::path& dir) {
    mpl::test::LabelFile_t lbl(9);
    const std::uint32_t main = lbl.AddText("MAIN ST");
    const std::uint32_t route = lbl.AddText("CO RD 12");
    const std::uint32_t exit = lbl.AddText("12");
    mpl::test::ByteWriter_t postals;
    // Two 24-bit labels make up the 6 bytes named in the section below, 3 for each; another label
    // needs that 6 raised too.
    postals.U24(main).U24(route);
    lbl.SetSection(8, mpl::test::LblSection_t{0, 6, 3}, postals.Get());

    mpl::test::ByteRoad_t a;
    a.labels = {mpl::test::RoadLabel_t{route}, mpl::test::RoadLabel_t{main, 10, 4}};
    a.direction_codes = true;
    a.acceptance = 0xF0;
    a.continuation = 1;
    mpl::test::ByteRoad_t b;
    b.labels = {mpl::test::RoadLabel_t{main, {}, 0, 1}};
    b.language_width = 2;
    b.flags = 0x50;
    b.acceptance = 0x10;
    mpl::test::ByteWriter_t tail;
    tail.U16(0x2800).U16(1).U8(1).U8(2).U16(0xAAAA).U8(0x20).U8(0x0C).U8(3).Zeros(25);
    b.tail = tail.Get();
    // Roads a and b hold each other's position in the list passed to BuildByteRoads (1 and 0), so
    // their continuations form a loop. Reordering that list means changing both values.
    b.continuation = 0;
    mpl::test::RoadNet_t net;
    // The roads must be built before the entries and polylines below, which need the references
    // that only the build yields.
    net.roads = mpl::test::BuildByteRoads({a, b});
    net.net.byte53 = 1;
    net.entries = {net.roads.references[0], net.roads.references[1]};

    mpl::test::ObjectMap_t objects;
    mpl::test::Subdivision_t sub;
    sub.centre = {0x100000 * 256, 0x80000 * 256};
    // The first line carries a plain label offset; the other two set 0x800000 to mark the value as
    // a road reference instead.
    sub.polylines = {Line(0x41, main, 0), Line(0x06, 0x800000 | net.roads.references[0], 10),
                     Line(0x08, 0x800000 | net.roads.references[1], 20)};
    sub.polygons = {Line(0x05, route, 0)};
    mpl::test::StdPoint_t point;
    point.type = 0x20;
    point.label = exit;
    point.at = sub.centre;
    sub.points = {point};
    objects.levels = {mpl::test::ObjectLevel_t{0, 24, {sub}}};
    const mpl::test::BuiltObjectMap_t built = mpl::test::BuildObjectMap(objects);

    const std::uint32_t option_sets[] = {0x800000, 0x0, 0x800028 | 0x8000, 0x10040, 0x900800, 0xA00000};
    int n = 0;
    for (std::uint32_t options : option_sets) {
        // The target takes the object index from the low three bits plus 1 and a small number from
        // the bits above them. 0x00 gives index 1 and number 0; 0x21 gives number 4 and, through
        // bit 0x20, a line known only by its road; 0x42 gives index 3, number 8 and the road
        // reference mark.
        for (std::uint8_t numbers : {0x00, 0x21, 0x42}) {
            Bytes_t seed;
            // With n from 0 to 17 this picks the windows 1 to 17 and then 512.
            seed.push_back(static_cast<std::uint8_t>(n % fuzz::MdbWindowCount));
            Word(seed, options);
            seed.push_back(numbers);
            // The target reduces this modulo its eight buffer sizes, so n = 13 selects entry 5,
            // which is 151 bytes.
            seed.push_back(static_cast<std::uint8_t>(n));
            Part(seed, lbl.Build());
            Part(seed, mpl::test::BuildRoadNet(net));
            Part(seed, built.tre);
            // The region subfile has no length in front, since the target takes whatever is left;
            // it has to stay last.
            Append(seed, built.rgn);
            Write(dir / ("map-" + std::to_string(n++)), seed);
        }
    }
}

void ItemNameSeeds(const std::filesystem::path& dir) {
    mpl::test::LabelFile_t lbl(9);
    const std::uint32_t city = lbl.AddText("SPRINGFIELD");
    const std::uint32_t region = lbl.AddText("ILLINOIS");
    const std::uint32_t country = lbl.AddText("USA");
    // The literal is split because a hex escape takes every hex digit that follows, and C and D
    // would become part of it.
    const std::uint32_t street = lbl.AddText("AB\x1B" "CD");
    lbl.SetCountries({mpl::test::CountryRecord_t{country, {}, 0}}, false);
    lbl.SetRegions({mpl::test::RegionRecord_t{1, region, {}}}, false);
    mpl::test::CityRecord_t c;
    c.label = city;
    c.parent = 1;
    lbl.SetCities({c}, false);
    mpl::test::ByteWriter_t postals;
    postals.U24(city).U24(region);
    lbl.SetSection(8, mpl::test::LblSection_t{0, 6, 3}, postals.Get());
    const std::vector<mpl::test::CodedGroup_t> groups = {mpl::test::CodedGroup_t{
        false, 1, {mpl::test::CodedMember_t{"AB", 0x1000, 0x2000}, mpl::test::CodedMember_t{"CD", 0x1200, 0x1F00}}}};
    const mpl::test::BuiltCode_t code = mpl::test::BuildCodeTable(mpl::test::CodedGroupTable(groups));
    std::vector<std::uint32_t> offsets;
    const Bytes_t records = mpl::test::BuildCodedGroups(groups, code, 2, 2, &offsets);
    // Section 23 is set twice: the first call puts the records in place so that their position can
    // be asked for, the second repeats them with that position and their size in the header words.
    lbl.SetSection(23, mpl::test::LblSection_t(), records);
    mpl::test::LblSection_t s23;
    s23.words = {lbl.SectionPosition(23), static_cast<std::uint32_t>(records.size()), 2 << 3};
    lbl.SetSection(23, s23, records);
    mpl::test::RgnBlobs_t rgn;
    rgn.blobs.push_back(mpl::test::CodeBlob(code));

    int n = 0;
    for (bool names : {false, true}) {
        for (bool coded : {false, true}) {
            // Coding matters only for strings the index names its items by, so three variants
            // remain: no names, plain names and coded names. With three flag sets each, that makes
            // nine seeds.
            if (coded && !names) continue;
            mpl::test::Mdr_t mdr;
            mdr.maps = {1001};
            const std::vector<std::string> texts = {"INDEX CITY", "INDEX STREET", "INDEX REGION", "INDEX COUNTRY"};
            std::vector<std::uint32_t> strings;
            const mpl::test::BuiltCode_t text_code = mpl::test::BuildCodeTable(mpl::test::TextCodeTable(texts, 4));
            for (const std::string& t : texts) {
                // The offset is taken before the text is appended. Plain texts end in a zero byte,
                // so they start 0, 11, 24 and 37 bytes after the first one.
                strings.push_back(static_cast<std::uint32_t>(mdr.strings.size()));
                if (coded) {
                    Append(mdr.strings, mpl::test::EncodeText(text_code, t));
                } else {
                    mdr.strings.insert(mdr.strings.end(), t.begin(), t.end());
                    mdr.strings.push_back(0);
                }
            }
            if (coded) {
                mdr.string_encoding = 1;
                mdr.code_table = text_code.block;
            }
            // The string offsets are filled in for every variant; these flag bits alone tell
            // whether the index names its items. The city flags, for example, are 0x40C with names
            // and 0x404 without.
            mdr.point_flags = 0x1 | (names ? 0x12 : 0);
            mdr.city_flags = 0x4 | 0x400 | (names ? 0x8 : 0);
            mdr.street_flags = 0x20 | (names ? 0x1 : 0);
            mdr.postal_flags = names ? 0x4 : 0;
            mdr.region_flags = names ? 0x1 : 0;
            mdr.country_flags = names ? 0x1 : 0;
            mpl::test::MdrPoint_t point;
            point.label = city;
            point.place = 0x8001;
            point.string = strings[0];
            mdr.points = {point};
            mpl::test::MdrCity_t mc;
            mc.city = 1;
            mc.label = city;
            mc.place = 1;
            mc.string = strings[0];
            mc.place_list = 1;
            mdr.cities = {mc};
            mpl::test::MdrStreet_t ms;
            ms.label = street;
            ms.string = strings[1];
            ms.extra = 2;
            mdr.streets = {ms};
            mdr.postals = {mpl::test::MdrPostal_t{1, 1, strings[0]}};
            mdr.region_names = {mpl::test::MdrPlaceName_t{1, 1, 1, strings[2]}};
            mdr.country_names = {mpl::test::MdrPlaceName_t{1, 0, 1, strings[3]}};
            mdr.region_maps = {mpl::test::MdrPlaceName_t{1, 1, 1, region}};
            mdr.country_maps = {mpl::test::MdrPlaceName_t{1, 0, 1, country}};
            mpl::test::MdrPlace_t place;
            place.string = strings[2];
            // The list keeps its own copy, so place can be reused for the country below.
            mdr.regions = {place};
            place.string = strings[3];
            mdr.countries = {place};
            mdr.groups43 = {mpl::test::MdrGroup_t{1, 1}};
            mdr.raw[35] = mpl::test::MdrRaw_t{1, names ? 1u : 0u, Bytes_t{0}, 0, {}, 0};
            for (std::uint32_t flags : {0x800000u, 0x0u, 0x820002u}) {
                Bytes_t seed;
                seed.push_back(static_cast<std::uint8_t>(n % fuzz::MdbWindowCount));
                Word(seed, flags);
                // Bit 4 selects the 64-byte name buffer, the low two bits plus 1 the record
                // number, and bits 0x30 the coded group's offset, of which the target keeps no
                // more. For n = 0, 4 and 8 the record is 1, the only one in the city, street and
                // postal lists; other values ask past their end.
                seed.push_back(static_cast<std::uint8_t>(4 | (n & 3) | (offsets[0] & 0x30)));
                Part(seed, mpl::test::BuildMdr(mdr));
                Part(seed, lbl.Build());
                Append(seed, mpl::test::BuildRgnBlobs(rgn));
                Write(dir / ("set-" + std::to_string(n++)), seed);
            }
        }
    }
}

}  // namespace

// The folder names under the corpus keep the two targets' seeds apart. Nothing is deleted first,
// so after a cut in the number of variants the higher-numbered seeds of an earlier run stay
// behind.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus(argv[1]);
    ObjectLabelSeeds(corpus / "mdb_object_label");
    ItemNameSeeds(corpus / "mdb_item_names");
    return 0;
}
