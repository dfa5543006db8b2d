// Link texts of the database as the targets of GPX "link" elements.

#include "GPXEX_Document.h"

#include "GPXEX_TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace gpxex {
namespace {

TEST(GpxLinkUri, ValidReferencesStayPathsAreEncodedTheRestIsDropped) {
    // nullopt stands for no link at all. An escape already there is kept (a%20b.jpg), while a
    // percent sign that starts none becomes %25. Other characters are encoded as their UTF-8
    // bytes: ü gives %C3%BC and ß gives %C3%9F. A second # cannot be repaired, so that text is
    // dropped.
    struct Case_t {
        std::wstring text;
        std::optional<std::wstring> uri;
    };
    const Case_t cases[] = {
        {L"", std::nullopt},
        {L"http://www.example.com/maps/a.jpg?size=2#top", L"http://www.example.com/maps/a.jpg?size=2#top"},
        {L"mailto:someone@example.com", L"mailto:someone@example.com"},
        {L"file:///home/user/a.jpg", L"file:///home/user/a.jpg"},
        {L"photos/a.jpg", L"photos/a.jpg"},
        {L"a%20b.jpg", L"a%20b.jpg"},
        {L"C:\\Photos\\a b.jpg", L"C:/Photos/a%20b.jpg"},
        {L"C:/Photos/a b.jpg", L"C:/Photos/a%20b.jpg"},
        {L"photos\\a.jpg", L"photos/a.jpg"},
        {L"\\\\server\\share\\a.jpg", L"//server/share/a.jpg"},
        {L"C:\\Bilder\\Grüße.jpg", L"C:/Bilder/Gr%C3%BC%C3%9Fe.jpg"},
        {L"http://www.example.com/a b", L"http://www.example.com/a%20b"},
        {L"100%", L"100%25"},
        {L"a#b#c", std::nullopt},
    };
    for (const Case_t& c : cases) {
        const xml::Optional_t<Document_t::LinkUri_t> uri = Document_t::ToLinkUri(c.text);
        // An assertion that ends the test, so the Get below is reached only when a link is both
        // expected and set.
        ASSERT_EQ(c.uri.has_value(), uri.IsSet()) << test::Narrow(c.text);
        if (c.uri) {
            EXPECT_EQ(*c.uri, uri.Get().Get()) << test::Narrow(c.text);
        }
    }
}

}  // namespace
}  // namespace gpxex
