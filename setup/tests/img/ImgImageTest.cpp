// The image descriptor and the image object on images written by the test
// writer: reading plain, scrambled, sparse and damaged images, the geometry
// search, edits and saves, and the checksum rules.

#include "IMG_Exception.h"
#include "IMG_FileIO.h"
#include "IMG_ImageDescriptor.h"
#include "IMG_ImageFile.h"
#include "IMG_PlotabDiskImage.h"
#include "ImgTestImages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace {

template <typename F>
int CodeOf(F&& action) {
    try {
        action();
    } catch (const IMG_Exception& e) {
        return e.Code();
    }
    return -1;
}

imgtest::Spec ThreeFiles() {
    imgtest::Spec spec;
    spec.files = {{"ALPHA", "TXT", imgtest::Pattern(100, 1)},
                  {"BETA", "BIN", imgtest::Pattern(3 * 2048 + 1, 2), 2},
                  {"GAMMA", "IMG", imgtest::Pattern(2048, 3)}};
    return spec;
}

std::vector<std::uint8_t> ReadAllOf(IMG_ImageFile& file) {
    std::vector<std::uint8_t> data(file.Size());
    if (!data.empty()) file.Read(data.data(), 0, data.size());
    return data;
}

std::uint32_t SumOutside(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::size_t> skipped) {
    std::uint32_t sum = 0;
    for (const std::uint8_t byte : bytes) sum += byte;
    for (const std::size_t i : skipped)
        if (i < bytes.size()) sum -= bytes[i];
    return sum;
}

