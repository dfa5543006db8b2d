/*
 * Checks the iod text, float, time and byte block conversions byte for byte. Writing tests pass a
 * lambda to Written, which runs it on a fresh stream and hands back the bytes for comparison.
 * Reading tests fill a stream with a hand-made record and look at both the stream state and the
 * output variable, since a failed read must leave the old value in place. Where Unicode or code
 * page tables decide the result, uconv or iconv supplies the expected text.
 */
#include "IOD_Encoding.h"

#include "BIN_StringStream.h"
#include "IOD_TestSupport.h"
#include "WIN_Encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using iodtest::Bytes_t;

Bytes_t Written(const std::function<void(bin::ostream&)>& write) {
    bin::stringstream out;
    write(out);
    EXPECT_TRUE(out.good());
    const std::string bytes = out.str();
    return Bytes_t(bytes.begin(), bytes.end());
}

std::string Utf8(const std::wstring& text) { return glo::WideToNarrow(text, glo::Utf8CodePage); }

TEST(IodEncoding, TheTestsRunInUtf8) {
    // The fixtures below are written for the pinned locale.
    EXPECT_EQ(glo::Utf8CodePage, win::UserAnsiCodePage());
}

TEST(IodEncoding, AbsentFloatIsTheBitPattern69045951) {
    // python3 -c "import struct;print(struct.pack('<f',1e25).hex())" gives 51590469.
    EXPECT_EQ((Bytes_t{0x51, 0x59, 0x04, 0x69}), Written([](bin::ostream& out) {
                  out << iod::ToDeviceFloat(glo::Optional_t<double>());
              }));
    // The marker reads back as unset, while zero is a real value. ToPlainFloat has no marker and
    // turns an unset optional into 0.0. A double too large for a float, such as 1.0e300, becomes
    // infinity with its sign kept.
    EXPECT_FALSE(iod::FromDeviceFloat(iod::AbsentFloat).IsSet());
    EXPECT_EQ(12.0, iod::FromDeviceFloat(12.0f).Get());
    EXPECT_EQ(0.0, iod::FromDeviceFloat(0.0f).Get());
    EXPECT_EQ(0.0f, iod::ToPlainFloat(glo::Optional_t<double>()));
    EXPECT_EQ(std::numeric_limits<float>::infinity(), iod::ToDeviceFloat(glo::Optional_t<double>(1.0e300)));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), iod::ToPlainFloat(glo::Optional_t<double>(-1.0e300)));
}

// Upper-casing follows ICU's full case mapping, as uconv -x Upper does.
TEST(IodEncoding, FixedTextIsUpperCasedAsUconvDoes) {
    const std::vector<std::wstring> texts = {L"straße", L"ıi", L"café au lait", L"wpt_1 x", L"ǆemal", L"ﬁle"};
    for (const std::wstring& text : texts) {
        const std::string reference = iodtest::RunFilter("'" IOD_UCONV_PROGRAM "' -f UTF-8 -t UTF-8 -x Upper", Utf8(text));
        const Bytes_t written = Written([&](bin::ostream& out) { iod::WriteFixedText(out, text, 40); });
        // The field width counts bytes, so the padding is worked out from the size of the UTF-8
        // reference. A reference longer than 40 bytes would make this unsigned subtraction wrap.
        const std::string expected = reference + std::string(40 - reference.size(), ' ');
        EXPECT_EQ(expected, std::string(written.begin(), written.end())) << Utf8(text);
    }
}

