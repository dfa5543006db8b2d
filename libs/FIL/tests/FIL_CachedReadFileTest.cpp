/*
 * Checks the cached file against files holding a known pattern: reads that meet the end or cross a
 * page, moves that must stay within the size, the number of pages kept, the extent of the read
 * window and the refusal of writers. To tell the cache from the disk, one test changes a byte of
 * the file while it is open and watches which value a read returns.
 */
#include "FIL_CachedReadFile.h"
#include "FIL_File.h"
#include "FIL_TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

using fil::test::Pattern;
using fil::test::WriteFile;

// GoogleTest builds a new fixture for each test, so no folder object is shared between tests.
class CachedReadFileTest : public ::testing::Test {
protected:
    std::wstring MakeFile(const std::string& name, std::size_t size) {
        const std::wstring path = folder.Path(name);
        WriteFile(path, Pattern(size));
        return path;
    }

    fil::test::TestFolder_t folder;
};

TEST_F(CachedReadFileTest, ReadsEndWithTheFile) {
    const auto pattern = Pattern(5000);
    fil::CachedReadFile_t file(MakeFile("data.bin", 5000));
    std::vector<std::uint8_t> buffer(1000);
    file.Seek(4500);
    EXPECT_EQ(500u, file.Read(buffer.data(), 1000));
    EXPECT_EQ(5000u, file.Tell());
    EXPECT_TRUE(std::equal(pattern.begin() + 4500, pattern.end(), buffer.begin()));
    // At the end a read returns 0 and does not throw.
    EXPECT_EQ(0u, file.Read(buffer.data(), 1000));
    EXPECT_EQ(0u, file.Read(buffer.data(), 0));

    // A read across a page boundary joins both pages.
    file.Seek(4000);
    // 96 bytes come from the first page (4000 to 4095) and 104 from the second.
    EXPECT_EQ(200u, file.Read(buffer.data(), 200));
    EXPECT_TRUE(std::equal(pattern.begin() + 4000, pattern.begin() + 4200, buffer.begin()));
}

TEST_F(CachedReadFileTest, MovesStayWithinTheFile) {
    const std::wstring path = MakeFile("moves.bin", 5000);
    fil::CachedReadFile_t file(path);
    EXPECT_EQ(path, file.GetName());
    // The size itself is a valid position; one more is not, and the refused seek leaves the
    // position at 5000.
    file.Seek(5000);
    try {
        file.Seek(5001);
        FAIL() << "seek beyond the size";
    } catch (const fil::BadFilePosition_t& error) {
        EXPECT_EQ(5001u, error.GetPosition());
        EXPECT_EQ(path, error.GetFileName());
    }
    EXPECT_EQ(5000u, file.Tell());
    file.Skip(-5000);
    EXPECT_EQ(0u, file.Tell());
    EXPECT_THROW(file.Skip(-1), fil::FileError_t);
    EXPECT_THROW(file.Skip(5001), fil::FileError_t);
    EXPECT_EQ(0u, file.Tell());

    fil::File_t plain(MakeFile("plain.bin", 5000), 0, 0);
    plain.Seek(5000);
    EXPECT_EQ(5000u, plain.Tell());

    const std::uint8_t byte = 0;
    EXPECT_THROW(file.Write(&byte, 1), glo::Assert_t);
}

// Overwrites a byte behind the cache's back (sharing locks are advisory).
void Poke(const std::wstring& path, off_t offset, std::uint8_t value) {
    // Opened directly and not through File_t, so the share locks are not consulted.
    const int fd = ::open(std::filesystem::path(path).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, ::pwrite(fd, &value, 1, offset));
    ::close(fd);
}

TEST_F(CachedReadFileTest, KeepsTheEightMostRecentlyUsedPages) {
    const std::wstring path = MakeFile("pages.bin", 10 * 4096);
    fil::CachedReadFile_t file(path);
    std::uint8_t byte = 0;
    file.Read(&byte, 1);
    const std::uint8_t original = byte;

    // Adding 1 gives a different byte in every case, as 255 wraps to 0.
    Poke(path, 0, static_cast<std::uint8_t>(original + 1));
    file.Seek(0);
    file.Read(&byte, 1);
    EXPECT_EQ(original, byte) << "page 0 was read from the disk again while cached";

    // Eight newer pages fill all eight places and push out page 0, the least recently used, so the
    // next read of it must fetch the changed byte.
    for (std::uint32_t page = 1; page <= 8; ++page) {
        file.Seek(page * 4096);
        file.Read(&byte, 1);
    }
    file.Seek(0);
    file.Read(&byte, 1);
    EXPECT_EQ(static_cast<std::uint8_t>(original + 1), byte) << "page 0 survived eight newer pages";
}

TEST_F(CachedReadFileTest, ReadWindowCovers512Bytes) {
    const auto pattern = Pattern(5000);
    fil::CachedReadFile_t file(MakeFile("window.bin", 5000));
    const std::uint8_t* data = nullptr;
    std::uint32_t index = 0;
    // The window starts at 4096, so the offset is 4: 512 - 4 = 508 bytes follow and the index is
    // 5.
    file.Seek(4100);
    EXPECT_EQ(508u, file.GetReadWindow(data, &index));
    EXPECT_EQ(5u, index);
    EXPECT_EQ(pattern[4100], data[0]);
    EXPECT_EQ(4100u, file.Tell());
    // This window starts at 4608 and ends with the file after 392 bytes; offset 391 leaves one
    // byte.
    file.Seek(4999);
    EXPECT_EQ(1u, file.GetReadWindow(data, &index));
    EXPECT_EQ(392u, index);
    EXPECT_EQ(pattern[4999], data[0]);
    file.Seek(5000);
    EXPECT_EQ(0u, file.GetReadWindow(data));
}

TEST_F(CachedReadFileTest, DeniesWritersWhileOpen) {
    const std::wstring path = MakeFile("deny.bin", 10);
    {
        fil::CachedReadFile_t file(path);
        // Mode 3 writes and so meets the denial; mode 0 only reads and is let in.
        EXPECT_THROW(fil::File_t(path, 3, 0), fil::FileInUse_t);
        EXPECT_NO_THROW(fil::File_t(path, 0, 0));
    }
    EXPECT_NO_THROW(fil::File_t(path, 3, 0));
}

}  // namespace
