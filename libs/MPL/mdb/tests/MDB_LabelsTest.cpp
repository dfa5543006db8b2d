// unity: alone (file-local names that another source of its target defines too)
// Label texts built from tables in every encoding read back byte for byte,
// over every window size; escapes, double-byte texts, word tables, attached
// texts and the formatting options.

#include "MDB_LabelsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using mdb::test::kVerbatim;
using mdb::test::LabelFile_t;
using mdb::test::RgnBlobs_t;
using mpl::test::AttachedRecord_t;
using mpl::test::AttachedText_t;
using mpl::test::Bytes_t;
using mpl::test::CodeBlob;
using mpl::test::Escape;
using mpl::test::LblSection_t;
using mpl::test::Word_t;

// The texts mix case, digits and punctuation, with an empty text between others to show that its
// neighbours are still found. The long one has 86 characters, so it crosses the edge of a small
// window many times.
const std::vector<std::string> kTexts = {
    "HELLO",
    "Main Street 42",
    "Ave. des Champs-Elysees",
    "A[b]c_d^e?f@g",
    "",
    std::string(40, 'Z') + " WEST " + std::string(40, 'q'),
    "X",
};

// A label file of the encoding holding the texts, and the region subfile its
// coded forms need.
struct Built_t {
    LabelFile_t lbl;
    RgnBlobs_t rgn;
    std::vector<std::uint32_t> labels;
};

// Encodings 11 and 12 are coded. Their table has to be set before the first AddText, which encodes
// with it, and a copy goes into the region subfile, where the reader finds it. The other encodings
// leave the region subfile empty.
Built_t BuildTexts(std::uint8_t encoding, const std::vector<std::string>& texts, std::uint8_t shift = 0,
                   std::uint16_t code_page = 1252) {
    Built_t built{LabelFile_t(encoding, shift, code_page), RgnBlobs_t(), {}};
    if (encoding == 11 || encoding == 12) {
        built.lbl.SetCodeTable(texts, 3);
        built.rgn.blobs.push_back(CodeBlob(built.lbl.Code()));
    }
    for (const std::string& text : texts) {
        built.labels.push_back(built.lbl.AddText(text));
    }
    return built;
}

// Each test builds a label file, hands it to Open with the region subfile and then calls Read with
// a label, options, a buffer size and a place for the return code. A file changed after Open has
// to be opened again before the change is seen.
class LabelsTest : public mdb::test::LabelMapTest {};

TEST_F(LabelsTest, TextsReadBackInEveryEncodingOverEveryWindow) {
    for (std::uint8_t encoding : {6, 7, 9, 10, 11, 12}) {
        for (std::uint8_t shift : {0, 2}) {
            const Built_t built = BuildTexts(encoding, kTexts, shift);
            // The subfiles are built once for an encoding and shift, then opened again for each
            // window and packaging, so these runs differ only in how the same bytes reach the
            // reader.
            for (std::uint32_t window : mdb::test::WindowSizes) {
                for (bool packaged : {false, true}) {
                    SCOPED_TRACE("encoding " + std::to_string(encoding) + ", shift " + std::to_string(shift) +
                                 ", window " + std::to_string(window) + (packaged ? ", packaged" : ""));
                    Open(built.lbl, built.rgn, window, packaged);
                    for (std::size_t i = 0; i < kTexts.size(); ++i) {
                        EXPECT_EQ(kTexts[i], Read(built.labels[i], kVerbatim));
                    }
                }
            }
        }
    }
}

TEST_F(LabelsTest, ReferencesOutsideTheirDataAnswerThree) {
    Built_t built = BuildTexts(9, {"ONE", "TWO"});
    const Bytes_t inRegion = mpl::test::EightBitLabel("IN REGION");
    // Text placed in the region subfile's tail, to be reached through a label with bit 31 set.
    built.rgn.tail = inRegion;
    Open(built.lbl, built.rgn);
    // The code starts at -1, so a read that sets nothing is noticed. Label 0 means no text and
    // succeeds, whereas MDB_NO_LABEL answers MDB_NONE; both leave an empty text.
    int rc = -1;
    EXPECT_EQ("", Read(0, 0, 300, &rc));
    EXPECT_EQ(MDB_OK, rc);
    EXPECT_EQ("", Read(MDB_NO_LABEL, 0, 300, &rc));
    EXPECT_EQ(MDB_NONE, rc);
    // The label data ends right behind "TWO" and its zero.
    const std::uint32_t end = built.labels[1] + 4;
    EXPECT_EQ("", Read(end, 0, 300, &rc));
    EXPECT_EQ(MDB_NONE, rc);
    EXPECT_EQ("TWO", Read(end - 4));

    const std::uint32_t tail = mpl::test::RgnTailPosition(built.rgn);
    EXPECT_EQ("IN REGION", Read(MDB_LABEL_IN_RGN | tail));
    // Bit 31 names a byte of the region subfile: one beyond it answers 3.
    const std::uint32_t rgnSize = tail + static_cast<std::uint32_t>(inRegion.size());
    EXPECT_EQ("", Read(MDB_LABEL_IN_RGN | rgnSize, 0, 300, &rc));
    EXPECT_EQ(MDB_NONE, rc);
}

