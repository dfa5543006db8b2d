// Text files in their encodings, tag and element values, folder paths,
// chunked copies and tree deletes.

#include "SetupTestSupport.h"
#include "TextUtilities.h"

#include "GLO_String.h"

#include <sys/stat.h>

#include <atomic>

using setuptest::ReadFile;
using setuptest::ScratchFolder;
using setuptest::W;
using setuptest::WriteFile;

namespace {

// Both directions use the glo converters, while the files' bytes come from the iconv program, so
// the reader is checked against an encoder that is not its own.
std::wstring Utf8ToWide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, false); }
std::string WideToUtf8(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }

// iconv converts a UTF-8 text into the file's encoding.
std::string Iconv(const ScratchFolder& scratch, const std::string& utf8, const std::string& to) {
    // Each call overwrites the same iconv-in. That is enough because Run returns only after the
    // program has ended and its whole output is caught.
    WriteFile(scratch / "iconv-in", utf8);
    const setuptest::Output output = setuptest::Run({"iconv", "-f", "UTF-8", "-t", to, scratch / "iconv-in"});
    EXPECT_EQ(output.status, 0) << "iconv to " << to;
    return output.text;
}

}  // namespace

TEST(ReadTextFile, Utf16WithItsMarkReadsWithoutAnyByteOrderMark) {
    const ScratchFolder scratch;
    // The last character takes four bytes in UTF-8 and so a surrogate pair in UTF-16, which the
    // reader has to join. The literal is split before "e" because a hex escape would swallow that
    // letter as another digit.
    const std::string text = "Lizenz f\xC3\xBCr \xE2\x80\x9C" "Gr\xC3\xB6\xC3\x9F" "e\xE2\x80\x9D \xF0\x9F\x9B\xA9\n";
    // With the byte order named, iconv writes no mark of its own; the test puts the marks in by
    // hand.
    const std::string utf16 = Iconv(scratch, text, "UTF-16LE");
    // The mark, the text, and a stray mark inside it.
    WriteFile(scratch / "licence.txt", "\xFF\xFE" + utf16 + "\xFF\xFE" + Iconv(scratch, "end", "UTF-16LE"));
    std::wstring read;
    ASSERT_TRUE(ReadTextFile(W(scratch / "licence.txt"), read));
    EXPECT_EQ(read, Utf8ToWide(text) + L"end");
    // And back through iconv: the same bytes without the marks.
    WriteFile(scratch / "back.txt", WideToUtf8(read));
    const setuptest::Output back =
        setuptest::Run({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", scratch / "back.txt"});
    EXPECT_EQ(back.text, utf16 + Iconv(scratch, "end", "UTF-16LE"));
}

TEST(ReadTextFile, MarksDecideTheEncoding) {
    const ScratchFolder scratch;
    struct Case {
        const char* name;
        std::string bytes;
        std::wstring expected;
    };
    // Bytes with a zero inside need their length given, since a plain literal would end at that
    // zero: "before", the zero and "after" make 6 + 1 + 5 = 12. In the last case the unpaired
    // surrogate becomes one U+FFFD and the A after it still reads.
    const std::vector<Case> cases{
        // The UTF-8 mark stays as the first character.
        {"utf8-mark", "\xEF\xBB\xBF" "caf\xC3\xA9", L"\uFEFF" L"caf\u00E9"},
        // Only the first two bytes of a mark are looked at.
        {"utf8-half-mark", "\xEF\xBB" "A", L"\uFFFD" L"A"},
        {"one-byte", "x", L"x"},
        {"empty", "", L""},
        // UTF-8 and ANSI text ends at the first zero byte.
        {"ansi-zero", std::string("before\0after", 12), L"before"},
        {"utf8-zero", std::string("\xEF\xBB\xBF" "a\0b", 6), L"\uFEFF" L"a"},
        // An odd last byte of UTF-16 is no character.
        {"utf16-odd", std::string("\xFF\xFE" "A\0B", 5), L"A"},
        {"utf16-lone-surrogate", std::string("\xFF\xFE\x00\xD8" "A\0", 6), L"\uFFFD" L"A"},
    };
    for (const Case& c : cases) {
        WriteFile(scratch / c.name, c.bytes);
        // Starting from "old" shows that a successful read replaces the output, even when the file
        // is empty.
        std::wstring read = L"old";
        EXPECT_TRUE(ReadTextFile(W(scratch / c.name), read)) << c.name;
        EXPECT_EQ(read, c.expected) << c.name;
    }
}

TEST(ReadTextFile, AnsiTextIsReadInTheLocalesCodeSet) {
    const ScratchFolder scratch;
    // The tests run in the C locale or a UTF-8 one: ASCII reads as it is.
    WriteFile(scratch / "ansi.txt", Iconv(scratch, "<Id>3</Id>\r\n", "ASCII"));
    std::wstring read;
    ASSERT_TRUE(ReadTextFile(W(scratch / "ansi.txt"), read));
    // The carriage return stays: line ends are not translated.
    EXPECT_EQ(read, L"<Id>3</Id>\r\n");
}

TEST(ReadTextFile, WhatCannotBeReadLeavesTheOutputAlone) {
    const ScratchFolder scratch;
    // One variable goes through all three failing reads, so the single check at the end covers a
    // missing file, a folder and a fifo.
    std::wstring read = L"unchanged";
    EXPECT_FALSE(ReadTextFile(W(scratch / "missing.txt"), read));
    EXPECT_FALSE(ReadTextFile(W(scratch.Path()), read));
    // An ordinary open of a fifo for reading blocks until a writer comes, and none does here. The
    // assertion matters: without the fifo, the next check would pass merely because the file is
    // missing.
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(ReadTextFile(W(scratch / "fifo"), read));  // never waits for a writer
    EXPECT_EQ(read, L"unchanged");
}

TEST(TagValues, TagsWithAndWithoutBracketsFindTheFirstElement) {
    const std::wstring text = L"<Device><Id>3</Id><Name></Name><Id>4</Id></Device>";
    struct Case {
        const wchar_t* tag;
        int position;
        const wchar_t* value;
    };
    // The position is the index of the value's first character: "<Device>" fills 0 to 7 and "<Id>"
    // 8 to 11, so the 3 stands at 12. Zero can mean "not found" because an opening tag always
    // comes before a value.
    const std::vector<Case> cases{
        {L"Id", 12, L"3"},
        {L"<Id>", 12, L"3"},
        {L"Name", 24, L""},  // empty: found all the same
        {L"Missing", 0, L""},
        {L"Device", 8, L"<Id>3</Id><Name></Name><Id>4</Id>"},
    };
    for (const Case& c : cases) {
        std::wstring value = L"old";
        EXPECT_EQ(GetTagValue(text, c.tag, value), c.position) << c.tag;
        EXPECT_EQ(value, c.value) << c.tag;
    }
}

TEST(TagValues, AClosingTagBeforeTheOpeningOneIsNoElement) {
    std::wstring value = L"old";
    EXPECT_EQ(GetTagValue(L"</Id>3<Id>", L"Id", value), 0);
    // Unlike ReadTextFile, a failed search empties the output instead of leaving it alone.
    EXPECT_EQ(value, L"");
}

TEST(ElementValues, AChildIsFoundAfterItsParentsName) {
    const std::wstring separated = L"<PreProgrammedMaps>\r\n  <BaseName>x</BaseName>\r\n</PreProgrammedMaps>";
    const std::wstring adjacent = L"<PreProgrammedMaps><BaseName>x</BaseName></PreProgrammedMaps>";
    // The only BaseName stands before the parent, and the parent has no closing tag, so this text
    // shows where the search for a child begins.
    const std::wstring elsewhere = L"<BaseName>early</BaseName><PreProgrammedMaps><FileExtension>img</FileExtension>";
    std::wstring value;
    EXPECT_TRUE(GetElementValue(separated, L"PreProgrammedMaps", L"BaseName", value));
    EXPECT_EQ(value, L"x");
    // Written right after the parent's tag, the child is found too.
    EXPECT_TRUE(GetElementValue(adjacent, L"PreProgrammedMaps", L"BaseName", value));
    EXPECT_EQ(value, L"x");
    EXPECT_FALSE(GetElementValue(elsewhere, L"PreProgrammedMaps", L"BaseName", value));
    EXPECT_EQ(value, L"");
    // The child exists, but a parent that is not in the text makes the search fail.
    EXPECT_FALSE(GetElementValue(elsewhere, L"BaseMaps", L"FileExtension", value));
    // With an empty child name the parent's own value is returned.
    EXPECT_TRUE(GetElementValue(elsewhere, L"BaseName", L"", value));
    EXPECT_EQ(value, L"early");
    EXPECT_FALSE(GetElementValue(L"<Id>3", L"Id", L"", value));
}

TEST(CreateDirectoryPath, MakesMissingParentsWithinTheBudget) {
    const ScratchFolder scratch;
    EXPECT_TRUE(CreateDirectoryPath(W(scratch.Path()), 0));  // exists: true at once
    EXPECT_TRUE(CreateDirectoryPath(W(scratch / "a/b/c"), 10));
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "a/b/c"));
    // The budget counts the parents it may go up to: two missing parents
    // need two, and with one nothing is made.
    EXPECT_TRUE(CreateDirectoryPath(W(scratch / "d/e/f"), 2));
    // Both g/h and g are missing, so one step up does not reach an existing folder.
    EXPECT_FALSE(CreateDirectoryPath(W(scratch / "g/h/i"), 1));
    EXPECT_FALSE(std::filesystem::exists(scratch / "g"));
    WriteFile(scratch / "file", "x");
    // The budget would be enough here; the plain file in the parent's place is what makes it fail.
    EXPECT_FALSE(CreateDirectoryPath(W(scratch / "file/sub"), 3));
}

