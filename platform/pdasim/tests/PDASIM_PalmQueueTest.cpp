// The simulated Palm desktop's install queue with copies side by side, as
// two programs may queue at once.
#include "PDASIM_ScopedFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each copy first clears what killed copies left in the staging folder: the
// files nobody holds. A finished copy is held until it has its name, so no
// copy beside it ever takes it, and every copy is queued whole.
TEST(PalmQueue, CopiesSideBySideAreEachQueuedWhole) {
    pdasim::ScopedPalmDesktop_t scope;
    scope.Desktop().AddUser({7, "Ann", "AnnA"});
    const fs::path sources = scope.GetPath() / "sources";
    fs::create_directories(sources);
    constexpr int Writers = 4;
    constexpr int Copies = 60;
    for (int i = 0; i < Writers * Copies; ++i) {
        std::ofstream(sources / ("map" + std::to_string(i) + ".pdb"), std::ios::binary)
            << std::string(64 + i % 7, static_cast<char>('a' + i % 26));
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w) {
        writers.emplace_back([&, w] {
            pdasim::PalmDesktop_t desktop;  // a program of its own
            for (int i = w; i < Writers * Copies; i += Writers) {
                const std::string path = (sources / ("map" + std::to_string(i) + ".pdb")).string();
                failed += desktop.InstAideQueue("Ann", path.c_str()) != 0 ? 1 : 0;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failed, 0);
    const fs::path queue = scope.GetPath() / "palm" / "hotsync" / "AnnA" / "Install";
    EXPECT_EQ(scope.Desktop().GetQueue("AnnA").size(), static_cast<std::size_t>(Writers * Copies));
    for (int i = 0; i < Writers * Copies; ++i) {
        const std::string name = "map" + std::to_string(i) + ".pdb";
        EXPECT_EQ(Read(queue / name), Read(sources / name)) << name;
    }
}

}  // namespace
