// unity: alone (file-local names that another source of its target defines too)
// Copied, filtered and grouped sections: the type tables, sections 30 and
// 31, section 17's groups, the header text and the section 42 block.

#include "MDR_TestSupport.h"

#include <cstring>
#include <functional>

namespace {

using namespace mdr;
using namespace mdr::test;
using mpl::test::BuildTrimIndex;
using mpl::test::ExampleTrimIndex;
using mpl::test::ExampleTrimIndexV2;
using mpl::test::MdrRaw_t;
using mpl::test::TrimIndex_t;

const Selection_t kAll{5001, 5002, 5003, 5004, 5005, 5006};

// The bytes a descriptor of the output header points at.
Bytes_t Section(const Bytes_t& output, std::uint32_t descriptor) {
    const std::uint32_t offset = Le32(output, descriptor);
    const std::uint32_t size = Le32(output, descriptor + 4);
    return Bytes_t(output.begin() + offset, output.begin() + offset + size);
}

TEST(SectionsTest, TypeTablesKeepTheRecordsOfKeptTypes) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    trim.trimmer.KeepType({0, 0x30, 0});
    trim.trimmer.KeepType({0, 0x31, 7});  // section 2 keys on its first byte only
    trim.trimmer.KeepType({4, 0x11, 0});
    // Section 4 keys on its first and last bytes.
    trim.trimmer.KeepType({2, 0x42, 0x01});
    trim.trimmer.KeepType({2, 0x43, 0x02});
    trim.trimmer.KeepType({5, 0x0A, 0});
    trim.Run(kAll);
    const Bytes_t& out = trim.output;
    EXPECT_EQ(Bytes_t({0x30, 2}), Section(out, 43));
    EXPECT_EQ(Bytes_t({0x11, 0xA1}), Section(out, 57));
    EXPECT_EQ(Bytes_t({0x42, 9, 0x01}), Section(out, 71));
    EXPECT_EQ(Bytes_t({0x0A, 0xEE}), Section(out, 484));
    // No record of section 32 is kept: it is empty where the next begins.
    EXPECT_EQ(0u, Le32(out, 474));
    EXPECT_EQ(Le32(out, 484), Le32(out, 470));
    // Record sizes and flags are the source's.
    EXPECT_EQ((std::vector<std::uint32_t>{2, 0x200, 3, 0x400, 4, 0x3200}),
              (std::vector<std::uint32_t>{Le16(out, 51), Le32(out, 53), Le16(out, 79), Le32(out, 81), Le16(out, 478),
                                          Le32(out, 480)}));
}

TEST(SectionsTest, TypeTablesOfBrokenRecordSizesAreRefused) {
    for (const auto& [recordSize, bytes] : {std::pair<std::uint32_t, std::size_t>{0, 3}, {2, 3}}) {
        TrimIndex_t index = ExampleTrimIndex();
        index.mdr.raw[4].record_size = recordSize;
        index.mdr.raw[4].data = Bytes_t(bytes, 0x42);
        Trim_t trim(BuildTrimIndex(index));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, nullptr, nullptr), Exception_t);
    }
}

