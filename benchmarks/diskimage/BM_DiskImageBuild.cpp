// Builds a map set image from host files the way the map set builder does:
// a file medium, the geometry of an unknown destination, one partition sized
// for the files, the root directory formatted for them and each file imported.
//
//   diskimage_build [--plain] IMAGE FILE...
//
// --plain takes the plain write path (a work-buffer copy of each partial
// block, 2,048-byte chunks, every directory write at once), which must leave
// the same bytes. Prints the partition's E2 and block count.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "GLO_String.h"
#include "MPL_FileMedia.h"
#include "THR_CancelRequested.h"
#include "impl/DSK_WriteMode.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class NoCancel_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NoCancel_t);
    }
    bool IsCancelRequested() const override { return false; }
};

// An 8.3 name of the file's index: the host names need not fit.
std::wstring ImageName(std::size_t index) {
    wchar_t name[16];
    std::swprintf(name, 16, L"F%07zu.DAT", index);
    return name;
}

int Build(const std::wstring& image, const std::vector<std::filesystem::path>& files) {
    std::vector<std::uint32_t> sizes;
    for (const auto& file : files) {
        sizes.push_back(static_cast<std::uint32_t>(std::filesystem::file_size(file)));
    }
    const dsk::PartitionParams_t params(sizes);
    dsk::MediaPtr_t medium(
        new mpl::FileMedia_t(image, false, L"", glo::AutoPtr_t<thr::CancelRequested_t>(new NoCancel_t)));
    dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(0xFFFFFFFFu), false));
    dsk::PrivPartition_t* partition =
        disk->CreatePartition(L"Map set", dsk::PartitionSize_t(params.GetBlockCount(), params.GetE2()), true);
    partition->Format(params.GetRootDirectoryBlocks());
    for (std::size_t i = 0; i < files.size(); ++i) {
        dsk::File_t file(ImageName(i), *partition->GetRootDirectory(), dsk::File_t::ModeWrite, disk);
        dsk::ImportFile(files[i].wstring(), file);
    }
    disk->Flush();
    std::printf("E2 %u, %u blocks\n", params.GetE2(), params.GetBlockCount());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--plain") {
        dsk::impl::SetPlainWrites(true);
        first = 2;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: diskimage_build [--plain] IMAGE FILE...\n");
        return 2;
    }
    std::vector<std::filesystem::path> files(argv + first + 1, argv + argc);
    try {
        return Build(glo::NarrowToWide(argv[first], glo::Utf8CodePage, true), files);
    } catch (const glo::Exception_t& e) {
        std::fprintf(stderr, "diskimage_build: %s (%s:%u)\n", e.what(), e.GetFile(), e.GetLine());
        return 1;
    }
}