std::uint32_t Checksum(const std::vector<std::uint8_t>& bytes) {
    return bytes[0x24] | (bytes[0x25] << 8) | (bytes[0x26] << 16) | (std::uint32_t(bytes[0x27]) << 24);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ImgImage : public ::testing::Test {
protected:
    void SetUp() override { folder = imgtest::TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    // A test's files go with it (one of them is a file of 4 GiB, if sparse).
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string Write(const std::string& name, const imgtest::Spec& spec) {
        imgtest::WriteFile(folder / name, imgtest::Build(spec));
        return (folder / name).string();
    }
    std::string Disk(const std::string& name, const std::vector<std::uint8_t>& data) {
        imgtest::WriteFile(folder / name, data);
        return (folder / name).string();
    }
    fs::path folder;
};

TEST_F(ImgImage, ReadsPlainScrambledAndSparseImages) {
    for (bool scrambled : {false, true}) {
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(std::to_string(scrambled) + std::to_string(sparse));
            auto spec = ThreeFiles();
            spec.scrambled = scrambled;
            spec.sparse = sparse;
            IMG_PlotabDiskImage image(Write("a.img", spec).c_str());
            EXPECT_EQ(scrambled, image.IsScrambled());
            EXPECT_EQ(sparse, image.IsSparse());
            EXPECT_EQ("010-12345-00", image.GetPartNumber());
            EXPECT_EQ("Test map", image.GetDescription());
            EXPECT_DOUBLE_EQ(2.5, image.GetVersion());
            EXPECT_EQ(2048, image.GetBlockSize());
            EXPECT_EQ(0, image.GetSizeIndex());
            std::vector<std::string> names;
            EXPECT_EQ(3, image.GetFileNames(names));
            EXPECT_EQ((std::vector<std::string>{"ALPHA   .TXT", "BETA    .BIN", "GAMMA   .IMG"}), names);
            std::uint64_t total, used, free;
            image.GetSpace(total, used, free);
            EXPECT_EQ(512u * 2048, total);
            EXPECT_EQ((4u + 1 + 4 + 1) * 2048, used);
            EXPECT_EQ(total - used, free);
            EXPECT_TRUE(image.HasFileType(".img"));
            EXPECT_FALSE(image.HasFileType("CBX"));
            EXPECT_FALSE(image.Descriptor().NeedsRebuild());
            for (bool inMemory : {true, false}) {
                auto beta = image.OpenFile("beta.bin", inMemory);
                ASSERT_TRUE(beta);
                EXPECT_EQ(imgtest::Pattern(3 * 2048 + 1, 2), ReadAllOf(*beta));
                EXPECT_TRUE(beta->Flag());
            }
            EXPECT_FALSE(image.OpenFile("nothere.txt", true));
        }
    }
}

TEST_F(ImgImage, DamagedImagesRaiseTheReadersErrors) {
    const auto good = imgtest::Build(ThreeFiles());
    struct Row {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        int code;
    };
    for (const Row& r : {Row{"signature", 0x10, 'X', 4}, Row{"E2 above 15", 0x62, 16, 2},
                         Row{"E1 not 9", 0x61, 30, 2}, Row{"block outside the table", 8 * 512 + 512 + 33, 0x40, 14},
                         Row{"size past its blocks", 8 * 512 + 512 + 14, 0x10, 14},
                         Row{"header size zero", 8 * 512 + 13, 0, 4},
                         Row{"block used twice", 8 * 512 + 1024 + 32, 4, 30}}) {
        SCOPED_TRACE(r.what);
        auto bad = good;
        if (std::string(r.what) == "header size zero") bad[8 * 512 + 12] = bad[8 * 512 + 14] = 0;
        bad[r.at] = r.value;
        EXPECT_EQ(r.code, CodeOf([&] { IMG_PlotabDiskImage image(Disk("bad.img", bad).c_str()); }));
    }
    // Neither plain nor scrambled: 4.
    auto scrambledWrong = good;
    for (auto& byte : scrambledWrong) byte ^= 0x33;
    EXPECT_EQ(4, CodeOf([&] { IMG_PlotabDiskImage image(Disk("bad.img", scrambledWrong).c_str()); }));
    // Class out of range: 2048 blocks << 13.
    auto huge = good;
    huge[0x62] = 13;
    huge[0x63] = 0;
    huge[0x64] = 8;
    EXPECT_EQ(37, CodeOf([&] { IMG_PlotabDiskImage image(Disk("bad.img", huge).c_str()); }));
    // A file cut inside the directory: the header's own blocks, and those of
    // the files, now begin past its end.
    auto cut = good;
    cut.resize(8 * 512 + 2 * 512 + 100);
    EXPECT_EQ(14, CodeOf([&] { IMG_PlotabDiskImage image(Disk("cut.img", cut).c_str()); }));
    // A file cut after its last used block is a sparse image.
    cut = good;
    cut.resize(10 * 2048 + 5);
    IMG_PlotabDiskImage image(Disk("cut.img", cut).c_str());
    std::vector<std::string> names;
    EXPECT_EQ(3, image.GetFileNames(names));
    EXPECT_TRUE(image.IsSparse());
    EXPECT_EQ(9, CodeOf([&] { IMG_PlotabDiskImage missing((folder / "none.img").c_str()); }));
    EXPECT_EQ(24, CodeOf([&] { IMG_PlotabDiskImage none(nullptr); }));
}

TEST_F(ImgImage, ZeroChecksumOrFormatThreeOneNeedsRebuild) {
    auto bytes = imgtest::Build(ThreeFiles());
    bytes[0x86] = 2;
    IMG_PlotabDiskImage old(Disk("old.img", bytes).c_str());
    EXPECT_TRUE(old.Descriptor().NeedsRebuild());
    bytes[0x86] = 5;
    bytes[0x24] = bytes[0x25] = bytes[0x26] = bytes[0x27] = 0;
    IMG_PlotabDiskImage zero(Disk("zero.img", bytes).c_str());
    EXPECT_TRUE(zero.Descriptor().NeedsRebuild());
    zero.Save(false, nullptr);
    EXPECT_FALSE(zero.Descriptor().NeedsRebuild());
    EXPECT_NE(0u, Checksum(imgtest::ReadFile(folder / "zero.img")));
}

TEST_F(ImgImage, GeometryPrefersTheSmallestTotalWithinTheFirstClassThatFits) {
    const auto one = Disk("one.dat", imgtest::Pattern(1000, 1));
    IMG_FileList files{IMG_FileDescriptor::FromDiskFile(one)};
    auto g = IMG_ImageDescriptor::ChooseGeometry(files, IMG_ImageDescriptor::SmallestFit, 15, 8);
    // Class 0 holds it at 512-byte blocks: 2048 blocks, 10 header blocks + 2.
    EXPECT_EQ(0, g.sizeClass);
    EXPECT_EQ(0u, g.e2);
    EXPECT_EQ(2048u, g.blockCount);
    EXPECT_EQ(10u, g.headerBlocks);

    // 2.5 MiB less 4 KiB: classes 0 to 2 (up to 2 MiB) cannot hold it, class 3
    // can. 2048-byte blocks need the fewest bytes (1276 data blocks, 6 entries,
    // 4 header blocks) against 512-byte ones (5104 + 31 header blocks).
    const auto big = Disk("big.dat", imgtest::Pattern(5120 * 512 - 4096, 2));
    IMG_FileList bigFiles{IMG_FileDescriptor::FromDiskFile(big)};
    g = IMG_ImageDescriptor::ChooseGeometry(bigFiles, IMG_ImageDescriptor::SmallestFit, 15, 8);
    EXPECT_EQ(3, g.sizeClass);
    EXPECT_EQ(2u, g.e2);
    EXPECT_EQ(1536u, g.blockCount);
    EXPECT_EQ(4u, g.headerBlocks);
    // Shrink: the largest block size from 10 down that still holds it: five
    // 512 KiB data blocks and one header block in the class's 6144 sectors.
    g = IMG_ImageDescriptor::ChooseGeometry(bigFiles, IMG_ImageDescriptor::Shrink, 15, 8);
    EXPECT_EQ(3, g.sizeClass);
    EXPECT_EQ(10u, g.e2);
    EXPECT_EQ(6u, g.blockCount);
    EXPECT_EQ(1u, g.headerBlocks);
    // Kept class too small: 23.
    EXPECT_EQ(23, CodeOf([&] { IMG_ImageDescriptor::ChooseGeometry(bigFiles, IMG_ImageDescriptor::KeepClass, 1, 8); }));
}

TEST_F(ImgImage, NewImageSavedAndReadBackWithItsFiles) {
    const auto a = Disk("read me!.text", imgtest::Pattern(5000, 11));
    const auto b = Disk("b.dat", imgtest::Pattern(245 * 512, 12));
    const std::string path = (folder / "new.img").string();
    IMG_PlotabDiskImage image;
    image.NewImage(path.c_str(), false);
    image.SetPartNumber("010-99999-01");
    image.SetDescription("New image");
    image.SetVersion(3.05);
    image.SetDate(12, 31, 2027);
    image.AddFiles({a, b});
    EXPECT_FALSE(image.OpenFile("b.dat", true));  // not saved yet

    struct Progress : IMG_ProgressWindow {
        std::vector<std::tuple<unsigned, std::uintptr_t, std::intptr_t>> messages;
        void SendMessage(unsigned m, std::uintptr_t w, std::intptr_t l) override { messages.emplace_back(m, w, l); }
    } progress;
    image.Save(false, &progress);
    // The range, the reset and one step per copied file (not the header).
    ASSERT_EQ(4u, progress.messages.size());
    EXPECT_EQ(std::make_tuple(1025u, std::uintptr_t{0}, std::intptr_t{2 * 65536}), progress.messages[0]);
    EXPECT_EQ(1026u, std::get<0>(progress.messages[1]));
    EXPECT_EQ(std::make_tuple(1027u, std::uintptr_t{1}, std::intptr_t{0}), progress.messages[3]);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_FALSE(image.IsLayoutDirty());

    IMG_PlotabDiskImage back(path.c_str());
    EXPECT_EQ("010-99999-01", back.GetPartNumber());
    EXPECT_EQ("New image", back.GetDescription());
    EXPECT_DOUBLE_EQ(3.05, back.GetVersion());
    EXPECT_DOUBLE_EQ(3.05, back.GetFormatVersion());
    EXPECT_NE(0, back.GetCreationTime());
    EXPECT_EQ(8, back.GetFirstDataEntry());  // no leading CBX files
    int m, d, y;
    back.GetDate(m, d, y);
    EXPECT_EQ(std::make_tuple(12, 31, 2027), std::make_tuple(m, d, y));
    std::vector<std::string> names;
    back.GetFileNames(names);
    EXPECT_EQ((std::vector<std::string>{"READ ME_.TEX", "B       .DAT"}), names);
    auto file = back.OpenFile("b.dat", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(imgtest::Pattern(245 * 512, 12), ReadAllOf(*file));
    std::vector<IMG_FileInfo> infos;
    EXPECT_EQ(3, back.GetFileInfos(infos, true));
    EXPECT_TRUE(infos[0].hidden);
    EXPECT_EQ(245u, infos[2].blocks.size());

    // The file is what the save rule says: every byte but 0x0F and 0x24-0x27.
    const auto bytes = imgtest::ReadFile(path);
    EXPECT_EQ(std::size_t{512} * back.Descriptor().BootRecord().BlockCount(), bytes.size());
    EXPECT_EQ(SumOutside(bytes, {0x0F, 0x24, 0x25, 0x26, 0x27}), Checksum(bytes));
    // The balancing byte makes the low byte of the whole sum come out even.
    std::uint32_t b0 = bytes[0x24], rest = bytes[0x25] + bytes[0x26] + bytes[0x27];
    EXPECT_EQ(0u, (2 * b0 + rest + bytes[0x0F]) % 256);

    back.ExtractFile("read me!.text", (folder / "out.txt").c_str());
    EXPECT_EQ(imgtest::Pattern(5000, 11), imgtest::ReadFile(folder / "out.txt"));
}

TEST_F(ImgImage, PositionValueCountsTheEntriesOfTheLeadingCbxFiles) {
    const auto a = Disk("a.cbx", imgtest::Pattern(241 * 512, 1));  // two entries at 512-byte blocks
    const auto b = Disk("b.cbx", imgtest::Pattern(10, 2));
    const auto c = Disk("c.txt", imgtest::Pattern(10, 3));
    const auto d = Disk("d.cbx", imgtest::Pattern(10, 4));
    const std::string path = (folder / "cbx.img").string();
    IMG_PlotabDiskImage image;
    image.NewImage(path.c_str(), true);
    image.AddFiles({a, b, c, d});
    image.Save(false, nullptr);
    ASSERT_EQ(512, image.GetBlockSize());
    EXPECT_EQ(8 + 2 + 1, image.GetFirstDataEntry());
    EXPECT_TRUE(image.IsSparse());

    // The copy of a descriptor takes the identity, not the files.
    IMG_ImageDescriptor copy(image.Descriptor());
    EXPECT_EQ(path, copy.Path());
    EXPECT_TRUE(copy.IsSparse());
    EXPECT_TRUE(copy.ListFiles(false).empty());
    EXPECT_EQ(image.Descriptor().BootRecord().PartNumber(), copy.BootRecord().PartNumber());
}

TEST_F(ImgImage, SmallAddFitsInPlaceAndReplacingRebuilds) {
    const std::string path = Write("a.img", ThreeFiles());
    const auto before = imgtest::ReadFile(path);
    IMG_PlotabDiskImage image(path.c_str());
    image.AddFile(Disk("delta.dat", imgtest::Pattern(3000, 4)).c_str());
    EXPECT_FALSE(image.IsLayoutDirty());
    image.Save(false, nullptr);
    const auto after = imgtest::ReadFile(path);
    ASSERT_EQ(before.size(), after.size());
    // The files already there kept their blocks.
    EXPECT_TRUE(std::equal(before.begin() + 4 * 2048, before.begin() + 10 * 2048, after.begin() + 4 * 2048));
    EXPECT_EQ(SumOutside(after, {0x0F, 0x24, 0x25, 0x26, 0x27}), Checksum(after));
    auto delta = image.OpenFile("DELTA.DAT", true);
    ASSERT_TRUE(delta);
    EXPECT_EQ(imgtest::Pattern(3000, 4), ReadAllOf(*delta));

    // Same name, other case: replaces and lays the directory out again.
    image.AddFile(Disk("Alpha.txt", imgtest::Pattern(700, 5)).c_str());
    EXPECT_TRUE(image.IsLayoutDirty());
    image.Save(false, nullptr);
    std::vector<std::string> names;
    EXPECT_EQ(4, image.GetFileNames(names));
    EXPECT_EQ(imgtest::Pattern(700, 5), ReadAllOf(*image.OpenFile("alpha.txt", true)));
    EXPECT_EQ(imgtest::Pattern(2048, 3), ReadAllOf(*image.OpenFile("gamma.img", false)));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(ImgImage, TwoDiskFilesOfOneEightThreeNameFailTheSave) {
    const std::string path = Write("a.img", ThreeFiles());
    fs::create_directories(folder / "x");
    const auto first = Disk("longname1.dat", imgtest::Pattern(10, 1));
    const auto second = Disk("x/longname2.dat", imgtest::Pattern(20, 2));
    const auto before = imgtest::ReadFile(path);
    IMG_PlotabDiskImage image(path.c_str());
    image.AddFiles({first, second});
    EXPECT_EQ(38, CodeOf([&] { image.Save(false, nullptr); }));
    // The image itself is untouched by the failed save, no part of the new
    // file is left, and the image reads on from its file.
    EXPECT_EQ(before, imgtest::ReadFile(path));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(imgtest::Pattern(2048, 3), ReadAllOf(*image.OpenFile("gamma.img", false)));

    // An extraction that cannot put its file in place leaves nothing either.
    fs::create_directories(folder / "taken" / "inside");
    EXPECT_EQ(35, CodeOf([&] { image.ExtractFile("gamma.img", (folder / "taken").c_str()); }));
    EXPECT_FALSE(fs::exists(folder / "taken.tmp"));
}

TEST_F(ImgImage, RemoveRenameFlagAndHeaderFields) {
    const std::string path = Write("a.img", ThreeFiles());
    IMG_PlotabDiskImage image(path.c_str());
    image.RemoveFile("beta.bin");
    EXPECT_TRUE(image.IsLayoutDirty());
    image.RenameFiles(" gamma ", "GAMMA2");
    image.SetFileFlag("alpha.txt", true);
    image.SetHeaderFlag(true);
    image.SetDsdImage(true);
    image.SetSecondDate(1, 2, 2003);
    image.Save(false, nullptr);

    IMG_PlotabDiskImage back(path.c_str());
    std::vector<IMG_FileInfo> infos;
    back.GetFileInfos(infos, false);
    ASSERT_EQ(3u, infos.size());
    EXPECT_EQ("ALPHA   .TXT", infos[1].fullName);
    EXPECT_TRUE(infos[1].userFlag);
    EXPECT_EQ("GAMMA2  .IMG", infos[2].fullName);
    EXPECT_TRUE(back.GetHeaderFlag());
    EXPECT_TRUE(back.IsDsdImage());
    int m, d, y;
    back.GetSecondDate(m, d, y);
    EXPECT_EQ(std::make_tuple(1, 2, 2003), std::make_tuple(m, d, y));
    EXPECT_EQ(imgtest::Pattern(2048, 3), ReadAllOf(*back.OpenFile("gamma2.img", true)));
}

TEST_F(ImgImage, ScrambledSparseSaveAndImagesOfOtherBlockSizes) {
    auto spec = ThreeFiles();
    spec.e2 = 0;  // 512-byte blocks
    spec.blocks = 2048;
    spec.headerBlocks = 16;
    spec.scrambled = true;
    const std::string other = Write("other.img", spec);
    imgtest::Spec target;
    target.e2 = 4;  // 8192-byte blocks
    target.blocks = 256;
    target.headerBlocks = 1;
    target.files = {{"KEEP", "DAT", imgtest::Pattern(9000, 9)}};
    const std::string path = Write("t.img", target);

    IMG_PlotabDiskImage image(path.c_str());
    image.AddImage(other.c_str());
    image.SaveAs(true, true, path.c_str(), nullptr);
    IMG_PlotabDiskImage back(path.c_str());
    EXPECT_TRUE(back.IsScrambled());
    EXPECT_TRUE(back.IsSparse());
    std::vector<std::string> names;
    EXPECT_EQ(4, back.GetFileNames(names));
    EXPECT_EQ(imgtest::Pattern(9000, 9), ReadAllOf(*back.OpenFile("keep.dat", true)));
    EXPECT_EQ(imgtest::Pattern(3 * 2048 + 1, 2), ReadAllOf(*back.OpenFile("beta.bin", false)));
    EXPECT_EQ(imgtest::Pattern(100, 1), ReadAllOf(*back.OpenFile("alpha.txt", true)));
    // Unscrambled on disk the first block shows the signature.
    auto bytes = imgtest::ReadFile(path);
    EXPECT_NE(0, std::memcmp(&bytes[0x10], "DSKIMG", 6));
    for (auto& byte : bytes) byte ^= imgtest::Key;
    EXPECT_EQ(0, std::memcmp(&bytes[0x10], "DSKIMG", 6));
}

TEST_F(ImgImage, ReadsThroughTheImageStopAtTheLastBlockAndTheCacheEvictsTwenty) {
    imgtest::Spec spec;
    spec.e2 = 0;
    spec.blocks = 2048;
    spec.headerBlocks = 16;
    spec.files = {{"LONG", "DAT", imgtest::Pattern(130 * 512 - 10, 5)}};
    IMG_PlotabDiskImage image(Write("a.img", spec).c_str());
    auto file = image.OpenFile("long.dat", false);
    ASSERT_TRUE(file);
    std::vector<std::uint8_t> part(2000);
    // From the last block on: stops at the end of that block.
    EXPECT_EQ(512u, file->Read(part.data(), 129 * 512, part.size()));
    EXPECT_EQ(7, CodeOf([&] { file->Read(part.data(), 130 * 512, 1); }));
    // Block 129 and 101 more: the 101st cached block evicts the 20 oldest.
    for (std::uint64_t block = 0; block < 101; ++block) file->Read(part.data(), block * 512, 1);
    EXPECT_EQ(82u, image.CachedBlocks());
    const auto all = ReadAllOf(*file);
    EXPECT_EQ(imgtest::Pattern(130 * 512 - 10, 5), std::vector<std::uint8_t>(all.begin(), all.end()));
}

TEST_F(ImgImage, UpdateChecksumLeavesOutPositionFifteenAndThirtyFiveToThirtyNine) {
    const std::string path = Write("a.img", ThreeFiles());
    auto bytes = imgtest::ReadFile(path);
    IMG_PlotabDiskImage image(path.c_str());
    image.UpdateChecksum();
    const std::uint32_t expected = SumOutside(bytes, {15, 35, 36, 37, 38, 39});
    EXPECT_EQ(expected, image.Descriptor().BootRecord().Checksum());
    // The header sum of the descriptor counts byte 35; the file sum does not.
    bytes[35] = static_cast<std::uint8_t>(bytes[35] + 7);
    imgtest::WriteFile(path, bytes);
    IMG_PlotabDiskImage changed(path.c_str());
    changed.UpdateChecksum();
    EXPECT_EQ(expected - 0u, changed.Descriptor().BootRecord().Checksum() - 0u);
}

TEST_F(ImgImage, SizeModesLayTheDirectoryOutAgain) {
    const std::string path = Write("a.img", ThreeFiles());
    IMG_PlotabDiskImage image(path.c_str());
    image.SetSizeIndex(5);
    EXPECT_EQ(5, image.GetSizeIndex());
    image.Save(false, nullptr);
    IMG_PlotabDiskImage back(path.c_str());
    EXPECT_EQ(5, back.GetSizeIndex());
    EXPECT_EQ(imgtest::Pattern(3 * 2048 + 1, 2), ReadAllOf(*back.OpenFile("beta.bin", true)));
    back.SetAutoSize(true);
    EXPECT_EQ(0, back.GetSizeIndex());
    back.SetSizeModeShrink();
    EXPECT_EQ(0, back.GetSizeIndex());
    // From 512 KiB blocks down: four 256 KiB blocks hold three files and the header.
    EXPECT_EQ(262144, back.GetBlockSize());
    EXPECT_EQ(37, CodeOf([&] { back.SetSizeIndex(15); }));
}

// Two saves of one image at once, each by an image object of its own: each
// writes a file of its own beside the image and both succeed, so the image
// is always one of the two whole results and nothing else is left.
TEST_F(ImgImage, TwoSavesOfOneImageAtOnceLeaveOneWholeImage) {
    imgtest::Spec spec = ThreeFiles();
    spec.blocks = 512;  // 1 MiB to write per save
    const auto original = imgtest::Build(spec);
    const std::string path = (folder / "a.img").string();
    const std::string added[2] = {Disk("one.dat", imgtest::Pattern(5000, 21)),
                                  Disk("two.dat", imgtest::Pattern(7000, 22))};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        imgtest::WriteFile(path, original);
        int failures[2] = {-1, -1};
        std::vector<std::thread> savers;
        for (int i = 0; i < 2; ++i) {
            savers.emplace_back([&, i] {
                failures[i] = CodeOf([&] {
                    IMG_PlotabDiskImage image(path.c_str());
                    image.AddFile(added[i].c_str());
                    image.Save(false, nullptr);
                });
            });
        }
        for (auto& saver : savers) saver.join();
        EXPECT_EQ(-1, failures[0]);
        EXPECT_EQ(-1, failures[1]);
        EXPECT_EQ((std::vector<std::string>{"a.img", "one.dat", "two.dat"}), Names(folder));
        const auto bytes = imgtest::ReadFile(path);
        EXPECT_EQ(SumOutside(bytes, {0x0F, 0x24, 0x25, 0x26, 0x27}), Checksum(bytes));
        IMG_PlotabDiskImage back(path.c_str());
        std::vector<std::string> names;
        ASSERT_EQ(4, back.GetFileNames(names));
        const bool one = names[3] == "ONE     .DAT";
        EXPECT_EQ(imgtest::Pattern(one ? 5000 : 7000, one ? 21 : 22),
                  ReadAllOf(*back.OpenFile(names[3].c_str(), true)));
        EXPECT_EQ(imgtest::Pattern(3 * 2048 + 1, 2), ReadAllOf(*back.OpenFile("beta.bin", true)));
    }
}

// Two image objects of one image: A loads it; B loads it, removes a file and
// saves; then A adds a file (in place, or one that replaces a file of the
// image, which lays its directory out anew) and saves. A's save copies from
// the image as A read it, whatever was saved since: the image is A's whole
// result, every file A had as A had it and the one A added.
TEST_F(ImgImage, ASaveCopiesFromTheImageAsItWasReadWhateverWasSavedSince) {
    const std::string path = (folder / "a.img").string();
    const std::string added[] = {Disk("delta.dat", imgtest::Pattern(3000, 4)),
                                 Disk("alpha.txt", imgtest::Pattern(500, 9))};
    for (const std::string& file : added) {
        SCOPED_TRACE(file);
        imgtest::WriteFile(path, imgtest::Build(ThreeFiles()));
        IMG_PlotabDiskImage a(path.c_str());
        {
            IMG_PlotabDiskImage b(path.c_str());
            b.RemoveFile("beta.bin");
            b.Save(false, nullptr);
        }
        const bool replacing = file.ends_with("alpha.txt");
        a.AddFile(file.c_str());
        EXPECT_EQ(replacing, a.IsLayoutDirty());
        a.Save(false, nullptr);

        const auto bytes = imgtest::ReadFile(path);
        EXPECT_EQ(SumOutside(bytes, {0x0F, 0x24, 0x25, 0x26, 0x27}), Checksum(bytes));
        IMG_PlotabDiskImage back(path.c_str());
        std::vector<std::string> names;
        EXPECT_EQ(replacing ? 3 : 4, back.GetFileNames(names));
        EXPECT_EQ(replacing ? imgtest::Pattern(500, 9) : imgtest::Pattern(100, 1),
                  ReadAllOf(*back.OpenFile("alpha.txt", true)));
        EXPECT_EQ(imgtest::Pattern(3 * 2048 + 1, 2), ReadAllOf(*back.OpenFile("beta.bin", true)));
        EXPECT_EQ(imgtest::Pattern(2048, 3), ReadAllOf(*back.OpenFile("gamma.img", true)));
        if (!replacing) {
            EXPECT_EQ(imgtest::Pattern(3000, 4), ReadAllOf(*back.OpenFile("delta.dat", true)));
        }
        // A reads what it saved.
        EXPECT_EQ(imgtest::Pattern(3 * 2048 + 1, 2), ReadAllOf(*a.OpenFile("beta.bin", false)));
    }
}

// A save puts a new file in the image's place with the image's mode and
// owner; through a symbolic link it replaces the image the link names, and
// the user's own files beside it stay whatever their names. An image that
// may not be written, or that has further names (hard links, which a new
// file would split off), is refused and stays as it is.
TEST_F(ImgImage, ASaveKeepsTheImagesModeOwnerAndNamesOrIsRefused) {
    const auto original = imgtest::Build(ThreeFiles());
    const std::string added = Disk("delta.dat", imgtest::Pattern(3000, 4));
    fs::create_directories(folder / "real");
    const std::string path = (folder / "real/a.img").string();
    const auto saved = [&](const std::string& name) {
        IMG_PlotabDiskImage image(name.c_str());
        image.AddFile(added.c_str());
        return CodeOf([&] { image.Save(false, nullptr); });
    };
    const auto hasDelta = [&] {
        IMG_PlotabDiskImage back(path.c_str());
        return back.OpenFile("delta.dat", true) != nullptr;
    };

    // A private image stays private; the user's "a.img.tmp" and an
    // extraction's "out.dat.tmp" stay as they are.
    imgtest::WriteFile(path, original);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
    imgtest::WriteFile(path + ".tmp", {'m', 'i', 'n', 'e'});
    imgtest::WriteFile(folder / "out.dat.tmp", {'m', 'i', 'n', 'e'});
    EXPECT_EQ(-1, saved(path));
    EXPECT_TRUE(hasDelta());
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    IMG_PlotabDiskImage(path.c_str()).ExtractFile("delta.dat", (folder / "out.dat").c_str());
    EXPECT_EQ(imgtest::Pattern(3000, 4), imgtest::ReadFile(folder / "out.dat"));
    EXPECT_EQ((std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}), imgtest::ReadFile(path + ".tmp"));
    EXPECT_EQ((std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}), imgtest::ReadFile(folder / "out.dat.tmp"));
    fs::remove(path + ".tmp");
    fs::remove(folder / "out.dat.tmp");

    // Through a link: the link stays a link, the image it names is saved.
    imgtest::WriteFile(path, original);
    fs::create_symlink("real/a.img", folder / "link.img");
    EXPECT_EQ(-1, saved((folder / "link.img").string()));
    EXPECT_TRUE(fs::is_symlink(folder / "link.img"));
    EXPECT_TRUE(hasDelta());
    fs::remove(folder / "link.img");

    // Another user's image saved by root stays that user's.
    if (::geteuid() == 0) {
        imgtest::WriteFile(path, original);
        ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
        EXPECT_EQ(-1, saved(path));
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        EXPECT_EQ(65534u, info.st_uid);
        EXPECT_EQ(65534u, info.st_gid);
        EXPECT_TRUE(hasDelta());
    }

    // Refused: read-only (for root too), and a second name.
    imgtest::WriteFile(path, original);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    EXPECT_EQ(9, saved(path));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    EXPECT_EQ(original, imgtest::ReadFile(path));
    fs::create_hard_link(path, folder / "second.img");
    // A refusal to write the image, which is not a failed rename.
    EXPECT_EQ(9, saved(path));
    IMG_PlotabDiskImage linked(path.c_str());
    linked.AddFile(added.c_str());
    try {
        linked.Save(false, nullptr);
        ADD_FAILURE() << "saved";
    } catch (const IMG_Exception& e) {
        EXPECT_EQ("Error opening file\n\n[ErrCode: " + std::to_string(EMLINK) + "] - Too many links", e.FormatText());
    }
    EXPECT_EQ(original, imgtest::ReadFile(path));
    EXPECT_EQ(2u, fs::hard_link_count(path));
    EXPECT_EQ((std::vector<std::string>{"a.img"}), Names(folder / "real"));
}

