// Images in host files checked with tools that share no code with ours:
// sfdisk reads the partition table, python3 sums the bytes, xxd shows the
// fixed fields, cmp compares the extracted files with the originals.

#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "DSK_File.h"
#include "MPL_FileMedia.h"
#include "GLO_String.h"
#include "MPL_TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Bytes_t = std::vector<std::uint8_t>;

// Builds partitioned disk images in host files through the disk classes, then has command-line
// tools started by RunCommand judge them from outside. Fill leaves an "in-" original in the
// scratch folder for each file it imports, and ExpectExtractedEqual later compares its "out-"
// extracts with these, so Fill has to run first. Each test writes its image in an inner block, so
// the test's own disk and medium references are gone before a tool opens the file. Tools are
// looked up in the system folders first, and a bare name is left for the shell to find.
std::string Tool(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (::access((folder + name).c_str(), X_OK) == 0) {
            return folder + name;
        }
    }
    return name;
}

// The status is what pclose returns, a wait status and not a plain exit code: on Linux a tool that
// exits with 1 gives 256. Only the comparison with 0 is meaningful. It stays -1 when the command
// could not be started.
struct Run_t {
    int status = -1;
    std::string output;
};

// Runs a command of fixed words and test paths (no quotes in them).
Run_t RunCommand(const std::string& command) {
    Run_t run;
    // Error output is merged into the same pipe, so a failing check can print the tool's own
    // complaint.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    // A short read is normal on a pipe, hence the append of exactly n bytes; 0 means the end of
    // the output or a read error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;) {
        run.output.append(buffer, n);
    }
    // Waits for the command to finish, so files it writes are complete when the result is
    // returned.
    run.status = ::pclose(pipe);
    return run;
}

// Single quotes keep spaces and dollar signs from the shell; a path that itself holds a single
// quote would end the quoting early.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Repeatable filler: the same size and seed give the same bytes, so a failure can be reproduced.
// The arithmetic is unsigned and wraps at 32 bits by definition.
Bytes_t Pattern(std::size_t size, unsigned seed) {
    Bytes_t bytes(size);
    std::uint32_t state = seed * 2654435761u + 7;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// The start and size of each partition sfdisk lists, in sectors.
std::vector<std::pair<std::uint64_t, std::uint64_t>> SfdiskPartitions(const fs::path& image) {
    // The status is not looked at: a run that fails or finds no table yields an empty list, which
    // the scrambled case relies on.
    const Run_t run = RunCommand(Tool("sfdisk") + " --json " + Quoted(image));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions;
    // Matches only where "size" directly follows "start" in the listing: "start": 0, "size": 2048
    // becomes the pair {0, 2048}.
    const std::regex entry(R"re("start":\s*(\d+),\s*"size":\s*(\d+))re");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), entry), end; it != end; ++it) {
        partitions.emplace_back(std::stoull((*it)[1]), std::stoull((*it)[2]));
    }
    return partitions;
}

// Answers 0 to 255, or -1 when python3 fails, so a failed run can't pass for the expected sum of
// 0.
int PythonByteSum(const fs::path& image) {
    const Run_t run =
        RunCommand(Tool("python3") + " -c 'import sys; print(sum(open(sys.argv[1], \"rb\").read()) % 256)' " + Quoted(image));
    return run.status == 0 ? std::stoi(run.output) : -1;
}

std::string Xxd(const fs::path& image, unsigned offset, unsigned length) {
    std::string output = RunCommand(Tool("xxd") + " -p -s " + std::to_string(offset) + " -l " + std::to_string(length) + " " +
                             Quoted(image))
                             .output;
    // The newline at the end would spoil the comparison with a literal. With no output at all,
    // find_last_not_of gives npos, and npos + 1 is 0, so the erase is still valid. Newlines inside
    // longer dumps stay; the few bytes asked for here fit on one line.
    output.erase(output.find_last_not_of('\n') + 1);
    return output;
}