TEST_F(LabelsTest, UnreadableEncodingsGiveAnEmptyText) {
    // Readable bytes are stored behind the label, so the empty result comes from the encoding
    // alone. The reader answers MDB_OK for it, not an error.
    for (std::uint8_t encoding : {8, 5, 13}) {
        LabelFile_t lbl(encoding);
        const std::uint32_t label = lbl.AddBytes(Bytes_t{'A', 'B', 0});
        Open(lbl);
        int rc = -1;
        EXPECT_EQ("", Read(label, 0, 300, &rc));
        EXPECT_EQ(MDB_OK, rc);
    }
}

TEST_F(LabelsTest, SixBitCodesFollowTheirSets) {
    LabelFile_t lbl(6);
    // Letters count from A = 1, so 8, 5, 12, 12, 15 spell HELLO, and 63 ends the text.
    const std::uint32_t hello = lbl.AddBytes(mpl::test::PackSixBit({8, 5, 12, 12, 15, 63}));
    // 27 makes the next letter lower case, 28 picks a symbol for the next code, and the final 1 is
    // a plain A again: a, 0xB0, A.
    const std::uint32_t lower = lbl.AddBytes(mpl::test::PackSixBit({27, 1, 28, 32, 1, 63}));
    // A shift applies to one character; a code of 48 or more ends the text.
    const std::uint32_t shifted = lbl.AddBytes(mpl::test::PackSixBit({27, 2, 2, 48, 3, 3}));
    // Without an end code: the next code's two leading bits are set.
    const std::uint32_t early = lbl.AddBytes(mpl::test::SixBitLabel("ABC", true));
    // 42 gives 0x01, 29 gives 0x1D, 27 with 43 gives 0x1B, 27 with 44 gives 0x1C, and 30 and 31
    // stand for themselves. The markers 0x1B and 0x1C thus need the shift, the others do not.
    const std::uint32_t markers = lbl.AddBytes(mpl::test::PackSixBit({42, 29, 27, 43, 27, 44, 30, 31, 63}));
    Open(lbl);
    EXPECT_EQ("HELLO", Read(hello));
    EXPECT_EQ("a\xB0" "A", Read(lower));
    EXPECT_EQ("bB", Read(shifted));
    EXPECT_EQ("ABC", Read(early));
    EXPECT_EQ("\x01\x1D\x1B\x1C\x1E\x1F", Read(markers, kVerbatim));

    char c = 0;
    EXPECT_EQ(MDB_OK, MDB_lbl_6bit_char(26, &c));
    EXPECT_EQ('Z', c);
    // Code 50 is a blank for this function, although a text read ends at 48 or more. Only values
    // that do not fit in six bits, such as 64, are refused.
    EXPECT_EQ(MDB_OK, MDB_lbl_6bit_char(50, &c));
    EXPECT_EQ(' ', c);
    EXPECT_EQ(MDB_FAIL, MDB_lbl_6bit_char(64, &c));
}

