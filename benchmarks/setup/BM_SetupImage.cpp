// Setup's disk image library, timed beside the system's tools on the same
// bytes: saving many files into a new image beside "tar cf - dir >/dev/null"
// of their folder, and UpdateChecksum over an image beside "cksum" of it.
//
//   setup_img_bench [files] [bytes per file] [size class of the checksum image]
//
// Defaults: 200 files of 2.5 MiB (500 MiB) and size class 12 (1 GiB). The
// work folder lies in $TMPDIR and is removed at the end.

#include "IMG_Exception.h"
#include "IMG_PlotabDiskImage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return Seconds(start);
}

void WriteFiles(const fs::path& folder, int count, std::size_t bytes, std::vector<std::string>& paths) {
    fs::create_directories(folder);
    std::vector<char> data(bytes);
    std::uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        const fs::path path = folder / ("file" + std::to_string(i) + ".dat");
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        paths.push_back(path.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::size_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5u * 1024 * 1024 / 2;
    const int checksumClass = argc > 3 ? std::atoi(argv[3]) : 12;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path work = fs::path(tmp ? tmp : "/tmp") / ("setup_img_bench." + std::to_string(::getpid()));
    fs::remove_all(work);
    std::vector<std::string> paths;
    WriteFiles(work / "files", count, bytes, paths);
    const std::string image = (work / "bench.img").string();
    try {
        std::system("sync");
        auto start = std::chrono::steady_clock::now();
        IMG_PlotabDiskImage img;
        img.NewImage(image.c_str(), true);
        img.AddFiles(paths);
        img.Save(false, nullptr);
        const double save = Seconds(start);
        // GNU tar writing straight to /dev/null notices it and reads no file
        // data; through a pipe it reads every byte.
        const double tar = TimeCommand("tar cf - -C '" + work.string() + "' files >/dev/null");
        const double piped = TimeCommand("tar cf - -C '" + work.string() + "' files | cat >/dev/null");
        const std::string what = "save " + std::to_string(count) + " files (" + std::to_string(count * bytes >> 20) +
                                 " MiB)";
        std::printf("%-44s %8.3f s / %8.3f s   ratio %.2f\n", (what + " / tar cf >/dev/null").c_str(), save, tar,
                    save / tar);
        std::printf("%-44s %8.3f s / %8.3f s   ratio %.2f\n", (what + " / tar cf | cat").c_str(), save, piped,
                    save / piped);

        img.SetSizeIndex(checksumClass);
        img.SetSparse(false);
        img.Save(false, nullptr);
        const auto size = fs::file_size(image);
        TimeCommand("cat '" + image + "' >/dev/null");  // both read from the page cache
        start = std::chrono::steady_clock::now();
        img.UpdateChecksum();
        const double sum = Seconds(start);
        const double cksum = TimeCommand("cksum '" + image + "' >/dev/null");
        std::printf("%-44s %8.3f s / %8.3f s   ratio %.2f\n",
                    ("UpdateChecksum over " + std::to_string(size >> 20) + " MiB / cksum").c_str(), sum, cksum,
                    sum / cksum);
    } catch (const IMG_Exception& e) {
        std::fprintf(stderr, "%s\n", e.FormatText().c_str());
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
