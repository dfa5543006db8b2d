// The disk prompt, the file sizes, the whole-product flag and the text of
// the too-large message.

#include "DVX_MapBuilder.h"
#include "GLO_Exception.h"
#include "TUI_RecordingMessageBox.h"
#include "WIN_Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class MapBuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(win::SetResourceModule(nullptr)); }
};

TEST_F(MapBuilderTest, PromptReplacesTheFirstMarkerOnceWithTheDrive) {
    tui::test::RecordingMessageBox_t box({tui::IdCancel});
    dvx::DiskPrompter_t prompter(box);
    // A drive text holding the marker is not searched again.
    EXPECT_EQ(prompter.Prompt(L"Insert into %s, not %s.", L"E:%s"), 2);
    ASSERT_EQ(box.GetAsked().size(), 1u);
    EXPECT_EQ(box.GetAsked()[0].text, L"Insert into E:%s, not %s.");
    EXPECT_EQ(box.GetAsked()[0].type, tui::MbIconExclamation | tui::MbOkCancel);
}

TEST_F(MapBuilderTest, PromptTextNamesTheDiscAndKeepsTheDriveMarker) {
    EXPECT_EQ(dvx::DiskPromptText(L"Coast 1"),
              L"Please insert the disk \"Coast 1\" into drive %s.\n\nPress Cancel to abort the transfer.");
}

TEST_F(MapBuilderTest, FileSizesOfHostFiles) {
    const std::filesystem::path file =
        std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "dvxmap-size";
    std::ofstream(file, std::ios::binary) << "12345";
    std::vector<std::uint32_t> sizes{9};
    dvx::CollectFileSizes(sizes, {file.wstring(), file.wstring()});
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{9, 5, 5}));
    EXPECT_THROW(dvx::CollectFileSizes(sizes, {file.wstring() + L"-missing"}), glo::FileError_t);
    std::filesystem::remove(file);
}

TEST_F(MapBuilderTest, WholeProductFlag) {
    using Index = std::vector<mpl::MapIndexRecord_t>;
    const Index index = {{11, 0x70001, 1}, {12, 0x70001, 0}, {13, 0x70001, 2}};
    struct Case {
        const char* name;
        Index index;
        std::set<std::uint32_t> listed;
        bool whole;
    };
    // A family of two products: each is whole with its own maps alone.
    const Index twoProducts = {{11, 0x70001, 1}, {14, 0x70002, 1}, {13, 0x70001, 2}, {15, 0x70002, 2}};
    const Case cases[] = {
        {"every map listed", index, {11, 13}, true},
        {"further listed ids do not matter", index, {11, 13, 20}, true},
        {"a map of the index missing", index, {11}, false},
        {"another id in its place", index, {11, 12}, false},
        {"empty index", {}, {}, false},
        {"the other product's maps play no part", twoProducts, {11, 13}, true},
        {"a product of the family missing a map", twoProducts, {13}, false},
        {"no entry of the product", {{14, 0x70002, 1}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dvx::IsWholeProduct(c.index, 0x70001, c.listed), c.whole);
    }
}

TEST_F(MapBuilderTest, TooLargeMessageFollowsTheCapacityForBothNumbers) {
    struct Case {
        std::uint64_t estimate;
        std::uint64_t capacity;
        const wchar_t* estimateText;
        const wchar_t* capacityText;
    };
    // The set's size is rounded up and the room down: a set one sector too
    // large never reads as large as the room.
    const Case cases[] = {
        // Below 1000 KB of capacity: KB.
        {5 * 1048576ull, 998 * 1024ull, L"5120 KB", L"998 KB"},
        {16384, 15872, L"16 KB", L"15 KB"},
        {274 * 1024ull + 1, 274 * 1024ull, L"275 KB", L"274 KB"},
        // 1000 KB up to 9999 KB: MB with two decimals, even for a small estimate.
        {1024, 1000 * 1024ull, L"0.01 MB", L"0.97 MB"},
        {5 * 1048576ull, 5 * 1048576ull - 512, L"5.00 MB", L"4.99 MB"},
        // Above 9999 KB: one decimal.
        {300 * 1048576ull, 10000 * 1024ull, L"300.0 MB", L"9.7 MB"},
        // Beyond 32 bits of KB.
        {8ull << 40, 5ull << 40, L"8388608.0 MB", L"5242880.0 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        EXPECT_EQ(dvx::FormatMapSetTooLarge(c.estimate, c.capacity),
                  std::wstring(L"The map set is approximately ") + c.estimateText + L", but only " + c.capacityText +
                      L" is available in the destination.\nPlease select fewer maps and try again.");
    }
}

}  // namespace