TEST_F(LabelsTest, ABufferOfFourTakesThreeCharacters) {
    // These encodings cut a text that is too long and keep room for the zero, so a size of 4 gives
    // "HEL".
    for (std::uint8_t encoding : {6, 7, 9, 10}) {
        const Built_t built = BuildTexts(encoding, {"HELLO"});
        Open(built.lbl, built.rgn);
        EXPECT_EQ("HEL", Read(built.labels[0], 0, 4)) << int(encoding);
    }
    // A coded text that does not fit fails.
    const Built_t coded = BuildTexts(11, {"HELLO", "HEL"});
    Open(coded.lbl, coded.rgn);
    int rc = -1;
    Read(coded.labels[0], 0, 4, &rc);
    EXPECT_EQ(MDB_INCOMPLETE, rc);
    // "HEL" and its zero fill the buffer exactly, which is no overflow.
    EXPECT_EQ("HEL", Read(coded.labels[1], 0, 4));
    // The failed read still leaves a terminated text in the buffer.
    for (std::uint32_t size = 1; size <= 5; ++size) {
        std::string buffer(size, 'x');
        EXPECT_EQ(MDB_INCOMPLETE, MDB_lbl_read_text(&area, coded.labels[0], buffer.data(), size, 0));
        EXPECT_NE(std::string::npos, buffer.find('\0')) << size;
    }
}

TEST_F(LabelsTest, ControlBytesBecomeBlanks) {
    LabelFile_t eight(9);
    // 0x08, 0x1A and 0x7F, the two ends of the blanked range and the delete byte, turn into
    // blanks. 0x1B and 0x01 lie outside and must survive.
    const std::uint32_t label = eight.AddBytes(Bytes_t{'A', 0x08, 'B', 0x1A, 'C', 0x7F, 'D', 0x1B, 0x01, 0});
    Open(eight);
    EXPECT_EQ("A B C D\x1B\x01", Read(label, kVerbatim));

    LabelFile_t seven(7);
    // In this encoding the high bit marks the last character, so 0x7F | 0x80 ends the text and is
    // blanked. 0x07 is an ordinary control byte here, while in the 8-bit encoding it begins an
    // escape.
    const std::uint32_t label7 = seven.AddBytes(Bytes_t{'A', 0x07, 'B', 0x1A, 0x1B, 0x7F | 0x80});
    Open(seven);
    EXPECT_EQ("A B \x1B ", Read(label7, kVerbatim));
}

TEST_F(LabelsTest, EscapesAreTakenOutAndCounted) {
    LabelFile_t lbl(9);
    // 0x07 0x45: a one-byte block of kind 5 behind the label.
    const std::uint32_t ab = lbl.AddBytes(Bytes_t{0x41, 0x07, 0x45, 0x42, 0x00});
    Bytes_t two = Escape(2, 3);
    two.push_back('X');
    const Bytes_t longForm = Escape(9, 4, true);
    two.insert(two.end(), longForm.begin(), longForm.end());
    two.push_back('Y');
    two.push_back(0);
    // Two escapes, one in the short and one in the long form, are the most an 8-bit label may
    // hold; the three built next give MDB_INCOMPLETE.
    const std::uint32_t twice = lbl.AddBytes(two, Bytes_t(11, 0xAA));
    Bytes_t three;
    for (int i = 0; i < 3; ++i) {
        const Bytes_t e = Escape(1);
        three.insert(three.end(), e.begin(), e.end());
        three.push_back('Z');
    }
    three.push_back(0);
    const std::uint32_t tooMany = lbl.AddBytes(three, Bytes_t(3, 0xAA));
    Open(lbl);
    EXPECT_EQ("AB", Read(ab));
    EXPECT_EQ("XY", Read(twice));
    int rc = -1;
    Read(tooMany, 0, 300, &rc);
    EXPECT_EQ(MDB_INCOMPLETE, rc);
}

TEST_F(LabelsTest, DoubleByteTrailBytesPassUntouched) {
    // Code page 932: 0x81 leads; 0x07 and 0x10 after it are trail bytes.
    const Bytes_t text{'A', 0x81, 0x07, 'B', 0x82, 0x10, 0xE0, 0x1F, 0};
    LabelFile_t aware(10, 0, 932);
    const std::uint32_t label = aware.AddBytes(text);
    Open(aware);
    EXPECT_EQ("A\x81\x07" "B\x82\x10\xE0\x1F", Read(label, kVerbatim));

    // Without double-byte awareness the same bytes hold an escape.
    LabelFile_t plain(9, 0, 932);
    // Read byte by byte, 0x07 and the B after it are an escape and vanish, and 0x10 becomes a
    // blank. 0x81, 0x82, 0xE0 and 0x1F pass, which leaves A, 0x81, 0x82, blank, 0xE0, 0x1F.
    const std::uint32_t label9 = plain.AddBytes(text, Bytes_t(2, 0xAA));
    Open(plain);
    EXPECT_EQ("A\x81\x82 \xE0\x1F", Read(label9, kVerbatim));

    // Coded, double-byte aware: a lead byte at the text's end is damage.
    Built_t coded = BuildTexts(12, {"\x81\x41ok", "bad\x81"}, 0, 936);
    Open(coded.lbl, coded.rgn);
    EXPECT_EQ("\x81\x41ok", Read(coded.labels[0], kVerbatim));
    int rc = -1;
    Read(coded.labels[1], kVerbatim, 300, &rc);
    EXPECT_EQ(MDB_FAIL, rc);
}

