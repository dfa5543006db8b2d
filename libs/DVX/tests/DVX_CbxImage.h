#pragma once
// A small map set image holding one file, for the transfers that place or
// take the map-management file "CHARTBAY.CBX" of an image.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "DSK_Geometry.h"
#include "DSK_PartitionParams.h"
#include "DSK_PrivPartition.h"
#include "DVX_StorageSamples.h"
#include "MPL_FileMedia.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dvx::test {

inline void WriteImageWith(const std::filesystem::path& image, const wchar_t* entryName, const std::string& content) {
    std::filesystem::create_directories(image.parent_path());
    const auto go = NeverStop();
    const dsk::MediaPtr_t media(new mpl::FileMedia_t(image.wstring(), false, std::wstring(), go));
    const dsk::DiskPtr_t disk(new dsk::Disk_t(media, 8, dsk::Geometry_t(1u << 20), false));
    dsk::PrivPartition_t* maps = disk->CreatePartition(L"MAPS", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
    maps->Format();
    dsk::File_t file(entryName, *maps->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
    file.Write(content.data(), static_cast<std::uint32_t>(content.size()));
    file.Close();
    disk->Flush();
}

// Damage of the kinds the disk reader meets in images from units, done to an
// image that WriteImageWith made.
enum class ImageDamage_t {
    // The entry's directory record marks it as a folder: its size is then no
    // whole number of directory records.
    EntryMarkedAsFolder,
    // The year 1900 in the time of the image header, before any time the
    // program can hold.
    HeaderYear1900,
};

inline void DamageImage(const std::filesystem::path& image, ImageDamage_t damage,
                        const std::string& entryName = "CHARTBAY") {
    std::string bytes;
    {
        std::ifstream in(image, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (damage == ImageDamage_t::EntryMarkedAsFolder) {
        // A record in use (1), the name padded to 8; its flags at byte 16.
        std::string padded = entryName;
        padded.resize(8, ' ');
        const std::size_t record = bytes.find('\x01' + padded);
        if (record != std::string::npos) {
            bytes[record + 16] = static_cast<char>(bytes[record + 16] | 1);
        }
    } else {
        // Sector 0 is scrambled with the key that its signature "D..." at
        // byte 16 gives; the year is a 16-bit field at byte 57.
        const auto key = static_cast<char>(bytes.at(16) ^ 'D');
        bytes.at(57) = static_cast<char>((1900 & 0xFF) ^ key);
        bytes.at(58) = static_cast<char>((1900 >> 8) ^ key);
    }
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
}

// The damaged map set images of the image seeds: a map-management file's
// record marked as a folder, a header year before any time the program holds,
// and no image at all. None of them carries a map.
inline std::vector<std::filesystem::path> DamagedImageSeeds() {
    const std::filesystem::path seeds = SKYFERRY_UNIT_IMAGE_SEEDS;
    return {seeds / "cbx-record-marked-as-folder.img", seeds / "header-year-1900.img", seeds / "text.img"};
}

}  // namespace dvx::test