TEST(SectionsTest, Sections30And31AreCopiedWholeWithTheirTrailingBlocks) {
    TrimIndex_t index = ExampleTrimIndex();
    // Records of six bytes: any size is copied.
    index.mdr.raw[30] = mpl::test::RawSection(6, 3, 0x30);
    index.mdr.raw[30].companion = Bytes_t{1, 2, 3, 4, 5};
    Trim_t trim(BuildTrimIndex(index));
    trim.Run({5002});
    const Bytes_t& out = trim.output;
    for (const auto& [descriptor, raw] : {std::pair<std::uint32_t, MdrRaw_t>{426, index.mdr.raw[30]},
                                          {448, index.mdr.raw[31]}}) {
        SCOPED_TRACE(descriptor);
        Bytes_t whole = raw.data;
        whole.insert(whole.end(), raw.companion.begin(), raw.companion.end());
        const std::uint32_t offset = Le32(out, descriptor);
        EXPECT_EQ(whole, Bytes_t(out.begin() + offset, out.begin() + offset + whole.size()));
        EXPECT_EQ(raw.data.size(), Le32(out, descriptor + 4));
        EXPECT_EQ(raw.record_size, Le16(out, descriptor + 8));
        EXPECT_EQ(raw.flags, Le32(out, descriptor + 10));
        EXPECT_EQ(offset + raw.data.size(), Le32(out, descriptor + 14));
        EXPECT_EQ(raw.companion.size(), Le32(out, descriptor + 18));
    }
    // A size that is no whole number of records copies fewer bytes than
    // the descriptor says.
    index.mdr.raw[30].data.push_back(0);
    Trim_t broken(BuildTrimIndex(index));
    EXPECT_THROW(broken.trimmer.Trim(broken.Path().wstring(), kAll, nullptr, nullptr), Assert_t);
}

mdr::Section17Group_t PrefixGroup(std::uint16_t flags) {
    mdr::Section17Group_t group;
    group.flags = flags;
    group.second = 0;
    for (const char* name : {"ABCDEF", "ABXY", "MNOP"}) {
        mdr::Section17Entry_t entry;
        std::copy(name, name + std::strlen(name), entry.prefix.begin());
        entry.value = static_cast<std::uint32_t>(0x100 + group.entries.size());
        group.entries.push_back(entry);
    }
    return group;
}

TEST(SectionsTest, Section17WritesPrefixGroups) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
    // Three entries of a 4-byte prefix and a 2-byte value; then the same
    // with prefixes cut to 2 bytes.
    trim.trimmer.AddSection17Group(PrefixGroup(MakeGroupFlags(300, 4, 4)));
    trim.trimmer.AddSection17Group(PrefixGroup(MakeGroupFlags(300, 4, 2)));
    trim.Run(kAll);
    const Bytes_t expected{41,  0x23, 0x03, 'A', 'B', 'C', 'D', 0x00, 0x01, 'A', 'B', 'X', 'Y', 0x01, 0x01,
                           'M', 'N', 'O', 'P', 0x02, 0x01,
                           41,  0x23, 0x23, 'A', 'B', 0,   0,   0x00, 0x01, 'A', 'B', 0,   0,   0x01, 0x01,
                           'M', 'N', 0,   0,   0x02, 0x01};
    EXPECT_EQ(expected, Section(trim.output, 246));
    // The third word is the source's.
    EXPECT_EQ(0x1717u, Le32(trim.output, 254));
}

TEST(SectionsTest, ShortPrefixesNeedSingleByteTextsAndFitTheirPrefix) {
    {
        Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
        TestAccess_t::SetWideSort(trim.trimmer, true);
        trim.trimmer.AddSection17Group(PrefixGroup(MakeGroupFlags(300, 4, 2)));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, nullptr, nullptr), Assert_t);
    }
    {
        Trim_t trim(BuildTrimIndex(ExampleTrimIndex()));
        trim.trimmer.AddSection17Group(PrefixGroup(static_cast<std::uint16_t>(MakeGroupFlags(300, 4, 4) | 0x5000)));
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), kAll, nullptr, nullptr), Assert_t);
    }
}

// A second-version place group over three place records.
struct PlaceGroup_t {
    PlaceGroup_t() : trim(BuildTrimIndex(ExampleTrimIndexV2())) {
        auto& places = TestAccess_t::Places(trim.trimmer);
        places.resize(3);
        // Three entries of a 2-byte prefix and 1-byte index; none; two of
        // a 3-byte prefix and 2-byte index.
        places[0].prefix_length = 2;
        places[0].prefix_index_width = 1;
        places[0].prefix_offset = 0;
        places[1].prefix_offset = 9;
        places[2].prefix_length = 3;
        places[2].prefix_index_width = 2;
        places[2].prefix_offset = 9;
        TestAccess_t::SetSecondVersionSize(trim.trimmer, 19);
        group.kind = 7;
        group.flags = 0x8000;
        group.second = 1;
        for (std::uint32_t i = 0; i < 5; ++i) {
            Section17Entry_t entry;
            entry.prefix = {std::uint8_t('a' + i), std::uint8_t('b' + i), std::uint8_t('c' + i)};
            entry.value = i;
            group.entries.push_back(entry);
        }
    }

