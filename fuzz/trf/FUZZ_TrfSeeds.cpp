// Writes the seeds of the traffic fuzz targets from the fixture builder
// (never from the reader or the trimmer):
//
//   trf_fuzz_seeds <fuzz/corpus>
//
// Both targets take the read window selector and a traffic subfile: the
// example subfile in both header flag forms and with and without ex2 flags,
// a short header, zero-width boxes, and the info section last in its file.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trf_fuzz_seeds <fuzz/corpus>\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    Seeds(corpus / "trf_open");
    Seeds(corpus / "trf_source");
    return 0;
}