// Each test gets its own fixture object and so its own scratch folder, shared by the image, the
// originals and the extracts.
class ImageTools : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sfdisk", "xxd", "cmp", "python3"}) {
            // A skip in SetUp keeps the test body from running, so a machine without the tools
            // reports a skipped test and not a failed one.
            if (RunCommand("command -v " + Tool(tool)).status != 0) {
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
            }
        }
    }

    // Writes the files into a partition through host files (ImportFile).
    void Fill(const dsk::DiskPtr_t& disk, dsk::PrivPartition_t& partition,
              const std::vector<std::pair<std::wstring, Bytes_t>>& files) {
        for (const auto& [name, bytes] : files) {
            // The "in-" prefix and the UTF-8 name must match what ExpectExtractedEqual builds, or
            // cmp finds no original.
            const fs::path host = scratch / ("in-" + glo::WideToNarrow(name, glo::Utf8CodePage));
            mpltest::WriteHost(host, bytes);
            // Declared inside the loop, so each file object is destroyed before the next one is
            // created on the same disk.
            dsk::File_t file(name, *partition.GetRootDirectory(), dsk::File_t::ModeWrite, disk);
            dsk::ImportFile(host.wstring(), file);
        }
    }

    // Extracts every file and compares it with its host original.
    void ExpectExtractedEqual(const fs::path& image, std::uint32_t index,
                              const std::vector<std::pair<std::wstring, Bytes_t>>& files) {
        dsk::MediaPtr_t medium(new mpl::FileMedia_t(image.wstring(), true, L"", mpltest::Never()));
        // A new disk over a newly opened medium: what is read comes from the image file, not from
        // anything the writing disk still held in memory.
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 8));
        // The reference reaches into the partition of this disk, so the disk has to outlive its
        // use in the loop.
        dsk::Directory_t& root = *disk->GetPartition(index)->GetRootDirectory();
        for (const auto& [name, bytes] : files) {
            const std::string narrow = glo::WideToNarrow(name, glo::Utf8CodePage);
            if (bytes.empty()) {
                EXPECT_EQ(root.Find(name), nullptr) << narrow;  // an empty file leaves no record
                continue;
            }
            dsk::File_t file(name, root, dsk::File_t::ModeRead, disk);
            const fs::path out = scratch / ("out-" + narrow);
            dsk::ExtractFile(file, out.wstring());
            // cmp exits with 0 only for identical files; a difference in content or length, or a
            // missing file, gives another status.
            EXPECT_EQ(RunCommand(Tool("cmp") + " " + Quoted(scratch / ("in-" + narrow)) + " " + Quoted(out)).status, 0)
                << narrow;
        }
    }

    mpltest::Scratch_t scratch;
};

TEST_F(ImageTools, AMapSetImageIsWhatTheStandardToolsRead) {
    constexpr std::uint8_t e2 = 4;  // 8 KiB blocks
    // 512 << 4 = 8192 bytes. The file sizes below sit on both sides of the sector and block
    // limits: 511 and 513, 8191 and 8193. LARGE.RGN needs 37 blocks, since 300000 / 8192 is about
    // 36.6.
    const std::size_t block = 512u << e2;
    const std::vector<std::pair<std::wstring, Bytes_t>> files = {
        {L"EMPTY.BIN", {}},
        {L"ONE.BIN", Pattern(1, 1)},
        {L"S511.BIN", Pattern(511, 2)},
        {L"S513.BIN", Pattern(513, 3)},
        {L"S2048.BIN", Pattern(2048, 4)},
        {L"BLOCKLO.BIN", Pattern(block - 1, 5)},
        {L"BLOCKHI.BIN", Pattern(block + 1, 6)},
        {L"LARGE.RGN", Pattern(300000, 7)},
    };
    std::vector<std::uint32_t> sizes;
    // The empty file is passed on with size 0 too, so the parameters are computed for the same
    // list that Fill writes.
    for (const auto& [name, bytes] : files) {
        sizes.push_back(static_cast<std::uint32_t>(bytes.size()));
    }
    const dsk::PartitionParams_t params(sizes, e2);
    const fs::path image = scratch / "vmapsupp.img";
    {
        dsk::MediaPtr_t medium(new mpl::FileMedia_t(image.wstring(), false, L"", mpltest::Never()));
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(16u << 20), false));
        // The block count was worked out for this e2, so both must be handed over together;
        // another exponent would give a partition of another size.
        dsk::PrivPartition_t* partition =
            disk->CreatePartition(L"Map set", dsk::PartitionSize_t(params.GetBlockCount(), e2), true);
        partition->Format(params.GetRootDirectoryBlocks());
        Fill(disk, *partition, files);
        // Flushed while the disk still exists, ahead of the size check and the tools, which read
        // the host file itself.
        disk->Flush();
    }
    // The file ends where the computed layout ends, although the disk was given a larger geometry.
    EXPECT_EQ(fs::file_size(image), params.GetSectorCount() * 512);
    // A single partition that starts at sector 0, so it also covers the sector holding the
    // partition table.
    EXPECT_EQ(SfdiskPartitions(image),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, params.GetSectorCount()}}));
    const Run_t verify = RunCommand(Tool("sfdisk") + " --verify " + Quoted(image));
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(PythonByteSum(image), 0);
    EXPECT_EQ(Xxd(image, 16, 6), "44534b494d47");  // DSKIMG
    EXPECT_EQ(Xxd(image, 65, 6), "564f524c4958");  // VORLIX
    // The second byte is expected to equal e2. For another e2 the literal must be extended, as
    // "09" alone never equals the four digits of two bytes.
    EXPECT_EQ(Xxd(image, 97, 2), "09" + std::string(e2 == 4 ? "04" : ""));
    ExpectExtractedEqual(image, 0, files);

    // Scrambled, sfdisk finds no table, and our reader the same files.
    const Bytes_t plain = mpltest::ReadHost(image);
    Bytes_t scrambled = plain;
    // XOR with one constant is its own inverse and keeps the length. The first letter of DSKIMG,
    // 0x44, becomes 0x1E, as checked below, and the table's end mark 55 AA becomes 0F F0, which
    // sfdisk doesn't accept.
    for (auto& b : scrambled) {
        b ^= 0x5A;
    }
    const fs::path copy = scratch / "scrambled.img";
    mpltest::WriteHost(copy, scrambled);
    EXPECT_TRUE(SfdiskPartitions(copy).empty());
    EXPECT_EQ(Xxd(copy, 16, 1), "1e");
    ExpectExtractedEqual(copy, 0, files);
}

