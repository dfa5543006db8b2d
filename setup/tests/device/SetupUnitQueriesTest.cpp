// Unit detection and the capability queries: presence by the device folder's
// entries, the queries against a simulated unit, the answer rules against
// packets put straight into the link's queue, and the decoders by tables.

#include "InstallActions.h"
#include "QuestionBox.h"
#include "UnitQueries.h"
#include "UsbLink.h"

#include "../../../libs/IOU/tests/IOU_ScriptedDriver.h"

#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Units.h"
#include "WIN_RegKey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace {

using Bytes_t = std::vector<std::uint8_t>;

// Answers every question with a fixed answer and remembers what was asked.
class ScriptedQuestions_t : public CQuestionBox {
public:
    ScriptedQuestions_t(bool answer, std::vector<std::wstring>* asked) : m_answer(answer), m_asked(asked) {}
    bool AskYesNo(const std::wstring& question) const override {
        m_asked->push_back(question);
        return m_answer;
    }

private:
    bool m_answer;
    // Not owned: the vector belongs to the test or fixture and must outlive this object.
    std::vector<std::wstring>* m_asked;
};

// Test mode is on while the key exists, so it is tied to a scope: a test that returns early on a
// failed assertion still deletes the key.
class TestModeScope_t {
public:
    TestModeScope_t() { win::RegKey_t(m_software, L"TestModeKey"); }
    ~TestModeScope_t() { m_software.DeleteSubKey(L"TestModeKey"); }

private:
    // The default initialiser runs before the constructor's body, which needs the open parent key
    // to create the subkey.
    win::RegKey_t m_software{win::GetLocalMachineKey(), L"SOFTWARE\\Vorlix"};
};

// The family and the number come from the file name, as in vrlx1200-14. The stream is a temporary,
// so the file is written and closed when the function returns.
void PlugProgrammer(const devsim::ScopedDeviceFolder_t& folder, const std::string& name) {
    std::ofstream(folder.GetPath() / name) << "type = card-programmer\n";
}

// The link to the unit is shared by the query functions and outlives a test, so the destructor
// closes it. That happens while the device folder still exists, since members are destroyed after
// the destructor's body.
class SetupUnitQueries : public ::testing::Test {
protected:
    SetupUnitQueries() {
        // The list decides which queries are sent at all. Tests rely on A900 and A918 being in it
        // as much as on A907 and A916 being absent.
        entry.protocols = "P000 L001 A010 T001 A100 D110 A900 A908 A918 D918";
        entry.descriptions = {"GPS Unit 100 Software Version 3.30", "VERVPROM 2.10 - VERVPROM 3"};
        entry.time = gpssim::UnitTime_t{2026, 3, 7, 9, 5, 1};
        entry.inventory = {gpssim::InventoryItem_t{49, 1, 0, "x", "010-D1234-00", "  City Maps  "},
                           gpssim::InventoryItem_t{77, 2, 0, "y", "12345678", "Topo"}};
        gpssim::CreateUnit("unit", entry, true);
    }
    ~SetupUnitQueries() override { setupunit::CloseUsbLinkIfOpen(); }

    devsim::ScopedDeviceFolder_t folder;
    gpssim::UnitEntry_t entry = gpssim::DefaultUnit();
};

TEST_F(SetupUnitQueries, PresenceByTheDeviceFolder) {
    EXPECT_TRUE(setupunit::IsUnitPluggedIn());
    EXPECT_EQ(setupunit::CountConnectedUnits(), 1);
    gpssim::RemoveUnit("unit");
    EXPECT_FALSE(setupunit::IsUnitPluggedIn());
    EXPECT_EQ(setupunit::CountConnectedUnits(), 0);

    // Programmers count by their families, numbers 0 to 14 only.
    PlugProgrammer(folder, "vrlx1200-15");
    // Number 15 lies just outside the range, so this file counts for nothing, here and in the
    // total at the end.
    EXPECT_FALSE(setupunit::IsCardProgrammerPresent());
    EXPECT_FALSE(setupunit::IsUnitPluggedIn());
    PlugProgrammer(folder, "vrlx1200-14");
    EXPECT_TRUE(setupunit::IsCardProgrammerPresent());
    // A programmer of the 1200 family is no aviation programmer; that takes the 1300 family.
    EXPECT_FALSE(setupunit::IsAviationCardProgrammerPresent());
    // The unit was removed above, so a card programmer alone is enough for this answer.
    EXPECT_TRUE(setupunit::IsUnitPluggedIn());
    PlugProgrammer(folder, "vrlx1300-0");
    EXPECT_TRUE(setupunit::IsAviationCardProgrammerPresent());
    gpssim::CreateUnit("unit", entry, true);
    gpssim::CreateUnit("second", entry, true);
    // Two units and two programmers, vrlx1200-14 and vrlx1300-0; vrlx1200-15 is still in the
    // folder but is not counted.
    EXPECT_EQ(setupunit::CountConnectedUnits(), 4);
}

