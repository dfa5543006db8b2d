// unity: alone (file-local names that another source of its target defines too)
#include "IOA_Exception.h"
#include "IOA_ProductInventory.h"
#include "IOA_Protocols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "A100 D108" → the entries.
ioa::Protocols_t Parse(const std::string& text) {
    ioa::Protocols_t list;
    std::size_t at = 0;
    while (at < text.size()) {
        // For the last word find gives npos, which the minimum turns into the end of the text. The
        // next start then lies past the end and stops the loop.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        list.Append({text[at], static_cast<std::uint16_t>(std::stoi(text.substr(at + 1, end - at - 1)))});
        at = end + 1;
    }
    return list;
}

constexpr ioa::ProtocolEntry_t A100{'A', 100};
constexpr ioa::ProtocolEntry_t A201{'A', 201};

TEST(Protocols, SupportsAnEntryWithItsDataTypes) {
    // The sets are matched in order against the D entries that follow the wanted one, and a number
    // need be in just one place of its set.
    EXPECT_TRUE(Parse("P000 L001 A100 D108").Supports(A100, {{108, 109}}));
    EXPECT_FALSE(Parse("A100 D110").Supports(A100, {{108, 109}}));
    EXPECT_FALSE(Parse("A200 D201 D108").Supports(A100, {{108}}));
    EXPECT_TRUE(Parse("A201 D201 D108 D210").Supports(A201, {{201}, {108}, {210}}));
    // Without sets the answer is whether the entry is listed at all.
    EXPECT_TRUE(Parse("A100 A200").Supports(A100));
    // The letter counts as well as the number.
    EXPECT_FALSE(Parse("D100").Supports(A100));
    // The first of two equal entries counts.
    EXPECT_FALSE(Parse("A100 D110 A100 D108").Supports(A100, {{108}}));
}

TEST(Protocols, AMalformedListRaises) {
    // An A entry stands where a D entry is due. That is malformed and raises, whereas a D entry
    // with another number simply gives false.
    EXPECT_THROW(Parse("A100 A200 D108").Supports(A100, {{108}}), ioa::Exception_t);
    // The list ends before the third set has an entry to match.
    EXPECT_THROW(Parse("A201 D201 D108").Supports(A201, {{201}, {108}, {210}}), ioa::Exception_t);
    EXPECT_THROW(Parse("A100").Supports(A100, {{108}}), ioa::Exception_t);
    try {
        // The line above already proves that this raises; here the exception's own properties are
        // checked.
        Parse("A100").Supports(A100, {{108}});
    } catch (const ioa::Exception_t& e) {
        EXPECT_TRUE(e.GetMessage().empty());
        // Handlers for general communication errors catch this one too.
        EXPECT_NE(dynamic_cast<const glo::CommunicationsError_t*>(&e), nullptr);
    }
}

TEST(Protocols, PacketIds) {
    EXPECT_EQ(ioa::Protocols_t().GetPacketId(), 253);
    const std::vector<ioa::ProductInventory_t::Item_t> items{{1, 250, {0, 4}, L"a", L"b", L"c"}};
    const ioa::ProductInventory_t inventory(items);
    // The id doesn't depend on the items passed in.
    EXPECT_EQ(inventory.GetPacketId(), 247);
    EXPECT_EQ(inventory.GetItems(), items);
}

}  // namespace
