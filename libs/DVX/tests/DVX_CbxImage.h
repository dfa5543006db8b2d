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

#include <filesystem>
#include <string>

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

}  // namespace dvx::test
