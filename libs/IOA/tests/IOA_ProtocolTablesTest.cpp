/*
 * Checks the lists of protocol entries: their wire form, the two built-in tables, and how the
 * tables fill in what a unit leaves out. LookUpProtocols takes a whole row by product and version
 * for a unit without a list, while CompleteProtocols appends to a list that the unit did report.
 * The helpers turn lists from and to text such as "A100 D108", so that comparisons cover the order
 * of the entries as well as their presence.
 */
#include "IOA_ProductData.h"
#include "IOA_Protocols.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

ioa::ProductData_t Product(std::uint16_t id, std::int16_t version) {
    ioa::ProductData_t product;
    product.productId = id;
    product.softwareVersion = version;
    return product;
}

ioa::Protocols_t Parse(const std::string& text) {
    ioa::Protocols_t list;
    std::istringstream in(text);
    ioa::ReadProtocolEntries(in, list);
    return list;
}

// Starts from an empty list, so an empty result means that no row was found.
std::string Looked(std::uint16_t id, std::int16_t version) {
    ioa::Protocols_t list;
    ioa::LookUpProtocols(Product(id, version), list);
    return list.ToText();
}

// The reported entries come first in the result, and the missing ones are added behind them.
std::string Completed(std::uint16_t id, std::int16_t version, const std::string& reported) {
    ioa::Protocols_t list = Parse(reported);
    ioa::CompleteProtocols(Product(id, version), list);
    return list.ToText();
}

TEST(IoaProtocolList, WireFormDropsATrailingFragment) {
    ioa::Protocols_t list = Parse("X999");  // replaced by what the frame holds
    // An entry is a letter and a two-byte number, so 6E 00 after the D is 110. The single L is too
    // short for an entry and is left out when the list is written again.
    list.FromFrame(iol::Frame_t(253, Bytes_t{'A', 100, 0, 'D', 0x6E, 0, 'L'}));
    EXPECT_EQ(list.ToText(), "A100 D110");
    EXPECT_EQ(list.ToFrame().GetData(), (Bytes_t{'A', 100, 0, 'D', 0x6E, 0}));
    // A frame without data empties the list instead of leaving the old entries.
    list.FromFrame(iol::Frame_t(253));
    EXPECT_TRUE(list.IsEmpty());
    const ioa::Protocols_t copy = Parse("T001 A1234");
    EXPECT_EQ(ioa::Protocols_t(copy).ToText(), "T001 A1234");
}

TEST(IoaProtocolTables, HoldTheirRows) {
    // Counts rows over all products, one for each version, so adding or removing a row means
    // changing the number expected here.
    std::size_t rows = 0;
    for (const auto& product : ioa::GetProductProtocolTable()) {
        rows += product.second.size();
    }
    EXPECT_EQ(rows, 55u);
    rows = 0;
    for (const auto& product : ioa::GetProtocolAdditionsTable()) {
        rows += product.second.size();
    }
    EXPECT_EQ(rows, 19u);
}

TEST(IoaProtocolTables, TheProductTableStandsInForAMissingList) {
    EXPECT_EQ(Looked(7, 0), "L001 A010 A100 D100 A200 D200 D100 A500 D500 P000 A000 A600 D600 A700 D700");
    // The row with the greatest version not above the unit's.
    const std::string v0 = "L001 A010 A100 D101 A200 D201 D101 A300 D300 A400 D101 A500 D500";
    const std::string v400 = "L001 A010 A100 D102 A200 D201 D102 A300 D300 A400 D102 A500 D500";
    const std::string suffix = " P000 A000 A600 D600 A700 D700";
    // Version 399 still gets the row from 0, and 400 is the first with the next one. 32767 is the
    // greatest version the type can hold.
    EXPECT_EQ(Looked(29, 399), v0 + suffix);
    EXPECT_EQ(Looked(29, 400), v400 + suffix);
    EXPECT_EQ(Looked(29, 32767), v400 + suffix);
    // The pairs sit on both sides of each change: 300 and 301, 349 and 350, 360 and 361. A null
    // row means that the list must stay empty.
    const struct {
        std::int16_t version;
        const char* row;
    } cases[] = {{300, "D100 A200"}, {301, "D103 A200"}, {349, "D103 A200"}, {350, "D300 A500"},
                 {360, "D300 A500"}, {361, "D300 A400 D403"}, {-1, nullptr}};
    for (const auto& c : cases) {
        const std::string list = Looked(77, c.version);
        if (c.row == nullptr) {
            EXPECT_EQ(list, "");  // below every row: nothing
        } else {
            EXPECT_NE(list.find(c.row), std::string::npos) << c.version << ": " << list;
        }
    }
    EXPECT_EQ(Looked(77, 350), "L001 A010 A100 D103 A200 D201 D103 A300 D300 A500 D501" + suffix);
    // An unknown product raises nothing; its list is just empty.
    EXPECT_EQ(Looked(9999, 100), "");
}

TEST(IoaProtocolTables, AReportedListGetsTheAdditionsAndA001) {
    // For product 67 the addition A900 is missing at 201, present at 202 and 204, and gone again
    // at 205, so an addition can have an upper end too. A001 goes in last unless the list already
    // has it.
    EXPECT_EQ(Completed(67, 201, "L001 A010"), "L001 A010 A001");
    EXPECT_EQ(Completed(67, 202, "L001 A010"), "L001 A010 A900 A001");
    EXPECT_EQ(Completed(67, 204, "A900 L001"), "A900 L001 A001");  // present ones stay where they are
    EXPECT_EQ(Completed(67, 205, "L001"), "L001 A001");
    EXPECT_EQ(Completed(22, 0, "A001 A903"), "A001 A903");
    EXPECT_EQ(Completed(22, 0, "L001"), "L001 A903 A001");
    // Without a row in the table and without any reported entry, A001 is still added.
    EXPECT_EQ(Completed(9999, 0, ""), "A001");
}

TEST(IoaProtocolTables, BuildingKeepsTheFirstRowOfAVersion) {
    // The second row repeats product 5 with version 0 and must not replace the first. Runs of
    // spaces count as one separator, and the last row has no entries of its own.
    const char* const rows[] = {"5 0 A100   D108", "5 0 A200", "  5   10 T001", "6 -3"};
    const ioa::ProtocolTable_t table = ioa::BuildProtocolTable(rows, 4, "P000");
    ASSERT_EQ(table.size(), 2u);
    // P000 is the suffix passed in, which is added to each row.
    EXPECT_EQ(table.at(5).at(0).ToText(), "A100 D108 P000");
    EXPECT_EQ(table.at(5).at(10).ToText(), "T001 P000");
    EXPECT_EQ(table.at(6).at(-3).ToText(), "P000");
    // With this order the first version not above the unit's is also the greatest such one.
    EXPECT_EQ(table.at(5).begin()->first, 10);  // greatest version first
}

}  // namespace
