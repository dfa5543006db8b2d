// Setup's image library and the map program's image container agree on the
// format: each reads what the other wrote, file for file and byte for byte.

#include "DSK_TestImages.h"
#include "IMG_ImageFile.h"
#include "IMG_PlotabDiskImage.h"
#include "../ImgTestImages.h"

#include <gtest/gtest.h>

namespace {

// Expects a dot in the name. "MAP     .IMG" becomes "MAP.IMG", and a blank type leaves the name
// without a dot. For a part that is all blanks, find_last_not_of gives npos, and npos + 1 wraps to
// 0, so the whole part is erased. Widening char by char is enough for the ASCII names used here.
std::wstring WideName(const std::string& fullName) {
    // "NAME    .EXT" as the container names it: "NAME.EXT".
    const auto dot = fullName.find('.');
    std::string name = fullName.substr(0, dot), type = fullName.substr(dot + 1);
    name.erase(name.find_last_not_of(' ') + 1);
    type.erase(type.find_last_not_of(' ') + 1);
    const std::string joined = type.empty() ? name : name + "." + type;
    return std::wstring(joined.begin(), joined.end());
}

TEST(ImgDskInterop, TheContainerReadsImagesSavedHere) {
    for (bool scrambled : {false, true}) {
        const auto folder = imgtest::TestFolder(scrambled ? "dsk-read-s" : "dsk-read");
        // The sizes cover a file within one small block, a larger one, and one of 128007 bytes,
        // which would need 251 blocks even of 512 bytes and so more than one directory entry at
        // that size.
        const std::vector<std::pair<std::string, std::size_t>> sources = {
            {"alpha.txt", 100}, {"beta.img", 70000}, {"gamma.bin", 250 * 512 + 7}};
        std::vector<std::string> paths;
        dsktest::Files_t expected;
        unsigned seed = 1;
        for (const auto& [name, size] : sources) {
            // A new seed for each file, so that contents given to the wrong name don't compare
            // equal.
            const auto bytes = imgtest::Pattern(size, seed++);
            imgtest::WriteFile(folder / name, bytes);
            paths.push_back((folder / name).string());
            // The files on disk have lower-case names, while the container is expected to list
            // them in upper case.
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            expected[std::wstring(upper.begin(), upper.end())] = bytes;
        }
        const std::string path = (folder / "saved.img").string();
        IMG_PlotabDiskImage image;
        image.NewImage(path.c_str(), false);
        image.AddFiles(paths);
        image.Save(scrambled, nullptr);

        dsk::MediaPtr_t medium(new dsktest::MemoryMedia_t(imgtest::ReadFile(path), true));
        // Comparing whole maps also catches files that are missing or extra, not just changed
        // contents.
        EXPECT_EQ(expected, dsktest::ReopenAndRead(medium)) << "scrambled " << scrambled;
    }
}

TEST(ImgDskInterop, ImagesOfTheContainerLoadHere) {
    const dsktest::Files_t files = {{L"MAP.IMG", dsktest::Pattern(40000, 1)},
                                    {L"README.TXT", dsktest::Pattern(300, 2)},
                                    {L"TILES.DAT", dsktest::Pattern(200000, 3)}};
    dsk::MediaPtr_t medium;
    // The container has written everything back once BuildMapSet returns.
    const dsktest::MemoryMedia_t* memory = dsktest::BuildMapSet(medium, files, 8u << 20);
    const auto folder = imgtest::TestFolder("dsk-load");
    imgtest::WriteFile(folder / "built.img", memory->bytes);

    IMG_PlotabDiskImage image((folder / "built.img").c_str());
    std::vector<std::string> names;
    image.GetFileNames(names);
    dsktest::Files_t read;
    for (const std::string& name : names) {
        // The file is opened by the name exactly as the library listed it; only the key for the
        // comparison goes through WideName.
        auto file = image.OpenFile(name.c_str(), true);
        // Stops the test here, because the lines below use the file through the pointer.
        ASSERT_TRUE(file) << name;
        std::vector<std::uint8_t> bytes(file->Size());
        file->Read(bytes.data(), 0, bytes.size());
        read[WideName(name)] = bytes;
    }
    EXPECT_EQ(files, read);
}

}  // namespace
