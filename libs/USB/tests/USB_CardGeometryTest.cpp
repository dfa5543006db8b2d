/*
 * Checks the chip table and the two ways of looking a card up in it. ChipTableGeometry takes entry
 * numbers from 1 to 20 and serves as the reference for the other tests. FindCardGeometry returns
 * an optional for a manufacturer and device pair, while LookUpCardGeometry takes a whole
 * identification and throws when no card is there or none matches. Kind turns a geometry into the
 * number of its class, so a lookup can be checked by both its geometry and its kind.
 */
#include "USB_CardGeometry.h"
#include "USB_Exception.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The kind by its number, as the card kinds' table gives it.
unsigned Kind(const usb::CardGeometry_t& geometry) { return static_cast<unsigned>(usb::ClassifyCardGeometry(geometry)); }

TEST(ChipTable, KeysAreUniqueAndSizesMatchTheChipKinds) {
    std::set<std::pair<int, int>> keys;
    for (const usb::ChipTableEntry_t& entry : usb::ChipTable) {
        // An entry without a manufacturer is keyed as -1, which no manufacturer byte can equal, so
        // it never collides with an exact entry for the same device. The second member is false
        // when the pair was already in the set.
        EXPECT_TRUE(keys.emplace(entry.key.manufacturer.value_or(-1), entry.key.device).second);
    }
    // NAND entries have pages with spare bytes; NOR entries none.
    for (unsigned number = 1; number <= 20; ++number) {
        const usb::CardGeometry_t& g = usb::ChipTableGeometry(number);
        EXPECT_EQ(g.pageSizeExponent == 0, number >= 16) << number;
        EXPECT_EQ(g.spareSize == 0, number >= 16) << number;
        // The length follows the page size: 2048 for pages of 2^11 bytes and 512 otherwise, the
        // NOR entries included.
        EXPECT_EQ(g.bbtLength, g.pageSizeExponent == 11 ? 2048u : 512u) << number;
    }
    EXPECT_EQ(usb::ChipTableGeometry(11).deviceSizeExponent, 27);
    EXPECT_EQ(usb::ChipTableGeometry(20).deviceSizeExponent, 22);
}

TEST(ChipTable, KindOfEveryEntry) {
    // Indexed by entry number less one: entry 11 is kind 1, entry 13 kind 2, entries 16 to 19 kind
    // 3 and entry 20 kind 4.
    const unsigned kinds[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 3, 3, 3, 3, 4};
    for (unsigned number = 1; number <= 20; ++number) {
        EXPECT_EQ(Kind(usb::ChipTableGeometry(number)), kinds[number - 1]) << number;
    }
}

TEST(ChipTable, EqualityIgnoresWhereTheBadBlockTableLies) {
    usb::CardGeometry_t g = usb::ChipTableGeometry(11);
    g.bbtOffset = 4096;
    g.bbtLength = 1024;
    EXPECT_EQ(g, usb::ChipTableGeometry(11));
    EXPECT_EQ(Kind(g), 1u);
    g.readFlag = 0;  // the seventh field does count
    EXPECT_FALSE(g == usb::ChipTableGeometry(11));
    EXPECT_EQ(Kind(g), 0u);
    // Two entries may hold equal geometries, so equality alone does not tell which entry a lookup
    // found.
    EXPECT_EQ(usb::ChipTableGeometry(18), usb::ChipTableGeometry(19));
}