TEST_F(SetupUnitQueries, ProductDataAndProtocols) {
    EXPECT_EQ(setupunit::GetProductId(), 1000);
    // The version is a whole number in hundredths, so 330 stands for the 3.30 in the product text.
    EXPECT_EQ(setupunit::GetSoftwareVersion(), 330);
    EXPECT_FALSE(setupunit::IsProduct210Or404());
    // The old content shows that the query replaces the list instead of adding to it.
    std::vector<std::wstring> texts{L"old"};
    setupunit::GetProductStrings(texts);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"GPS Unit 100 Software Version 3.30", L"VERVPROM 2.10 - VERVPROM 3"}));
    std::vector<std::wstring> protocols;
    setupunit::GetProtocolList(protocols);
    EXPECT_EQ(protocols.size(), 10u);
    EXPECT_EQ(protocols.front(), L"P000");
    // The letter's case does not matter in the question, while the list itself holds capitals.
    EXPECT_TRUE(setupunit::HasProtocolCapability(L"a100"));
    EXPECT_FALSE(setupunit::HasProtocolCapability(L"A101"));
    EXPECT_TRUE(setupunit::SupportsA900());
    EXPECT_FALSE(setupunit::SupportsA907());
    // The preprogrammed map version: the first product text holding the
    // token, without it.
    EXPECT_EQ(setupunit::GetPreprogrammedMapVersion(), L"2.10 - 3");
    EXPECT_TRUE(setupusb::IsUsbLinkOpen());
    // This query closes the link when it is done, whereas those before it left it open for the
    // next one.
    EXPECT_FALSE(setupunit::SupportsA916());
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
}

TEST_F(SetupUnitQueries, UnitValues) {
    EXPECT_EQ(setupunit::GetUnitId(), 3500000001u);
    // The month comes first and each part is filled with zeros, so 2026, 3, 7, 9, 5, 1 becomes
    // 03/07/2026 09:05:01.
    EXPECT_EQ(setupunit::GetUnitDateTime(), L"03/07/2026 09:05:01");
    std::wstring shortNumber;
    std::wstring partNumber;
    EXPECT_TRUE(setupunit::GetProductInventoryPartNumber(77, shortNumber, partNumber));
    EXPECT_EQ(partNumber, L"12345678");
    // The short number is the middle group between the dashes. 12345678 has no dashes and gives an
    // empty one, while 010-D1234-00 gives D1234.
    EXPECT_EQ(shortNumber, L"");
    EXPECT_TRUE(setupunit::GetProductInventoryPartNumber(49, shortNumber, partNumber));
    EXPECT_EQ(partNumber, L"010-D1234-00");
    EXPECT_EQ(shortNumber, L"D1234");
    // No inventory entry has the number 5. The result is false, and the part number left from the
    // call before is cleared.
    EXPECT_FALSE(setupunit::GetProductInventoryPartNumber(5, shortNumber, partNumber));
    EXPECT_TRUE(partNumber.empty());
    // This unit answers the region information in 8 bytes: too short.
    entry.regionInfo = gpssim::RegionInfo_t{1, 2, 3, std::nullopt};
    gpssim::SetUnit("unit", entry);
    std::uint16_t first = 9;
    std::uint16_t second = 9;
    std::uint32_t third = 9;
    EXPECT_EQ(setupunit::GetUnitMapRegionInfo(first, second, third), 0u);
    // On failure this query leaves its output as it was, unlike the part number query, which
    // empties its texts.
    EXPECT_EQ(first, 9);
}

TEST_F(SetupUnitQueries, WithoutTheNeededCapabilityNothingIsAsked) {
    entry.protocols = "P000 L001 A010";
    gpssim::SetUnit("unit", entry);
    // Filled beforehand, so that the check below proves the texts are emptied even though the unit
    // is not asked.
    std::wstring shortNumber = L"x";
    std::wstring partNumber = L"y";
    EXPECT_FALSE(setupunit::GetProductInventoryPartNumber(49, shortNumber, partNumber));
    EXPECT_TRUE(shortNumber.empty() && partNumber.empty());
    EXPECT_EQ(setupunit::ReadUnitValue64(3), 0u);
}

