// Form encoding, URL splitting and the line rules of text answers.
#include "NET_Utilities.h"
#include "impl/NET_Curl.h"
#include "impl/NET_LineReader.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodeFormValue, EncodesEverythingThatCouldEndOrChangeTheValue) {
    // Encoding works on bytes: the two bytes C3 A9 become two escapes. A space turns into %20 and
    // never into a plus, and a real plus into %2B, so the two cannot be confused.
    EXPECT_EQ(net::EncodeFormValue("a&b+c=d e/f\xC3\xA9<x>\n"), "a%26b%2Bc%3Dd%20e%2Ff%C3%A9%3Cx%3E%0A");
    EXPECT_EQ(net::EncodeFormValue("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(net::EncodeFormValue(""), "");
}

TEST(CrackUrl, SplitsHostFolderAndFileName) {
    struct Case_t {
        const wchar_t* url;
        bool ok;
        const wchar_t* host;
        const wchar_t* folder;
        const wchar_t* file;
    };
    // The port is dropped from the host, a query stays with the file name, and a bare host gets
    // the folder "/". Port 99999 is refused because a port ends at 65535.
    const Case_t cases[] = {
        {L"https://dl.vorlix.com/soft/skyferry/setup.bin", true, L"dl.vorlix.com", L"/soft/skyferry/", L"setup.bin"},
        {L"https://127.0.0.1:8443/a/b?x=1", true, L"127.0.0.1", L"/a/", L"b?x=1"},
        {L"https://host", true, L"host", L"/", L""},
        {L"not a url", false, L"", L"", L""},
        {L"https://host:99999/x", false, L"", L"", L""},
    };
    for (const Case_t& c : cases) {
        // The outputs start as "x" so that a refused URL must be seen to clear them; leftovers
        // would fail the comparison with "".
        std::wstring host = L"x", folder = L"x", file = L"x";
        EXPECT_EQ(net::CrackUrl(c.url, host, folder, file), c.ok) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(folder, c.folder) << c.url;
        EXPECT_EQ(file, c.file) << c.url;
    }
}

TEST(SplitUrl, KeepsSchemeAndPort) {
    net::impl::UrlParts_t parts;
    ASSERT_TRUE(net::impl::SplitUrl("https://h:8080/p", parts));
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.port, 8080);
    // The same parts are reused on purpose: without a port in the URL, the scheme's 80 must
    // replace the 8080 of the call before.
    ASSERT_TRUE(net::impl::SplitUrl("http://h/p", parts));
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.port, 80);
}

TEST(LineReader, EveryLineEndsWithOneLineFeed) {
    // A CR and an LF side by side, in either order, are one line end, while two equal characters
    // are two: "A\r\rB" keeps an empty line in the middle.
    const std::pair<std::string, std::string> cases[] = {
        {"A\r\nB", "A\nB\n"},     {"A\n\rB", "A\nB\n"},   {"A\rB\r", "A\nB\n"},
        {"A\n\nB", "A\n\nB\n"},   {"A\r\n\r\nB", "A\n\nB\n"}, {"A\r\rB", "A\n\nB\n"},
        {"", ""},                 {"\n", "\n"},           {"A", "A\n"},
    };
    for (const auto& [answer, stored] : cases) {
        EXPECT_EQ(net::impl::NormaliseLines(answer), stored) << answer;
    }
}

TEST(LineReader, NothingLeftIsNoLine) {
    net::impl::LineReader_t reader("A");
    std::string line;
    EXPECT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "A");
    // A last line without a line end still counts as read; only the call after it returns false.
    EXPECT_TRUE(reader.IsEndOfData());
    EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
