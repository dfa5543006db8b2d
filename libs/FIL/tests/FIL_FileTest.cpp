/*
 * Exercises the plain file, and in places the cached one, on real files: what the open modes do to
 * size and position, reads and writes at the end, moves on a closed file, the read window, the 4
 * GiB limit and the share modes. Colliding openers mostly live in one process; one test forks a
 * child to hold the file instead. Failures are checked by exception class and, in places, by the
 * path, position or message they carry.
 */
#include "FIL_CachedReadFile.h"
#include "FIL_File.h"
#include "FIL_TestFolder.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fil::test::Pattern;
using fil::test::ReadFile;
using fil::test::WriteFile;

// Gives each test a folder object of its own and a way to fill a file there with the first bytes
// of the known pattern.
class FileTest : public ::testing::Test {
protected:
    std::wstring MakeFile(const std::string& name, std::size_t size) {
        const std::wstring path = folder.Path(name);
        WriteFile(path, Pattern(size));
        return path;
    }

    fil::test::TestFolder_t folder;
};

TEST_F(FileTest, OpeningAMissingFileNamesThePath) {
    const std::wstring path = folder.Path("missing.bin");
    try {
        fil::File_t file(path, 0, 0);
        FAIL() << "opened a missing file";
    } catch (const fil::FileNotFound_t& error) {
        EXPECT_EQ(path, error.GetMessage());
        EXPECT_EQ(path, error.GetFileName());
    }
    // Braces are needed: with parentheses the statement would declare a variable named path
    // instead of opening the file.
    EXPECT_THROW(fil::CachedReadFile_t{path}, fil::FileNotFound_t);
    // A folder is no file.
    EXPECT_THROW(fil::File_t(folder.Path(""), 0, 0), fil::FileNotFound_t);
}

TEST_F(FileTest, OpenModesPlaceThePositionAndEmptyTheFile) {
    struct Mode_t {
        unsigned mode;
        std::uint32_t size;
        std::uint32_t position;
    };
    // Open mode, then expected size and position for a file of 100 bytes. Modes 1 and 4 empty it;
    // modes 2 and 5 keep it and start at its end.
    const Mode_t modes[] = {{0, 100, 0}, {1, 0, 0}, {2, 100, 100}, {3, 100, 0}, {4, 0, 0}, {5, 100, 100}};
    for (const Mode_t& expected : modes) {
        // Written anew for each mode, because modes 1 and 4 leave an empty file behind.
        const std::wstring path = MakeFile("modes.bin", 100);
        fil::File_t file(path, expected.mode, 0);
        EXPECT_EQ(expected.size, file.GetSize()) << "mode " << expected.mode;
        EXPECT_EQ(expected.position, file.Tell()) << "mode " << expected.mode;
        EXPECT_EQ(path, file.GetName());
    }
    fil::File_t file;
    // Both assertions fire before anything is opened, so it does not matter that no file x was
    // made.
    EXPECT_THROW(file.Open(folder.Path("x"), 6, 0), glo::Assert_t);
    EXPECT_THROW(file.Open(folder.Path("x"), 0, 4), glo::Assert_t);
}

TEST_F(FileTest, ReadsStopAndWritesGrowAtTheEnd) {
    const std::wstring path = MakeFile("ends.bin", 100);
    {
        fil::File_t file(path, 3, 0);
        std::uint8_t buffer[10] = {};
        file.Seek(95);
        EXPECT_EQ(5u, file.Read(buffer, 10));
        EXPECT_EQ(100u, file.Tell());
        EXPECT_EQ(Pattern(100)[95], buffer[0]);

        // Ten bytes from 95 overwrite the last five and add five more, so size and position both
        // become 105.
        file.Seek(95);
        const std::uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        file.Write(data, 10);
        EXPECT_EQ(105u, file.GetSize());
        EXPECT_EQ(105u, file.Tell());
        // Reading after writing, and writing after reading, need no caller's seek.
        file.Seek(0);
        EXPECT_EQ(10u, file.Read(buffer, 10));
        // The read before ended at 10, so this byte lands there; stepping back by one reads it
        // again.
        file.Write(data, 1);
        file.Skip(-1);
        EXPECT_EQ(1u, file.Read(buffer, 1));
        EXPECT_EQ(1, buffer[0]);
    }
    // The file object is gone by now, so its buffered data has been written out and the bytes can
    // be checked on the disk.
    const auto bytes = ReadFile(path);
    ASSERT_EQ(105u, bytes.size());
    EXPECT_EQ(1, bytes[10]);
    EXPECT_EQ(10, bytes[104]);
}

