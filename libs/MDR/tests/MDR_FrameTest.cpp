// The trimmer's frame: the new header, the output file that replaces the
// path only when whole, progress and cancellation, and the passes' refusal
// of sections they do not carry yet.

#include "MDR_TestSupport.h"
#include "MPL_FolderOpens.h"
#include "WIN_SyncProbe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::MdrRaw_t;
using mpl::test::RawSection;
using mpl::test::TrimIndex_t;

const Selection_t kAll{5001, 5002, 5003, 5004, 5005, 5006};

MdrRaw_t Flagged(std::uint32_t flags) {
    MdrRaw_t raw;
    raw.flags = flags;
    return raw;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FrameTest, AClosedIndexCannotBeTrimmed) {
    MDB_mdr_type closed;
    EXPECT_THROW(Trimmer_t trimmer(closed), Assert_t);
}

TEST(FrameTest, TheNewHeaderIsStampedAndClearedOfTheSourcesLayout) {
    TrimIndex_t index = ExampleTrimIndex();
    auto& m = index.mdr;
    // Flags of sections the passes own, given on empty sections.
    m.raw[5] = Flagged(0xFFFF);
    m.raw[6] = Flagged(0xFF);
    m.raw[7] = Flagged(0xFFFF);
    m.raw[11] = Flagged(0xFFFF);
    m.raw[20] = Flagged(0xFF);
    m.raw[21] = Flagged(0x3);
    m.raw[22] = Flagged(0x3);
    m.raw[28] = Flagged(0x1F);
    m.raw[29] = Flagged(0xF);
    m.raw[25] = Flagged(0x25);
    m.raw[25].record_size = 3;
    // Sections the new index drops, and offsets into the source's layout.
    m.raw[13] = RawSection(4, 2);
    m.raw[14] = RawSection(3, 2);
    m.strings = {'A', 0};
    m.code_table = Bytes_t(6, 0x16);
    m.value_b = 0x1234;
    m.value_c = 0x5678;
    m.filters = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    m.delimiter = std::string(" ,");
    m.extensions = {{1, 2, 3, 4}};
    Trim_t trim(BuildTrimIndex(index));
    trim.Run(kAll);
    ASSERT_TRUE(trim.ResultOpens());
    const Bytes_t& h = trim.output;
    EXPECT_EQ(708u, Le16(h, 0));
    EXPECT_EQ((std::vector<std::uint32_t>{2024, 3, 5, 6, 7, 8}),
              (std::vector<std::uint32_t>{Le16(h, 14), h[16], h[17], h[18], h[19], h[20]}));
    // Section 5 has no section 20 reference where no street of section 20
    // is kept (bit 8).
    const std::pair<std::uint32_t, std::uint32_t> flags[] = {
        {95, 0xFEF3},  {109, 0xFB},   {123, 0xBFFE}, {177, 0xFFFD}, {39, 0x0},  {296, 0xFE},
        {310, 0x2},    {324, 0x2},    {408, 0x1E},   {422, 0xE}};
    for (const auto& [offset, expected] : flags) {
        EXPECT_EQ(expected, Le32(h, offset)) << "flags at " << offset;
    }
    // Sections 13 to 16 dropped, the record sizes and flags of 25 to 27
    // (their passes set offset and size), and what points into the source.
    const std::pair<std::uint32_t, std::uint32_t> cleared[] = {{195, 245}, {364, 369}, {378, 383}, {392, 397},
                                                               {620, 667}, {668, 707}};
    for (const auto& [first, last] : cleared) {
        for (std::uint32_t i = first; i <= last; ++i) {
            EXPECT_EQ(0, h[i]) << "header byte " << i;
        }
    }
    for (std::uint32_t offset : {512u, 526u, 540u, 554u}) {
        EXPECT_EQ(0u, Le32(h, offset)) << offset;
        EXPECT_EQ(0u, Le32(h, offset + 4)) << offset;
    }
}

