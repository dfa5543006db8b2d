/*
 * Checks which aviation card CreateAvtnCard builds, or which exception it throws, for cards in a
 * simulated programmer. Plug writes the programmer's entry into the scoped device folder under one
 * fixed name, and the factory then opens that name through m_path. Each test thus has to plug in
 * its card before calling the factory, and a later Plug under the same name puts another card in
 * its place.
 */
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "USB_AvtnCard.h"
#include "USB_AvtnErrors.h"
#include "USB_AvtnNorDataCard.h"
#include "USB_CardGeometry.h"
#include "USB_Exception.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

class AvtnCardFactoryTest : public ::testing::Test {
protected:
    // Plugs in an aviation programmer with a card of these codes and the geometry of a chip table entry.
    void Plug(std::uint8_t manufacturer, std::uint8_t device, unsigned entryNumber, bool inserted = true) {
        const usb::CardGeometry_t& g = usb::ChipTableGeometry(entryNumber);
        devsim::ProgrammerEntry_t entry;
        entry.description = "VORLIX HS Card Programmer";
        // The two ones after the maker and device codes end the four-byte identification, as the
        // trace line "ec 73 01 01" shows.
        entry.card = devsim::Card_t{inserted, manufacturer, device, 1, 1,
                                    devsim::ChipGeometry_t{static_cast<std::uint8_t>(g.deviceSizeExponent),
                                                           g.blockSizeExponent, g.pageSizeExponent, g.spareSize,
                                                           g.eraseAddressBytes, g.readWriteAddressBytes}};
        // Tracing has to be on for the test that reads the requests back from the trace file.
        entry.trace = true;
        devsim::CreateProgrammer("vrlx1300-0", entry, true);
    }

    devsim::ScopedDeviceFolder_t m_folder;
    win::Event_t m_abort{true, false};
    const std::wstring m_path = L"\\\\.\\vrlx1300-0";
};

TEST_F(AvtnCardFactoryTest, ASixteenMegabyteNandCardIsNoAviationCard) {
    Plug(0xEC, 0x73, 5);
    try {
        usb::CreateAvtnCard(m_abort, m_path);
        FAIL();
    } catch (const usb::AvtnDataCardUnknown_t& e) {
        // The first three numbers are exponents of two: 24 is 16 MB, 14 a block of 16384 bytes and
        // 9 a page of 512 bytes.
        EXPECT_EQ(e.GetMessage(),
                  L"Unknown aviation data card geometry\n  DevSize: 24\n  BlockSize: 14\n  PageSize: 9\n"
                  L"  SpareSize: 16\n  EraseBytes: 2\n  ReadWriteBytes: 3\n");
    }
    // Only the identification was asked for.
    std::ifstream trace(m_folder.GetPath() / "vrlx1300-0.trace");
    std::string line;
    std::getline(trace, line);
    EXPECT_EQ(line, "vendor in=01 02 00 00 82 00 00 00 00 00 out[4] -> ok 4: ec 73 01 01");
    // A second line would mean that the factory sent the card something more before refusing it.
    EXPECT_FALSE(std::getline(trace, line));
}

TEST_F(AvtnCardFactoryTest, MissingAndUnknownCards) {
    Plug(0x01, 0x41, 20, false);
    EXPECT_THROW(usb::CreateAvtnCard(m_abort, m_path), usb::DataCardMissing_t);
    // The card is now inserted, so the factory gets past the missing-card check and fails on the
    // codes; with the device removed, opening itself fails.
    Plug(0x98, 0xA2, 17);
    EXPECT_THROW(usb::CreateAvtnCard(m_abort, m_path), usb::DataCardUnknown_t);
    devsim::RemoveDevice("vrlx1300-0");
    EXPECT_THROW(usb::CreateAvtnCard(m_abort, m_path), usb::EzUsbDeviceError_t);
}

TEST_F(AvtnCardFactoryTest, ANorAviationCardIsBuiltOnItsOwnConnection) {
    Plug(0x01, 0x41, 20);
    glo::AutoPtr_t<usb::AvtnCard_t> card = usb::CreateAvtnCard(m_abort, m_path);
    EXPECT_NE(dynamic_cast<usb::AvtnNorDataCard_t*>(card.Get()), nullptr);
    EXPECT_EQ(card->GetSerialNumber(), 1u);
}

TEST_F(AvtnCardFactoryTest, OtherNorCardsAreRefusedByTheNorCard) {
    // Both share maker code 0x01 with the accepted card 0x41 and are known chips, so the refusal
    // is WrongCardType_t and not DataCardUnknown_t.
    for (const auto& [device, entry] : {std::pair{0xADu, 19u}, std::pair{0x19u, 16u}}) {
        Plug(0x01, static_cast<std::uint8_t>(device), entry);
        EXPECT_THROW(usb::CreateAvtnCard(m_abort, m_path), avn::WrongCardType_t);
    }
}

}  // namespace
