// Column layouts kept in the registry: defaults, stored values, a changed
// column set, invalid stored positions, and what is written back.

#include "AFX_Header.h"
#include "WIN_ConstRegValue.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A key of the test's own (tests run side by side), emptied first.
win::RegKey_t FreshParent() {
    // The running test's name becomes the key's name. Widening it character by character is enough
    // because test names are plain ASCII identifiers.
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::wstring test(name.begin(), name.end());
    const win::RegKey_t tests(win::GetProgramSettingsKey(), L"HeaderTest");
    // A key left by an earlier run, or by an earlier pass of a loop in the same test, would
    // otherwise supply stored values and hide the defaults.
    if (tests.HasSubKey(test)) {
        tests.DeleteSubKey(test);
    }
    return win::RegKey_t(tests, test);
}

// The values of a column that the tests vary. Autosize is not among them: StoreColumn writes it as
// false.
struct Stored_t {
    std::int32_t format;
    std::int32_t position;
    std::int32_t width;
};

// Each column has a subkey named after its index in decimal, "0", "1" and so on. The tests write
// this form directly, so it must match what the header reads.
void StoreColumn(const win::RegKey_t& columns, std::uint32_t index, const Stored_t& stored) {
    const win::RegKey_t key(columns, std::to_wstring(index));
    win::RegValue_t<std::int32_t>(key, L"Format").Set(stored.format);
    win::RegValue_t<std::int32_t>(key, L"Position").Set(stored.position);
    win::RegValue_t<std::int32_t>(key, L"Width").Set(stored.width);
    win::RegValue_t<bool>(key, L"Autosize").Set(false);
}

// Reads the registry itself and not the header, which shows what was really written.
Stored_t ReadColumn(const win::RegKey_t& columns, std::uint32_t index) {
    const win::RegKey_t key(columns, std::to_wstring(index));
    return {win::ConstRegValue_t<std::int32_t>(key, L"Format").GetValue(),
            win::ConstRegValue_t<std::int32_t>(key, L"Position").GetValue(),
            win::ConstRegValue_t<std::int32_t>(key, L"Width").GetValue()};
}

// Three columns with defaults: Name (left, 120), Size (right, 60), Date
// (centre, autosized by its title), shown in index order.
void AddDefaults(afx::Header_t& header) {
    // The arguments are the index, the default position, the title, the default format, the
    // default width and the minimum width.
    header.AddColumn(0, 0, L"Name", afx::LvcfmtLeft, 120, 0);
    header.AddColumn(1, 1, L"Size", afx::LvcfmtRight, 60, 40);
    header.AddColumn(2, 2, L"Date", afx::LvcfmtCenter, afx::LvscwAutosizeUseHeader, 0);
}

// The columns are stored before the header is made, and their number equals the 3 passed to it, so
// the stored set is accepted. Title and minimum width still come from AddColumn, as they are not
// stored.
TEST(Header, StoredValuesReplaceTheDefaults) {
    const win::RegKey_t parent = FreshParent();
    const win::RegKey_t columns(parent, L"Columns");
    StoreColumn(columns, 0, {afx::LvcfmtRight, 2, 200});
    StoreColumn(columns, 1, {afx::LvcfmtLeft, 0, 75});
    StoreColumn(columns, 2, {afx::LvcfmtLeft, 1, afx::LvscwAutosize});
    afx::Header_t header(parent, L"Columns", 3);
    AddDefaults(header);
    EXPECT_EQ(header.GetFormat(0), afx::LvcfmtRight);
    EXPECT_EQ(header.GetWidth(0), 200);
    EXPECT_EQ(header.GetWidth(2), afx::LvscwAutosize);  // autosize codes are kept as they are
    EXPECT_EQ(header.GetTitle(1), L"Size");
    EXPECT_EQ(header.GetMinWidth(1), 40);
    // Positions 2, 0, 1: column 1 first, then 2, then 0.
    EXPECT_EQ(header.GetDisplayOrder(), (std::vector<std::uint32_t>{1, 2, 0}));
}

// The header's life ends with the inner block, before the key is read, so the test does not depend
// on whether defaults are written on adding or on destruction.
TEST(Header, MissingValuesAreStoredWithTheirDefaults) {
    const win::RegKey_t parent = FreshParent();
    {
        afx::Header_t header(parent, L"Columns", 3);
        AddDefaults(header);
        EXPECT_EQ(header.GetDisplayOrder(), (std::vector<std::uint32_t>{0, 1, 2}));
        EXPECT_FALSE(header.GetAutosize(0));
    }
    const win::RegKey_t columns(parent, L"Columns");
    EXPECT_EQ(ReadColumn(columns, 2).width, afx::LvscwAutosizeUseHeader);
    EXPECT_EQ(ReadColumn(columns, 1).format, afx::LvcfmtRight);
}

