// The program's file hooks over real files: a folder bundle as the maps
// database, plain files of a folder, and files that fail in each of the ways
// the reader must see or must not see.

#include "FIL_FileError.h"
#include "FIL_FileIntf.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_Exception.h"
#include "GLO_String.h"
#include "MPL_MapsDatabaseBundle.h"
#include "MPL_MdbHooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch directory that lasts as long as the object: the constructor makes it under a unique
// name and the destructor removes it with everything inside. Copying is deleted because the first
// copy to go would remove the folder the other still uses.
class Folder_t {
public:
    Folder_t() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and
        // afterwards it holds the real path.
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mplhooks-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no scratch folder";
        }
        m_path = pattern;
    }
    ~Folder_t() {
        // The error_code overload reports a failed removal here instead of throwing, since an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    Folder_t(const Folder_t&) = delete;
    Folder_t& operator=(const Folder_t&) = delete;

    // Creates or overwrites a file. The name may lead into a subfolder, which must exist already
    // because the stream creates none. The stream is flushed and closed on return, so the caller
    // can open the file at once.
    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(m_path / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_path / name;
    }
    // The closing slash is needed: MdbOpenPlainFile joins folder and name as they stand, so
    // without it "DATA.BIN" would be sought beside the folder, not in it.
    std::wstring Wide() const { return glo::NarrowToWide(m_path.string() + "/", glo::Utf8CodePage, true); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::vector<std::uint8_t> Counting(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The value wraps at 256, so byte 30 is 213 and byte 40 is 283 - 256 = 27. As 7 is odd,
        // the pattern repeats only after 256 bytes: in a 100-byte file a read from the wrong
        // offset cannot match by chance.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// The bytes dd reads at offset, as an independent reader of the same file.
std::vector<std::uint8_t> ReadWithDd(const fs::path& path, std::uint32_t offset, std::uint32_t count) {
    // A block size of 1 makes skip and count mean bytes. The quotes keep a path with blanks in one
    // piece.
    const std::string command = "dd if='" + path.string() + "' bs=1 skip=" + std::to_string(offset) +
                                " count=" + std::to_string(count) + " status=none";
    std::vector<std::uint8_t> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "dd did not start";
        return out;
    }
    // An int, not a char, so that a data byte of 0xFF stays distinct from EOF.
    int c = 0;
    while ((c = std::fgetc(pipe)) != EOF) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    // pclose answers dd's exit status, so a dd that failed shows up here and not just as missing
    // bytes.
    EXPECT_EQ(0, ::pclose(pipe));
    return out;
}

// A file whose every operation raises what the test asks for.
class FailingFile_t : public fil::FileIntf_t {
public:
    explicit FailingFile_t(std::function<void()> raise) : m_raise(std::move(raise)) {}
    // The comma runs m_raise first; the 0 only satisfies the return type and is reached only if
    // the callable returns.
    std::uint32_t GetSize() const override { return m_raise(), 0; }
    std::uint32_t Read(void*, std::uint32_t) override { return m_raise(), 0; }
    void Write(const void*, std::uint32_t) override { m_raise(); }
    std::uint32_t Tell() const override { return m_raise(), 0; }
    void Skip(std::int32_t) override { m_raise(); }
    void Seek(std::uint32_t) override { m_raise(); }
    std::uint32_t GetReadWindow(const std::uint8_t*&, std::uint32_t*) override { return m_raise(), 0; }

private:
    std::function<void()> m_raise;
};

// An image reference with a folder but no database. That is enough for MdbOpenPlainFile, which
// uses just the folder; MdbOpenSubfile would answer 1 for it.
mpl::MapImageRef_t PlainFolder(const Folder_t& folder) {
    return mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), folder.Wide(), 0);
}

