// Images saved by the library checked with the system's own tools: the
// partition table (sfdisk), the boot sector (file), the signature (xxd), each
// file cut out with dd by its directory blocks (cmp), and the checksum summed
// with od and awk.

#include "IMG_PlotabDiskImage.h"
#include "ImgTestImages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
    std::string out = "'";
    // A single quote can't be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Output of a shell command line built only from quoted test paths.
std::string Shell(const std::string& command) {
    std::string out;
    // Closes the pipe on return, which also waits for the command to end. The exit status is
    // dropped, so callers judge by the output alone, and stderr is part of it only where the
    // command redirects it.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
    return out;
}

// The shell's command -v prints something only for a command it can find.
bool Have(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

// Each test gets an image newly made and saved by SetUp, then opens it from disk again, so the
// tools and the library look at the same saved bytes.
class ImgTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and the test body is then not run.
        for (const char* tool : {"sfdisk", "file", "xxd", "dd", "cmp", "od", "awk"})
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        folder = imgtest::TestFolder("tools");
        // The order matters: the cutting test pairs directory entry k with files[k - 1]. The blank
        // in the second name exercises the quoting.
        files = {(folder / "first.txt").string(), (folder / "Map Data.img").string(), (folder / "large.bin").string()};
        imgtest::WriteFile(files[0], imgtest::Pattern(777, 1));
        imgtest::WriteFile(files[1], imgtest::Pattern(70000, 2));
        // With blocks of 2048 bytes this takes 301 blocks, more than the 240 one directory entry
        // can list.
        imgtest::WriteFile(files[2], imgtest::Pattern(300 * 2048 + 9, 3));
        image = (folder / "tools.img").string();
        IMG_PlotabDiskImage img;
        img.NewImage(image.c_str(), false);
        img.SetPartNumber("010-55555-00");
        img.AddFiles(files);
        // Saved unscrambled, since the tools read the raw bytes.
        img.Save(false, nullptr);
    }
    fs::path folder;
    std::vector<std::string> files;
    std::string image;
};

TEST_F(ImgTools, PartitionTableBootSectorAndSignature) {
    IMG_PlotabDiskImage img(image.c_str());
    const std::uint32_t sectors = [&] {
        const std::uint32_t table[] = {2048, 3072, 4096, 6144, 8192, 16384, 32768, 65536};
        return table[img.GetSizeIndex()];
    }();
    const std::string table = Shell("sfdisk -d " + Quote(image) + " 2>/dev/null");
    // sfdisk right-aligns the numbers to 12 columns, so 2048 is preceded by 8 blanks.
    EXPECT_NE(std::string::npos, table.find("start=           0, size=" + std::string(12 - std::to_string(sectors).size(), ' ') +
                                            std::to_string(sectors) + ", type=0"))
        << table;
    EXPECT_NE(std::string::npos, Shell("file -b " + Quote(image)).find("DOS/MBR boot sector"));
    EXPECT_EQ("00000010: 4453 4b49 4d47                           DSKIMG\n",
              Shell("xxd -s 0x10 -l 6 " + Quote(image)));
}

TEST_F(ImgTools, FilesCutOutByTheirDirectoryBlocksEqualTheOriginals) {
    IMG_PlotabDiskImage img(image.c_str());
    std::vector<IMG_FileInfo> infos;
    img.GetFileInfos(infos, true);
    // One entry more than the files added; the loop skips entry 0.
    ASSERT_EQ(4u, infos.size());
    const int blockSize = img.GetBlockSize();
    for (std::size_t k = 1; k < infos.size(); ++k) {
        const fs::path out = folder / ("cut" + std::to_string(k));
        // The dd calls below append, so a leftover file would end up in front of the cut data.
        fs::remove(out);
        // One dd per run of consecutive blocks, in directory order.
        const auto& blocks = infos[k].blocks;
        for (std::size_t i = 0; i < blocks.size();) {
            // Blocks 5, 6, 7, 9 give one dd with skip 5 and count 3, then one with skip 9 and
            // count 1.
            std::size_t n = 1;
            while (i + n < blocks.size() && blocks[i + n] == blocks[i] + n) ++n;
            Shell("dd if=" + Quote(image) + " bs=" + std::to_string(blockSize) + " skip=" + std::to_string(blocks[i]) +
                  " count=" + std::to_string(n) + " status=none >> " + Quote(out.string()));
            i += n;
        }
        // dd copies whole blocks; without this the filler after the file's end would make cmp
        // report a difference.
        Shell("truncate -s " + std::to_string(infos[k].size) + " " + Quote(out.string()));
        // cmp prints nothing for equal files, and its errors are captured too, so a missing file
        // also fails here.
        EXPECT_EQ("", Shell("cmp " + Quote(out.string()) + " " + Quote(files[k - 1]) + " 2>&1")) << infos[k].fullName;
    }
}

TEST_F(ImgTools, ChecksumIsTheSumOfEveryByteButTheBalancingAndChecksumBytes) {
    const std::string script = "od -An -v -tu1 -w1 " + Quote(image) +
                               " | awk '{ if (NR != 16 && (NR < 37 || NR > 40)) s += $1 } END { printf \"%u\", s % 4294967296 }'";
    const auto bytes = imgtest::ReadFile(image);
    // The top byte is widened to unsigned first, as 0x80 or more shifted by 24 would not fit an
    // int.
    const std::uint32_t stored = bytes[0x24] | (bytes[0x25] << 8) | (bytes[0x26] << 16) | (std::uint32_t(bytes[0x27]) << 24);
    EXPECT_EQ(std::to_string(stored), Shell(script));
}

}  // namespace