// A used block that the file does not hold whole is refused on loading; one
// cut off after the image was loaded fails the extraction and the save, which
// leave the target and the image as they were.
TEST_F(ImgImage, AnImageCutInsideAUsedBlockIsRefused) {
    const auto good = imgtest::Build(ThreeFiles());
    // Inside the last used block (gamma's): the blocks before are whole.
    for (std::ptrdiff_t cut : {9 * 2048 + 1, 10 * 2048 - 1}) {
        SCOPED_TRACE(cut);
        const std::string path = Disk("cut.img", std::vector<std::uint8_t>(good.begin(), good.begin() + cut));
        EXPECT_EQ(14, CodeOf([&] { IMG_PlotabDiskImage image(path.c_str()); }));
    }
    fs::remove(folder / "cut.img");
    const std::string path = Write("a.img", ThreeFiles());
    IMG_PlotabDiskImage image(path.c_str());
    fs::resize_file(path, 9 * 2048 + 100);
    const auto cut = imgtest::ReadFile(path);
    EXPECT_EQ(10, CodeOf([&] { image.ExtractFile("gamma.img", (folder / "gamma.out").c_str()); }));
    EXPECT_EQ(10, CodeOf([&] { image.Save(false, nullptr); }));
    EXPECT_EQ(cut, imgtest::ReadFile(path));
    EXPECT_EQ((std::vector<std::string>{"a.img"}), Names(folder));
}

