// Files inside an image: modes, positions, sharing, the read window, growth
// that runs out of room, and the copies to and from host files.

#include "DSK_TestImages.h"
#include "FIL_FileError.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using dsktest::Bytes_t;

// A user-data image in memory with one formatted partition of 8 KiB blocks.
class ImageFile : public testing::Test {
protected:
    void SetUp() override {
        // The raw pointer stays beside the handle so that a test can look at the bytes the disk
        // has written. The handle keeps the object alive, so nothing here deletes it.
        memory = new dsktest::MemoryMedia_t();
        medium = dsk::MediaPtr_t(memory);
        disk = dsk::DiskPtr_t(new dsk::Disk_t(medium, 32, dsk::Geometry_t(8u << 20), false));
        // E2 is 4, so a block has 512 << 4 = 8,192 bytes, and 100 blocks take 819,200 bytes of the
        // 8 MiB image.
        partition = disk->CreatePartition(L"USERDATA", dsk::PartitionSize_t(blocks, 4), true);
        partition->Format();
    }

    // Needs a formatted partition, which SetUp leaves behind, and a disk that has not been let go
    // yet.
    dsk::Directory_t& Root() { return *partition->GetRootDirectory(); }

    // The process number in the folder name keeps two runs at the same time out of each other's
    // files. An empty name gives the folder itself with a separator at its end.
    static std::filesystem::path Scratch(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path folder = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") /
                                       ("dsk-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / name;
    }

    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives no bytes
    // instead of an error, so a missing file shows up as a failed comparison.
    static Bytes_t ReadHost(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes_t(std::istreambuf_iterator<char>(in), {});
    }

    std::uint16_t blocks = 100;
    dsktest::MemoryMedia_t* memory = nullptr;
    dsk::MediaPtr_t medium;
    dsk::DiskPtr_t disk;
    dsk::PrivPartition_t* partition = nullptr;
};

TEST_F(ImageFile, WriteModesStartAtZeroOrAtTheEnd) {
    dsktest::WriteFile(disk, Root(), L"LOG.TXT", {'a', 'b', 'c', 'd'});
    dsktest::WriteFile(disk, Root(), L"LOG.TXT", {'X'});  // mode 1: over the start, not cut
    dsktest::WriteFile(disk, Root(), L"LOG.TXT", {'e', 'f'}, dsk::File_t::ModeAppend);
    // The three writes leave abcd, then Xbcd, then Xbcdef, so the size read here is 6.
    dsk::File_t file(L"LOG.TXT", Root(), dsk::File_t::ModeRead, disk);
    Bytes_t read(file.GetSize());
    file.Read(read.data(), static_cast<std::uint32_t>(read.size()));
    EXPECT_EQ(read, (Bytes_t{'X', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_TRUE(file.AtEnd());
    // The mode is checked on the write itself: a file opened for reading refuses even a byte it
    // already holds.
    EXPECT_THROW(file.Write(read.data(), 1), fil::BadFile_t);
    EXPECT_THROW(dsk::File_t(L"NONE.TXT", Root(), dsk::File_t::ModeRead, disk), fil::FileNotFound_t);
}

TEST_F(ImageFile, AReadPastTheEndFailsAndKeepsThePosition) {
    dsktest::WriteFile(disk, Root(), L"DATA.BIN", dsktest::Pattern(1000, 5));
    dsk::File_t file(L"DATA.BIN", Root(), dsk::File_t::ModeRead, disk);
    Bytes_t read(1000);
    // 600 + 400 = 1000 is exactly the size, so this read is still allowed and ends at the end of
    // the file.
    file.Seek(600);
    EXPECT_EQ(file.Read(read.data(), 400), 400u);
    EXPECT_TRUE(file.AtEnd());
    file.Seek(990);
    try {
        file.Read(read.data(), 11);
        FAIL() << "read past the end";
    } catch (const fil::BadFilePosition_t& e) {
        // The exception carries the position the read would have reached, 990 + 11 = 1001, and not
        // the one it started from.
        EXPECT_EQ(e.GetPosition(), 1001u);
        EXPECT_EQ(e.GetFileName(), L"DATA.BIN");
    }
    EXPECT_EQ(file.Tell(), 990u);
    // One past the size is refused, while the size itself is a valid position. The skips below
    // count from 990: 11 forward gives 1001 and 991 back gives -1, both outside 0 to 1000.
    EXPECT_THROW(file.Seek(1001), fil::BadFilePosition_t);
    EXPECT_THROW(file.Skip(11), fil::BadFilePosition_t);
    EXPECT_THROW(file.Skip(-991), fil::BadFilePosition_t);
    // Lands on exactly 0 if none of the refused moves above has shifted the position from 990.
    file.Skip(-990);
    EXPECT_EQ(file.Tell(), 0u);
    file.Close();
    EXPECT_THROW(file.Tell(), fil::FileNotOpen_t);
    EXPECT_THROW(file.GetSize(), fil::FileNotOpen_t);
}

TEST_F(ImageFile, ReadersShareAWriterDoesNot) {
    dsktest::WriteFile(disk, Root(), L"SHARED.BIN", {1, 2, 3});
    dsk::File_t first(L"SHARED.BIN", Root(), dsk::File_t::ModeRead, disk);
    dsk::File_t second(L"SHARED.BIN", Root(), dsk::File_t::ModeRead, disk);
    EXPECT_THROW(dsk::File_t(L"SHARED.BIN", Root(), dsk::File_t::ModeWrite, disk), fil::FileIsOpen_t);
    // Both readers have to close before a writer gets in; one left open would still hold the file.
    first.Close();
    second.Close();
    dsk::File_t writer(L"SHARED.BIN", Root(), dsk::File_t::ModeWrite, disk);
    EXPECT_THROW(dsk::File_t(L"SHARED.BIN", Root(), dsk::File_t::ModeRead, disk), fil::FileIsOpen_t);
    // Attributes are guarded by the same rule as the modes: while the writer has the file open, it
    // cannot be made read-only.
    EXPECT_THROW(Root().Find(L"SHARED.BIN")->SetReadOnly(), fil::FileIsOpen_t);
    writer.Close();
    Root().Find(L"SHARED.BIN")->SetReadOnly();
    // Nobody has the file open any more, so the refusal comes from its attribute and has another
    // type than the sharing errors above.
    EXPECT_THROW(dsk::File_t(L"SHARED.BIN", Root(), dsk::File_t::ModeWrite, disk), fil::BadFile_t);
}

TEST_F(ImageFile, OneByteTakesOneBlockAndLeavesItsRestUnwritten) {
    const std::uint32_t freeBefore = partition->GetFreeSpace();
    dsktest::WriteFile(disk, Root(), L"ONE.BIN", {0x42});
    EXPECT_EQ(partition->GetFreeSpace(), freeBefore - 8192);
    // The bytes are compared on the medium, so what the disk still holds back has to be written
    // out first.
    disk->Flush();
    const dsk::FileBuffer_t* buffer = Root().Find(L"ONE.BIN");
    // The partition starts at sector 0 of the image, so a block number times the block size is
    // directly an offset into the image.
    const std::size_t at = static_cast<std::size_t>(buffer->GetBlocks()[0]) * 8192;
    // Stops the test before the lines below index past the end of a shorter image.
    ASSERT_GE(memory->bytes.size(), at + 8192);
    EXPECT_EQ(memory->bytes[at], 0x42);
    EXPECT_EQ(Bytes_t(memory->bytes.begin() + at + 1, memory->bytes.begin() + at + 8192), Bytes_t(8191, 0xFF));
}

TEST_F(ImageFile, ReadWindowHoldsTheFiveHundredAndTwelveBytesAroundThePosition) {
    const Bytes_t data = dsktest::Pattern(1000, 6);
    dsktest::WriteFile(disk, Root(), L"WIN.BIN", data);
    dsk::File_t file(L"WIN.BIN", Root(), dsk::File_t::ModeRead, disk);
    file.Seek(700);
    const std::uint8_t* window = nullptr;
    std::uint32_t next = 0;
    // The bytes from the position on: the file ends at 1000, before the 512 bytes that start at
    // 512 do at 1024, so 1000 - 700 = 300 are left.
    EXPECT_EQ(file.GetReadWindow(window, &next), 300u);
    // Position 700 lies 188 bytes into the piece that starts at 512, and the value handed back is
    // one more.
    EXPECT_EQ(next, 189u);
    EXPECT_EQ(Bytes_t(window, window + 300), Bytes_t(data.begin() + 700, data.end()));
    // Asking for the window does not consume anything; the caller has to move the position itself.
    EXPECT_EQ(file.Tell(), 700u);
    file.Seek(1000);
    EXPECT_EQ(file.GetReadWindow(window), 0u);
    dsk::File_t writer(L"OTHER.BIN", Root(), dsk::File_t::ModeWrite, disk);
    // A file open for writing offers no window, and the pointer left from the reader is reset to
    // null.
    EXPECT_EQ(writer.GetReadWindow(window), 0u);
    EXPECT_EQ(window, nullptr);
}

TEST_F(ImageFile, AWriteThatRunsOutOfRoomTakesNoBlock) {
    // Three full blocks leave no slack in the last one, so each appended byte has to come out of
    // the free blocks. With at most 100 blocks the file also stays within the 240 block numbers of
    // one directory record.
    dsktest::WriteFile(disk, Root(), L"KEEP.BIN", dsktest::Pattern(3 * 8192, 7));
    const std::uint32_t freeBefore = partition->GetFreeSpace();
    {
        dsk::File_t file(L"KEEP.BIN", Root(), dsk::File_t::ModeAppend, disk);
        const Bytes_t tooMuch(freeBefore + 1, 0x33);
        EXPECT_THROW(file.Write(tooMuch.data(), static_cast<std::uint32_t>(tooMuch.size())), dsk::DiskFull_t);
        // Size and position are as before the failed write, so the next write starts at the same
        // place.
        EXPECT_EQ(file.GetSize(), 3u * 8192);
        EXPECT_EQ(file.Tell(), 3u * 8192);
        const Bytes_t fits(freeBefore, 0x44);
        // Takes the free space to the last byte, which works only if the failed write has given
        // back what it may have taken.
        file.Write(fits.data(), static_cast<std::uint32_t>(fits.size()));
    }
    EXPECT_EQ(partition->GetFreeSpace(), 0u);
    // The disk is let go before the medium is opened again, so the comparison sees what reached
    // the medium and not what the first disk remembers.
    disk = dsk::DiskPtr_t();
    const dsktest::Files_t files = dsktest::ReopenAndRead(medium);
    Bytes_t expected = dsktest::Pattern(3 * 8192, 7);
    expected.resize(3 * 8192 + freeBefore, 0x44);
    EXPECT_EQ(files.at(L"KEEP.BIN"), expected);
}

TEST_F(ImageFile, CopiesReplaceTheWholeFileAndExtractionWritesTheHostFile) {
    const std::filesystem::path host = Scratch("import.bin");
    const Bytes_t shortData = dsktest::Pattern(5000, 8);
    // The temporary stream is destroyed at the end of the statement, which closes the host file
    // before the import reads it.
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(shortData.data()), 5000);

    dsktest::WriteFile(disk, Root(), L"IMP.BIN", dsktest::Pattern(40000, 9));
    const std::uint32_t freeWithLong = partition->GetFreeSpace();
    {
        // This mode does not cut the file on opening, so the shortening from 40,000 to 5,000 bytes
        // is the work of the import.
        dsk::File_t file(L"IMP.BIN", Root(), dsk::File_t::ModeWrite, disk);
        dsk::ImportFile(host.wstring(), file);
        EXPECT_EQ(file.GetSize(), 5000u);
    }
    EXPECT_EQ(partition->GetFreeSpace(), freeWithLong + 4 * 8192);  // 5 blocks down to 1
    {
        dsktest::WriteFile(disk, Root(), L"COPY.BIN", dsktest::Pattern(30000, 10));
        dsk::File_t copy(L"COPY.BIN", Root(), dsk::File_t::ModeWrite, disk);
        // A source bound but closed (as the iterator hands it out) is opened for
        // the copy and closed again.
        auto source = Root().begin();
        // The loop has no check for the end; it relies on IMP.BIN having been written above.
        while (source->GetName() != L"IMP.BIN") {
            ++source;
        }
        copy.CopyFrom(*source);
        EXPECT_EQ(copy.GetSize(), 5000u);
        EXPECT_FALSE(source->IsOpen());
    }
    dsk::File_t copy(L"COPY.BIN", Root(), dsk::File_t::ModeRead, disk);
    const std::filesystem::path out = Scratch("out.bin");
    std::ofstream(out) << "an older, longer file that the extraction replaces";
    dsk::ExtractFile(copy, out.wstring());
    EXPECT_EQ(ReadHost(out), shortData);

    dsktest::WriteFile(disk, Root(), L"EMPTY.BIN", {});
    dsk::File_t empty(L"EMPTY.BIN", Root(), dsk::File_t::ModeRead, disk);
    // With no bytes to copy, the host file still has to be created.
    dsk::ExtractFile(empty, Scratch("empty.bin").wstring());
    EXPECT_TRUE(std::filesystem::exists(Scratch("empty.bin")));
    EXPECT_EQ(std::filesystem::file_size(Scratch("empty.bin")), 0u);

    EXPECT_THROW(dsk::ExtractFile(copy, (Scratch("none") / "x.bin").wstring()), fil::FileError_t);
    EXPECT_THROW(dsk::ImportFile((Scratch("none") / "x.bin").wstring(), copy), fil::BadFile_t);  // copy is read-only open
    // With a target that can be written, the missing host file is the one thing left to fail.
    dsk::File_t target(L"T.BIN", Root(), dsk::File_t::ModeWrite, disk);
    EXPECT_THROW(dsk::ImportFile((Scratch("none") / "x.bin").wstring(), target), fil::FileError_t);
    // The empty name leaves a separator at the end of the path, so its parent is the scratch
    // folder, which goes with its contents.
    std::filesystem::remove_all(Scratch("").parent_path());
}

TEST_F(ImageFile, TheIteratorWalksTheEntriesInNameOrder) {
    for (const wchar_t* name : {L"b.TXT", L"A.TXT", L"C"}) {
        dsktest::WriteFile(disk, Root(), name, {'x'});
    }
    std::wstring names;
    for (auto it = Root().begin(); it != Root().end(); ++it) {
        names += L"[" + it->GetName() + L"]";
    }
    // The root's own entry has an empty name and comes first. The others follow by character code,
    // so C (0x43) stands before b (0x62), whatever order they were written in.
    EXPECT_EQ(names, L"[][A.TXT][C][b.TXT]");
    auto it = Root().begin();
    it->Open(dsk::File_t::ModeRead);
    EXPECT_TRUE(it->IsDirectory());
    EXPECT_THROW(it->Open(dsk::File_t::ModeRead), fil::FileIsOpen_t);  // already open: its buffer is bound
    EXPECT_THROW(dsk::File_t(L"", Root(), dsk::File_t::ModeWrite, disk), fil::BadFileName_t);
}

}  // namespace
