#include "WIN_HostPath.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Whatever the process locale (the tests run in "C"), a path is UTF-8 on the
// system side and comes back as the same wide text.
TEST(WinHostPath, NamesBeyondAsciiGoBothWaysAsUtf8) {
    const struct {
        std::wstring wide;
        std::string bytes;
    } cases[] = {
        {L"/home/j\u00f3zef/Maps/C\u00f4te Maps.vmap", "/home/j\xc3\xb3zef/Maps/C\xc3\xb4te Maps.vmap"},
        {L"tmp-\u00e9/\u5730\u56f3", "tmp-\xc3\xa9/\xe5\x9c\xb0\xe5\x9b\xb3"},
        {L"/plain/ascii.img", "/plain/ascii.img"},
        {L"\U0001F5FA.img", "\xf0\x9f\x97\xba.img"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::HostPath(c.wide).native(), c.bytes);
        EXPECT_EQ(win::WidePath(c.bytes), c.wide);
        EXPECT_EQ(win::WidePath(win::HostPath(c.wide).filename()),
                  c.wide.substr(c.wide.rfind(L'/') == std::wstring::npos ? 0 : c.wide.rfind(L'/') + 1));
    }
}

// A name the system holds in another encoding, or as any bytes at all, comes
// back from wide text as the same bytes, and two such names stay apart.
TEST(WinHostPath, BytesThatAreNoUtf8ComeBackExactly) {
    const std::string names[] = {
        "caf\xe9",                     // Latin-1
        "/home/\xff\xfe/x",             // no lead byte at all
        "cut-\xe2\x82",                // a sequence cut short
        "\xc0\xaf-overlong",            // an over-long form of "/"
        "\xed\xa0\x80-surrogate",       // an encoded surrogate
        "\xf4\x90\x80\x80-beyond",      // beyond U+10FFFF
        "\x80\xbf lone \xc3\xa9 \xc3",  // lone continuations around a valid letter
        std::string("\xed\xb3\xa9", 3),  // the UTF-8 form of the reserved character itself
    };
    std::set<std::wstring> seen;
    for (const std::string& bytes : names) {
        const std::wstring wide = win::WidePath(bytes);
        EXPECT_EQ(wide.find(L'\uFFFD'), std::wstring::npos) << bytes;
        EXPECT_EQ(win::HostPath(wide).native(), bytes);
        EXPECT_TRUE(seen.insert(wide).second) << bytes;
    }
    EXPECT_EQ(win::WidePath(std::string("caf\xe9")), std::wstring(L"caf") + wchar_t(0xDCE9));
    EXPECT_NE(win::WidePath(std::string("caf\xe9")), win::WidePath(std::string("caf\xe8")));
    EXPECT_EQ(win::WidePath(std::string("\xc3\xa9\xe9")), std::wstring(L"\u00e9") + wchar_t(0xDCE9));
}

}  // namespace