TEST(IodEncoding, FixedTextIsCutAndPaddedWithoutSplittingACharacter) {
    struct Case_t {
        std::wstring text;
        std::string wire;
    };
    // The width is six bytes, not six characters. In ab€cd the letters and the sign take 2 + 3 + 1
    // = 6 bytes and d is cut; in abcd€ the sign would need bytes 5 to 7, so two blanks follow
    // ABCD.
    const Case_t cases[] = {
        {L"", "      "},
        {L"abc", "ABC   "},
        {L"abcdefgh", "ABCDEF"},
        {L"äää", "\xC3\x84\xC3\x84\xC3\x84"},
        {L"aäää", "A\xC3\x84\xC3\x84 "},  // the third Ä would need bytes 6 and 7
        {L"ab€cd", "AB\xE2\x82\xAC" "C"},
        {L"abcd€", "ABCD  "},
    };
    for (const Case_t& c : cases) {
        const Bytes_t written = Written([&](bin::ostream& out) { iod::WriteFixedText(out, c.text, 6); });
        EXPECT_EQ(c.wire, std::string(written.begin(), written.end())) << Utf8(c.text);
    }
}

TEST(IodEncoding, FixedTextReadDropsZerosThenTrailingBlanksThenUnderscores) {
    struct Case_t {
        std::string wire;
        std::wstring text;
    };
    // The lengths are given explicitly because a literal with zero bytes would otherwise end at
    // the first one. The second case loses its blank, then both underscores at the end, while the
    // inner underscore stays.
    const Case_t cases[] = {
        {std::string("WPT_  ", 6), L"WPT"},
        {std::string("A_B__ ", 6), L"A_B"},
        {std::string("AB _  ", 6), L"AB "},     // blanks go first, then underscores, once each
        {std::string("A\0B\0 \0", 6), L"AB"},
        {std::string("\0\0\0\0\0\0", 6), L""},
        {std::string(" x  y ", 6), L" x  y"},
        {std::string("\xC3\x84\xC3\x96_ ", 6), L"ÄÖ"},
    };
    for (const Case_t& c : cases) {
        bin::stringstream in(Bytes_t(c.wire.begin(), c.wire.end()));
        std::wstring text = L"old";
        iod::ReadFixedText(in, text, 6);
        EXPECT_TRUE(in);
        EXPECT_EQ(c.text, text) << c.wire;
    }
    bin::stringstream shortIn(Bytes_t{'A', 'B', 'C'});
    std::wstring text = L"old";
    iod::ReadFixedText(shortIn, text, 6);
    EXPECT_TRUE(shortIn.fail());
    EXPECT_EQ(L"old", text);
}

TEST(IodEncoding, BoundedTextKeepsRoomForItsZeroByte) {
    const std::wstring seventy(70, L'r');
    const Bytes_t written = Written([&](bin::ostream& out) { iod::WriteBoundedText(out, seventy, 64); });
    EXPECT_EQ(iodtest::Z(std::string(63, 'R')), written);

    struct Case_t {
        Bytes_t wire;
        bool good;
        std::wstring text;
        std::size_t left;  // bytes still unread
    };
    // The limit of 64 includes the zero byte if there is one, yet 64 letters without it also
    // complete the field. The first case stops behind the zero byte and leaves the 9 unread; the
    // third takes 64 of 66 bytes and leaves two.
    const Case_t cases[] = {
        {iodtest::Join({iodtest::Z("ROUTE__ "), {9}}), true, L"ROUTE", 1},
        {Bytes_t(64, 'A'), true, std::wstring(64, L'A'), 0},                           // n bytes, no zero byte
        {iodtest::Join({Bytes_t(64, 'A'), {'B', 0}}), true, std::wstring(64, L'A'), 2},  // never more than n
        {Bytes_t{'A', 'B'}, false, L"old", 0},                                          // cut off: no zero byte
    };
    for (const Case_t& c : cases) {
        bin::stringstream in(c.wire);
        std::wstring text = L"old";
        iod::ReadBoundedText(in, text, 64);
        EXPECT_EQ(c.good, !in.fail());
        EXPECT_EQ(c.text, text);
        if (c.good) {
            EXPECT_EQ(static_cast<std::int64_t>(c.left), in.remaining());
        }
    }
}

