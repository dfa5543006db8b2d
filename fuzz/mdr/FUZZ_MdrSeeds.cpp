// Writes the seeds of the index trimmer's fuzz target from the fixture
// builder (never from the trimmer):
//
//   mdr_fuzz_seeds <fuzz/corpus>
//
// mdr_trim: indexes of both layouts with sections 39 to 41 (and 35 and 36
// in the second), a short header, a table of many linked entries, each with
// a read window, a selection mask and a report to cancel after.
#include "../mdb/FUZZ_MdbWindows.h"
#include "MPL_TrimFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    return 0;
}