    // Writes the group alone into a file and answers its bytes.
    Bytes_t Write() {
        trim.trimmer.EstimateSize({5001});
        trim.trimmer.AddSection17Group(group);
        const std::filesystem::path path = trim.Folder().Path() / "GROUP";
        TestAccess_t::OpenOutput(trim.trimmer, path);
        trim.trimmer.WriteSection17(0);
        TestAccess_t::Commit(trim.trimmer);
        return ReadFile(path);
    }

    Trim_t trim;
    Section17Group_t group;
};

TEST(SectionsTest, PlaceGroupEntriesGoToTheirPlaces) {
    const Bytes_t expected{47, 0x00, 0x80, 0x01, 0x00, 'a', 'b', 0,    'b', 'c', 1,    'c',
                           'd', 2,    'd',  'e',  'f',  3,   0,   'e', 'f', 'g', 4, 0};
    PlaceGroup_t group;
    EXPECT_EQ(expected, group.Write());
}

TEST(SectionsTest, PlaceGroupsThatDoNotFitTheirPlacesAreRefused) {
    const std::function<void(PlaceGroup_t&)> faults[] = {
        [](PlaceGroup_t& g) { g.group.kind = 5; },
        [](PlaceGroup_t& g) { g.group.second = 2; },
        // A span of 8 bytes for entries of 3.
        [](PlaceGroup_t& g) { TestAccess_t::Places(g.trim.trimmer)[1].prefix_offset = 8; },
        [](PlaceGroup_t& g) { g.group.entries.pop_back(); },
        [](PlaceGroup_t& g) { g.group.entries.push_back(g.group.entries.back()); },
        [](PlaceGroup_t& g) { TestAccess_t::SetSecondVersionSize(g.trim.trimmer, 24); },
    };
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        SCOPED_TRACE(i);
        PlaceGroup_t group;
        faults[i](group);
        EXPECT_THROW(group.Write(), Exception_t);
    }
}

TEST(SectionsTest, TheHeaderTextAndSection42AreCopiedInTheSecondVersion) {
    Trim_t trim(BuildTrimIndex(ExampleTrimIndexV2()));
    trim.Run({5001});
    const Bytes_t& out = trim.output;
    const std::uint32_t text = Le32(out, 620);
    ASSERT_NE(0u, text);
    const std::string expected = "Example set";
    // The text with its zero, then section 42.
    EXPECT_EQ(text + expected.size() + 1, Le32(out, 624));
    EXPECT_EQ(std::string(expected.c_str(), expected.size() + 1),
              std::string(out.begin() + text, out.begin() + text + expected.size() + 1));
    EXPECT_EQ(mpl::test::RawSection(1, 5).data, Section(out, 624));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 0x42}), (std::vector<std::uint32_t>{Le32(out, 632), Le32(out, 636)}));
}

TEST(SectionsTest, CopiesTheSourceCannotDeliverAreErrors) {
    // The header text runs into the end of the file without its zero.
    Bytes_t cut = BuildTrimIndex(ExampleTrimIndexV2());
    ASSERT_EQ(0, cut.back());
    cut.pop_back();
    // Section 42 reaches beyond the file.
    TrimIndex_t longer = ExampleTrimIndexV2();
    longer.mdr.overrides[42].size = 100000;
    for (const Bytes_t& source : {cut, BuildTrimIndex(longer)}) {
        Trim_t trim(source);
        EXPECT_THROW(trim.trimmer.Trim(trim.Path().wstring(), {5001}, nullptr, nullptr), Exception_t);
        EXPECT_EQ(0u, trim.Folder().Entries());
    }
}

}  // namespace