// An image of the largest geometry (2048 blocks of 2 MiB) fills 4 GiB: here a
// sparse file of that length, which loads, reads and saves anew.
TEST_F(ImgImage, AnImageOfFourGibibytesLoads) {
    imgtest::Spec spec;
    spec.e2 = 12;
    spec.blocks = 2;
    spec.headerBlocks = 1;
    spec.files = {{"MAP", "IMG", imgtest::Pattern(1 << 20, 7)}};
    auto bytes = imgtest::Build(spec);
    bytes[0x63] = 0x00;  // 2048 blocks
    bytes[0x64] = 0x08;
    const std::string path = Disk("big.img", bytes);
    fs::resize_file(path, std::uint64_t{2048} << 21);
    IMG_PlotabDiskImage image(path.c_str());
    EXPECT_EQ(14, image.GetSizeIndex());
    EXPECT_FALSE(image.IsSparse());
    image.ExtractFile("map.img", (folder / "map.out").c_str());
    EXPECT_EQ(imgtest::Pattern(1 << 20, 7), imgtest::ReadFile(folder / "map.out"));
    const std::string copy = (folder / "copy.img").string();
    image.SaveAs(true, false, copy.c_str(), nullptr);
    IMG_PlotabDiskImage back(copy.c_str());
    EXPECT_EQ(imgtest::Pattern(1 << 20, 7), ReadAllOf(*back.OpenFile("map.img", false)));
}

}  // namespace