TEST_F(SetupUnitQueries, TestModeAsksInsteadOfLooking) {
    const TestModeScope_t testMode;
    std::vector<std::wstring> asked;
    auto previous = CQuestionBox::Replace(std::make_unique<ScriptedQuestions_t>(false, &asked));
    EXPECT_FALSE(setupunit::IsUnitPluggedIn());
    // Asks whether a unit is plugged in before it opens a link. After a no it returns the empty
    // value and the link stays closed.
    EXPECT_EQ(setupunit::GetUnitId(), 0u);
    std::vector<std::wstring> texts{L"old"};
    setupunit::GetProductStrings(texts);
    EXPECT_TRUE(texts.empty());
    EXPECT_FALSE(setupusb::IsUsbLinkOpen());
    EXPECT_FALSE(setupunit::IsCardProgrammerPresent());
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"Is GPS unit plugged in?", L"Is GPS unit plugged in?",
                                                L"Is GPS unit plugged in?", L"Is unit plugged in?"}));
    // The interface count does not ask.
    asked.clear();
    // The first scripted box comes back from this call and is dropped. The original one is still
    // held in previous and goes back at the end.
    CQuestionBox::Replace(std::make_unique<ScriptedQuestions_t>(true, &asked));
    // The unit in the device folder gives 1 without a question, and the two programmer questions
    // answered yes add 2.
    EXPECT_EQ(setupunit::CountConnectedUnits(), 3);
    EXPECT_EQ(asked.size(), 2u);
    CQuestionBox::Replace(std::move(previous));
}

TEST_F(SetupUnitQueries, PacketsBeforeTheAnswerAreDroppedAndThoseAfterItKept) {
    // A unit that sends noise before every answer.
    entry.faults.noise = 777;
    gpssim::SetUnit("unit", entry);
    EXPECT_EQ(setupunit::GetProductId(), 1000);
    // The protocol list behind the product data stays queued for later.
    EXPECT_EQ(setupusb::QueuedPacketCount(), 2u);  // noise and the protocol list
}

// A unit whose answers the test writes, reached in test mode (the user says
// it is plugged in) through a scripted device file.
class SetupUnitQueriesScripted : public ::testing::Test {
protected:
    // The questions are replaced and the scripted driver is set before a query can open the link.
    // The reply function then answers each write at once, from the table that the test fills.
    SetupUnitQueriesScripted() {
        m_previous = CQuestionBox::Replace(std::make_unique<ScriptedQuestions_t>(true, &asked));
        setupusb::UseDriverForTest(&driver, L"\\\\.\\scripted");
        file->onWrite = [this](const Bytes_t& bytes) {
            // The data of a packet starts at byte 12, so a shorter write is no complete packet and
            // gets no reply.
            if (bytes.size() < 12) {
                return;
            }
            // The packet id is stored low byte first in bytes 4 and 5.
            const auto id = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
            if (bytes[0] == 0 && id == 5) {
                file->QueueInterrupt(ioutest::Packet(0, 6, ioutest::U32(1)));
            } else if (bytes[0] == 20) {
                // Packets with id 10 carry a command number in their first two data bytes, and
                // that number is the key, so command 14 is answered from answers[14]. Other
                // packets are looked up by their own id, such as 254.
                const std::uint16_t key = id == 10 && bytes.size() >= 14 ? bytes[12] | (bytes[13] << 8) : id;
                std::vector<Bytes_t> packets;
                // Looking up an unknown key adds an empty entry, so a request without a prepared
                // answer gets silence and no error.
                for (const Bytes_t& answer : answers[key]) {
                    packets.push_back(answer);
                }
                if (!packets.empty()) {
                    file->Announce(packets);
                }
            }
        };
    }
    // The order matters: the link is closed while its driver is still set, then the driver is
    // withdrawn, and only then do the former questions return.
    ~SetupUnitQueriesScripted() override {
        setupunit::CloseUsbLinkIfOpen();
        setupusb::UseDriverForTest(nullptr, L"");
        CQuestionBox::Replace(std::move(m_previous));
    }

    // Declared first, so test mode is on before the other members exist and goes off after they
    // are destroyed.
    TestModeScope_t testMode;
    std::vector<std::wstring> asked;
    std::shared_ptr<ioutest::ScriptedFile_t> file = std::make_shared<ioutest::ScriptedFile_t>();
    // Needs file to be declared above it, as the driver is built from that pointer.
    ioutest::ScriptedDriver_t driver{file};
    // What the unit sends for a command number (packet id 10) or a packet id.
    std::map<std::uint16_t, std::vector<Bytes_t>> answers;

private:
    std::unique_ptr<CQuestionBox> m_previous;
};

