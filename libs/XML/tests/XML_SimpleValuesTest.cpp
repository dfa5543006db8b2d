// Simple values: the converters' texts, and how a value reads and writes
// itself as element and attribute; paths and URIs; line ends.

#include "XML_DomDocument.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "XML_Reader.h"
#include "XML_SchemaBuiltIn.h"
#include "XML_TestSupport.h"
#include "XML_Uri.h"
#include "XML_Utilities.h"
#include "XML_Writer.h"

#include <gtest/gtest.h>

namespace xml::test {
namespace {

// Pins down the exact texts the converters accept and produce, then the same kinds of values
// inside whole documents. The converter tests go through Read, which starts from the converter's
// own initial value and lets FromText fill it in. The URI and line-end tests compare free
// functions with fixed inputs and results. The SimpleValues tests build a DOM tree and serialise
// it with Writer_t, or parse text through IStringStream_t and Reader_t; there the values are
// constructed from an element together with the stream it was parsed from, so stream and reader
// must both still exist.
template <typename Converter_t>
typename Converter_t::Value_t Read(const std::wstring& text) {
    typename Converter_t::Value_t value = Converter_t::Initial();
    Converter_t::FromText(text, value);
    return value;
}

TEST(XmlConverters, BooleansReadTrueOnlyFromTrueAndOne) {
    // The match is exact: case counts, and a leading blank is not skipped, unlike in the number
    // converters. Any other text, even an empty one, reads as false and is no error.
    const struct {
        const wchar_t* text;
        bool value;
    } cases[] = {{L"true", true}, {L"1", true},      {L"TRUE", false}, {L"yes", false},
                 {L"0", false},   {L"false", false}, {L" true", false}, {L"", false}};
    for (const auto& entry : cases) {
        EXPECT_EQ(Read<booleanConverter_t>(entry.text), entry.value) << Narrow(entry.text);
    }
    EXPECT_EQ(booleanConverter_t::ToText(true), L"true");
    EXPECT_EQ(booleanConverter_t::ToText(false), L"false");
}

TEST(XmlConverters, NumbersTakeTheLeadingDecimalNumber) {
    EXPECT_EQ(Read<unsignedShortConverter_t>(L"65535"), 65535);
    // Leading blanks are skipped and reading stops at the first character that is no digit.
    EXPECT_EQ(Read<unsignedShortConverter_t>(L" 42abc"), 42);
    EXPECT_EQ(Read<unsignedIntConverter_t>(L"4294967295"), 4294967295u);
    EXPECT_EQ(Read<positiveIntegerConverter_t>(L"17"), 17u);
    EXPECT_EQ(Read<unsignedLongConverter_t>(L"18446744073709551615"), 18446744073709551615ull);
    // A number too large for the byte wraps instead of failing: 300 - 256 = 44.
    EXPECT_EQ(Read<unsignedByteConverter_t>(L"300"), 44);
    EXPECT_EQ(Read<unsignedByteConverter_t>(L"255"), 255);
    // Without any digit the result is 0, so a caller can't tell this from a real zero.
    EXPECT_EQ(Read<unsignedByteConverter_t>(L"x"), 0);
    EXPECT_EQ(unsignedShortConverter_t::ToText(0), L"0");
    EXPECT_EQ(unsignedShortConverter_t::ToText(1234), L"1234");
    EXPECT_EQ(unsignedIntConverter_t::ToText(4294967295u), L"4294967295");
    // The byte must come out as a number, not as the character with that code.
    EXPECT_EQ(unsignedByteConverter_t::ToText(200), L"200");
    EXPECT_EQ(unsignedLongConverter_t::ToText(140737488355328ull), L"140737488355328");
}

TEST(XmlConverters, HexBinaryReadsPairsAndWritesLowerCase) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(Read<hexBinaryConverter_t>(L"0A1b"), (Bytes{10, 27}));
    // An odd count of digits leaves the last one as a byte of its own: AB is 171, C is 12.
    EXPECT_EQ(Read<hexBinaryConverter_t>(L"ABC"), (Bytes{171, 12}));
    // A pair that is not hexadecimal still yields a byte, 0, so later bytes keep their positions.
    EXPECT_EQ(Read<hexBinaryConverter_t>(L"zz01"), (Bytes{0, 1}));
    EXPECT_EQ(Read<hexBinaryConverter_t>(L""), Bytes{});
    EXPECT_EQ(hexBinaryConverter_t::ToText(Bytes{10, 27, 255, 0}), L"0a1bff00");
}

TEST(XmlConverters, DateTimesReadEveryZoneFormAndWriteUtc) {
    const glo::Time_t expected(2008, 3, 1, 0, 0, 5);
    // All four name the same second. 20:30:05 at -03:30 is 3.5 hours earlier than UTC, which
    // carries it over the leap day to 00:00:05 on 1 March. The fraction .750 is cut off, not
    // rounded up.
    for (const wchar_t* text : {L"2008-03-01T00:00:05Z", L"2008-03-01T01:00:05+01:00", L"2008-02-29T20:30:05-03:30",
                                L"2008-03-01T00:00:05.750Z"}) {
        EXPECT_EQ(Read<dateTimeConverter_t>(text), expected) << Narrow(text);
    }
    // No zone: local standard time.
    EXPECT_EQ(Read<dateTimeConverter_t>(L"2008-03-01T00:00:05").GetTime(),
              expected.GetTime() - static_cast<std::int32_t>(glo::LocalUtcOffset()));
    EXPECT_EQ(dateTimeConverter_t::ToText(expected), L"2008-03-01T00:00:05Z");
    EXPECT_EQ(dateTimeConverter_t::ToText(glo::Time_t(0)), L"1970-01-01T00:00:00Z");
}

TEST(XmlConverters, DateTimesOutsideTheTimeRangeAreErrors) {
    // Never silently another time.
    EXPECT_THROW(Read<dateTimeConverter_t>(L"2040-01-01T00:00:00Z"), glo::OutOfRange_t);
    // One second before the epoch, so the lower limit is exact.
    EXPECT_THROW(Read<dateTimeConverter_t>(L"1969-12-31T23:59:59Z"), glo::OutOfRange_t);
    EXPECT_THROW(Read<dateTimeConverter_t>(L"99999-01-01T00:00:00Z"), glo::OutOfRange_t);
    // A field without digits is a broken expectation.
    EXPECT_THROW(Read<dateTimeConverter_t>(L"2008-03-01"), glo::Assert_t);
    EXPECT_THROW(Read<dateTimeConverter_t>(L"2008-xx-01T00:00:00Z"), glo::Assert_t);
}

TEST(XmlUris, PathsBecomeEscapedUtf8AndComeBack) {
    // Colon and slash stay, while the backslash becomes %5C. A character beyond ASCII is escaped
    // byte by byte from its UTF-8 form, so U+00E9 gives %C3%A9. The last row lists punctuation
    // that stays beside punctuation that is escaped.
    const struct {
        const wchar_t* path;
        const wchar_t* uri;
    } cases[] = {
        {L"C:\\My Maps\\a.gpx", L"C:%5CMy%20Maps%5Ca.gpx"},
        {L"/home/u/Karte \u00e9.img", L"/home/u/Karte%20%C3%A9.img"},
        {L"http://host/a b?c=d", L"http://host/a%20b?c%3Dd"},
        {L"a-._~:@[]#/%!$&'()*+,;", L"a-._~:@[]#/%25%21%24%26%27%28%29%2A%2B%2C%3B"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(PathToUri(entry.path).Get(), entry.uri) << Narrow(entry.path);
    }
    // The escapes here stand for ASCII bytes, which mean the same in both code pages.
    for (const int codePage : {1252, 65001}) {
        EXPECT_EQ(UriToPath(PathToUri(L"C:\\My Maps\\a.gpx"), codePage), L"C:\\My Maps\\a.gpx");
    }
    // Only 65001 fits here: under 1252 the bytes C3 and A9 would become two characters.
    EXPECT_EQ(UriToPath(PathToUri(L"/home/u/Karte \u00e9.img"), 65001), L"/home/u/Karte \u00e9.img");
}

TEST(XmlUris, UrisBecomePathsInTheDocumentsCodePage) {
    const struct {
        const wchar_t* uri;
        int codePage;
        const wchar_t* path;
    } cases[] = {
        {L"file://C:/Maps/a%20b.img", 65001, L"C:/Maps/a b.img"},
        {L"file:///C:/x", 65001, L"/C:/x"},
        {L"FILE://x", 65001, L"FILE://x"},
        {L"%41%42", 1200, L"AB"},
        {L"A%42", 1200, L""},
        {L"%C3%A9", 65001, L"\u00e9"},
        {L"%E9", 1252, L"\u00e9"},
        {L"\u00e9", 1252, L"\u00e9"},
        {L"/Karten/\u00e9t\u00e9 \u4e2d.img", 65001, L"/Karten/\u00e9t\u00e9 \u4e2d.img"},
        {L"\u0100%41", 1252, L"?A"},
        {L"100%", 65001, L"100%"},
        {L"%zz", 65001, L"%zz"},
        {L"a%00b", 65001, L"a"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(UriToPath(String_t(entry.uri), entry.codePage), entry.path) << Narrow(entry.uri);
    }
}

TEST(XmlUris, LineFeedsGetCarriageReturns) {
    // Only a line feed without a carriage return before it gains one, also at the very start; a
    // lone carriage return is left alone.
    EXPECT_EQ(LfToCrLf(L"\na\nb\r\nc\rd\n"), L"\r\na\r\nb\r\nc\rd\r\n");
    EXPECT_EQ(LfToCrLf(L"x\r\ny"), L"x\r\ny");
    EXPECT_EQ(LfToCrLf(L""), L"");
}

// A document of the test schema built from simple values.
class SimpleValues : public ::testing::Test {
protected:
    std::string Write(const OptXercesString_t& prefix) {
        const DomDocument_t document(TestNs, prefix, L"Root");
        xercesc::DOMElement* root = document.GetRootElement().Get();
        String_t(L"a&b").WriteTo(root, L"Name");
        UnsignedShort_t(7).WriteTo(root, L"Count");
        Boolean_t(true).WriteTo(root, L"Flag");
        OStringStream_t stream;
        Writer_t().Write(stream, document);
        return stream.GetText();
    }
};

TEST_F(SimpleValues, AreWrittenUnderTheParentsPrefixAndReadBackInItsNamespace) {
    for (const OptXercesString_t& prefix : {OptXercesString_t(), OptXercesString_t(L"t")}) {
        const std::string text = Write(prefix);
        const std::string tag = prefix.IsSet() ? "t:" : "";
        // The search text has no room for attributes, so a namespace declaration on the child
        // would fail it too.
        EXPECT_NE(text.find("<" + tag + "Name>a&amp;b</" + tag + "Name>"), std::string::npos) << text;
        // An empty default declaration would take the child out of its parent's namespace.
        EXPECT_EQ(text.find("xmlns=\"\""), std::string::npos) << text;
        const IStringStream_t stream(text, TestSchemas());
        const Reader_t reader(stream);
        const xercesc::DOMElement* root = reader.GetRootElement().Get();
        EXPECT_EQ(String_t(FindChildElement(root, L"Name"), stream).Get(), L"a&b");
        EXPECT_EQ(UnsignedShort_t(FindChildElement(root, L"Count"), stream).Get(), 7);
        EXPECT_TRUE(Boolean_t(FindChildElement(root, L"Flag"), stream).Get());
    }
}

TEST_F(SimpleValues, ReadOnlyTheFirstTextOrCdata) {
    const IStringStream_t stream("<a><b>one<![CDATA[two]]></b><c><![CDATA[three]]>four</c><d/><e><x/></e></a>",
                                 SchemaMap_t());
    const Reader_t reader(stream);
    const xercesc::DOMElement* root = reader.GetRootElement().Get();
    EXPECT_EQ(String_t(FindChildElement(root, L"b"), stream).Get(), L"one");
    EXPECT_EQ(String_t(FindChildElement(root, L"c"), stream).Get(), L"three");
    EXPECT_EQ(String_t(FindChildElement(root, L"d"), stream).Get(), L"");
    // An element without content reads as empty text, but one holding only a child element is
    // refused.
    EXPECT_THROW(String_t(FindChildElement(root, L"e"), stream), glo::Assert_t);
    // FindChildElement gives null for a missing name, and the value's constructor refuses it.
    EXPECT_THROW(String_t(FindChildElement(root, L"missing"), stream), glo::Assert_t);
}

TEST_F(SimpleValues, XsiAttributesDeclareTheInstanceNamespaceOnce) {
    const DomDocument_t document(TestNs, OptXercesString_t(), L"Root");
    xercesc::DOMElement* root = document.GetRootElement().Get();
    String_t(L"t:Root_t").WriteAttributeTo(root, L"xsi:type");
    // Writing doesn't check the value against the attribute's type, so x goes out as it is.
    String_t(L"x").WriteAttributeTo(root, L"xsi:nil");
    UnsignedInt_t(3).WriteAttributeTo(root, L"count");
    OStringStream_t stream;
    Writer_t().Write(stream, document);
    // The attributes appear sorted by name, not in the order they were set: count was set last and
    // comes first.
    EXPECT_EQ(stream.GetText(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<Root count=\"3\" xmlns=\"http://www.vorlix.com/xmlschemas/XmlTest/v1\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"x\" xsi:type=\"t:Root_t\"/>\n");
}

}  // namespace
}  // namespace xml::test
