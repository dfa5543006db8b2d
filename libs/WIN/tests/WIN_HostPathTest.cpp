#include "WIN_HostPath.h"

#include <gtest/gtest.h>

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
    // A name the system holds in another encoding still reads, marked.
    EXPECT_EQ(win::WidePath(std::string("caf\xe9")), L"caf\uFFFD");
}

}  // namespace