// A coded map with a word table: bytes 0x80 and up stand for words.
struct Words_t {
    LabelFile_t lbl{11};
    RgnBlobs_t rgn;
};

Words_t BuildWords(const std::vector<std::string>& texts, std::uint32_t entry_size = 3) {
    Words_t w;
    // The words are stored as coded labels too, so their letters must be in the code table
    // together with those of the texts.
    std::vector<std::string> all = texts;
    for (const char* word : {"RUE", "DE LA", "PARIS"}) all.emplace_back(word);
    w.lbl.SetCodeTable(all, 2);
    // The flag beside each word asks for blanks around it. PARIS has none, so "\x80\x82" runs
    // together as RUEPARIS, while RUE and DE LA are parted.
    w.lbl.SetWords({{0x80, Word_t{"RUE", true}}, {0x81, Word_t{"DE LA", true}}, {0x82, Word_t{"PARIS", false}}},
                   entry_size);
    w.rgn.blobs.push_back(CodeBlob(w.lbl.Code()));
    return w;
}

TEST_F(LabelsTest, WordsExpandWithTheirSpacing) {
    struct Case_t {
        std::string coded;
        std::string expected;
    };
    // A blank goes between a spaced word and a neighbouring letter, but not where one already
    // stands, nor after a leading 0x1E or before 0x1F. In "\x80\x1E\x81" the blank goes before the
    // marker, giving "RUE ", 0x1E, "DE LA". An escape behind a word is taken out as in any text.
    const std::vector<Case_t> cases = {
        {"\x80\x81X", "RUE DE LA X"},
        {"\x80\x82", "RUEPARIS"},
        {"A\x80", "A RUE"},
        {"\x80 B", "RUE B"},
        {"\x80\x1F" "B", "RUE\x1F" "B"},
        {"\x1E\x80", "\x1ERUE"},
        {"\x80\x1E\x81", "RUE \x1E" "DE LA"},
        {"\x82\x07\x41Q", "PARISQ"},
    };
    std::vector<std::string> texts;
    for (const Case_t& c : cases) texts.push_back(c.coded);
    Words_t w = BuildWords(texts);
    std::vector<std::uint32_t> labels;
    for (const Case_t& c : cases) labels.push_back(w.lbl.AddText(c.coded));
    for (std::uint32_t window : {1u, 3u, 7u, 4096u}) {
        Open(w.lbl, w.rgn, window);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(cases[i].expected, Read(labels[i], kVerbatim)) << "case " << i << ", window " << window;
        }
    }
    // Expansion stops with the buffer.
    EXPECT_EQ("RUE DE", Read(labels[0], kVerbatim, 7));
}

TEST_F(LabelsTest, DamagedWordTablesFail) {
    {
        Words_t w = BuildWords({"\x80"}, 5);
        const std::uint32_t label = w.lbl.AddText("\x80");
        Open(w.lbl, w.rgn);
        int rc = -1;
        Read(label, 0, 300, &rc);
        EXPECT_EQ(MDB_FAIL, rc) << "an entry size of 5";
    }
    {
        // A word whose label number lies beyond the label data.
        Words_t w = BuildWords({"\x80\x83", "\x90"});
        const std::uint32_t label = w.lbl.AddText("\x80\x83");
        const std::uint32_t short_table = w.lbl.AddText("\x90");
        // Starting from the existing header keeps the section's other values, so only the table's
        // contents change.
        LblSection_t words = w.lbl.Header().sections[20];
        Bytes_t table(256 * 3, 0);
        // The three bytes are the label number 0x0FFFFF, lowest byte first, far behind the few
        // labels of this file. The other entries are zero, so 0x83 is the byte that leads outside.
        table[0x83 * 3] = 0xFF;
        table[0x83 * 3 + 1] = 0xFF;
        table[0x83 * 3 + 2] = 0x0F;
        w.lbl.SetSection(20, words, table);
        Open(w.lbl, w.rgn);
        int rc = -1;
        Read(label, 0, 300, &rc);
        EXPECT_EQ(MDB_NONE, rc);
        // A byte beyond a short table.
        words.size = 0x90 * 3;
        w.lbl.SetSection(20, words, Bytes_t(table.begin(), table.begin() + 0x90 * 3));
        Open(w.lbl, w.rgn);
        Read(short_table, 0, 300, &rc);
        EXPECT_EQ(MDB_NONE, rc);
    }
}

