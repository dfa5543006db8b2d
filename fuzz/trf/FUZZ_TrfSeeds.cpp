// Writes the seeds of the traffic fuzz targets from the fixture builder
// (never from the reader or the trimmer):
//
//   trf_fuzz_seeds <fuzz/corpus>
//
// The targets take the read window selector and a traffic subfile: the
// example subfile in both header flag forms and with and without ex2 flags,
// a short header, zero-width boxes, the info section last in its file, and
// (for the trimmer) thousands of country records naming the same tables.
#include "../mdb/FUZZ_MdbWindows.h"
#include "MPL_TrafficFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using mpl::test::Bytes_t;
using mpl::test::Trf_t;

std::uint8_t Selector(std::uint32_t window) {
    for (std::uint32_t i = 0; i < fuzz::MdbWindowCount; ++i) {
        if (fuzz::MdbWindows[i] == window) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0;
}

void Write(const std::filesystem::path& path, std::uint32_t window, const Trf_t& trf) {
    Bytes_t bytes{Selector(window)};
    const Bytes_t file = mpl::test::BuildTrf(trf).bytes;
    bytes.insert(bytes.end(), file.begin(), file.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void Seeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    Write(folder / "example_4096", 4096, mpl::test::ExampleTrf());
    Write(folder / "older_flags_7", 7, mpl::test::ExampleTrf(0));
    Write(folder / "no_ex2_1", 1, mpl::test::ExampleTrf(3));

    Trf_t shortHeader = mpl::test::ExampleTrf();
    shortHeader.header.length = 49;
    Write(folder / "header49_13", 13, shortHeader);

    Trf_t infoLast = mpl::test::ExampleTrf(2 | (5 << 2));
    infoLast.country_box_width = 0;
    infoLast.order = {mpl::test::TrfSection_t::Countries, mpl::test::TrfSection_t::MapTable,
                      mpl::test::TrfSection_t::Labels, mpl::test::TrfSection_t::Locations,
                      mpl::test::TrfSection_t::Info};
    Write(folder / "info_last_3", 3, infoLast);
}

// Country records that all name one table of points on map 7; no areas, of
// record size 0, so no next record bounds the table. A walk that took each
// record for a country of its own would visit the points thousands of times:
// over a million steps for this one file.
Trf_t RepeatedCountry(std::uint32_t listings) {
    Trf_t trf;
    // Map 7 first: the target chooses every other map of the table.
    trf.map_ids = {7};
    trf.countries.resize(1);
    for (std::uint16_t id = 1; id <= 400; ++id) {
        mpl::test::TrfPoint_t point;
        point.id = id;
        mpl::test::TrfMapInfoBlock_t block;
        block.records = {{0, 1, 5, 1, 2, {3, 4, 5, 6}}};
        point.info.maps = block;
        point.info.run = 0;
        trf.countries[0].points.push_back(point);
    }
    trf.countries[0].area_record_size = 0;
    trf.country_table.assign(listings, 0);
    return trf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trf_fuzz_seeds <fuzz/corpus>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    Seeds(corpus / "trf_open");
    Seeds(corpus / "trf_source");
    Seeds(corpus / "trf_trim");
    mpl::test::TrfShape_t shape;
    shape.maps = 4;
    shape.points = 12;
    Write(corpus / "trf_trim" / "generated_4096", 4096, mpl::test::GenerateTrf(shape));
    shape.flags = 0;
    shape.seed = 2;
    Write(corpus / "trf_trim" / "generated_older_5", 5, mpl::test::GenerateTrf(shape));
    Write(corpus / "trf_trim" / "repeated_country_4096", 4096, RepeatedCountry(4000));
    return 0;
}