// Received bytes in code page 1252 convert as iconv converts them; invalid
// UTF-8 is replaced, never refused, where iconv -c drops it.
TEST(IodEncoding, ReceivedTextsConvertAsIconvDoes) {
    const std::string cp1252 = "Caf\xE9 \x80 \x9C\xFF na\xEFve";
    const std::string reference = iodtest::RunFilter("'" IOD_ICONV_PROGRAM "' -f CP1252 -t UTF-8", cp1252);
    EXPECT_EQ(reference, Utf8(iod::DecodeText(cp1252, 1252)));

    // Holds a lead byte without its continuation, a byte that UTF-8 never uses and a sequence cut
    // off at the end. The literal is split before cd because c and d are hex digits and would be
    // taken into the escape.
    const std::string broken = "ab\xC3(\xFF" "cd\xE2\x82";
    const std::string lenient = iodtest::RunFilter("'" IOD_ICONV_PROGRAM "' -c -f UTF-8 -t UTF-8 2>/dev/null", broken);
    std::wstring decoded = iod::DecodeText(broken, glo::Utf8CodePage);
    std::erase(decoded, L'\uFFFD');
    EXPECT_EQ(lenient, Utf8(decoded));
}

TEST(IodEncoding, NarrowCutNeverSplitsAUtf8Character) {
    EXPECT_EQ("ab", iod::CutNarrow("ab", 5, glo::Utf8CodePage));
    // The limit falls between the two bytes of Ä, so the cut moves back to one byte. In code page
    // 1252 below, each byte is a character and C3 stays.
    EXPECT_EQ("a", iod::CutNarrow("a\xC3\x84", 2, glo::Utf8CodePage));
    EXPECT_EQ("a\xC3", iod::CutNarrow("a\xC3\x84", 2, 1252));
    EXPECT_EQ("", iod::CutNarrow("\xE2\x82\xAC", 2, glo::Utf8CodePage));
}

TEST(IodEncoding, ByteBlockReplacesTheHeldBytesOnlyWhenAllEightWereRead) {
    std::vector<std::uint8_t> block{1, 2, 3};
    bin::stringstream shortIn(Bytes_t{9, 9, 9, 9, 9, 9, 9});
    iod::ReadByteBlock(shortIn, block);
    EXPECT_TRUE(shortIn.fail());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), block);

    bin::stringstream in(Bytes_t{1, 2, 3, 4, 5, 6, 7, 8, 9});
    iod::ReadByteBlock(in, block);
    EXPECT_TRUE(in);
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), block);
    EXPECT_EQ(Bytes_t({1, 2, 3, 4, 5, 6, 7, 8}), Written([&](bin::ostream& out) { iod::WriteByteBlock(out, block); }));

    EXPECT_EQ((std::vector<std::uint8_t>{7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), iod::ToByteBlock({7}));
    EXPECT_EQ(8u, iod::ToByteBlock(std::vector<std::uint8_t>(12, 1)).size());
}

TEST(IodEncoding, DeviceTimes) {
    const glo::Time_t epoch(1989, 12, 31, 0, 0, 0);
    // The second argument is the fallback for an unset time or one before the epoch. The epoch
    // itself is valid and gives 0, not the fallback; one day later gives 86400.
    EXPECT_EQ(0u, iod::DeviceTime(epoch, 0xFFFFFFFF));
    EXPECT_EQ(86400u, iod::DeviceTime(glo::Time_t(1990, 1, 1, 0, 0, 0), 0));
    EXPECT_EQ(0xFFFFFFFFu, iod::DeviceTime(glo::Time_t(1989, 12, 30, 0, 0, 0), 0xFFFFFFFF));
    EXPECT_EQ(0u, iod::DeviceTime(glo::Optional_t<glo::Time_t>(), 0));

    EXPECT_EQ(glo::Time_t(1990, 1, 1, 0, 0, 0), iod::ReceivedTime(86400).Get());
    // These values mean no time when read. As 0 is among them, a time exactly at the epoch goes
    // out as 0 and comes back unset.
    for (const std::uint32_t none : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(iod::ReceivedTime(none).IsSet()) << none;
    }
    // After 2038 the database has no time for it.
    EXPECT_FALSE(iod::ReceivedTime(0xF0000000).IsSet());
}

}  // namespace