TEST(ProgramFileHooks, SeekTellAndReadFollowTheReadersRules) {
    Folder_t folder;
    const fs::path path = folder.Write("DATA.BIN", Counting(100));
    fil::FilePtr_t file;
    ASSERT_EQ(0, mpl::MdbOpenPlainFile(PlainFolder(folder), &file, "DATA.BIN"));
    ASSERT_TRUE(mpl::MdbFileIsOpen(file));

    struct Seek_t {
        std::int32_t offset;
        std::int32_t origin;
        std::int32_t expected;  // the answer; the position stays where it was on -1
    };
    // The order of the rows matters, since origin 1 counts from where the last successful seek
    // ended: 90 - 5 = 85, later 7 + 20 = 27, and 27 - 28 is refused. Origin 2 counts back from the
    // end, so 10 gives 100 - 10 = 90 and 101 falls before the start. A negative offset is accepted
    // with origin 1 alone.
    const Seek_t seeks[] = {
        {10, 2, 90}, {-10, 2, -1}, {-5, 1, 85}, {0, 3, -1}, {-1, 0, -1}, {7, 0, 7},
        {20, 1, 27}, {-28, 1, -1}, {0, 2, 100}, {101, 2, -1}, {0, -1, -1}, {100, 0, 100},
    };
    std::int32_t position = 0;
    for (const Seek_t& seek : seeks) {
        SCOPED_TRACE(std::to_string(seek.offset) + " from " + std::to_string(seek.origin));
        EXPECT_EQ(seek.expected, mpl::MdbFileSeek(file, seek.offset, seek.origin));
        if (seek.expected >= 0) {
            position = seek.expected;
        }
        EXPECT_EQ(position, mpl::MdbFileTell(file));
    }

    // Reads at an offset and on from the current position, against dd.
    std::uint8_t buffer[16] = {};
    ASSERT_EQ(0, mpl::MdbFileRead(file, 40, buffer, 8));
    EXPECT_EQ(ReadWithDd(path, 40, 8), std::vector<std::uint8_t>(buffer, buffer + 8));
    // A negative offset means no seek: the read at 40 ended at 48, so these 16 bytes are 48 to 63
    // and the position becomes 64.
    ASSERT_EQ(0, mpl::MdbFileRead(file, -1, buffer, 16));
    EXPECT_EQ(ReadWithDd(path, 48, 16), std::vector<std::uint8_t>(buffer, buffer + 16));
    EXPECT_EQ(64, mpl::MdbFileTell(file));
    // Fewer bytes than asked is a failed read.
    EXPECT_EQ(1, mpl::MdbFileRead(file, 95, buffer, 10));

    // The window holds the byte at the position first.
    ASSERT_EQ(30, mpl::MdbFileSeek(file, 30, 0));
    const std::uint8_t* window = nullptr;
    std::uint32_t index = 0;
    const int available = mpl::MdbFilePeek(file, &window, &index);
    ASSERT_GT(available, 0);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(ReadWithDd(path, 30, 1).at(0), window[0]);
    // Peeking must not move the position, unlike a read.
    EXPECT_EQ(30, mpl::MdbFileTell(file));

    EXPECT_EQ(0, mpl::MdbFileClose(&file));
    EXPECT_FALSE(mpl::MdbFileIsOpen(file));
    // The first close reset the holder to null, so a second one finds nothing to close and answers
    // 1.
    EXPECT_EQ(1, mpl::MdbFileClose(&file));
    EXPECT_EQ(1, mpl::MdbFileClose(nullptr));
}

TEST(ProgramFileHooks, NoFileIsTheFailureAnswer) {
    const fil::FilePtr_t none;
    std::uint8_t byte = 0;
    // Starts out pointing at a real byte, so the null check below proves that MdbFilePeek clears
    // the window even when there is no file.
    const std::uint8_t* window = &byte;
    EXPECT_FALSE(mpl::MdbFileIsOpen(none));
    EXPECT_EQ(1, mpl::MdbFileRead(none, 0, &byte, 1));
    EXPECT_EQ(-1, mpl::MdbFileSeek(none, 0, 0));
    EXPECT_EQ(0, mpl::MdbFileTell(none));
    EXPECT_EQ(0, mpl::MdbFilePeek(none, &window, nullptr));
    EXPECT_EQ(nullptr, window);
}

TEST(ProgramFileHooks, OpensSubfilesOfTheDatabaseAndPlainFilesOfTheFolder) {
    Folder_t folder;
    folder.Write("00012345.TRE", Counting(1000));
    folder.Write("OTHER.TYP", Counting(5000));
    const mpl::MapImageRef_t bundle(mpl::MapsDatabasePtr_t(new mpl::MapsDatabaseBundle_t(folder.Wide())),
                                    std::wstring(), 7);

    fil::FilePtr_t file;
    // HasFile is asked before OpenFile, so a missing subfile is a plain 1 and the holder stays
    // null. The next open relies on that, as it refuses an occupied holder.
    EXPECT_EQ(1, mpl::MdbOpenSubfile(bundle, &file, "00012345.RGN"));
    EXPECT_FALSE(mpl::MdbFileIsOpen(file));
    ASSERT_EQ(0, mpl::MdbOpenSubfile(bundle, &file, "00012345.TRE"));
    // A bundle's files read in windows of 512 bytes, plain files of 4096.
    const std::uint8_t* window = nullptr;
    EXPECT_EQ(512, mpl::MdbFilePeek(file, &window, nullptr));
    // Seeking 0 back from the end answers the file's size.
    EXPECT_EQ(1000, mpl::MdbFileSeek(file, 0, 2));
    EXPECT_FALSE(mpl::MdbIsPackaged("00012345", bundle));

    // An occupied or null holder is left alone.
    const fil::FileIntf_t* open = file.GetUnchecked();
    EXPECT_EQ(1, mpl::MdbOpenSubfile(bundle, &file, "OTHER.TYP"));
    EXPECT_EQ(1, mpl::MdbOpenPlainFile(PlainFolder(folder), &file, "OTHER.TYP"));
    // The same object as before shows that neither refused open replaced the file.
    EXPECT_EQ(open, file.GetUnchecked());
    EXPECT_EQ(1, mpl::MdbOpenSubfile(bundle, nullptr, "OTHER.TYP"));
    EXPECT_EQ(1, mpl::MdbOpenPlainFile(PlainFolder(folder), nullptr, "OTHER.TYP"));

    fil::FilePtr_t plain;
    ASSERT_EQ(0, mpl::MdbOpenPlainFile(PlainFolder(folder), &plain, "OTHER.TYP"));
    EXPECT_EQ(4096, mpl::MdbFilePeek(plain, &window, nullptr));
    EXPECT_EQ(5000, mpl::MdbFileSeek(plain, 0, 2));
    fil::FilePtr_t missing;
    EXPECT_EQ(1, mpl::MdbOpenPlainFile(PlainFolder(folder), &missing, "NONE.TYP"));
    EXPECT_FALSE(mpl::MdbFileIsOpen(missing));
}

