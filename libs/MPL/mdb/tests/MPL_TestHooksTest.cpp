// The hooks that the reader's tests run on keep the maps library's rules.

#include "MDB_TestFiles.h"
#include "MPL_TestHooks.h"

#include "FIL_FileError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using mdb::test::Bytes_t;
using mdb::test::FileOf;
using mpl::test::MapsDatabase_t;
using mpl::test::MapsDatabaseRef_t;

// Checks the hook functions directly, without a map reader between them and the test. Most tests
// wrap bytes in a file or put them in a MapsDatabase_t, call a hook and compare its result code,
// the file position and the buffers. Hundred supplies bytes that equal their own offsets, so a
// value read back tells where it came from. Open counts, the language and the registered folders
// outlive a single call, so tests that use them reset or restore them.
Bytes_t Hundred() {
    Bytes_t bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

TEST(TestHooksTest, SeeksCountBackFromTheEndAndRefuseNegativeOffsets) {
    const fil::FilePtr_t file = FileOf(Hundred());
    struct Case_t {
        std::int32_t offset;
        std::int32_t origin;
        std::int32_t result;
    } const cases[] = {{10, 2, 90}, {-10, 2, -1}, {-5, 1, 85}, {0, 3, -1}, {-1, 0, -1},
                       {101, 2, -1}, {20, 1, -1}, {5, 1, 95}, {0, 2, 100}, {7, 0, 7}};
    // An offset from origin 2 is subtracted from the end: 10 gives 100 - 10 = 90, and -10 would
    // give 110, which is refused. Origin 1 adds to the current position, so -5 gives 85. The end
    // itself, 100, is a valid position.
    for (const Case_t& c : cases) {
        // Back to 90 each time, because a successful case moves the position that origin 1 counts
        // from.
        mpl::MdbFileSeek(file, 90, 0);
        EXPECT_EQ(c.result, mpl::MdbFileSeek(file, c.offset, c.origin)) << c.offset << " from " << c.origin;
    }
    // With no file a seek fails, but a tell answers 0, which looks the same as the start of a
    // file.
    EXPECT_EQ(-1, mpl::MdbFileSeek(fil::FilePtr_t(), 0, 0));
    EXPECT_EQ(0, mpl::MdbFileTell(fil::FilePtr_t()));
}

TEST(TestHooksTest, ReadsAtAnOffsetOrReadOn) {
    const fil::FilePtr_t file = FileOf(Hundred());
    std::uint8_t bytes[3] = {};
    ASSERT_EQ(0, mpl::MdbFileRead(file, 10, bytes, 2));
    // Offset -1 means from the current position. The read before it took bytes 10 and 11, so this
    // one gives 12 to 14 and leaves the position at 15.
    ASSERT_EQ(0, mpl::MdbFileRead(file, -1, bytes, 3));
    EXPECT_EQ((Bytes_t{12, 13, 14}), Bytes_t(bytes, bytes + 3));
    EXPECT_EQ(15, mpl::MdbFileTell(file));
    // Only bytes 98 and 99 are left for a request of three.
    EXPECT_EQ(1, mpl::MdbFileRead(file, 98, bytes, 3)) << "a short read fails";
    EXPECT_EQ(1, mpl::MdbFileRead(file, 101, bytes, 1));
    EXPECT_EQ(1, mpl::MdbFileRead(fil::FilePtr_t(), 0, bytes, 1));
}

TEST(TestHooksTest, PeeksGiveWindowsOfTheSetSizeAndBytesBelow) {
    const fil::FilePtr_t file = FileOf(Hundred(), 16);
    const std::uint8_t* window = nullptr;
    std::uint32_t below = 0;
    mpl::MdbFileSeek(file, 37, 0);
    // Windows start at multiples of 16, so offset 37 lies in the one from 32 to 47, with 11 bytes
    // from 37 to its end.
    ASSERT_EQ(11, mpl::MdbFilePeek(file, &window, &below));
    // The count includes the current byte: five bytes from 32 to 36 and byte 37 itself. The lowest
    // byte in reach is therefore at 1 - 6 = -5.
    EXPECT_EQ(6u, below);
    EXPECT_EQ(37, window[0]);
    EXPECT_EQ(32, window[1 - 6]);
    EXPECT_EQ(47, window[10]);
    mpl::MdbFileSeek(file, 96, 0);
    // The last window is cut at the end of the file, leaving 96 to 99. The count of bytes below
    // may be left out.
    EXPECT_EQ(4, mpl::MdbFilePeek(file, &window, nullptr));
    mpl::MdbFileSeek(file, 0, 2);
    EXPECT_EQ(0, mpl::MdbFilePeek(file, &window, &below));
    // At the end of the file the pointer is cleared too, so no earlier window stays in it.
    EXPECT_EQ(nullptr, window);
    EXPECT_EQ(0, mpl::MdbFilePeek(fil::FilePtr_t(), &window, nullptr));
}

TEST(TestHooksTest, OpensFillOnlyEmptyHoldersAndClosesEmptyThem) {
    const MapsDatabaseRef_t database(new MapsDatabase_t(false));
    database->Add(L"A.TRE", {1, 2});
    const mpl::MapImageRef_t image = mpl::test::ImageOf(database);
    fil::FilePtr_t file;
    EXPECT_EQ(1, mpl::MdbOpenSubfile(image, &file, "B.TRE"));
    EXPECT_EQ(1, mpl::MdbOpenSubfile(image, nullptr, "A.TRE"));
    ASSERT_EQ(0, mpl::MdbOpenSubfile(image, &file, "A.TRE"));
    // A second reference to the open file, to show that the refused open below leaves the holder
    // as it was.
    const fil::FilePtr_t held = file;
    EXPECT_EQ(1, mpl::MdbOpenSubfile(image, &file, "A.TRE"));
    EXPECT_TRUE(file == held);
    EXPECT_TRUE(mpl::MdbFileIsOpen(file));
    EXPECT_EQ(0, mpl::MdbFileClose(&file));
    EXPECT_FALSE(mpl::MdbFileIsOpen(file));
    EXPECT_EQ(1, mpl::MdbFileClose(&file));
    EXPECT_EQ(1, mpl::MdbFileClose(nullptr));
    EXPECT_FALSE(mpl::MdbIsPackaged("A", image));

    // A failing medium is a failed open; an assertion reaches the caller.
    database->SetOpenHook([](const std::wstring& name) { throw fil::FileError_t(__FILE__, __LINE__, name); });
    // The holder was emptied by the close above, so this failure comes from the hook and not from
    // a full holder.
    EXPECT_EQ(1, mpl::MdbOpenSubfile(image, &file, "A.TRE"));
    database->SetOpenHook([](const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); });
    EXPECT_THROW(mpl::MdbOpenSubfile(image, &file, "A.TRE"), glo::Assert_t);
    EXPECT_TRUE(file.IsNull());
}