// Four columns are stored but the header is made for three. The whole stored layout is then
// dropped, not just the surplus column: widths of 77 and centred formats are gone too.
TEST(Header, AChangedColumnSetStartsFromTheDefaults) {
    const win::RegKey_t parent = FreshParent();
    const win::RegKey_t columns(parent, L"Columns");
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The positions run 3, 2, 1, 0, a valid order for four columns. If they were still used,
        // the order below would come out reversed.
        StoreColumn(columns, i, {afx::LvcfmtCenter, static_cast<std::int32_t>(3 - i), 77});
    }
    afx::Header_t header(parent, L"Columns", 3);
    // The surplus subkey has to be gone once the header is constructed, before a column is added.
    EXPECT_FALSE(columns.HasSubKey(L"3"));
    AddDefaults(header);
    EXPECT_EQ(header.GetWidth(0), 120);
    EXPECT_EQ(header.GetFormat(0), afx::LvcfmtLeft);
    EXPECT_EQ(header.GetDisplayOrder(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(columns.GetSubKeyCount(), 3u);
}

TEST(Header, StoredPositionsThatAreNoPermutationGiveWayToTheDefaults) {
    // In turn: a duplicate, a position past the end, a negative one, and one position shared by
    // all. A single bad position discards the whole set.
    const std::vector<std::vector<std::int32_t>> invalid = {{0, 0, 1}, {0, 3, 1}, {-1, 0, 1}, {2, 2, 2}};
    for (const std::vector<std::int32_t>& positions : invalid) {
        const win::RegKey_t parent = FreshParent();
        const win::RegKey_t columns(parent, L"Columns");
        for (std::uint32_t i = 0; i < 3; ++i) {
            StoreColumn(columns, i, {afx::LvcfmtLeft, positions[i], 50});
        }
        afx::Header_t header(parent, L"Columns", 3);
        // The default positions 1, 2, 0 put C first, then A, then B. That differs from index
        // order, so the result shows that the defaults were used and not the last resort.
        header.AddColumn(0, 1, L"A", afx::LvcfmtLeft, 10, 0);
        header.AddColumn(1, 2, L"B", afx::LvcfmtLeft, 10, 0);
        header.AddColumn(2, 0, L"C", afx::LvcfmtLeft, 10, 0);
        EXPECT_EQ(header.GetDisplayOrder(), (std::vector<std::uint32_t>{2, 0, 1}))
            << positions[0] << positions[1] << positions[2];
    }
    // Defaults that are no permutation either: index order.
    const win::RegKey_t parent = FreshParent();
    afx::Header_t header(parent, L"Columns", 2);
    header.AddColumn(0, 1, L"A", afx::LvcfmtLeft, 10, 0);
    header.AddColumn(1, 1, L"B", afx::LvcfmtLeft, 10, 0);
    EXPECT_EQ(header.GetDisplayOrder(), (std::vector<std::uint32_t>{0, 1}));
}

TEST(Header, AValueOfTheWrongSizeIsReplacedByItsDefault) {
    const win::RegKey_t parent = FreshParent();
    // One subkey for a header of one column keeps the set valid, so the width's size is the only
    // thing wrong.
    const win::RegKey_t column(win::RegKey_t(parent, L"Columns"), L"0");
    // Two bytes, where a width is a 32-bit integer.
    const std::uint8_t shortWidth[2] = {1, 2};
    column.SetValue(L"Width", win::RegBinary, shortWidth, sizeof shortWidth);
    afx::Header_t header(parent, L"Columns", 1);
    header.AddColumn(0, 0, L"Name", afx::LvcfmtLeft, 120, 0);
    EXPECT_EQ(header.GetWidth(0), 120);
}

// The index passed to AddColumn must equal the number of columns added so far, so both skipping
// ahead and repeating fail the check. Reading a column that has not been added fails too, although
// the header was made for two.
TEST(Header, ColumnsAreAddedInIndexOrder) {
    const win::RegKey_t parent = FreshParent();
    afx::Header_t header(parent, L"Columns", 2);
    EXPECT_THROW(header.AddColumn(1, 0, L"B", afx::LvcfmtLeft, 10, 0), glo::Assert_t);
    header.AddColumn(0, 0, L"A", afx::LvcfmtLeft, 10, 0);
    EXPECT_THROW(header.AddColumn(0, 0, L"A", afx::LvcfmtLeft, 10, 0), glo::Assert_t);
    EXPECT_THROW(header.GetWidth(1), glo::Assert_t);
}

TEST(Header, TheLayoutKeptIsWhatIsWrittenBack) {
    const win::RegKey_t parent = FreshParent();
    {
        afx::Header_t header(parent, L"Columns", 3);
        AddDefaults(header);
        // Both lists are indexed by column: the widths, then the positions. Thus 1, 2, 0 puts
        // column 0 second, column 1 third and column 2 first, which reads back as the display
        // order 2, 0, 1. Formats are not passed and keep their values.
        header.KeepLayout({90, 0, 140}, {1, 2, 0});
    }
    const win::RegKey_t columns(parent, L"Columns");
    EXPECT_EQ(ReadColumn(columns, 0).width, 90);
    EXPECT_EQ(ReadColumn(columns, 0).position, 1);
    EXPECT_EQ(ReadColumn(columns, 1).width, 0);
    EXPECT_EQ(ReadColumn(columns, 2).position, 0);
    EXPECT_EQ(ReadColumn(columns, 2).format, afx::LvcfmtCenter);
    afx::Header_t again(parent, L"Columns", 3);
    AddDefaults(again);
    EXPECT_EQ(again.GetDisplayOrder(), (std::vector<std::uint32_t>{2, 0, 1}));
}

// The widths passed in decide what is ticked: Date has 0 and is unticked. Size is greyed because
// it has a minimum width of 40. The column without a title gets no entry, and each entry's number
// is the column's index plus one.
TEST(Header, TheColumnChooserShowsWhatIsShownAndGreysWhatMustStay) {
    const win::RegKey_t parent = FreshParent();
    afx::Header_t header(parent, L"Columns", 4);
    AddDefaults(header);
    header.AddColumn(3, 3, L"", afx::LvcfmtLeft, 10, 0);
    EXPECT_EQ(header.GetColumnMenu({120, 60, 0, 10}),
              (std::vector<afx::ColumnMenuEntry_t>{
                  {1, L"Name", true, false}, {2, L"Size", true, true}, {3, L"Date", false, false}}));
}

}  // namespace