TEST_F(ImageTools, AUserDataImageBesideAMapPartition) {
    const std::vector<std::pair<std::wstring, Bytes_t>> maps = {{L"MAP.IMG", Pattern(100000, 8)},
                                                                 {L"MAP.TYP", Pattern(3000, 9)}};
    const std::vector<std::pair<std::wstring, Bytes_t>> user = {{L"USERDATA.ADM", Pattern(25000, 10)}};
    const fs::path image = scratch / "userdata.adm";
    const std::uint32_t capacity = 4u << 20;
    // Kept outside the block because the disk they are read from is gone when sfdisk's answer is
    // compared with them.
    std::uint32_t mapSectors = 0;
    std::uint32_t userSectors = 0;
    {
        dsk::MediaPtr_t medium(new mpl::FileMedia_t(image.wstring(), false, L"", mpltest::Never()));
        dsk::DiskPtr_t disk(new dsk::Disk_t(medium, 32, dsk::Geometry_t(capacity), false));
        // The first partition takes all free sectors for now. Only the trim after filling it gives
        // back what it doesn't use; without that step nothing would be left for the second one.
        dsk::PrivPartition_t* map = disk->CreatePartition(L"Maps", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        map->Format(std::vector<std::uint32_t>{100000, 3000});
        Fill(disk, *map, maps);
        disk->TrimLastPartition();
        // Read after the trim, since the size before it would be that of the whole free space.
        mapSectors = disk->GetFirstImageSector().GetDescriptor().Get(0).GetSectorCount();
        dsk::PrivPartition_t* data =
            disk->CreatePartition(L"USERDATA", dsk::PartitionSize_t(disk->GetFreeSectors()), true);
        data->Format();
        Fill(disk, *data, user);
        userSectors = disk->GetFirstImageSector().GetDescriptor().Get(1).GetSectorCount();
    }
    EXPECT_EQ(PythonByteSum(image), 0);
    // The second partition has to start exactly where the first one ends, with no gap or overlap.
    EXPECT_EQ(SfdiskPartitions(image), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                                           {0, mapSectors}, {mapSectors, userSectors}}));
    // The user-data partition reaches to the end of the geometry, beyond what
    // was written: verified on a copy padded to the whole capacity.
    const fs::path padded = scratch / "padded.img";
    fs::copy_file(image, padded);
    // GetCapacity counts sectors, hence the 512; the cast makes the product 64 bits wide. Growing
    // the copy adds zero bytes, and the image itself stays unpadded for the extraction below.
    fs::resize_file(padded, static_cast<std::uintmax_t>(dsk::Geometry_t(capacity).GetCapacity()) * 512);
    const Run_t verify = RunCommand(Tool("sfdisk") + " --verify " + Quoted(padded));
    EXPECT_EQ(verify.status, 0) << verify.output;
    ExpectExtractedEqual(image, 0, maps);
    ExpectExtractedEqual(image, 1, user);
}

}  // namespace
