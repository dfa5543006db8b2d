#pragma once
// Map set images, card images and bundle folders of maps made by the reader's
// fixture builder, for the maps database tests.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_PrivPartition.h"
#include "GLO_String.h"
#include "MPL_FileMedia.h"
#include "MPL_MapFixture.h"
#include "MPL_TestSupport.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mpltest {

using Bytes_t = std::vector<std::uint8_t>;
using Files_t = std::vector<std::pair<std::wstring, Bytes_t>>;

inline std::wstring Wide(const fs::path& path) { return glo::NarrowToWide(path.string(), glo::Utf8CodePage, true); }

// A map of the fixture builder whose box (in semicircles) and level
// resolutions (highest first) are given.
inline mpl::test::Map_t MapCovering(std::int32_t north, std::int32_t east, std::int32_t south, std::int32_t west,
                                    std::uint8_t high, std::uint8_t low) {
    mpl::test::Map_t map;
    map.tre.north = north >> 8;
    map.tre.east = east >> 8;
    map.tre.south = south >> 8;
    map.tre.west = west >> 8;
    // Levels whose records have bit 7 clear are the ones the summary lists.
    map.tre.levels = {{0, false, high, 4}, {1, false, low, 1}};
    return map;
}

// The files of a map named by its base name: NAME.TRE, NAME.RGN ...
inline Files_t MapFiles(const std::string& name, const mpl::test::Map_t& map) {
    Files_t files;
    for (const auto& [section, bytes] : mpl::test::BuildSubfiles(map)) {
        files.emplace_back(glo::NarrowToWide(name + mpl::test::Extension(section), glo::AsciiCodePage, false),
                           bytes);
    }
    return files;
}

inline void Append(Files_t& to, const Files_t& files) { to.insert(to.end(), files.begin(), files.end()); }

// A disk image in a host file whose partition 0 holds the files.
inline void WriteImage(const Scratch_t& scratch, const fs::path& path, const Files_t& files) {
    std::vector<std::uint32_t> sizes;
    for (const auto& file : files) {
        sizes.push_back(static_cast<std::uint32_t>(file.second.size()));
    }
    dsk::MediaPtr_t medium(new mpl::FileMedia_t(Wide(path), false, L"", Never()));
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(8u << 20), false));
    dsk::PrivPartition_t* partition =
        disk->CreatePartition(L"Maps", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
    partition->Format(sizes);
    int n = 0;
    for (const auto& [name, bytes] : files) {
        const fs::path host = scratch / ("in-" + std::to_string(n++));
        WriteHost(host, bytes);
        dsk::File_t file(name, *partition->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        dsk::ImportFile(Wide(host), file);
    }
    disk->Flush();
}

// A folder holding the files.
inline void WriteFolder(const fs::path& folder, const Files_t& files) {
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files) {
        WriteHost(folder / glo::WideToNarrow(name, glo::Utf8CodePage), bytes);
    }
}

inline Files_t Named(std::initializer_list<const wchar_t*> names) {
    Files_t files;
    for (const wchar_t* name : names) {
        files.emplace_back(name, Bytes_t{1, 2, 3});
    }
    return files;
}

}  // namespace mpltest