TEST_F(LabelsTest, CodedTextsTakeOutUpToFourEscapes) {
    std::string four;
    std::string five;
    for (int i = 0; i < 5; ++i) {
        (i < 4 ? four : five) += "\x07\x41" "C";
        five += i < 4 ? "\x07\x41" "C" : "";
    }
    const Built_t built = BuildTexts(11, {four, five, std::string("\x07\x02\x05" "D")});
    Open(built.lbl, built.rgn);
    EXPECT_EQ("CCCC", Read(built.labels[0]));
    int rc = -1;
    Read(built.labels[1], 0, 300, &rc);
    EXPECT_EQ(MDB_INCOMPLETE, rc);
    EXPECT_EQ("D", Read(built.labels[2]));
}

// A label file with an attached-text table: records 1 'N', 2 'o', 3 the
// label "EAST" with a blank before it, 4 the label "GATE".
struct AttachedMap_t {
    LabelFile_t lbl;
    RgnBlobs_t rgn;
    std::uint32_t east = 0;
    std::uint32_t gate = 0;
};

// Bit 1 of the flags selects the coded form of the attached texts. Bit 0, which the tests set or
// leave out, says whether labels have attached texts at all.
AttachedMap_t BuildAttached(std::uint8_t encoding, std::uint32_t flags) {
    AttachedMap_t m{LabelFile_t(encoding), RgnBlobs_t(), 0, 0};
    if (encoding == 11) {
        // An attached text is a row of record numbers. In the coded form these are encoded too, so
        // the bytes 1 to 4 must be in the table with the letters.
        m.lbl.SetCodeTable({"MAIN", "EAST", "GATE", "\x01\x02\x03\x04"}, 0);
        m.rgn.blobs.push_back(CodeBlob(m.lbl.Code()));
    }
    // The plain form reads its labels as 8-bit texts whatever the map's encoding.
    if ((flags & 2) != 0) {
        m.east = m.lbl.AddText("EAST");
        m.gate = m.lbl.AddText("GATE");
    } else {
        m.east = m.lbl.AddBytes(mpl::test::EightBitLabel("EAST"));
        m.gate = m.lbl.AddBytes(mpl::test::EightBitLabel("GATE"));
    }
    // Attached texts count the records from 1, so records[0] is what byte 0x01 names.
    std::vector<AttachedRecord_t> records(4);
    records[0].character = 'N';
    records[1].character = 'o';
    records[2].label = m.east;
    records[2].space = true;
    records[3].label = m.gate;
    m.lbl.SetAttachedTable(records, flags, 5);
    return m;
}

TEST_F(LabelsTest, AttachedTextsFollowTheirLabel) {
    // The expected text starts with one character for the unit, 0x09 or 0x1B, followed by the
    // records in the order named. Records 1, 2, 3 give "No EAST". Where record 3 comes first its
    // blank is left out, as in "EASTGATEN".
    struct Case_t {
        std::uint8_t encoding;
        std::uint32_t flags;
        AttachedText_t text;
        std::string expected;
    };
    // Kind code 0x2B: unit 8 * (2 + 1) + 3 = 27; default kind code 0x11: 8 * 1 + 1 = 9.
    const std::vector<Case_t> cases = {
        {9, 0x1 | (0x11 << 8), AttachedText_t{"\x01\x02\x03", 0, 0, false, {}}, "\x09No EAST"},
        {9, 0x1 | (2 << 2), AttachedText_t{"\x03\x04\x01", 2, 0x2B << 1, false, {}}, "\x1B" "EASTGATEN"},
        {6, 0x1 | (1 << 2), AttachedText_t{"\x04\x03", 1, 0x2B << 1, false, {}}, "\x1BGATE EAST"},
        {11, 0x3 | (0x11 << 8), AttachedText_t{"\x01\x03", 0, 0, true, {}}, "\x09N EAST"},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE("encoding " + std::to_string(c.encoding));
        AttachedMap_t m = BuildAttached(c.encoding, c.flags);
        // The trailer is stored directly behind the label. The same label is then read twice:
        // without the option it gives only MAIN, with it only the attached text.
        const std::uint32_t label = m.lbl.AddText("MAIN", m.lbl.AttachedTrailer(c.text));
        Open(m.lbl, m.rgn);
        EXPECT_EQ("MAIN", Read(label));
        EXPECT_EQ(c.expected, Read(label, MDB_LBL_ATTACHED));
    }
}

