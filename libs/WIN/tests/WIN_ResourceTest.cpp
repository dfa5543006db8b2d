/*
 * Checks which module supplies the program's texts and custom resources, how lookups in it succeed
 * or fail, and how string table text is parsed. The fixture tests work on one selection shared
 * through SetResourceModule, so it is put back to the program's own module around each of them.
 * Within a test, a library is loaded first, then its handle is selected, and later lookups by
 * number go through that selection. The parser test fills a table of its own and needs no
 * selection.
 */
#include "GLO_String.h"
#include "WIN_Encoding.h"
#include "WIN_Error.h"
#include "WIN_Library.h"
#include "WIN_LoadCustomResource.h"
#include "WIN_Utilities.h"
#include "impl/WIN_ResourceTables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The explicit size keeps embedded zero bytes, which the bitmap comparison depends on.
std::string Bytes(const win::MemoryBlock_t& block) {
    return std::string(reinterpret_cast<const char*>(block.data), block.size);
}

// Each test starts with the program's own resources selected.
class Resources : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a leftover
    // selection.
    void SetUp() override { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
    void TearDown() override { win::SetResourceModule(nullptr); }
};

TEST_F(Resources, ProgramStringsAreFormattedByNumber) {
    EXPECT_EQ(win::GetResourceModule(), win::GetProgramModule());
    const win::ResourceString_t text(4002, "caller.cpp", 7);
    EXPECT_EQ(text.GetText(), L"%1$@ hour(s), %2$@ minute(s)");
    EXPECT_EQ(text.Format({L"1", L"5"}, __FILE__, __LINE__), L"1 hour(s), 5 minute(s)");
    EXPECT_EQ(win::ResourceString_t(4004, __FILE__, __LINE__).Format1(L"59", __FILE__, __LINE__), L"59 second(s)");
    try {
        text.Format({L"1"}, "formatter.cpp", 99);
        ADD_FAILURE() << "argument count not checked";
    } catch (const glo::Assert_t& e) {
        EXPECT_STREQ(e.GetFile(), "formatter.cpp");
        EXPECT_EQ(e.GetLine(), 99);
    }
}

TEST_F(Resources, MissingStringNamesTheCaller) {
    try {
        // The lookup happens in the constructor, so a missing number throws before any text is
        // requested.
        win::ResourceString_t(1, "caller.cpp", 4711);
        ADD_FAILURE() << "no error";
    } catch (const win::Error_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorResourceNameNotFound);
        EXPECT_STREQ(e.GetFile(), "caller.cpp");
        EXPECT_EQ(e.GetLine(), 4711);
    }
}

TEST_F(Resources, LanguageLibraryOfTheSameVersionReplacesTheTable) {
    win::Library_t library(L"" WIN_TEST_LANGUAGE_LIBRARY);
    ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
    EXPECT_EQ(win::GetResourceModule(), library.GetHandle());
    EXPECT_EQ(win::GetResourceModuleFileName(), glo::NarrowToWide(WIN_TEST_LANGUAGE_LIBRARY, 65001, false));
    // The language id follows the selected module: 1031 here, 1033 once the program's own is
    // selected again below.
    EXPECT_EQ(win::ProgramLanguageId(), 1031);
    EXPECT_EQ(win::ProgramAnsiCodePage(), 1252u);

    EXPECT_EQ(win::ResourceString_t(4002, __FILE__, __LINE__).Format({L"2", L"0"}, __FILE__, __LINE__),
              L"2 Stunde(n), 0 Minute(n)");
    EXPECT_EQ(win::ResourceString_t(4100, __FILE__, __LINE__).GetText(),
              L"Zeile eins\nZeile zwei\t\"zitiert\" \\ \u00e4 ");
    EXPECT_EQ(win::ResourceString_t(4101, __FILE__, __LINE__).GetText(), std::wstring(254, L'x'));
    // Only in the program's table: a library lacking a text is filled in from it.
    EXPECT_EQ(win::ResourceString_t(4003, __FILE__, __LINE__).GetText(), L"%1$@ minute(s)");

    EXPECT_TRUE(win::SetResourceModule(nullptr));
    EXPECT_EQ(win::ResourceString_t(4003, __FILE__, __LINE__).GetText(), L"%1$@ minute(s)");
    EXPECT_EQ(win::ProgramLanguageId(), 1033);
}