TEST(FrameTest, TheSourceHeaderIsReadAsFarAsItsLengthSays) {
    for (std::uint16_t length : {700, 701, 708, 800}) {
        SCOPED_TRACE(length);
        TrimIndex_t index = ExampleTrimIndex();
        index.mdr.header.length = length;
        Trim_t trim(BuildTrimIndex(index));
        trim.Run({5002});
        ASSERT_TRUE(trim.ResultOpens());
        EXPECT_EQ(708u, Le16(trim.output, 0));
        if (length == 700) {
            // Bytes 572 on are not read: section 39 has no size, value A is 0.
            for (std::uint32_t i = 572; i < 708; ++i) {
                if ((i < 584 || i >= 588) && (i < 600 || i >= 604)) {
                    EXPECT_EQ(0, trim.output[i]) << "header byte " << i;
                }
            }
        } else {
            EXPECT_EQ(0xAB02u, Le32(trim.output, 616));
            EXPECT_NE(0u, Le32(trim.output, 572));
        }
    }
    // Headers too short for a descriptor.
    for (std::uint16_t length : {0, 1, 28}) {
        SCOPED_TRACE(length);
        TrimIndex_t index = ExampleTrimIndex();
        index.mdr.header.length = length;
        OpenIndex_t source(BuildTrimIndex(index));
        ASSERT_TRUE(source.IsOpen());
        Trimmer_t trimmer(source.state);
        EXPECT_THROW(trimmer.EstimateSize({5001}), Exception_t);
    }
}

TEST(FrameTest, AnIndexWithoutPerMapHeadersIsRefused) {
    mpl::test::Mdr_t plain;
    plain.maps = {1, 2, 3};
    OpenIndex_t source(mpl::test::BuildMdr(plain));
    ASSERT_TRUE(source.IsOpen());
    Trimmer_t trimmer(source.state);
    EXPECT_THROW(trimmer.EstimateSize({1}), Assert_t);
}

TEST(FrameTest, SelectionsTheSourceCannotServeEndBeforeAnyFileIsMade) {
    const Selection_t selections[] = {{5001, 9999}, {5001, 5001}, {0}};
    for (const Selection_t& selection : selections) {
        Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), selection, nullptr, nullptr), Assert_t);
        EXPECT_EQ(0u, trim.Folder().Entries());
    }
}

TEST(FrameTest, ATimeThatCannotBeHadIsAnAssert) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    trim.trimmer.SetClock([](std::tm&) { return false; });
    EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, nullptr, nullptr), Assert_t);
    EXPECT_EQ(0u, trim.Folder().Entries());
}

std::vector<int> g_reports;

std::uint8_t Record(int percent, void* stop) {
    g_reports.push_back(percent);
    return stop == nullptr ? 1 : 0;
}

TEST(FrameTest, ProgressRunsFromZeroToOneHundred) {
    g_reports.clear();
    Trim_t trim(BuildTrimIndex(mpl::test::ExampleTrimIndexV2()));
    trim.Run({5001, 5004}, Record, nullptr);
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(0, g_reports.front());
    EXPECT_EQ(100, g_reports.back());
    EXPECT_TRUE(std::is_sorted(g_reports.begin(), g_reports.end()));
}

TEST(FrameTest, ACancelledOrFailedTrimLeavesTheOldFileAsItWas) {
    // Cancelled at the first report.
    {
        g_reports.clear();
        Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
        WriteText(trim.Path(), "old index");
        int stop = 0;
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, Record, &stop), Abort_t);
        EXPECT_EQ((std::vector<int>{0}), g_reports);
        EXPECT_EQ(1u, trim.Folder().Entries());
        EXPECT_EQ(Bytes_t({'o', 'l', 'd', ' ', 'i', 'n', 'd', 'e', 'x'}), ReadFile(trim.Path()));
    }
    // Region records too short for their fields: the trim fails partway.
    {
        TrimIndex_t index = ExampleTrimIndex();
        index.mdr.raw[23] = RawSection(2, 3);
        Trim_t trim(BuildTrimIndex(index));
        WriteText(trim.Path(), "old");
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, nullptr, nullptr), Exception_t);
        EXPECT_EQ(1u, trim.Folder().Entries());
        EXPECT_EQ(Bytes_t({'o', 'l', 'd'}), ReadFile(trim.Path()));
    }
}

