// Labels are gathered once per (offset, language), copied once into the new
// label section in the form their use asks for, and written back in lists
// with their new offsets.

#include "TRF_Labels.h"
#include "TRF_Reader.h"
#include "TRF_TestSupport.h"
#include "TRF_Writer.h"

#include "MPL_Fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trf::LabelKind_t;
using trf::LabelSet_t;
using trf::test::Bytes_t;
using trf::test::ExpectAssert;
using LabelList_t = trf::InfoRecordBase_t::LabelList_t;

// The label section starts past position 0, so a label offset taken for a file position by mistake
// would land in the filler bytes and not in the text.
constexpr std::uint32_t kLabelOffset = 10;

// One entry of a label list. The offset counts from the start of the label section, not of the
// file, and the language reaches the file only when the list's width code is not 0.
struct Use_t {
    std::uint32_t offset;
    std::uint8_t language;
};

// A list as the format lays it out, packed by the fixture's own packer.
void PackList(mpl::test::BitPacker_t& out, std::uint8_t width, const std::vector<Use_t>& uses,
              std::uint32_t offsetBits, bool pad) {
    // The width code takes 2 bits and each language then takes twice that many: code 1 gives 2-bit
    // languages, code 2 gives 4-bit ones.
    out.Put(width, 2);
    for (std::size_t i = 0; i < uses.size(); ++i) {
        if (width != 0) {
            out.Put(uses[i].language, 2u * width);
        }
        out.Put(uses[i].offset, offsetBits);
        // A 1 ends the list and a 0 announces another entry. There is no count, so an empty list
        // cannot be expressed here: it would be a width code with no end bit.
        out.Put(i + 1 == uses.size() ? 1 : 0, 1);
    }
    if (pad) {
        out.Align();
    }
}

// A source of a label section (after kLabelOffset bytes of something else)
// and label lists after it.
class Source_t {
public:
    // Every string is stored with its terminating zero, which label_size counts too: "Ring" and
    // "Zentrum" make 5 + 8 = 13 bytes, and "Zentrum" lies at offset 5.
    Source_t(const std::vector<std::string>& strings, std::uint32_t ex2Width) {
        Bytes_t labels;
        for (const std::string& text : strings) {
            labels.insert(labels.end(), text.begin(), text.end());
            labels.push_back(0);
        }
        m_bytes.assign(kLabelOffset, 0xEE);
        m_bytes.insert(m_bytes.end(), labels.begin(), labels.end());
        trf.label_offset = kLabelOffset;
        trf.label_size = std::uint32_t(labels.size());
        // The low two flag bits are set, and the width of the second extension field goes into the
        // five bits above them, where Ex2Width looks for it. A width of 3 gives 3 | 12 = 15.
        trf.header_flags = 3 | (ex2Width << 2);
    }

    // The lists hold offsets in as many bits as the section's size needs, so a section of 13 bytes
    // has 4-bit offsets. Lists packed with another width would be misread.
    std::uint32_t OffsetBits() const { return trf::Bits(trf.label_size); }

    // Appends the lists and opens the file with a bit reader at them.
    MDB_bit_buffer_type Lists(const Bytes_t& lists, std::uint32_t window = 3) {
        // The lists go behind a copy of m_bytes, so a second call replaces the first call's lists
        // instead of adding to them, and the label offsets stay valid.
        const std::uint32_t at = std::uint32_t(m_bytes.size());
        Bytes_t bytes = m_bytes;
        bytes.insert(bytes.end(), lists.begin(), lists.end());
        trf.file = trf::test::FileOf(bytes, window);
        return trf::test::BitsAt(trf.file, at);
    }

    // Each call adds to the same set, which is how a pair named by two lists ends up as one label.
    // The width starts as 0xFF, a value no 2-bit code can have, so a width left unset would show.
    LabelList_t Read(MDB_bit_buffer_type& bits, LabelKind_t kind, bool pad = true, std::uint8_t* width = nullptr) {
        std::uint8_t code = 0xFF;
        LabelList_t list;
        trf::ReadLabelList(trf, bits, code, list, set, pad, kind);
        if (width != nullptr) {
            *width = code;
        }
        return list;
    }

    // Public because tests hand it to Copy and swap its file for a damaged one.
    MDB_trf_type trf;
    LabelSet_t set;

private:
    Bytes_t m_bytes;
};