TEST_F(FileTest, ClosedFileRaisesOnEveryMove) {
    fil::File_t file;
    std::uint8_t byte = 0;
    EXPECT_THROW(file.Read(&byte, 1), fil::FileError_t);
    EXPECT_THROW(file.Write(&byte, 1), fil::FileError_t);
    EXPECT_THROW(file.Skip(1), fil::FileError_t);
    EXPECT_THROW(file.Tell(), fil::FileError_t);
    // A closed file stands at position 0, so this seek returns before the stream is looked at; the
    // seek to 5 has to move and throws.
    file.Seek(0);  // no move
    try {
        file.Seek(5);
        FAIL() << "seek on a closed file";
    } catch (const fil::BadFilePosition_t& error) {
        EXPECT_EQ(5u, error.GetPosition());
    }
    // Starts out non-null, so that the check below proves the call cleared it.
    const std::uint8_t* window = &byte;
    EXPECT_EQ(0u, file.GetReadWindow(window));
    EXPECT_EQ(nullptr, window);
}

TEST_F(FileTest, ReadWindowCoversTheCurrentPage) {
    const std::wstring path = MakeFile("window.bin", 5000);
    const auto pattern = Pattern(5000);
    fil::File_t file(path, 3, 0);
    const std::uint8_t* data = nullptr;
    std::uint32_t index = 0;

    // The page from 4096 holds 5000 - 4096 = 904 bytes; offset 4 leaves 900 of them and gives
    // index 5.
    file.Seek(4100);
    EXPECT_EQ(900u, file.GetReadWindow(data, &index));
    EXPECT_EQ(5u, index);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(pattern[4100], data[0]);
    EXPECT_EQ(pattern[4999], data[899]);
    EXPECT_EQ(4100u, file.Tell());

    // Page 0 is full, so 4096 - 100 = 3996 bytes follow.
    file.Seek(100);
    EXPECT_EQ(3996u, file.GetReadWindow(data, &index));
    EXPECT_EQ(101u, index);
    EXPECT_EQ(pattern[100], data[0]);

    // A write inside the held page is seen by the next window.
    const std::uint8_t changed = static_cast<std::uint8_t>(pattern[100] + 1);
    // GetReadWindow left the position at 100, so this write changes the very byte the window
    // showed and makes the next call read the page again.
    file.Write(&changed, 1);
    file.Seek(100);
    EXPECT_EQ(3996u, file.GetReadWindow(data));
    EXPECT_EQ(changed, data[0]);

    // The offset is 904, equal to the bytes held, so none follow, yet the index is still given as
    // 905.
    file.Seek(5000);
    EXPECT_EQ(0u, file.GetReadWindow(data, &index));
    EXPECT_EQ(905u, index);
    // Past the end (a writer may seek there) nothing follows either.
    file.Seek(6000);
    // Position 6000 is in the same page at offset 1904, beyond its 904 valid bytes.
    EXPECT_EQ(0u, file.GetReadWindow(data));
    EXPECT_EQ(6000u, file.Tell());
}

TEST_F(FileTest, PositionsNeverWrapAt4GiB) {
    const std::wstring path = MakeFile("wrap.bin", 16);
    fil::File_t file(path, 3, 0);
    EXPECT_THROW(file.Skip(-17), fil::FileError_t);
    EXPECT_EQ(0u, file.Tell());
    // A plain file may seek past its end, here far beyond its 16 bytes.
    file.Seek(0xFFFFFFF0u);
    const std::uint8_t data[32] = {};
    // The write would end at 0x100000010 and the skip below at 0x100000000, both above the largest
    // position. They are refused before the stream is used, so position and size stay as they
    // were.
    EXPECT_THROW(file.Write(data, 32), fil::FileError_t);
    EXPECT_THROW(file.Skip(0x10), fil::FileError_t);
    EXPECT_EQ(0xFFFFFFF0u, file.Tell());
    EXPECT_EQ(16u, file.GetSize());
}