TEST(FileSizeByName, FullSizeOfFilesOnly) {
    const ScratchFolder scratch;
    WriteFile(scratch / "five", "12345");
    std::uint64_t size = 9;
    EXPECT_TRUE(GetFileSizeByName(W(scratch / "five"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(GetFileSizeByName(W(scratch / "none"), size));
    EXPECT_EQ(size, 0u);
    // Beyond 32 bits without taking the space (a sparse file).
    const std::string large = scratch / "large";
    // The comma expression creates the file first, because truncate does not create one. A size
    // cut to 32 bits would come back as 7.
    ASSERT_EQ(::truncate((WriteFile(large, ""), large).c_str(), (1ll << 32) + 7), 0);
    EXPECT_TRUE(GetFileSizeByName(W(large), size));
    EXPECT_EQ(size, (1ull << 32) + 7);
}

// GoogleTest builds a new fixture for each test, so every test has its own scratch folder and a
// fresh source.
class ChunkedCopy : public testing::Test {
protected:
    void SetUp() override {
        m_content.resize(300000);
        // As 7919 is odd, each full run of 256 bytes holds every byte value, zeros and line ends
        // included, so a copy that treated the data as text would not match.
        for (std::size_t i = 0; i < m_content.size(); ++i) {
            m_content[i] = static_cast<char>((i * 7919) & 0xFF);
        }
        // The mode differs from WriteFile's default 0644, so the copy test can tell a mode taken
        // over from the source from a default one.
        WriteFile(m_scratch / "source", m_content, 0640);
    }
    // Everything in the folder but the source.
    std::vector<std::string> Others(const std::string& folder) const {
        std::vector<std::string> names;
        // Every entry is listed, the source too when it lies in that folder. The order is
        // unspecified, so the tests compare a single name or only the count.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    ScratchFolder m_scratch;
    std::string m_content;
};

TEST_F(ChunkedCopy, CopiesInChunksOf128KiBIntoMissingFolders) {
    std::vector<std::uint64_t> chunks;
    const std::string target = m_scratch / "new/folder/target";
    EXPECT_TRUE(CopyFileChunked(W(m_scratch / "source"), W(target), nullptr, false,
                                [&](std::uint64_t size) { chunks.push_back(size); }));
    EXPECT_EQ(ReadFile(target), m_content);
    // The callback gets the size of each chunk, not a running total: 131072 twice, then the
    // remaining 37856.
    EXPECT_EQ(chunks, (std::vector<std::uint64_t>{131072, 131072, 300000 - 2 * 131072}));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Others(m_scratch / "new/folder"), std::vector<std::string>{"target"});
}

TEST_F(ChunkedCopy, ACancelledCopyLeavesTheTargetAsItWas) {
    const std::string target = m_scratch / "target";
    WriteFile(target, "old target");
    std::atomic<bool> cancel{true};
    // The flag is already set, so the copy must fail before it touches the target.
    EXPECT_FALSE(CopyFileChunked(W(m_scratch / "source"), W(target), &cancel, true));
    cancel = false;
    int chunks = 0;
    EXPECT_FALSE(CopyFileChunked(W(m_scratch / "source"), W(target), &cancel, true, [&](std::uint64_t) {
        ++chunks;
        cancel = true;  // the user cancels while the first chunk is written
    }));
    // The source would need three chunks, so a count of one shows that the flag is looked at again
    // between chunks.
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(ReadFile(target), "old target");
    // The two entries are the source and the target.
    EXPECT_EQ(Others(m_scratch.Path()).size(), 2u);  // no half-written file left behind
    // The callback left the flag set, and the next copy would be cancelled by it.
    cancel = false;
    EXPECT_TRUE(CopyFileChunked(W(m_scratch / "source"), W(target), &cancel, false));
    EXPECT_EQ(ReadFile(target), m_content);
    EXPECT_FALSE(CopyFileChunked(W(m_scratch / "missing"), W(target), nullptr, true));
}

TEST(FolderTrees, DeletesEverythingButNeverFollowsLinks) {
    const ScratchFolder scratch;
    const std::string tree = scratch / "tree";
    std::filesystem::create_directories(tree + "/a/.hidden/deep");
    std::filesystem::create_directories(scratch / "outside");
    WriteFile(scratch / "outside/keep", "keep");
    // A read-only file can still be removed, since that takes write permission on its folder, not
    // on the file.
    WriteFile(tree + "/a/.hidden/deep/file", "x", 0444);
    // Only the exact names "." and ".." are special in a listing; a name that merely begins with
    // two dots must be deleted like the others.
    WriteFile(tree + "/..data", "x");
    std::filesystem::create_directory_symlink(scratch / "outside", tree + "/a/link");
    std::filesystem::create_symlink(scratch / "outside/keep", tree + "/filelink");
    EXPECT_TRUE(DeleteFolderTree(W(tree)));
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_EQ(ReadFile(scratch / "outside/keep"), "keep");
    EXPECT_FALSE(DeleteFolderTree(W(scratch / "missing")));
    // A link in the tree's own place is not followed either.
    std::filesystem::create_directory_symlink(scratch / "outside", scratch / "linked");
    // The call reports failure for a link, and the folder it points to keeps its content.
    EXPECT_FALSE(DeleteFolderTree(W(scratch / "linked")));
    EXPECT_EQ(ReadFile(scratch / "outside/keep"), "keep");
}

TEST(FolderTrees, KnownSubFoldersOnly) {
    const ScratchFolder scratch;
    const std::string tree = scratch / "tree";
    std::filesystem::create_directories(tree + "/32");
    std::filesystem::create_directories(tree + "/64");
    WriteFile(tree + "/rules", "x");
    // The folder 64 is not in the list, so nothing at all may go. The names must be checked before
    // the first delete, or 32 would already be lost.
    EXPECT_FALSE(DeleteFolderTreeIfKnown(W(tree), {L"32"}));
    EXPECT_TRUE(std::filesystem::exists(tree + "/32"));
    EXPECT_TRUE(std::filesystem::exists(tree + "/rules"));
    EXPECT_FALSE(DeleteFolderTreeIfKnown(W(tree), {L"32", L"64 "}));  // exact names
    // The file "rules" does not stand in the way although it is not listed: only subfolders have
    // to be known.
    EXPECT_TRUE(DeleteFolderTreeIfKnown(W(tree), {L"32", L"64"}));
    EXPECT_FALSE(std::filesystem::exists(tree));
}
