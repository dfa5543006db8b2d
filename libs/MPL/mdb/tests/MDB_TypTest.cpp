// unity: alone (file-local names that another source of its target defines too)
// Type subfiles built from tables of styles: the header checks, the keys and
// index search, point, line and area styles read across window ends, and
// the name lists.

#include "MDB_TestFiles.h"
#include "MPL_TypFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using mpl::test::Bytes_t;
using mpl::test::ByteWriter_t;
using mpl::test::Typ_t;
using mpl::test::TypFont;
using mpl::test::TypNames;

// Builds small style files in memory and checks what the MDB_typ functions decode from them. A
// test fills a Typ_t, BuildTyp turns it into bytes, and Open puts those bytes in a folder
// registered under kFolder and opens them into the shared typ. The tests then look styles up by
// type and subtype, or go straight to an offset or file position, and compare the decoded fields.
// Styles and names are read after Open has returned, so the folder stays registered until
// TearDown, which closes typ first.
constexpr const wchar_t* kFolder = L"/typ/";

// Holds the one style file a test has open. Another Open replaces it, so positions taken from typ
// count only until then.
class TypTest : public ::testing::Test {
protected:
    void TearDown() override {
        MDB_typ_close(&typ);
        mpl::test::UnregisterFolders();
    }

    // Hands back the result of MDB_typ_open unchanged, so that tests can expect failures too. A
    // small window makes the reader fetch a style in pieces.
    int Open(const Bytes_t& bytes, std::uint32_t window = 4096) {
        // Tests open several files in turn, and the first call closes a typ that was never opened,
        // so MDB_typ_close has to accept both states.
        MDB_typ_close(&typ);
        const mpl::test::MapsDatabaseRef_t folder(new mpl::test::MapsDatabase_t(false, window));
        folder->Add(L"STYLE.TYP", bytes);
        mpl::test::RegisterFolder(kFolder, folder);
        // The image has no database, only the folder's path, so the file is found through the
        // registration above.
        return MDB_typ_open(&typ, "STYLE.TYP", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), kFolder, 0));
    }

    MDB_typ_type typ;
};