// Copies every label of the set into a new file after a 73-byte header and
// answers the new label section, with the header's label fields set.
Bytes_t CopyAll(const Source_t& source, const LabelSet_t& set, trf::Header_t& header) {
    // The label offset is set before the copying, as each Copy is given the header, while the
    // label size is known only once the last label has been written. The inner block ends the new
    // file's lifetime before it is read back.
    const auto path = trf::test::ScratchPath("labels.trf");
    header.fill(0);
    trf::SetHeaderU32(header, trf::HeaderLabelOffset, trf::HeaderSize);
    {
        const trf::test::NewFile_t file(path);
        trf::TRF_Writer_t writer(file.Descriptor());
        writer.WriteHeader(header);
        // Labels are written in the set's order, not in the order the lists named them, and each
        // one learns its new offset here.
        set.ForEach([&](trf::InfoRecordBase_t::LabelLang_t& label) { label.Copy(source.trf, header, writer); });
        trf::SetHeaderU32(header, trf::HeaderLabelSize, std::uint32_t(writer.GetPosition() - trf::HeaderSize));
    }
    const Bytes_t file = trf::test::ReadFile(path);
    return Bytes_t(file.begin() + trf::HeaderSize, file.end());
}

// Callers pass a std::string with an explicit length, since a plain literal would end at its first
// embedded zero.
Bytes_t Strings(const std::string& joined) { return Bytes_t(joined.begin(), joined.end()); }

// The header must come from CopyAll: its label size decides how many bits each new offset takes,
// and the labels need their new offsets first.
Bytes_t Written(std::uint8_t width, const LabelList_t& list, const trf::Header_t& header, bool pad) {
    Bytes_t bytes;
    UTL::bit_buffer<Bytes_t> out(bytes);
    trf::WriteLabelList(out, width, list, header, pad);
    return bytes;
}

// The three lists make four uses of three distinct pairs, (0, 1), (5, 0) and (0, 2). Two of the
// pairs share the text at offset 0 and differ only in language.
TEST(LabelsTest, ListsShareOneLabelPerPairWhichIsCopiedOnce) {
    Source_t source({"Ring", "Zentrum"}, 0);
    const std::uint32_t bits = source.OffsetBits();
    mpl::test::BitPacker_t lists;
    PackList(lists, 1, {{0, 1}, {5, 0}}, bits, true);
    PackList(lists, 1, {{0, 1}}, bits, true);
    PackList(lists, 2, {{0, 2}}, bits, false);
    MDB_bit_buffer_type reader = source.Lists(lists.Bytes());
    std::uint8_t width = 0;
    const LabelList_t a = source.Read(reader, LabelKind_t::Plain, true, &width);
    EXPECT_EQ(1, width);
    const LabelList_t b = source.Read(reader, LabelKind_t::Plain);
    const LabelList_t c = source.Read(reader, LabelKind_t::Plain, false, &width);
    EXPECT_EQ(2, width);
    ASSERT_EQ(2u, a.size());
    ASSERT_EQ(1u, b.size());
    ASSERT_EQ(1u, c.size());
    EXPECT_EQ(a[0], b[0]) << "one object per (offset, language)";
    EXPECT_NE(a[0], c[0]) << "another language is another label";
    EXPECT_EQ(3u, source.set.Size());
    // -1 stands for a label that has not been copied yet.
    EXPECT_EQ(-1, a[0]->GetNewOffset());

    trf::Header_t header;
    // In set order: (0, 1), (0, 2), (5, 0).
    EXPECT_EQ(Strings(std::string("Ring\0Ring\0Zentrum\0", 18)), CopyAll(source, source.set, header));
    // "Ring" takes 5 bytes with its zero and is written once for each of its two languages, so the
    // labels land at 0, 5 and 10.
    EXPECT_EQ(0, a[0]->GetNewOffset());
    EXPECT_EQ(5, c[0]->GetNewOffset());
    EXPECT_EQ(10, a[1]->GetNewOffset());

    // The new label section is 18 bytes: offsets of 5 bits.
    mpl::test::BitPacker_t expected;
    // Offset 5 of the source has become 10, and the width has grown from 4 bits for 13 bytes to 5
    // bits for 18.
    PackList(expected, 1, {{0, 1}, {10, 0}}, 5, true);
    EXPECT_EQ(expected.Bytes(), Written(1, a, header, true));
    mpl::test::BitPacker_t unpadded;
    PackList(unpadded, 2, {{5, 2}}, 5, false);
    EXPECT_EQ(unpadded.Bytes(), Written(2, c, header, false));
}