TEST(FindCardGeometry, ExactManufacturerBeatsAny) {
    struct Case {
        std::uint8_t manufacturer, device;
        int entry;  // 0: none
    };
    // Device 0x73 gives entry 6 for manufacturer 0x20 but entry 5 for 0xEC. A known device is not
    // enough: 0xA2 is entry 17 for 0x89 and nothing for 0x98.
    const Case cases[] = {
        {0x20, 0x73, 6},  {0xEC, 0x73, 5}, {0x20, 0x75, 8},  {0x98, 0x75, 7}, {0x20, 0x76, 10},
        {0x98, 0x79, 11}, {0x20, 0x79, 11}, {0x89, 0xAA, 18}, {0x01, 0xAD, 19}, {0x01, 0x41, 20},
        {0x89, 0xA2, 17}, {0x98, 0xA2, 0},  {0x89, 0x41, 0},  {0x20, 0xAD, 0},  {0x00, 0x19, 16},
        {0xEC, 0x00, 0},
    };
    for (const Case& c : cases) {
        const glo::Optional_t<usb::CardGeometry_t> found = usb::FindCardGeometry(c.manufacturer, c.device);
        ASSERT_EQ(found.IsSet(), c.entry != 0) << int{c.manufacturer} << ' ' << int{c.device};
        if (c.entry != 0) {
            const usb::CardGeometry_t& want = usb::ChipTableGeometry(static_cast<unsigned>(c.entry));
            EXPECT_EQ(found.Get(), want) << c.entry;
            // Compared by itself because the equality above passes over the table's offset.
            EXPECT_EQ(found.Get().bbtOffset, want.bbtOffset);
        }
    }
    // Entries 5 and 6 must differ, or the first two cases could not show which one was picked.
    EXPECT_FALSE(usb::FindCardGeometry(0x20, 0x73).Get() == usb::FindCardGeometry(0xEC, 0x73).Get());
}

TEST(LookUpCardGeometry, IdentificationsFromTheProgrammer) {
    struct Case {
        usb::CardId_t id;
        unsigned entry;
        unsigned kind;
    };
    const Case cases[] = {
        {{0x98, 0x79, 0x01, 0x01}, 11, 1},
        {{0x20, 0x73, 0x01, 0x01}, 6, 0},
        {{0x89, 0xAA, 0x01, 0x01}, 18, 3},
        {{0x01, 0xAD, 0x01, 0x01}, 19, 3},
        {{0x01, 0x41, 0x01, 0x01}, 20, 4},
        {{0xEC, 0xDA, 0x02, 0x01}, 13, 2},
    };
    for (const Case& c : cases) {
        const usb::CardGeometry_t g = usb::LookUpCardGeometry(c.id);
        EXPECT_EQ(g, usb::ChipTableGeometry(c.entry));
        EXPECT_EQ(Kind(g), c.kind);
    }
}

TEST(LookUpCardGeometry, MissingAndUnknownCards) {
    try {
        // The last byte is 0 here and nonzero in the other identifications; it makes the card
        // missing, whatever the first bytes say.
        usb::LookUpCardGeometry({0xEC, 0x79, 0x02, 0x00});
        FAIL();
    } catch (const usb::DataCardMissing_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Data card is missing");
    }
    try {
        usb::LookUpCardGeometry({0x98, 0xA2, 0x01, 0x01});
        FAIL();
    } catch (const usb::DataCardUnknown_t& e) {
        EXPECT_EQ(e.GetMessage(), L"Unknown data card (Mfr=0x98 Dev=0xa2)");
        EXPECT_EQ(e.GetCardId(), (usb::CardId_t{0x98, 0xA2, 0x01, 0x01}));
    }
    try {
        // A last byte of 7 counts as a card being present, so the failure is an unknown card. The
        // numbers in the message have no leading zeros: 0x0B becomes 0xb.
        usb::LookUpCardGeometry({0x00, 0x0B, 0x01, 0x07});
        FAIL();
    } catch (const usb::Exception_t& e) {  // the driver's exceptions as a group
        EXPECT_EQ(e.GetMessage(), L"Unknown data card (Mfr=0x0 Dev=0xb)");
        EXPECT_NE(dynamic_cast<const glo::CommunicationsError_t*>(&e), nullptr);
    }
}

TEST(AvtnDataCardUnknown, MessageListsTheGeometry) {
    const usb::AvtnDataCardUnknown_t e(__FILE__, __LINE__, usb::ChipTableGeometry(5));
    EXPECT_EQ(e.GetMessage(),
              L"Unknown aviation data card geometry\n"
              L"  DevSize: 24\n"
              L"  BlockSize: 14\n"
              L"  PageSize: 9\n"
              L"  SpareSize: 16\n"
              L"  EraseBytes: 2\n"
              L"  ReadWriteBytes: 3\n");
}

}  // namespace