TEST_F(LabelsTest, AttachedTextsThatCannotBeReadAnswerTheirCode) {
    AttachedMap_t m = BuildAttached(9, 0x1 | (0x11 << 8));
    const std::uint32_t beyond = m.lbl.AddText("MAIN", m.lbl.AttachedTrailer(AttachedText_t{"\x01\x09", 0, 0, false, {}}));
    const std::uint32_t empty = m.lbl.AddText("MAIN", Bytes_t{0x01});
    // The label's escape block lies between the label and its attached text.
    Bytes_t trailer{0xAA, 0xAA};
    const Bytes_t attached = m.lbl.AttachedTrailer(AttachedText_t{"\x02", 0, 0, false, {}});
    trailer.insert(trailer.end(), attached.begin(), attached.end());
    Bytes_t escaped = mpl::test::EightBitLabel("M");
    // The escape in front of the label announces a block of two bytes, the 0xAA pair in the
    // trailer. The reader has to step over it to reach record 2, the letter o.
    escaped.insert(escaped.begin(), {0x07, 0x02, 0x02});
    const std::uint32_t withBlock = m.lbl.AddBytes(escaped, trailer);
    Open(m.lbl, m.rgn);
    int rc = -1;
    Read(beyond, MDB_LBL_ATTACHED, 300, &rc);
    EXPECT_EQ(MDB_NONE, rc) << "record 9 of a table of 4";
    EXPECT_EQ("", Read(empty, MDB_LBL_ATTACHED));
    EXPECT_EQ("\x09o", Read(withBlock, MDB_LBL_ATTACHED));

    // Without bit 0 of the flags a label has no attached text.
    AttachedMap_t none = BuildAttached(9, 0x11 << 8);
    const std::uint32_t label = none.lbl.AddText("MAIN", none.lbl.AttachedTrailer(AttachedText_t{"\x01", 0, 0, false, {}}));
    Open(none.lbl, none.rgn);
    EXPECT_EQ("", Read(label, MDB_LBL_ATTACHED));

    // The coded form refuses a header whose first byte has bit 0 set.
    AttachedMap_t coded = BuildAttached(11, 0x3 | (1 << 2));
    const std::uint32_t refused =
        coded.lbl.AddText("MAIN", coded.lbl.AttachedTrailer(AttachedText_t{"\x01", 1, 0x01, true, {}}));
    Open(coded.lbl, coded.rgn);
    Read(refused, MDB_LBL_ATTACHED, 300, &rc);
    EXPECT_EQ(MDB_FAIL, rc);
}

// ------------------------------------------------------------- formatting

std::string Format(const std::string& text, std::uint32_t options, std::uint32_t size = 64) {
    // The text must not be longer than size, because it is copied without a check. It may fill the
    // buffer completely, as the six-byte cases do, and then reaches the formatter without a zero
    // inside the size given.
    std::string buffer(size, '\0');
    std::copy(text.begin(), text.end(), buffer.begin());
    MDB_srt_info_type sort;
    EXPECT_EQ(MDB_OK, MDB_lbl_format_text(&sort, buffer.data(), size, options));
    return std::string(buffer.c_str());
}

