/*
 * Exercises the file streams against real files in a temporary folder made for the test and
 * removed afterwards. Input files are prepared and results checked with the standard library's
 * streams, so the code under test does not vouch for itself. The cases cover state bits,
 * positions, records cut short, filling and share modes.
 */
#include "BIN_FileStream.h"
#include "BIN_Record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace {

class FileStreamTest : public ::testing::Test {
protected:
    FileStreamTest() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "bin-test-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
    }
    ~FileStreamTest() override {
        std::error_code ignored;
        // The error_code form reports a failed removal without throwing from the destructor.
        std::filesystem::remove_all(folder, ignored);
    }

    std::wstring Path(const std::string& name) const { return (folder / name).wstring(); }

    std::wstring MakeFile(const std::string& name, const std::string& bytes) const {
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before its path is handed out.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return Path(name);
    }

    std::string Contents(const std::wstring& path) const {
        std::ifstream in{std::filesystem::path(path), std::ios::binary};
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path folder;
};

TEST_F(FileStreamTest, OpeningSetsBadOrEof) {
    bin::ifstream missing(Path("missing"));
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.bad());

    bin::ifstream empty(MakeFile("empty", ""));
    EXPECT_TRUE(empty.is_open());
    EXPECT_TRUE(empty.eof());
    EXPECT_TRUE(static_cast<bool>(empty));

    // A later open of an existing file starts afresh.
    missing.open(MakeFile("one", "x"));
    EXPECT_TRUE(missing.good());
    missing.close();
    EXPECT_FALSE(missing.is_open());
}

TEST_F(FileStreamTest, ReadsFollowTheFileStreamRules) {
    bin::ifstream in(MakeFile("four", std::string("\x78\x56\x34\x12", 4)));
    in.read(nullptr, 0);  // a zero-length read fails on a file stream
    EXPECT_TRUE(in.fail());
    in.clear();

    EXPECT_EQ(0x78, in.peek());
    EXPECT_EQ(0, in.tellg());
    std::uint8_t buffer[5] = {};
    in.read(buffer, 5);
    EXPECT_TRUE(in.fail());
    // The size test comes before the read, so not even the four available bytes were copied.
    EXPECT_EQ(0, buffer[0]);
    in.clear();
    EXPECT_EQ(0, in.tellg());

    std::uint32_t value = 0;
    in >> value;
    EXPECT_EQ(0x12345678u, value);
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(static_cast<bool>(in));
    EXPECT_EQ(0, in.remaining());
    in >> value;
    EXPECT_TRUE(in.fail());

    // A seek to the size sets eof on a file stream; seeking back clears it.
    in.clear();
    // The clear() above is needed first, because a failed stream ignores seeks.
    in.seekg(4);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(-1, in.peek());
    in.seekg(1);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(3, in.remaining());
    in.ignore(2);
    EXPECT_EQ(3, in.tellg());
    in.seekg(5);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(-1, in.tellg());
}

TEST_F(FileStreamTest, RecordsComeFromFiles) {
    // The first record takes 8 bytes. The second announces 5 body bytes but has 1, making 14 in
    // total; the length is given because the data contains zeros.
    bin::ifstream in(MakeFile("records", std::string("\x03\x00\x00\x00\x41\x01\x02\x03\x05\x00\x00\x00\x42\x01", 14)));
    bin::record_t record(0);
    in >> record;
    EXPECT_TRUE(static_cast<bool>(in));
    EXPECT_EQ(std::string("\x01\x02\x03", 3), record.str());
    in >> record;
    EXPECT_TRUE(in.bad());
    // Type and available body are stored before the cut is noticed, so the damaged record still
    // shows them.
    EXPECT_EQ(0x42, record.type());
    EXPECT_EQ(std::string("\x01", 1), record.str());
}

TEST_F(FileStreamTest, WritesAndAppendFill) {
    const std::wstring path = Path("out");
    {
        bin::ofstream out(path);
        ASSERT_TRUE(out.is_open());
        out << bin::setcodepage(1252) << std::uint32_t{0x04030201} << L"abcde";
        // Four bytes for the number, five letters and the terminating zero.
        EXPECT_EQ(10, out.tellp());
        out.seekp(4);
        // Writes offsets 10 to 12 and returns to 4, so the next byte replaces the 'a'.
        out.append_fill(3, 0);
        EXPECT_EQ(4, out.tellp());
        out << std::uint8_t{'A'};
        // The file now has 13 bytes, so 14 lies beyond its end.
        out.seekp(14);
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(-1, out.tellp());
        out.close();
        EXPECT_TRUE(out.good());
    }
    // The literal is split because the letters after \x04 would be read as more hex digits. Its
    // four zeros are the terminator and the three filled bytes.
    EXPECT_EQ(std::string("\x01\x02\x03\x04" "Abcde\0\0\0\0", 13), Contents(path));

    // Opening for writing empties the file.
    bin::ofstream again(path);
    again.close();
    EXPECT_EQ("", Contents(path));
}

TEST_F(FileStreamTest, WritesWithoutAFileFail) {
    bin::ofstream closed;
    closed << std::uint8_t{1};
    EXPECT_TRUE(closed.fail());
    EXPECT_EQ(-1, closed.tellp());

    bin::ofstream nowhere(Path("no/such/folder/file"));
    EXPECT_TRUE(nowhere.bad());
    // The stream has no file, so the write adds fail and leaves bad set.
    nowhere << std::uint8_t{1};
    EXPECT_TRUE(nowhere.bad());
}

TEST_F(FileStreamTest, ShareModeReachesTheFile) {
    const std::wstring path = MakeFile("shared", "abc");
    bin::ifstream exclusive(path, 1);
    ASSERT_TRUE(exclusive.is_open());
    bin::ifstream second(path);
    EXPECT_TRUE(second.bad());
    bin::ofstream writer(path);
    EXPECT_TRUE(writer.bad());
    exclusive.close();
    // Opening for writing normally empties a file; the refused open must leave the content intact.
    EXPECT_EQ("abc", Contents(path));
}

}  // namespace