Bytes_t Join(std::initializer_list<Bytes_t> parts) {
    Bytes_t out;
    for (const Bytes_t& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Turns a failed read into a text of its own, so that one comparison covers both the result code
// and the name.
std::string Label(const MDB_typ_type& typ, std::uint32_t position, std::uint8_t language, std::uint32_t size = 32) {
    std::string buffer(size, 'x');
    if (MDB_typ_read_label(&typ, position, language, buffer.data(), size) != MDB_OK) {
        return "<none>";
    }
    // Going through c_str cuts the text at its first zero byte. Had the read left none, the x
    // filling would show in the result.
    return buffer.c_str();
}

// A key is the type shifted left by five bits with the subtype below it: point 0x2F with subtype 3
// gives 0x5E0 + 3 = 0x5E3.
TEST_F(TypTest, KeysOfEachKind) {
    struct Case_t {
        std::uint8_t kind;
        std::int32_t type;
        std::int32_t subtype;
        std::uint32_t key;
    };
    for (const Case_t& c : {Case_t{MDB_TYP_POINT, 0x2F, 3, 0x5E3}, Case_t{MDB_TYP_POINT, 0x110, 0, 0x2200},
                            Case_t{MDB_TYP_POINT, 0x10, 0x25, 0x205}, Case_t{MDB_TYP_AREA, 0x81, 0, 0x2020},
                            Case_t{MDB_TYP_AREA, 0x7F, 1, 0xFE1}, Case_t{MDB_TYP_LINE, 0x3F, 0, 0x7E0},
                            Case_t{MDB_TYP_LINE, 0x40, 2, 0x2002}}) {
        const MDB_typ_key_type key{c.type, c.subtype, c.kind, 0};
        EXPECT_EQ(c.key, MDB_typ_key(&key)) << c.type;
    }
    // An extended key is the last field as it stands; type and subtype are set here only to show
    // that they do not count.
    const MDB_typ_key_type extended{1, 2, MDB_TYP_EXTENDED, 0x12345};
    EXPECT_EQ(0x12345u, MDB_typ_key(&extended));
}

TEST_F(TypTest, HeadersThatAreRejected) {
    Typ_t good;
    // The good file gives code_page a value first, so the zeros expected below show that a
    // rejected header leaves nothing of an earlier file behind.
    EXPECT_EQ(MDB_OK, Open(mpl::test::BuildTyp(good)));
    EXPECT_EQ(1252, typ.code_page);
    Typ_t wrongType;
    wrongType.header.type = "VORLIX TRE";
    Typ_t wrongFormat;
    wrongFormat.header.format = 0x8001;
    Typ_t shortHeader;
    // One byte too short: a header of 91 bytes still opens, as the next test shows.
    shortHeader.header.length = 90;
    for (const Typ_t* bad : {&wrongType, &wrongFormat, &shortHeader}) {
        EXPECT_EQ(MDB_FAIL, Open(mpl::test::BuildTyp(*bad)));
        EXPECT_EQ(0, typ.code_page);
    }
    EXPECT_EQ(MDB_FAIL, MDB_typ_open(&typ, "OTHER.TYP", mpl::MapImageRef_t(mpl::MapsDatabasePtr_t(), kFolder, 0)));
}

TEST_F(TypTest, FieldsPastAShortHeaderReadAsZero) {
    Typ_t t;
    t.header.length = 91;
    t.extended.push_back({7, {1, 2, 3}});
    Bytes_t bytes = mpl::test::BuildTyp(t);
    // The file itself reaches well past byte 110, so the zeros expected below must come from the
    // header's length and not from the end of the file.
    bytes.resize(std::max<std::size_t>(bytes.size(), 156), 0);
    // Bytes where a longer header has the extended index.
    for (std::size_t i = 91; i < 110; ++i) bytes[i] = 0x11;
    ASSERT_EQ(MDB_OK, Open(bytes));
    EXPECT_EQ(0u, typ.extended_index.position);
    EXPECT_EQ(0u, typ.extended_index.count);
    EXPECT_EQ(0u, typ.extended_data_size);
    std::uint32_t offset = 0;
    const MDB_typ_key_type key{0, 0, MDB_TYP_EXTENDED, 7};
    // A key that is not in the index is no error for MDB_typ_find: it returns MDB_OK and reports
    // the miss through the offset.
    EXPECT_EQ(MDB_OK, MDB_typ_find(&typ, &key, &offset));
    EXPECT_EQ(MDB_TYP_NONE, offset);
}

TEST_F(TypTest, IndexSearchFindsEveryStyleAndOnlyThose) {
    // The padding enlarges the point data until offsets need more bytes. The second pass also adds
    // three unused bytes to each index record, so a search that steps by key and offset size
    // instead of record_size would go astray.
    for (const std::size_t padding : {std::size_t(0), std::size_t(70000)}) {
        Typ_t t;
        t.point_padding = padding;
        t.index_slack = padding == 0 ? 0 : 3;
        // Stores types 1, 4, 7 and so on up to 37, each with subtype type % 5, leaving two absent
        // types between neighbours.
        for (std::uint32_t type = 1; type < 40; type += 3) {
            // A point style of a direct-colour-free record: flags 0, font.
            t.points.push_back({mpl::test::TypPointKey(type, type % 5), Join({{8}, TypFont(2, type, std::nullopt)})});
        }
        t.extended.push_back({0x3001, Join({{0}, TypFont(1, 5, 6)})});
        ASSERT_EQ(MDB_OK, Open(mpl::test::BuildTyp(t)));
        // The key takes two bytes. Offsets in the small file fit in one more, giving 3, while
        // offsets beyond 65535 need three, giving 5.
        EXPECT_EQ(padding == 0 ? 3u : 5u, typ.point_index.record_size - t.index_slack) << "key and offset bytes";
        for (std::uint32_t type = 1; type < 40; ++type) {
            MDB_typ_cpnt_info_type style;
            const int rc = MDB_typ_get_point(&typ, std::int32_t(type), std::int32_t(type % 5), &style);
            // Unlike MDB_typ_find, the style getter reports a missing key in its result, as
            // MDB_NONE.
            if (type % 3 != 1) {
                EXPECT_EQ(MDB_NONE, rc) << type;
                continue;
            }
            ASSERT_EQ(MDB_OK, rc) << type;
            // The font colour was set to the type number, so a record found under the wrong key
            // would show here.
            EXPECT_EQ(type, style.day_font_colour);
            EXPECT_EQ(MDB_TYP_NO_COLOUR, style.night_font_colour);
            // Point styles keep the font style from bit 2 of style_flags upwards.
            EXPECT_EQ(2 << 2, style.style_flags);
            EXPECT_EQ(MDB_TYP_NONE, style.image_position);
        }
        MDB_typ_cpnt_info_type style;
        EXPECT_EQ(MDB_NONE, MDB_typ_get_point(&typ, 1, 2, &style)) << "another subtype";
        std::uint32_t offset = 0;
        const MDB_typ_key_type extended{0, 0, MDB_TYP_EXTENDED, 0x3001};
        EXPECT_EQ(MDB_OK, MDB_typ_find(&typ, &extended, &offset));
        // Offset 0 is a real hit, the first extended record, which is why a miss needs the
        // separate value MDB_TYP_NONE.
        EXPECT_EQ(0u, offset);
        const MDB_typ_key_type otherKind{0, 0, 6, 0};
        EXPECT_EQ(MDB_FAIL, MDB_typ_find(&typ, &otherKind, &offset));
    }
}

TEST_F(TypTest, PointImagesPalettesNamesAndFonts) {
    // Flags 0x0F: both palettes and images, a name list, a font.
    const Bytes_t names = TypNames({{2, "abc"}, {4, "de"}});
    ByteWriter_t day;
    // The low 12 bits of the palette word are the colour count and the top four its mode. Mode 1
    // adds a transparent entry, so 3 colours are reported as 4.
    day.U8(0x0F).U8(5).U8(3).U16(3 | (1u << 12));  // 3 colours and transparent
    // Three 24-bit colours take 9 bytes. A row of 5 pixels at 4 bits is 20 bits, rounded up to 3
    // bytes, so 3 rows take another 9.
    day.Append(Bytes_t(9, 0xA1)).Append(Bytes_t(3 * 3, 0xA2));  // 4-bit pixels: 3 bytes a row
    day.U16(0 | (3u << 12));  // direct 32-bit colour
    day.Append(Bytes_t(5 * 3 * 4, 0xA3));
    const Bytes_t point = Join({day.Get(), names, TypFont(3, 0x102030, 0x405060)});

    ByteWriter_t small;
    // Bit 0 of the flags is clear here, and the night palette that follows has no pixels of its
    // own.
    small.U8(0x06).U8(2).U8(2).U16(1).Append({0, 0, 0, 1, 2});  // 1 colour: 3 bytes, 1-bit pixels: 2
    small.U16(2 | (2u << 12)).Append(Bytes_t(7, 0xB1));    // 2 colours of 28 bits: 7 bytes, no image
    const Bytes_t second = Join({small.Get(), TypNames({{0, "n"}})});

    Typ_t t;
    t.points = {{mpl::test::TypPointKey(0x2F, 3), point}, {mpl::test::TypPointKey(0x110, 0), second}};
    for (const std::uint32_t window : mdb::test::WindowSizes) {
        ASSERT_EQ(MDB_OK, Open(mpl::test::BuildTyp(t), window));
        MDB_typ_cpnt_info_type style;
        ASSERT_EQ(MDB_OK, MDB_typ_get_point(&typ, 0x2F, 3, &style)) << window;
        // The image starts after the flags, width, height and palette word: 1 + 1 + 1 + 2 = 5
        // bytes. This style is the first in the point data, so its own offset is 0.
        EXPECT_EQ(typ.point_data_position + 5, style.image_position);
        EXPECT_EQ(5, style.width);
        EXPECT_EQ(3, style.height);
        EXPECT_EQ(4u, style.day_colours);
        EXPECT_EQ(24, style.day_colour_bits);
        EXPECT_EQ(4, style.day_pixel_bits);
        EXPECT_EQ(0u, style.night_colours);
        EXPECT_EQ(0, style.night_colour_bits);
        EXPECT_EQ(32, style.night_pixel_bits);
        EXPECT_EQ(1 | (3 << 2), style.style_flags);
        EXPECT_EQ(0x102030u, style.day_font_colour);
        EXPECT_EQ(0x405060u, style.night_font_colour);
        // The name list is found only by stepping over both palettes and both images, so a wrong
        // size for any of them moves this position.
        EXPECT_EQ(typ.point_data_position + day.Size(), style.name_position) << window;
        EXPECT_EQ("de", Label(typ, style.name_position, 4));
        // Language 7 is not in the list and there is no neutral text, so the first entry is taken.
        EXPECT_EQ("abc", Label(typ, style.name_position, 7));

        ASSERT_EQ(MDB_OK, MDB_typ_get_point(&typ, 0x110, 0, &style)) << window;
        EXPECT_EQ(2u, style.night_colours);
        EXPECT_EQ(28, style.night_colour_bits);
        EXPECT_EQ(2, style.night_pixel_bits);
        EXPECT_EQ(1u, style.day_colours);
        EXPECT_EQ(1, style.day_pixel_bits);
        EXPECT_EQ("n", Label(typ, style.name_position, 9)) << window;
    }
}

TEST_F(TypTest, LineStylesWithPatternsOrWidths) {
    ByteWriter_t patterned;
    // The row count starts at bit 3, here 2. With low bits 1 and 4 set the record holds two day
    // colours and one night colour.
    patterned.U16((2u << 3) | 1 | 4 | (1u << 9) | 0x100 | 0x400).U24(0x010203).U24(0x040506).U24(0x070809);
    patterned.U32(0xF0F0F0F0).U32(0x0F0F0F0F);
    ByteWriter_t plain;
    plain.U16(0x6).U24(0xAA).U8(7).U8(9);  // one day colour, no border width
    ByteWriter_t bordered;
    bordered.U16(0x0).U24(0x11).U24(0x22).U8(3).U8(1);
    Typ_t t;
    t.lines = {{mpl::test::TypLineKey(0x41, 0), Join({patterned.Get(), TypNames({{1, "road"}}), TypFont(4, 0x99, {})})},
               {mpl::test::TypLineKey(2, 1), plain.Get()},
               {mpl::test::TypLineKey(3, 0), bordered.Get()}};
    // With a window of one byte, every field longer than a byte crosses a window end.
    for (const std::uint32_t window : {1u, 5u, 4096u}) {
        ASSERT_EQ(MDB_OK, Open(mpl::test::BuildTyp(t), window));
        MDB_typ_cline_type line;
        ASSERT_EQ(MDB_OK, MDB_typ_get_line(&typ, 0x41, 0, &line)) << window;
        EXPECT_EQ(0x010203u, line.day_colour[0]);
        EXPECT_EQ(0x040506u, line.day_colour[1]);
        EXPECT_EQ(0x070809u, line.night_colour[0]);
        // The record gives only one night colour; the second is marked absent and not copied from
        // the day.
        EXPECT_EQ(MDB_TYP_NO_COLOUR, line.night_colour[1]);
        EXPECT_EQ(2, line.pattern_rows);
        EXPECT_EQ(0xF0, line.pattern[0]);
        // Each pattern row is 4 bytes, so index 7 is the last byte of the second row.
        EXPECT_EQ(0x0F, line.pattern[7]);
        EXPECT_EQ(0, line.line_width);
        // Line styles keep the font style from bit 1 upwards, one bit lower than point styles.
        EXPECT_EQ(1 | (4 << 1), line.style_flags);
        EXPECT_EQ(0x99u, line.day_font_colour);
        EXPECT_EQ("road", Label(typ, line.name_position, 1));

        ASSERT_EQ(MDB_OK, MDB_typ_get_line(&typ, 2, 1, &line));
        EXPECT_EQ(MDB_TYP_NO_COLOUR, line.day_colour[1]);
        EXPECT_EQ(0xAAu, line.night_colour[0]) << "copies of the day colours";
        EXPECT_EQ(7, line.line_width);
        // The byte 9 that follows the line width is not taken as a border width in this kind of
        // style.
        EXPECT_EQ(0, line.border_width);
        EXPECT_EQ(MDB_TYP_NONE, line.name_position);

        ASSERT_EQ(MDB_OK, MDB_typ_get_line(&typ, 3, 0, &line));
        EXPECT_EQ(0x22u, line.night_colour[1]);
        EXPECT_EQ(3, line.line_width);
        EXPECT_EQ(1, line.border_width);
    }
}

TEST_F(TypTest, AreaStylesWithPatternsNamesAndFonts) {
    ByteWriter_t patterned;
    patterned.U8(0x08 | 0x10 | 0x20 | 0x1).U24(1).U24(2).U24(3).U24(4);
    Bytes_t pattern(128);
    // Each byte holds its own index, so the check of byte 127 shows that the whole pattern was
    // read in step.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i);
    ByteWriter_t solid;
    solid.U8(0x02).U24(0x123456);
    Typ_t t;
    t.areas = {{mpl::test::TypAreaKey(0x81, 0), Join({patterned.Get(), pattern, TypNames({{3, "lake"}}),
                                                      TypFont(7, std::nullopt, 0x77)})},
               {mpl::test::TypAreaKey(0x10, 0), solid.Get()}};
    ASSERT_EQ(MDB_OK, Open(mpl::test::BuildTyp(t), 3));
    MDB_typ_carea_type area;
    ASSERT_EQ(MDB_OK, MDB_typ_get_area(&typ, 0x81, 0, &area));
    // The four colours are stored as two for the day and then two for the night.
    EXPECT_EQ(4u, area.night_colour[1]);
    EXPECT_EQ(2, area.style_flags) << "a pattern and font style 7 taken as 0";
    EXPECT_EQ(127, area.pattern[127]);
    EXPECT_EQ(0x77u, area.night_font_colour);
    EXPECT_EQ(MDB_TYP_NO_COLOUR, area.day_font_colour);
    EXPECT_EQ("lake", Label(typ, area.name_position, 0));
    ASSERT_EQ(MDB_OK, MDB_typ_get_area(&typ, 0x10, 0, &area));
    EXPECT_EQ(1, area.style_flags);
    EXPECT_EQ(MDB_TYP_NO_COLOUR, area.day_colour[1]);
    // A style without night colours gets its day colour for the night as well.
    EXPECT_EQ(0x123456u, area.night_colour[0]);
    EXPECT_EQ(MDB_NONE, MDB_typ_get_area(&typ, 0x11, 0, &area));
}

TEST_F(TypTest, NameListsChooseTheWantedOrNeutralText) {
    Typ_t t;
    const Bytes_t lists[] = {TypNames({{2, "abc"}, {4, "de"}}), TypNames({{2, "abc"}, {0, "any"}, {5, "five"}}),
                             TypNames({}), TypNames({{1, "a long name"}})};
    t.points = {{1, Bytes_t{0}}};
    // MDB_typ_read_label takes a position in the file, so the lists can simply follow the built
    // file. Their positions are the running sums of the sizes before them.
    const Bytes_t file = Join({mpl::test::BuildTyp(t), lists[0], lists[1], lists[2], lists[3]});
    ASSERT_EQ(MDB_OK, Open(file));
    const auto first = static_cast<std::uint32_t>(mpl::test::BuildTyp(t).size());
    const auto second = static_cast<std::uint32_t>(first + lists[0].size());
    const auto empty = static_cast<std::uint32_t>(second + lists[1].size());
    const auto longName = static_cast<std::uint32_t>(empty + lists[2].size());
    EXPECT_EQ("de", Label(typ, first, 4));
    EXPECT_EQ("abc", Label(typ, first, 7));
    EXPECT_EQ("abc", Label(typ, first, 2));
    EXPECT_EQ("any", Label(typ, second, 7)) << "a neutral text replaces the first";
    // The neutral entry stands before language 5, so the search must go on after finding it.
    EXPECT_EQ("five", Label(typ, second, 5));
    EXPECT_EQ("<none>", Label(typ, empty, 1));
    EXPECT_EQ("<none>", Label(typ, MDB_TYP_NONE, 1));
    // A buffer of 5 bytes holds four characters and the closing zero.
    EXPECT_EQ("a lo", Label(typ, longName, 1, 5)) << "cut at the buffer's end";
}

TEST_F(TypTest, StyleReadsGivenNoOrAFarOffsetGiveDefaults) {
    Typ_t t;
    t.points = {{1, Bytes_t{0}}};
    ASSERT_EQ(MDB_OK, Open(mpl::test::BuildTyp(t)));
    MDB_typ_cpnt_info_type point;
    // A value left over from before the call, to show that a failed read still resets the style.
    point.width = 9;
    EXPECT_EQ(MDB_FAIL, MDB_typ_read_point(&typ, MDB_TYP_NONE, &point));
    EXPECT_EQ(0, point.width);
    EXPECT_EQ(MDB_TYP_NONE, point.name_position);
    MDB_typ_cline_type line;
    EXPECT_EQ(MDB_FAIL, MDB_typ_read_line(&typ, 0, &line)) << "no line data";
    MDB_typ_carea_type area;
    EXPECT_EQ(MDB_FAIL, MDB_typ_read_area(&typ, 5, &area));
    EXPECT_EQ(MDB_TYP_NO_COLOUR, area.day_font_colour);
}

TEST_F(TypTest, DamagedStylesFailInsteadOfReadingOn) {
    // A point image that claims more bytes than the file holds, and a name
    // list longer than the file.
    ByteWriter_t point;
    // Even at one bit a pixel, 255 rows of 32 bytes would need 8160 bytes.
    point.U8(0x0D).U8(255).U8(255).U16(0xFFF | (3u << 12));
    Typ_t t;
    t.points = {{1, point.Get()}};
    // Opening succeeds because the styles are not checked until they are read.
    ASSERT_EQ(MDB_OK, Open(mpl::test::BuildTyp(t), 7));
    MDB_typ_cpnt_info_type style;
    // Type 0 with subtype 1 gives key 1, the raw key stored above.
    EXPECT_EQ(MDB_FAIL, MDB_typ_get_point(&typ, 0, 1, &style));
    const Bytes_t longList = {0xFF, 0xFF, 0xFF, 0xFF, 1, 'a'};
    const Bytes_t file = Join({mpl::test::BuildTyp(t), longList});
    ASSERT_EQ(MDB_OK, Open(file, 7));
    char buffer[8];
    EXPECT_NE(MDB_OK, MDB_typ_read_label(&typ, static_cast<std::uint32_t>(file.size() - longList.size()), 1,
                                           buffer, sizeof buffer));
}

}  // namespace