TEST(LabelsTest, AListOfWidthCode0HasNoLanguagesInTheSourceOrTheOutput) {
    Source_t source({"Alt", "Neu"}, 0);
    mpl::test::BitPacker_t lists;
    PackList(lists, 0, {{4, 0}, {0, 0}}, source.OffsetBits(), true);
    // The list takes 2 + 2 * (4 + 1) = 12 bits, so 4 bits of padding precede this byte. It is read
    // correctly only if the reader skips exactly those.
    lists.PutBytes({0x5A});
    MDB_bit_buffer_type reader = source.Lists(lists.Bytes(), 1);
    const LabelList_t list = source.Read(reader, LabelKind_t::Plain);
    ASSERT_EQ(2u, list.size());
    // The list names offset 4 first and keeps that order when read, although the set later copies
    // offset 0 first.
    EXPECT_EQ(4u, list[0]->GetSourceOffset());
    EXPECT_EQ(0, list[0]->GetLanguage());
    EXPECT_EQ(0, list[1]->GetLanguage());
    std::uint8_t after = 0;
    ASSERT_EQ(MDB_OK, MDB_bitbuf_read_bytes(&reader, &after, 1));
    EXPECT_EQ(0x5A, after) << "the padded list ends at its byte";

    trf::Header_t header;
    EXPECT_EQ(Strings(std::string("Alt\0Neu\0", 8)), CopyAll(source, source.set, header));
    mpl::test::BitPacker_t expected;
    PackList(expected, 0, {{4, 0}, {0, 0}}, trf::Bits(8), true);
    EXPECT_EQ(expected.Bytes(), Written(0, list, header, true));
}

// The second string is copied only for a road main label in a file whose second extension field
// has a width. Once marked, the label brings the string that follows it; unmarked, it gets an
// empty one in that place. In the other cases a single string is copied.
TEST(LabelsTest, RoadMainLabelsAreCopiedInTheFormTheirRoadAndFileAsk) {
    struct Case_t {
        std::uint32_t ex2_width;
        LabelKind_t kind;
        bool marked;
        std::string copied;
    } const cases[] = {
        {3, LabelKind_t::RoadMain, true, std::string("A1\0Nord\0", 8)},
        {3, LabelKind_t::RoadMain, false, std::string("A1\0\0", 4)},
        {3, LabelKind_t::Plain, false, std::string("A1\0", 3)},
        {0, LabelKind_t::RoadMain, true, std::string("A1\0", 3)},
        {0, LabelKind_t::RoadMain, false, std::string("A1\0", 3)},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.copied.size());
        Source_t source({"A1", "Nord"}, c.ex2_width);
        mpl::test::BitPacker_t lists;
        PackList(lists, 0, {{0, 0}}, source.OffsetBits(), true);
        MDB_bit_buffer_type reader = source.Lists(lists.Bytes());
        const LabelList_t list = source.Read(reader, c.kind);
        // Marking has to come between reading and copying, because the copy is where the label's
        // form takes effect.
        if (c.marked) {
            trf::MarkRoadMainLabels(list);
        }
        trf::Header_t header;
        EXPECT_EQ(Strings(c.copied), CopyAll(source, source.set, header));
    }
}