TEST_F(Resources, CustomResourcesByTypeAndNumber) {
    win::Library_t library(L"" WIN_TEST_LANGUAGE_LIBRARY);
    ASSERT_TRUE(win::SetResourceModule(library.GetHandle()));
    const std::string schema = Bytes(win::LoadCustomResource(8105, L"XSD"));
    // Position 0 means that nothing, such as a byte order mark, precedes the XML declaration.
    EXPECT_EQ(schema.find("<?xml version=\"1.0\""), 0u);
    EXPECT_NE(schema.find("name=\"Test\""), std::string::npos);
    EXPECT_EQ(Bytes(win::LoadCustomResource(8105, L"xsd")), schema);  // types ignore case

    const std::string bitmap = Bytes(win::LoadCustomResource(130, L"BITMAP"));
    ASSERT_EQ(bitmap.size(), 62u);
    EXPECT_EQ(bitmap.substr(0, 2), "BM");
    // The 62 bytes are 54 before this offset plus the 8 compared here. The length is spelled out
    // because the literal starts with a zero byte and would otherwise be empty.
    EXPECT_EQ(bitmap.substr(54), std::string("\x00\xff\x22\x5c\x0a\x3b\x00\x00", 8));

    // Number 130 exists as BITMAP but not as XSD, so type and number must match together.
    const struct {
        std::uint32_t number;
        const wchar_t* type;
    } missing[] = {{8106, L"XSD"}, {8107, L"XSD"}, {130, L"XSD"}, {1, L"STRING"}};
    for (const auto& m : missing) {
        try {
            win::LoadCustomResource(m.number, m.type);
            ADD_FAILURE() << m.number;
        } catch (const win::Error_t& e) {
            EXPECT_EQ(e.GetCode(), win::ErrorResourceNameNotFound);
        }
    }
}

TEST_F(Resources, LibraryOfAnotherVersionIsRefused) {
    win::Library_t library(L"" WIN_TEST_OTHER_LANGUAGE_LIBRARY);
    const win::FileMetaData_t theirs(L"" WIN_TEST_OTHER_LANGUAGE_LIBRARY);
    const win::Version_t ours = win::ApplicationInfo_t::Get().GetVersion();
    // Only the last of the four version parts differs, by one, and that is enough for the refusal
    // below.
    EXPECT_EQ(theirs.GetVersion(),
              win::Version_t(ours.GetMajor(), ours.GetMinor(), ours.GetBuild(), ours.GetPrivate() + 1));
    EXPECT_EQ(theirs.GetLanguageId(), 1031);
    EXPECT_EQ(theirs.GetString("ProductName"), L"Skyferry");

    // A refusal is reported by the return value and leaves the earlier selection in place.
    EXPECT_FALSE(win::SetResourceModule(library.GetHandle()));
    EXPECT_EQ(win::GetResourceModule(), win::GetProgramModule());  // unchanged

    // A library without a resource table is refused too.
    win::Library_t plain(L"libm.so.6");
    EXPECT_FALSE(win::SetResourceModule(plain.GetHandle()));
}

TEST(StringTable, LinesAndEscapes) {
    win::impl::StringTable_t strings;
    // The input mixes both line endings, and its last line has none.
    win::impl::ParseStringTable(
        "# comment\r\n"
        "\r\n"
        "10\tplain  text with \"quotes\" kept\r\n"
        "11\ta\\nb\\tc\\\\d\\'e\\\"f\n"
        "12\tunknown \\q and \\u00zz and trailing\\\n"
        "013\tleading zeros\n"
        "10\tsecond text of 10 ignored\n"
        "x\tno number\n"
        "14 no tab\n"
        "15\t\\u20ac\\u0020",
        strings);
    // For a repeated number the first text wins, so 10 keeps its quotes and double space. "013" is
    // read as decimal 13; as octal it would collide with 11. Lines without a number or a tab are
    // dropped, and unknown or incomplete escapes keep their backslash.
    const win::impl::StringTable_t expected = {
        {10, L"plain  text with \"quotes\" kept"},
        {11, L"a\nb\tc\\d'e\"f"},
        {12, L"unknown \\q and \\u00zz and trailing\\"},
        {13, L"leading zeros"},
        {15, L"\u20ac "},
    };
    EXPECT_EQ(strings, expected);
}

}  // namespace