TEST_F(SetupUnitQueriesScripted, AnswersTooShortOrForAnotherSelectorGiveTheEmptyValue) {
    // Three bytes cannot hold the 32-bit id, so the answer counts as empty.
    answers[14] = {ioutest::Packet(20, 38, Bytes_t{1, 2, 3})};
    EXPECT_EQ(setupunit::GetUnitId(), 0u);
    // Product data, protocols and texts come as three packets. 0xD2 is product 210, the version
    // 0xFFFF reads as -1 because it is signed, and the protocols are A908 and A010. The last text
    // ends without a NUL.
    answers[254] = {ioutest::Packet(20, 255, Bytes_t{0xD2, 0x00, 0xFF, 0xFF}),
                    ioutest::Packet(20, 253, Bytes_t{'A', 0x8C, 0x03, 'A', 0x0A, 0x00}),
                    ioutest::Packet(20, 248, Bytes_t{'x', 0, 'V', 'E', 'R', 'S', 'M', 'A', 'P', ' ', '4', '.', '5'})};
    EXPECT_EQ(setupunit::GetProductId(), 210);
    EXPECT_TRUE(setupunit::IsProduct210Or404());
    EXPECT_EQ(setupunit::GetSoftwareVersion(), -1);
    std::vector<std::wstring> texts{L"old"};
    setupunit::GetProductStrings(texts);  // product data of 4 bytes: no texts
    EXPECT_TRUE(texts.empty());
    setupunit::GetExtendedProductStrings(texts);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"x", L"VERSMAP 4.5"}));
    EXPECT_EQ(setupunit::GetSMapVersion(), L"4.5");

    // A908 is there (0x38C = 908): the 64-bit value by its selector.
    answers[980] = {ioutest::Packet(20, 981, Bytes_t{1, 2, 3, 4, 5, 6, 7, 8, 4})};
    // The ninth byte of the answer is the selector 4, so the same packet is refused for selector 3
    // and accepted for 4, where the eight bytes are read low byte first.
    EXPECT_EQ(setupunit::ReadUnitValue64(3), 0u);
    EXPECT_EQ(setupunit::ReadUnitValue64(4), 0x0807060504030201u);

    // Twelve bytes hold two 16-bit values and two 32-bit ones, here 1, 2, 3 and 4. The first three
    // go to the parameters and the last is the result.
    answers[63] = {ioutest::Packet(20, 95, Bytes_t{1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 0, 0})};
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint32_t third = 0;
    EXPECT_EQ(setupunit::GetUnitMapRegionInfo(first, second, third), 4u);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3u);

    // Abort and turn off send their commands (A010 is there), 53 does not
    // (no A919).
    setupunit::AbortUnitTransfer();
    setupunit::TurnOffUnit();
    setupunit::SendUnitCommand53();
    std::vector<std::uint16_t> commands;
    for (const Bytes_t& write : file->Writes()) {
        // Picks the command packets out of the writes: 12 bytes of header and 2 of data, type 20,
        // id 10.
        if (write.size() == 14 && write[0] == 20 && write[4] == 10) {
            commands.push_back(static_cast<std::uint16_t>(write[12] | (write[13] << 8)));
        }
    }
    // 14 comes from the unit id, 63 from the region information, 0 from the abort and 8 from
    // turning off. The product data was requested under packet id 254 and so is not in this list.
    EXPECT_EQ(commands, (std::vector<std::uint16_t>{14, 63, 0, 8}));
}

// ------------------------------------------------------------------ decoders

TEST(SetupUnitDecoders, Protocols) {
    // Each entry takes three bytes, a letter and a number with its low byte first, printed with
    // three digits. The single x at the end is no full entry and is dropped.
    const Bytes_t data{'A', 10, 0, 'L', 1, 0, 'A', 100, 0, 'D', 108, 0, 'x'};
    EXPECT_EQ(setupunit::DecodeProtocols(data.data(), data.size()),
              (std::vector<std::wstring>{L"A010", L"L001", L"A100", L"D108"}));
}