// Whether a plain list or a marked road's main list names a pair first does
// not change what is copied: the road's two strings, at one new offset that
// both lists write.
TEST(LabelsTest, APairNamedByAPlainListAndARoadsMainListIsOneRoadMainLabel) {
    for (bool plainFirst : {true, false}) {
        SCOPED_TRACE(plainFirst);
        Source_t source({"Ring", "A1", "Nord"}, 1);
        // "Ring" fills the first 5 bytes, so offset 5 is "A1", with "Nord" right behind it as the
        // road's second string.
        const std::vector<Use_t> plainUses = {{0, 0}, {5, 0}};
        const std::vector<Use_t> roadUses = {{5, 0}};
        mpl::test::BitPacker_t lists;
        PackList(lists, 0, plainFirst ? plainUses : roadUses, source.OffsetBits(), true);
        PackList(lists, 0, plainFirst ? roadUses : plainUses, source.OffsetBits(), true);
        MDB_bit_buffer_type reader = source.Lists(lists.Bytes());
        const LabelList_t first = source.Read(reader, plainFirst ? LabelKind_t::Plain : LabelKind_t::RoadMain);
        const LabelList_t second = source.Read(reader, plainFirst ? LabelKind_t::RoadMain : LabelKind_t::Plain);
        const LabelList_t& plain = plainFirst ? first : second;
        const LabelList_t& road = plainFirst ? second : first;
        // Marked after both lists are read, so the mark also reaches the plain list through the
        // label they share.
        trf::MarkRoadMainLabels(road);
        ASSERT_EQ(plain[1], road[0]);
        EXPECT_EQ(2u, source.set.Size());
        EXPECT_TRUE(plain[1]->IsRoadMain());
        EXPECT_FALSE(plain[0]->IsRoadMain());

        trf::Header_t header;
        // 5 bytes for "Ring", then 3 + 5 for the road's two strings. "Ring" remains a plain label
        // and gets no second string.
        EXPECT_EQ(Strings(std::string("Ring\0A1\0Nord\0", 13)), CopyAll(source, source.set, header));
        EXPECT_EQ(5, road[0]->GetNewOffset());
    }
}

TEST(LabelsTest, ListsAndLabelsThatCannotBeReadOrWrittenAreTheTrimmersErrors) {
    Source_t source({"Ring", "Kreuz"}, 2);
    mpl::test::BitPacker_t lists;
    PackList(lists, 1, {{0, 0}}, source.OffsetBits(), true);
    const Bytes_t whole = lists.Bytes();
    {
        MDB_bit_buffer_type reader = source.Lists(whole);
        // The value 2 is neither of the two kinds, so the list must be refused although its bits
        // are well formed.
        ExpectAssert([&] { source.Read(reader, static_cast<LabelKind_t>(2)); }, "Unrecognized label type");
    }
    {
        MDB_bit_buffer_type reader = source.Lists(whole);
        const LabelList_t plain = source.Read(reader, LabelKind_t::Plain);
        // Only labels read as road main labels can be marked. This one was read as plain.
        ExpectAssert([&] { trf::MarkRoadMainLabels(plain); }, "Unrecognized road label type");
        trf::Header_t header = {};
        // The label still has no new offset to write, because nothing has copied it.
        ExpectAssert([&] { Written(1, plain, header, true); }, "Label list written before its labels were copied");
    }
    {
        // A list that never ends runs out of data.
        mpl::test::BitPacker_t endless;
        endless.Put(0, 2);
        for (int i = 0; i < 20; ++i) {
            // The end bit is 0 in all 20 entries, so the reader keeps asking for another one until
            // the bytes run out.
            endless.Put(5, source.OffsetBits()).Put(0, 1);
        }
        MDB_bit_buffer_type reader = source.Lists(endless.Bytes(), 2);
        ExpectAssert([&] { source.Read(reader, LabelKind_t::Plain); },
                     "Failed to read in labels for location info record");
    }

    const auto path = trf::test::ScratchPath("failing labels.trf");
    const trf::test::NewFile_t file(path);
    trf::TRF_Writer_t writer(file.Descriptor());
    trf::Header_t header = {};
    // Called only for its effect on trf.file: it puts a well-formed file back in place of the
    // endless list. The returned reader is not needed.
    source.Lists(whole);
    LabelSet_t set;
    // Past the end of the file; and a string that runs into it.
    for (LabelKind_t kind : {LabelKind_t::Plain, LabelKind_t::RoadMain}) {
        // The two kinds fail with different messages, which shows that each is copied by its own
        // path.
        ExpectAssert([&] { set.Insert(1000, 0, kind)->Copy(source.trf, header, writer); },
                     kind == LabelKind_t::Plain ? "Failed to initialize bit buffer while copying label"
                                                : "Failed to initialize bit buffer while copying road labels");
    }
    // Three characters follow the label offset and no zero does, so the copy starts well and fails
    // at the end of the file.
    source.trf.file = trf::test::FileOf(Bytes_t(kLabelOffset + 3, 'x'), 2);
    ExpectAssert([&] { set.Insert(0, 0, LabelKind_t::Plain)->Copy(source.trf, header, writer); },
                 "Can't get character for label from old trf");
}

}  // namespace