TEST(LabelFormatTest, OptionsApplyInTheirStages) {
    struct Case_t {
        std::string text;
        std::uint32_t options;
        std::string expected;
        // Most rows use this default; the rows with their own size check that the result is cut
        // and still ends with a zero.
        std::uint32_t size = 64;
    };
    // A shield code grows the text in place: 0x02 and 12345 in six bytes become "US 12", and with
    // the shield mark "US ", 0x1B, "1". As separators, 0x1E and 0x1F turn into blanks while 0x1B
    // and 0x1C vanish. Dropping the leading part cuts up to 0x1B or 0x1E and also from 0x1C or
    // 0x1F on, but a shield code at the very start is kept.
    const std::vector<Case_t> cases = {
        // Separator.
        {"North\x1DNord", 0, "North"},
        {"North\x1DNord", MDB_LBL_SECOND, "Nord"},
        {"North\x1DNord", MDB_LBL_SECOND_ONLY, "Nord"},
        {"North", MDB_LBL_SECOND_ONLY, ""},
        {"North\x1DNord", MDB_LBL_RAW, "North\x1DNord"},
        // Shield prefixes.
        {"\x02" "12", MDB_LBL_SHIELD, "US 12"},
        {"\x02" "12", MDB_LBL_SHIELD | MDB_LBL_NO_LEADING, "12"},
        {"\x01" "95", MDB_LBL_SHIELD | MDB_LBL_KEEP_MARKERS, "I-95"},
        {"\x04" "7", MDB_LBL_SHIELD | MDB_LBL_KEEP_MARKERS, " 7"},
        {"\x04" "7", MDB_LBL_SHIELD | MDB_LBL_SHIELD_PLAIN | MDB_LBL_KEEP_MARKERS, "HWY 7"},
        {"\x02" "12", MDB_LBL_SHIELD | MDB_LBL_SHIELD_MARK, "US \x1B" "12"},
        {"\x02", MDB_LBL_SHIELD | MDB_LBL_SHIELD_MARK, "US\x1B"},
        {"\x02" "12345", MDB_LBL_SHIELD | MDB_LBL_SHIELD_MARK, "US \x1B" "1", 6},
        {"\x03" "9", MDB_LBL_SHIELD | MDB_LBL_SHIELD_MARK, "HW\x1B", 4},
        {"\x02" "1\x1E" "2", MDB_LBL_SHIELD | MDB_LBL_SHIELD_MARK, "US 1\x1E" "2"},
        {"\x02" "12", MDB_LBL_SHIELD | MDB_LBL_NO_LEADING | MDB_LBL_KEEP_MARKERS, "\x1E" "12"},
        {"\x02" "12345", MDB_LBL_SHIELD | MDB_LBL_KEEP_MARKERS, "US 12", 6},
        // Markers.
        {"Rue\x1E" "Foch", 0, "Rue Foch"},
        {"Rue\x1E" "Foch", MDB_LBL_NO_LEADING, "Foch"},
        {"Rue\x1E" "Foch\x1F" "Nord", MDB_LBL_NO_LEADING, "Foch"},
        {"A\x1B" "B\x1C" "C", 0, "ABC"},
        {"A\x1C" "B", MDB_LBL_NO_LEADING, "A"},
        {"\x05" "X\x1B" "Y", MDB_LBL_NO_LEADING, "\x05Y"},
        {"Plain", MDB_LBL_NO_LEADING, "Plain"},
        {"Rue\x1F" "Nord", MDB_LBL_TRAILING_ONLY, " Nord"},
        {"Rue\x1C" "Nord", MDB_LBL_TRAILING_ONLY, "Nord"},
        {"Rue", MDB_LBL_TRAILING_ONLY, ""},
        {"A\x1E" "B\x1F" "C", MDB_LBL_LEADING_BLANK, "A B\x1F" "C"},
        {"A\x1E" "B\x1F" "C", MDB_LBL_KEEP_MARKERS2 | MDB_LBL_NO_LEADING, "A\x1E" "B\x1F" "C"},
        {"A\x1E" "B", MDB_LBL_RAW, "A\x1E" "B"},
        // Only the first row that matches applies.
        {"A\x1E" "B", MDB_LBL_NO_LEADING | MDB_LBL_LEADING_BLANK, "B"},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(c.expected, Format(c.text, c.options, c.size)) << "options " << std::hex << c.options;
    }
}

TEST_F(LabelsTest, ReadTextsAreFormatted) {
    const Built_t built = BuildTexts(9, {"Rue\x1E" "Foch", "North\x1DNord"});
    Open(built.lbl, built.rgn);
    EXPECT_EQ("Rue Foch", Read(built.labels[0]));
    EXPECT_EQ("Foch", Read(built.labels[0], MDB_LBL_NO_LEADING));
    EXPECT_EQ("Nord", Read(built.labels[1], MDB_LBL_SECOND));
}

}  // namespace