TEST(SetupUnitDecoders, TextsAreBoundedByTheData) {
    // The offset is where the texts begin, behind the fixed part of the packet. Two NULs in a row
    // give an empty text, not the end of the list.
    struct Case_t {
        Bytes_t data;
        std::size_t offset;
        std::vector<std::wstring> texts;
    };
    const Case_t cases[] = {
        {{1, 0, 2, 0}, 4, {}},                                   // product data of 4 bytes: no texts
        {{1, 0, 2, 0, 'a', 'b', 0, 'c', 0}, 4, {L"ab", L"c"}},
        {{'x', 'y'}, 0, {L"xy"}},                                // no final NUL
        {{0, 0, 'z'}, 0, {L"", L"", L"z"}},
    };
    for (const Case_t& c : cases) {
        EXPECT_EQ(setupunit::DecodeTexts(c.data.data(), c.data.size(), c.offset), c.texts);
    }
}

TEST(SetupUnitDecoders, DateTimeAndValue64) {
    // Month, day, the year low byte first (0x07EA is 2026), the hour in two bytes, then minute and
    // second. That makes 8 bytes, and with 7 the text stays empty.
    const Bytes_t time{12, 31, 0xEA, 0x07, 23, 0, 59, 58};
    EXPECT_EQ(setupunit::DecodeDateTime(time.data(), time.size()), L"12/31/2026 23:59:58");
    EXPECT_EQ(setupunit::DecodeDateTime(time.data(), 7), L"");
    const Bytes_t value{1, 2, 3, 4, 5, 6, 7, 8, 3};
    EXPECT_EQ(setupunit::DecodeValue64(value.data(), value.size(), 3), 0x0807060504030201u);
    EXPECT_EQ(setupunit::DecodeValue64(value.data(), value.size(), 4), 0u);
    // The eight value bytes are there but the selector behind them is not, so the value is
    // refused.
    EXPECT_EQ(setupunit::DecodeValue64(value.data(), 8, 3), 0u);
}

// Builds one entry as the unit sends it: 34 fixed bytes with the kind first and the part number in
// bytes 21 to 33, then the description of any length and its NUL.
Bytes_t InventoryEntry(std::uint8_t kind, const std::string& part, const std::string& description) {
    Bytes_t entry(34, 0);
    entry[0] = kind;
    // Copies 13 bytes at most, so a longer part number is cut and one that fills the field has no
    // NUL behind it.
    std::copy(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(part.size(), 13)),
              entry.begin() + 21);
    entry.insert(entry.end(), description.begin(), description.end());
    entry.push_back(0);
    return entry;
}

TEST(SetupUnitDecoders, InventoryWalksByTheDescriptionAsSent) {
    // The description takes 10 bytes with its blanks, so the second entry starts at 34 + 10 + 1 =
    // 45. Stepping by the trimmed text of 6 letters would land at 41, inside the first entry.
    Bytes_t data = InventoryEntry(1, "001-A0001-00", "  padded  ");
    const Bytes_t second = InventoryEntry(2, "123-D4567-89", "x");
    data.insert(data.end(), second.begin(), second.end());
    std::wstring shortNumber;
    std::wstring partNumber;
    EXPECT_TRUE(setupunit::DecodeInventory(data.data(), data.size(), 2, shortNumber, partNumber));
    EXPECT_EQ(partNumber, L"123-D4567-89");
    EXPECT_EQ(shortNumber, L"D4567");
    // 29 bytes are too few; a part number filling its 13 bytes has no NUL.
    EXPECT_FALSE(setupunit::DecodeInventory(data.data(), 29, 1, shortNumber, partNumber));
    // Of the 16 letters 13 fit, so reading has to stop at the end of the field, at M, and not run
    // on into the description.
    const Bytes_t full = InventoryEntry(3, "ABCDEFGHIJKLMNOP", "");
    EXPECT_TRUE(setupunit::DecodeInventory(full.data(), full.size(), 3, shortNumber, partNumber));
    EXPECT_EQ(partNumber, L"ABCDEFGHIJKLM");
    // An entry cut short: its fields stop at the data's end.
    const Bytes_t cut(data.begin(), data.begin() + 30);
    // The 30 bytes end inside the part number: bytes 21 to 29 hold its first nine characters,
    // 001-A0001.
    EXPECT_TRUE(setupunit::DecodeInventory(cut.data(), cut.size(), 1, shortNumber, partNumber));
    EXPECT_EQ(partNumber, L"001-A0001");
}

TEST(SetupUnitDecoders, TokenTexts) {
    // The first matching text wins, so the 9 in the later one is ignored. The blank belongs to the
    // token, which is why VERSMAP1.2 below does not match.
    EXPECT_EQ(setupunit::FindTokenText({L"a", L"VERSMAP 1.2", L"VERSMAP 9"}, L"VERSMAP "), L"1.2");
    EXPECT_EQ(setupunit::FindTokenText({L"VERSMAP1.2"}, L"VERSMAP "), L"");
}

}  // namespace