TEST(TestHooksTest, PlainFilesOpenFromTheRegisteredFolder) {
    const MapsDatabaseRef_t folder(new MapsDatabase_t(false));
    folder->Add(L"SET.TRF", {1, 2, 3});
    mpl::test::RegisterFolder(L"/maps/", folder);
    // There is no database in this image; plain files are looked up by its folder path alone.
    const mpl::MapImageRef_t image(mpl::MapsDatabasePtr_t(), L"/maps/", 0);
    fil::FilePtr_t file;
    EXPECT_EQ(1, mpl::MdbOpenPlainFile(image, &file, "OTHER.TRF"));
    ASSERT_EQ(0, mpl::MdbOpenPlainFile(image, &file, "SET.TRF"));
    EXPECT_EQ(3u, file->GetSize());
    EXPECT_EQ(1, mpl::MdbOpenPlainFile(image, &file, "SET.TRF"));
    mpl::test::UnregisterFolders();
    // A fresh holder, since the filled one would be refused whether or not the folder is
    // registered.
    fil::FilePtr_t other;
    EXPECT_EQ(1, mpl::MdbOpenPlainFile(image, &other, "SET.TRF"));
}

TEST(TestHooksTest, MapOpensAreCounted) {
    // The counts are shared by the whole program, so they start from zero here.
    mpl::test::ResetMapOpenCounts();
    // Without a map the open fails but is still counted, and so is the close.
    EXPECT_EQ(1, mpl::MdbOpenMap(nullptr, 0, 0));
    EXPECT_EQ(0, mpl::MdbCloseMap(nullptr));
    EXPECT_EQ(1, mpl::test::GetMapOpenCounts().opens);
    EXPECT_EQ(1, mpl::test::GetMapOpenCounts().closes);
}

