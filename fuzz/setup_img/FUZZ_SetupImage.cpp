// Setup's disk image reader on images from units: the first block (plain or
// scrambled), the directory and its block numbers, every query, each file
// read in memory and through the block cache, one extracted, the checksum
// recomputed, and the image saved sparse under another name. A damaged image
// may only raise IMG_Exception.
#include "FUZZ_Support.h"

#include "IMG_Exception.h"
#include "IMG_ImageFile.h"
#include "IMG_PlotabDiskImage.h"

#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The input as a file in memory, and the files the target writes on a memory
// file system where there is one: saves flush to the disk, and thousands of
// flushes would make the disk, not the reader, the cost of a run.
std::string MemoryFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("setup_img_image", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return fuzz::ScratchFile(data, size, ".img").string();
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string OutputStem(const std::uint8_t* data, std::size_t size) {
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm/setup_img_image." + std::to_string(::getpid());
    return fuzz::ScratchFile(data, size, ".img").string();
}

void ReadEveryFile(IMG_PlotabDiskImage& image) {
    std::vector<IMG_FileInfo> infos;
    image.GetFileInfos(infos, true);
    std::vector<std::string> names;
    image.GetFileNames(names);
    std::vector<std::uint8_t> chunk(4096);
    for (const std::string& name : names) {
        for (bool inMemory : {true, false}) {
            auto file = image.OpenFile(name.c_str(), inMemory);
            if (!file) continue;
            for (std::uint64_t at = 0; at < file->Size(); at += chunk.size()) file->Read(chunk.data(), at, chunk.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = MemoryFile(data, size);
    static const std::string stem = OutputStem(data, size);
    const std::string copy = stem + ".saved.img";
    const std::string extracted = stem + ".file";
    try {
        IMG_PlotabDiskImage image(path.c_str());
        image.GetPartNumber();
        image.GetDescription();
        image.GetVersion();
        int m, d, y;
        image.GetDate(m, d, y);
        image.GetSecondDate(m, d, y);
        std::uint64_t total, used, free;
        image.GetSpace(total, used, free);
        image.GetCreationTime();
        image.GetFormatVersion();
        image.GetFirstDataEntry();
        image.HasFileType("IMG");
        ReadEveryFile(image);
        std::vector<std::string> names;
        if (image.GetFileNames(names) > 0) image.ExtractFile(names.front().c_str(), extracted.c_str());
        image.UpdateChecksum();
        image.SaveAs(true, !image.IsScrambled(), copy.c_str(), nullptr);
        ReadEveryFile(image);
    } catch (const IMG_Exception&) {
    }
    std::remove(copy.c_str());
    std::remove(extracted.c_str());
    return 0;
}