TEST_F(FileTest, AFileOf4GiBOrMoreIsRefused) {
    const std::wstring path = folder.Path("huge.bin");
    const std::string narrow = std::filesystem::path(path).string();
    // Sparse: takes no room on the disk.
    {
        const int fd = ::open(narrow.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte short of 4 GiB, the largest size that 32 bits can hold; both classes must
        // accept it.
        ASSERT_EQ(0, ::ftruncate(fd, 0xFFFFFFFFLL));
        ::close(fd);
    }
    EXPECT_EQ(0xFFFFFFFFu, fil::File_t(path, 0, 0).GetSize());
    EXPECT_EQ(0xFFFFFFFFu, fil::CachedReadFile_t(path).GetSize());

    // One byte more makes it exactly 4 GiB, which no longer fits.
    ASSERT_EQ(0, ::truncate(narrow.c_str(), 0x100000000LL));
    try {
        fil::File_t file(path, 0, 0);
        FAIL() << "a 4 GiB file was opened";
    } catch (const fil::FileError_t& error) {
        EXPECT_EQ(path, error.GetFileName());
    }
    EXPECT_THROW(fil::CachedReadFile_t{path}, fil::FileError_t);
    // The refused file is closed again: an exclusive opener meets the size,
    // not a holder.
    try {
        // Share mode 1 denies reading and writing, so it would collide with an opener left over
        // from the refusals above. FileInUse_t derives from FileError_t and has to be caught
        // first.
        fil::File_t file(path, 0, 1);
    } catch (const fil::FileInUse_t&) {
        ADD_FAILURE() << "the refused file is still held";
    } catch (const fil::FileError_t&) {
    }
}

// One pairing: a holder with its open and share mode, a newcomer with its own, and whether the
// newcomer gets in while the holder is open.
struct Sharing_t {
    unsigned heldMode;
    unsigned heldShare;
    unsigned newMode;
    unsigned newShare;
    bool allowed;
};

TEST_F(FileTest, ShareModesRefuseConflictingOpeners) {
    const Sharing_t cases[] = {
        {0, 0, 0, 0, true},   // two readers
        {0, 2, 0, 0, true},   // a reader that denies writing lets readers in
        {0, 2, 3, 0, false},  // ... but no writer
        {0, 2, 1, 0, false},
        {0, 0, 0, 2, true},   // denying writing while nobody writes
        {3, 0, 0, 2, false},  // denying writing while somebody writes
        {0, 3, 0, 0, false},  // deny reading
        {1, 3, 3, 0, false},  // a writer denying reading keeps out a reader-writer
        {1, 3, 1, 0, true},   // ... but lets another writer in
        {3, 1, 0, 0, false},  // deny both
        {0, 0, 3, 1, false},  // exclusive while a reader holds it
    };
    const std::wstring path = MakeFile("shared.bin", 100);
    for (const Sharing_t& c : cases) {
        fil::File_t held(path, c.heldMode, c.heldShare);
        if (c.allowed) {
            EXPECT_NO_THROW(fil::File_t(path, c.newMode, c.newShare))
                << c.heldMode << "/" << c.heldShare << " then " << c.newMode << "/" << c.newShare;
        } else {
            EXPECT_THROW(fil::File_t(path, c.newMode, c.newShare), fil::FileInUse_t)
                << c.heldMode << "/" << c.heldShare << " then " << c.newMode << "/" << c.newShare;
        }
        // With the holder gone the same newcomer must succeed, which shows that the refusal came
        // from the holder alone.
        held.Close();
        EXPECT_NO_THROW(fil::File_t(path, c.newMode, c.newShare));
        // Restores the 100 bytes for the next case, since an opener in mode 1 empties the file.
        WriteFile(path, Pattern(100));
    }
}

TEST_F(FileTest, RefusedWriterEmptiesNothing) {
    const std::wstring path = MakeFile("kept.bin", 100);
    fil::CachedReadFile_t reader(path);  // denies writing
    try {
        // Mode 1 empties the file on opening; the size checked at the end shows that the sharing
        // conflict was found before any truncation.
        fil::File_t writer(path, 1, 0);
        FAIL() << "a writer got past a reader denying writing";
    } catch (const fil::FileInUse_t& error) {
        EXPECT_EQ(path + L" " + win::GetSystemMessage(win::ErrorSharingViolation, 1033), error.GetMessage());
        EXPECT_EQ(path, error.GetFileName());
    }
    EXPECT_EQ(100u, ReadFile(path).size());
}

TEST_F(FileTest, SharingHoldsBetweenProcesses) {
    const std::wstring path = MakeFile("process.bin", 10);
    // The child writes to the first pipe once it holds the file, and waits on the second until the
    // parent has tried to open it.
    int ready[2];
    int done[2];
    ASSERT_EQ(0, ::pipe(ready));
    ASSERT_EQ(0, ::pipe(done));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            // Opened after the fork, so the child alone holds the locks; the status turns 0 only
            // if this succeeds.
            fil::File_t file(path, 0, 1);
            status = 0;
            char c = 'r';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(done[0], &c, 1);
        } catch (...) {
        }
        ::_exit(status);
    }
    char c = 0;
    // Blocks until the child has the file open; without this the parent could try too early and
    // get in.
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    EXPECT_THROW(fil::File_t(path, 0, 0), fil::FileInUse_t);
    (void)!::write(done[1], &c, 1);
    int status = -1;
    // Once the child has ended, its descriptors are closed and its locks released, so the
    // exclusive opening below must succeed.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_EQ(0, status);
    EXPECT_NO_THROW(fil::File_t(path, 0, 1));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) {
        ::close(fd);
    }
}

TEST_F(FileTest, LastPointerClosesTheFile) {
    const std::wstring path = MakeFile("held.bin", 10);
    // Share mode 1 makes the open file noticeable: any second opener is refused for as long as it
    // lives.
    fil::FilePtr_t first(new fil::File_t(path, 0, 1));
    fil::FilePtr_t second = first;
    // Drops one of two references; the file must stay open for the other.
    first = fil::FilePtr_t();
    EXPECT_THROW(fil::File_t(path, 0, 0), fil::FileInUse_t);
    EXPECT_EQ(10u, second->GetSize());
    // The last reference goes, the file object is destroyed and its destructor closes the file,
    // releasing the locks.
    second = fil::FilePtr_t();
    EXPECT_NO_THROW(fil::File_t(path, 0, 1));
}

}  // namespace