TEST(TestHooksTest, TextCopiesAndConversionsStayInsideTheirBuffers) {
    char target[12];
    std::memset(target, 'x', sizeof target);
    // With a size of 1 the single character is copied and no closing zero is written.
    mpl::MdbCopyText(target, "ABCDEFGHIJKLMNOPQRST", 1);
    EXPECT_EQ('A', target[0]);
    EXPECT_EQ('x', target[1]);
    // With a size of 10, nine characters and a closing zero fit. The literal's own closing zero is
    // the tenth byte compared below.
    mpl::MdbCopyText(target, "ABCDEFGHIJKLMNOPQRST", 10);
    EXPECT_EQ(std::string("ABCDEFGHI", 10), std::string(target, 10));
    EXPECT_EQ('x', target[10]);
    // A text shorter than the size is filled up with zeros, which also wipes the letters C to F
    // left by the copy before.
    mpl::MdbCopyText(target, "AB", 6);
    EXPECT_EQ(std::string("AB\0\0\0\0", 6), std::string(target, 6));

    char wide[6] = "ABC";
    // The conversion works in place and doubles each character. Six bytes hold A, B and a two-byte
    // zero, so C is dropped.
    ASSERT_TRUE(mpl::MdbToWide(wide, sizeof wide, 1252));
    EXPECT_EQ(std::string("A\0B\0\0\0", 6), std::string(wide, 6));
    char accented[8] = "\xE9t\xE9";
    // Three characters and the closing zero need exactly the 8 bytes there are.
    ASSERT_TRUE(mpl::MdbToWide(accented, sizeof accented, 1252));
    EXPECT_EQ(std::string("\xE9\0t\0\xE9\0\0\0", 8), std::string(accented, 8));
    ASSERT_TRUE(mpl::MdbToNarrow(accented, sizeof accented, 1252));
    EXPECT_EQ(std::string("\xE9t\xE9\0\0\0\0\0", 8), std::string(accented, 8));
    // Code page 65001 is UTF-8; the wide text from the first conversion goes back to two single
    // bytes.
    ASSERT_TRUE(mpl::MdbToNarrow(wide, sizeof wide, 65001));
    EXPECT_STREQ("AB", wide);
    EXPECT_THROW(mpl::MdbToWide(wide, sizeof wide, 99999), glo::Exception_t);

    EXPECT_EQ(5u, mpl::MdbTextLength("hello", 1252));
    EXPECT_EQ(1200u, mpl::MdbProgramCodePage());
    EXPECT_EQ(1, mpl::MdbCharSize());
}

TEST(TestHooksTest, LanguageCharacterClassesAndLabelTexts) {
    EXPECT_EQ(4, mpl::MdbGetLanguage());
    mpl::test::SetLanguage(2);
    EXPECT_EQ(2, mpl::MdbGetLanguage());
    // Later tests in the same program expect language 4, which is also what this test starts from.
    mpl::test::SetLanguage(4);

    EXPECT_FALSE(mpl::MdbIsAlphaNumeric(' ', 1252));
    EXPECT_TRUE(mpl::MdbIsAlphaNumeric('A', 1252));
    EXPECT_TRUE(mpl::MdbIsAlphaNumeric('7', 1252));

    // An array and not a pointer to a literal, because the text is changed in place.
    char label[] = "MAIN STREET";
    mpl::MdbToMixedCase(1252, label);
    EXPECT_STREQ("Main Street", label);

    struct Prefix_t {
        std::int8_t code;
        std::uint8_t plain;
        const char* text;
    } const prefixes[] = {{1, 0, "I-"}, {2, 0, "US "}, {3, 1, "HWY "}, {4, 0, "HWY "}, {6, 1, " "},
                          {32, 0, "EXIT "}, {7, 0, ""}, {-1, 0, ""}};
    for (const Prefix_t& p : prefixes) {
        EXPECT_STREQ(p.text, mpl::MdbGetShieldPrefix(p.code, p.plain)) << int(p.code);
    }

    char name[16];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(1252, mpl::MdbGetTypeLabel(nullptr, 0, 0x3C, 0, name, sizeof name));
    // Twelve letters and four zeros: the rest of the buffer is filled, so none of the x bytes
    // remain.
    EXPECT_EQ(std::string("Unknown Area\0\0\0\0", 16), std::string(name, 16));
}

}  // namespace