TEST(FrameTest, AnOutputPathThatIsALinkIsReplacedNotFollowed) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    const std::filesystem::path target = trim.Folder().Path() / "elsewhere";
    WriteText(target, "keep");
    std::filesystem::create_symlink(target, trim.Path());
    trim.Run({5003});
    EXPECT_FALSE(std::filesystem::is_symlink(trim.Path()));
    EXPECT_EQ(Bytes_t({'k', 'e', 'e', 'p'}), ReadFile(target));
    struct stat info = {};
    ASSERT_EQ(0, ::stat(trim.Path().c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    EXPECT_EQ(2u, trim.Folder().Entries());
}

TEST(FrameTest, TheNewFileIsOpenedOnceWhenItIsMadeAndNeverAgainByName) {
    // Opened again by its name, the file written could be another than the
    // one made exclusively (the name replaced by a link in between).
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    mpl::test::FolderOpens_t opens(trim.Folder().Path());
    const win::test::SyncProbe_t syncs;
    trim.Run({5003});
    const std::map<std::string, int> made = opens.Opens(".OUT.MDR.");
    ASSERT_EQ(1u, made.size());
    EXPECT_EQ(1, made.begin()->second) << made.begin()->first;
    // A work file of the map set build, deleted once it is in the image: put
    // in its place whole, but not synced.
    const std::vector<win::test::SyncCall_t> calls = syncs.GetCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(win::test::SyncCall_t::Rename, calls[0].kind);
    EXPECT_EQ(std::filesystem::canonical(trim.Path()).string(), calls[0].path);
}

TEST(FrameTest, AnOutputThatCannotBeCreatedIsAnOutputError) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    const std::filesystem::path path = trim.Folder().Path() / "missing" / "OUT.MDR";
    try {
        trim.trimmer.Trim(path.wstring(), kAll, nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const OutputError_t& failure) {
        EXPECT_EQ(failure.GetError(), ENOENT);
    }
    EXPECT_THROW(trim.trimmer.Trim(L"", kAll, nullptr, nullptr), Assert_t);
}

TEST(FrameTest, RegionAndCountryRecordsTooShortForTheirFieldsAreRefused) {
    for (int section : {23, 24}) {
        SCOPED_TRACE(section);
        TrimIndex_t index = ExampleTrimIndex();
        index.mdr.raw[section] = RawSection(2, 2);
        // One region or country whose records start at the first.
        index.mdr.raw[section + 5] = RawSection(1, 1, 0, 1);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, nullptr, nullptr), Exception_t);
        EXPECT_EQ(0u, trim.Folder().Entries());
    }
}

TEST(FrameTest, PercentagesStayWithinTheirRange) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    EXPECT_THROW(trim.trimmer.Percent(0), Assert_t);
    // Small estimates divide no zero; large positions do not wrap.
    const std::tuple<std::uint32_t, std::uint32_t, int> cases[] = {
        {1, 0, 0},          {9, 5, 55},          {9, 9, 100},       {9, 0xFFFFFFFF, 100},
        {0xFFFFFFFF, 0x80000000, 50}, {500000000, 450000000, 90}, {1000, 999, 99}};
    for (const auto& [estimate, position, percent] : cases) {
        TestAccess_t::SetEstimate(trim.trimmer, estimate);
        EXPECT_EQ(percent, trim.trimmer.Percent(position)) << estimate << " " << position;
    }
}

TEST(FrameTest, BitFieldsArePatchedInTheOutputInPlace) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    const std::filesystem::path path = trim.Folder().Path() / "BITS";
    TestAccess_t::OpenOutput(trim.trimmer, path);
    const Bytes_t bytes(6, 0xFF);
    trim.trimmer.WriteOutput(0, bytes.data(), 6);
    // 20 bits from bit 5 of byte 1: through bytes 1, 2 and 3.
    trim.trimmer.WriteBitField(1, 5, 0xABCDE, 20);
    // A field that ends with its byte leaves the next one alone.
    trim.trimmer.WriteBitField(4, 4, 0x0, 4);
    // Beyond the end the byte counts as 0.
    trim.trimmer.WriteBitsInByte(7, 2, 0x3, 2);
    EXPECT_THROW(trim.trimmer.WriteBitsInByte(0, 0, 0, 9), Assert_t);
    EXPECT_THROW(trim.trimmer.WriteBitsInByte(0, 8, 0, 1), Assert_t);
    TestAccess_t::Commit(trim.trimmer);
    // Field bits 0-2 in bits 5-7 of byte 1, bits 3-10 in byte 2, 11-18 in
    // byte 3 and bit 19 (set) in bit 0 of byte 4, whose high half the second
    // field cleared.
    const std::uint32_t field = 0xABCDE;
    const Bytes_t expected{0xFF,
                           static_cast<std::uint8_t>(0x1F | ((field & 0x7) << 5)),
                           static_cast<std::uint8_t>(field >> 3),
                           static_cast<std::uint8_t>(field >> 11),
                           0x0F,
                           0xFF,
                           0x00,
                           0x0C};
    EXPECT_EQ(expected, ReadFile(path));
}

}  // namespace
