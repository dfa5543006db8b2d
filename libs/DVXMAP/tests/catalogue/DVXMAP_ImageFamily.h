#pragma once
// A map family installed through the settings, whose product keeps each map
// in a map set image of its own ("NNNNNNNN.img" in the product's folder), as
// products bought on a disc do. The images are written with Setup's image
// library, which shares no code with the container reader the build uses.
// Made before the process's catalogue is first used (with MakeFamily, which
// sets up the settings' folder).

#include "DVXMAP_InstalledFamily.h"
#include "IMG_PlotabDiskImage.h"
#include "WIN_RegKey.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dvxmaptest {

// A map set image holding the files, saved by Setup's image library;
// sparse: without the free blocks after the files, so that the file ends
// with the last file's data.
inline void WriteImage(const fs::path& image, const Subfiles_t& files, bool sparse = true) {
    const fs::path staging = image.parent_path() / (image.filename().string() + ".files");
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
        Write(staging / name, bytes);
        paths.push_back((staging / name).string());
    }
    fs::create_directories(image.parent_path());
    IMG_PlotabDiskImage writer;
    writer.NewImage(image.c_str(), sparse);
    writer.AddFiles(paths);
    writer.Save(false, nullptr);
    fs::remove_all(staging);
}

struct ImageMap_t {
    std::uint32_t number;
    std::string name;
    Subfiles_t files;
};

// Family id "<name>" in the settings: its map index (the map id of map N is
// id * 1000 + N) and its one product id << 16 | 1 "<name> Charts", whose maps
// are images of the maps given in the folder "images". The family's folder.
inline fs::path WriteImageFamily(std::uint16_t id, const std::string& name, const std::vector<ImageMap_t>& maps) {
    const fs::path folder = g_root / "settings-installed" / name;
    const std::uint32_t product = ProductOf(id);
    std::string tdb = Record('P', U32(product) + std::string("\x2C\x01", 2) + name + " Charts" + std::string(1, '\0') +
                                      std::string("\x01\x00", 2) + name + std::string(1, '\0'));
    std::string index = "Midx" + std::string("\0\0", 2) + U32(12) + U32(static_cast<std::uint32_t>(maps.size()));
    for (const ImageMap_t& map : maps) {
        std::vector<std::pair<std::string, std::uint32_t>> listed;
        for (const auto& [file, bytes] : map.files) listed.emplace_back(file, static_cast<std::uint32_t>(bytes.size()));
        tdb += Record('L', Leaf(map.number, map.name, listed));
        char image[16];
        std::snprintf(image, sizeof image, "%08u.img", map.number);
        WriteImage(folder / "images" / image, map.files);
        index += U32(id * 1000u + map.number) + U32(product) + U32(map.number);
    }
    Write(folder / "product.tdb", tdb);
    Write(folder / "family.idx", index);
    const win::RegKey_t family(win::GetLocalMachineKey(),
                               L"Software\\Vorlix\\Chartbay\\Families\\" + std::wstring(name.begin(), name.end()));
    const std::uint16_t idValue = id;
    family.SetValue(L"ID", win::RegBinary, &idValue, sizeof idValue);
    family.SetString(L"IDX", win::WidePath(folder / "family.idx"));
    const win::RegKey_t key(family, L"1");
    key.SetString(L"TDB", win::WidePath(folder / "product.tdb"));
    key.SetString(L"Bmap", win::WidePath(folder / "base.img"));
    key.SetString(L"Loc", win::WidePath(folder / "images"));
    return folder;
}

}  // namespace dvxmaptest