// Any one component of the folder: the names a family's settings give may be
// long ("Coast-Traffic.trf"); nothing that reaches beyond the folder.
TEST(ProgramFileHooks, PlainFileNamesAreOneComponentOfTheFolder) {
    Folder_t folder;
    fs::create_directory(folder.Path() / "SUB");
    // This file really exists, so refusing "SUB/INNER.TYP" below is due to the separator in the
    // name and not to a missing file.
    folder.Write("SUB/INNER.TYP", Counting(4));
    const char* opened[] = {"LONGERNAME.TYP", "A.B.C", "Coast-Traffic.trf", ".TYP"};
    for (const char* name : opened) {
        SCOPED_TRACE(name);
        folder.Write(name, Counting(4));
        fil::FilePtr_t file;
        EXPECT_EQ(0, mpl::MdbOpenPlainFile(PlainFolder(folder), &file, name));
        EXPECT_EQ(4, mpl::MdbFileSeek(file, 0, 2));
    }
    // A pipe or a folder under a file's name is no plain file: never opened
    // (an open of a pipe waits for a writer).
    ASSERT_EQ(::mkfifo((folder.Path() / "PIPE.TRF").c_str(), 0600), 0);
    // The first seven fail IsPlainName on their text alone. "PIPE.TRF" and "SUB" are acceptable
    // names and get as far as IsRegularFile, which turns them down by what they are on disk.
    const char* refused[] = {"", ".", "..", "../x.typ", "SUB/INNER.TYP", "SUB\\INNER.TYP", "C:X.TYP", "PIPE.TRF", "SUB"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        fil::FilePtr_t file;
        EXPECT_EQ(1, mpl::MdbOpenPlainFile(PlainFolder(folder), &file, name));
        EXPECT_FALSE(mpl::MdbFileIsOpen(file));
    }
}

// Guarded sorts failures by exception type. The hooks called here let a refused disk through,
// whereas MdbOpenPlainFile turns one into its failure answer.
TEST(ProgramFileHooks, RefusedDisksAndAssertionsReachTheCaller) {
    const auto media = [] { throw fil::MediaUnavailable_t(__FILE__, __LINE__, L"D:"); };
    const auto assertion = [] { throw glo::Assert_t(__FILE__, __LINE__); };
    const auto other = [] { throw fil::FileNotFound_t(__FILE__, __LINE__, L"X"); };
    std::uint8_t buffer[4] = {};
    const std::uint8_t* window = nullptr;

    const fil::FilePtr_t refused(new FailingFile_t(media));
    EXPECT_THROW(mpl::MdbFileRead(refused, 0, buffer, 4), fil::MediaUnavailable_t);
    // Origin 2 asks for the size first, so here GetSize raises; in the read above it is Seek.
    EXPECT_THROW(mpl::MdbFileSeek(refused, 0, 2), fil::MediaUnavailable_t);
    EXPECT_THROW(mpl::MdbFileTell(refused), fil::MediaUnavailable_t);

    const fil::FilePtr_t asserting(new FailingFile_t(assertion));
    // With offset -1 the seek is skipped and Read itself raises; the relative seek below raises in
    // Tell.
    EXPECT_THROW(mpl::MdbFileRead(asserting, -1, buffer, 4), glo::Assert_t);
    EXPECT_THROW(mpl::MdbFileSeek(asserting, 1, 1), glo::Assert_t);
    EXPECT_THROW(mpl::MdbFilePeek(asserting, &window, nullptr), glo::Assert_t);

    // Any other glo::Exception_t ends in the hook's failure answer, the same values a null file
    // gets: 1, -1, 0 and 0.
    const fil::FilePtr_t failing(new FailingFile_t(other));
    EXPECT_EQ(1, mpl::MdbFileRead(failing, 0, buffer, 4));
    EXPECT_EQ(-1, mpl::MdbFileSeek(failing, 0, 0));
    EXPECT_EQ(0, mpl::MdbFileTell(failing));
    EXPECT_EQ(0, mpl::MdbFilePeek(failing, &window, nullptr));
}

}  // namespace
