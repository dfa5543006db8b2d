// unity: alone (file-local names that another source of its target defines too)
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "GLO_Exception.h"
#include "USB_DataCardDevice.h"
#include "USB_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 4 MB NOR aviation card (chip table entry 20) in a simulated programmer.
devsim::ProgrammerEntry_t NorProgrammer() {
    devsim::ProgrammerEntry_t entry;
    entry.description = "VORLIX HS Card Programmer";
    entry.card.inserted = true;
    entry.card.manufacturer = 0x01;
    entry.card.device = 0x41;
    entry.card.serial = 0x00C0FFEE;
    // The first numbers are exponents: 2^22 bytes in blocks of 2^16. A NOR card has no pages or
    // spare bytes, hence the zeros after them.
    entry.card.chip = devsim::ChipGeometry_t{22, 16, 0, 0, 0, 4};
    return entry;
}

// A 64 MB NAND card of 512-byte pages (chip table entry 10's shape).
devsim::ProgrammerEntry_t NandProgrammer() {
    devsim::ProgrammerEntry_t entry = NorProgrammer();
    entry.card.manufacturer = 0x20;
    entry.card.device = 0x76;
    // With two chips, requests for chip 1 are valid as well as those for chip 0.
    entry.card.chips = 2;
    // 2^26 bytes in blocks of 2^14 and pages of 2^9 with 16 spare bytes; an erase takes 3 address
    // bytes, a read or write 4.
    entry.card.chip = devsim::ChipGeometry_t{26, 14, 9, 16, 3, 4};
    return entry;
}

// Gives each test its own device folder and abort event. Plug creates a programmer that records
// its calls, Edit changes one that exists, even while a device is open on it, and Trace returns
// what was recorded.
class DeviceTest : public ::testing::Test {
protected:
    void Plug(const std::string& name, devsim::ProgrammerEntry_t entry = NorProgrammer()) {
        entry.trace = true;
        devsim::CreateProgrammer(name, entry, true);
    }
    // Reads the entry, changes it and writes it back, so the fields that the callback leaves alone
    // keep their values. The callback is a plain function pointer, so a lambda passed here cannot
    // capture.
    void Edit(const std::string& name, void (*edit)(devsim::ProgrammerEntry_t&)) {
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(name);
        edit(entry);
        devsim::SetProgrammer(name, entry);
    }
    // The control calls the programmer has seen, one line each.
    std::vector<std::string> Trace(const std::string& name) {
        std::ifstream in(m_folder.GetPath() / (name + ".trace"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // Emptied after reading, so each call returns only what came since the one before. A
        // programmer without a trace yet gives an empty list.
        std::ofstream(m_folder.GetPath() / (name + ".trace"), std::ios::trunc);
        return lines;
    }
    static std::wstring Path(const std::string& name) { return L"\\\\.\\" + std::wstring(name.begin(), name.end()); }

    devsim::ScopedDeviceFolder_t m_folder;
    // Stays set until Reset: one Set has to end several requests in a row.
    win::Event_t m_abort{true, false};
};

// The simulator's programmers carry their family's ids.
constexpr usb::UsbId_t kAviationId{usb::MakerVendorId, usb::AviationCardProgrammerProduct};

// Index 31 is listed but 32 is not, and 05 is no second spelling of 5. Each search returns only
// its own family.
TEST_F(DeviceTest, EnumerationListsTheProgrammersThatOpenInIndexOrder) {
    EXPECT_TRUE(usb::FindDataCardProgrammers(m_abort).empty());
    EXPECT_TRUE(usb::FindAviationCardProgrammers(m_abort).empty());
    for (const char* name : {"vrlx1300-31", "vrlx1300-5", "vrlx1300-0", "vrlx1300-32", "vrlx1300-05", "vrlx1200-2",
                             "vrlx1300-7"}) {
        Plug(name);
    }
    // The entry stays in the folder but opening it fails, so the plain search drops it while the
    // probe reports it with its code.
    Edit("vrlx1300-7", [](devsim::ProgrammerEntry_t& e) { e.faults.refused = {"open"}; });
    // Sorted by number and not as text, which would put 31 before 5.
    EXPECT_EQ(usb::FindAviationCardProgrammers(m_abort),
              (std::vector<std::wstring>{L"\\\\.\\vrlx1300-0", L"\\\\.\\vrlx1300-5", L"\\\\.\\vrlx1300-31"}));
    EXPECT_EQ(usb::FindDataCardProgrammers(m_abort), std::vector<std::wstring>{L"\\\\.\\vrlx1200-2"});
    // A programmer that is there but will not open is found with its code.
    EXPECT_EQ(usb::ProbeProgrammers(m_abort, usb::AviationCardProgrammerPrefix),
              (std::vector<usb::ProgrammerFound_t>{{L"\\\\.\\vrlx1300-0", 0, kAviationId},
                                                   {L"\\\\.\\vrlx1300-5", 0, kAviationId},
                                                   {L"\\\\.\\vrlx1300-7", win::ErrorIoDevice, kAviationId},
                                                   {L"\\\\.\\vrlx1300-31", 0, kAviationId}}));
    // Opening and closing sends no request of its own.
    EXPECT_TRUE(Trace("vrlx1300-5").empty());
}

TEST_F(DeviceTest, ADeviceThatCannotBeOpenedRaisesTheDriversError) {
    try {
        usb::EzUsbDevice_t device(m_abort, Path("vrlx1300-3"));
        FAIL();
    } catch (const usb::EzUsbDeviceError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorFileNotFound);
        // Only the start is compared, because the system's own text for the code follows.
        EXPECT_EQ(e.GetMessage().rfind(L"Windows Error Code: 2\n", 0), 0u);
    }
}

TEST_F(DeviceTest, TheAbortEventEndsEveryRequestAfterItsControlCall) {
    Plug("vrlx1300-0");
    usb::DataCardDevice_t device(m_abort, Path("vrlx1300-0"));
    // Set before the first request, so each call below finds the event already set when its
    // control call returns.
    m_abort.Set();
    usb::CardId_t id{};
    EXPECT_THROW(device.ReadCardId(id), glo::Terminate_t);
    EXPECT_EQ(id, (usb::CardId_t{0x01, 0x41, 0x01, 0x01}));  // the call itself went through
    std::uint32_t count = 0;
    Bytes data(16);
    // No read was begun, so the call fails; the abort still takes precedence and Terminate_t is
    // thrown instead of the device error.
    EXPECT_THROW(device.ReceiveData(data.data(), 16, count), glo::Terminate_t);  // a failed call, too
    EXPECT_THROW(device.SendData(data.data(), 16, count), glo::Terminate_t);
    EXPECT_THROW(device.BeginWrite(0, 0, 4, 0), glo::Terminate_t);
    EXPECT_THROW(device.EndWrite(), glo::Terminate_t);
    EXPECT_THROW(device.Reset(), glo::Terminate_t);
    EXPECT_THROW(device.AbortTransfers(), glo::Terminate_t);
    // One call for each of the six requests before and one for pipe 0; without the stop, pipe 1
    // would make it eight.
    EXPECT_EQ(Trace("vrlx1300-0").size(), 7u);  // AbortTransfers stopped after pipe 0
    m_abort.Reset();
    EXPECT_NO_THROW(device.Reset());
}

// A request the programmer leaves without an answer waits until the abort
// event cancels it; the programmer answers the next one.
TEST_F(DeviceTest, AHungRequestEndsWhenTheAbortEventIsSet) {
    Plug("vrlx1300-0");
    usb::DataCardDevice_t device(m_abort, Path("vrlx1300-0"));
    // Set only after the device is open, so that the hang meets the card id request and not the
    // opening.
    Edit("vrlx1300-0", [](devsim::ProgrammerEntry_t& e) { e.faults.hangAfterChanges = 0; });
    std::thread stop([this] {
        // Gives the request time to reach its wait. The outcome does not depend on it, since an
        // event set earlier ends the request too.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_abort.Set();
    });
    usb::CardId_t id{};
    EXPECT_THROW(device.ReadCardId(id), glo::Terminate_t);
    // Joined before the event is reset; a Set that came after the Reset would end the next request
    // as well.
    stop.join();
    m_abort.Reset();
    device.ReadCardId(id);
    EXPECT_EQ(id, (usb::CardId_t{0x01, 0x41, 0x01, 0x01}));
}

TEST_F(DeviceTest, RequestBlocksGoOutByteForByte) {
    Plug("vrlx1200-0", NandProgrammer());
    usb::DataCardDevice_t device(m_abort, Path("vrlx1200-0"));
    // The programmer refuses 3 address bytes for this chip, but the block went out.
    EXPECT_THROW(device.BeginRead(1, 0x4000, 3, 512, false), usb::EzUsbDeviceError_t);
    // The block holds the chip, the number of address bytes, the address and the length, the last
    // two as four bytes with the highest first: 01, 04, 00 00 40 00, 00 00 02 00. A last argument
    // of false, as in the call above, sets the top bit of the length, which then reads 80 00 02
    // 00.
    device.BeginRead(1, 0x4000, 4, 512, true);
    device.EndRead();
    device.BeginWrite(0, 0x3FFFE00, 4, 512);
    device.EndWrite();
    // Two blocks of 0x4000 bytes from 0x8000. The block carries the count and the block size after
    // the address, 14 bytes in all, and the two status reads below take one answer for each erased
    // block.
    device.EraseBlocks(1, 0x8000, 3, 2, 0x4000);
    device.ReadStatus(1, 0);
    device.ReadStatus(1, 1);
    device.Reset();
    device.AbortTransfers();
    // The whole list is compared, so a request too many or in another order fails too. Each status
    // is a 12-byte bulk read on pipe 0, and AbortTransfers makes one call for each of the two
    // pipes.
    EXPECT_EQ(Trace("vrlx1200-0"),
              (std::vector<std::string>{
                  "vendor in=00 02 00 00 81 00 00 00 00 00 out=01 03 00 00 40 00 80 00 02 00 -> error 1117",
                  "vendor in=00 02 00 00 81 00 00 00 00 00 out=01 04 00 00 40 00 00 00 02 00 -> ok 10",
                  "vendor in=00 02 00 00 83 00 00 00 00 00 -> ok 0",
                  "vendor in=00 02 00 00 86 00 00 00 00 00 out=00 04 03 ff fe 00 00 00 02 00 -> ok 10",
                  "vendor in=00 02 00 00 87 00 00 00 00 00 -> ok 0",
                  "vendor in=00 02 00 00 85 00 00 00 00 00 out=01 03 00 00 80 00 00 00 00 02 00 00 40 00 -> ok 14",
                  "bulk-read in=00 00 00 00 out[12] -> ok 12",
                  "bulk-read in=00 00 00 00 out[12] -> ok 12",
                  "reset -> ok 0",
                  "abort-pipe in=00 00 00 00 -> ok 0",
                  "abort-pipe in=01 00 00 00 -> ok 0",
              }));
}

TEST_F(DeviceTest, NorStreamedReadBlockAndMisalignedStarts) {
    Plug("vrlx1300-0");
    usb::DataCardDevice_t device(m_abort, Path("vrlx1300-0"));
    // The page size of a NOR card is 0 and so is the length in the block; only the address byte
    // count of 4 is not zero.
    device.BeginRead(0, 0, 4, 0, true);
    EXPECT_EQ(Trace("vrlx1300-0"), std::vector<std::string>{"vendor in=00 02 00 00 81 00 00 00 00 00 out=00 04 00 "
                                                            "00 00 00 00 00 00 00 -> ok 10"});
    // True only if the request throws exactly the base exception, with no message, and nothing
    // reached the programmer. Comparing the typeid keeps a derived device error from passing as
    // this refusal. The trace must be empty before the call, which the Trace above sees to.
    auto refusedBeforeSending = [&](auto request) {
        try {
            request();
        } catch (const glo::Exception_t& e) {
            return typeid(e) == typeid(glo::Exception_t) && e.GetMessage().empty() && Trace("vrlx1300-0").empty();
        }
        return false;
    };
    // A start of 256 lies in the middle of a 512-byte page.
    EXPECT_TRUE(refusedBeforeSending([&] { device.BeginRead(0, 256, 4, 512, true); }));
    // Without pages the start is checked as well: 1 is refused here and 0x10 in the write below,
    // while 0 went through above.
    EXPECT_TRUE(refusedBeforeSending([&] { device.BeginRead(0, 1, 4, 0, true); }));
    EXPECT_TRUE(refusedBeforeSending([&] { device.BeginWrite(0, 0x10, 4, 0); }));
    // 0x8000 is half of a 0x10000 block, so an erase cannot start there.
    EXPECT_TRUE(refusedBeforeSending([&] { device.EraseBlocks(0, 0x8000, 0, 1, 0x10000); }));
}

TEST_F(DeviceTest, StatusBlocksAreCheckedAgainstChipAndSequence) {
    Plug("vrlx1300-0");
    usb::DataCardDevice_t device(m_abort, Path("vrlx1300-0"));
    // Three blocks are erased, so three statuses wait in order, and each ReadStatus takes the next
    // one, even when it then throws.
    device.EraseBlocks(0, 0, 0, 3, 0x10000);
    device.ReadStatus(0, 0);
    EXPECT_THROW(device.ReadStatus(0, 2), glo::Exception_t);  // block 1's status
    // The sequence number 2 is now the right one, so it is the chip alone that makes this fail.
    EXPECT_THROW(device.ReadStatus(1, 2), glo::Exception_t);  // chip 0's status
    // One byte less than the 12 of a full status block.
    Edit("vrlx1300-0", [](devsim::ProgrammerEntry_t& e) { e.faults.shortTransfer = 11; });
    device.EraseBlocks(0, 0, 0, 1, 0x10000);
    EXPECT_THROW(device.ReadStatus(0, 0), glo::Exception_t);  // 11 bytes
}

TEST_F(DeviceTest, DescriptionAndSpeed) {
    struct Case {
        const char* description;
        bool highSpeed;
    };
    // The words HS Card Programmer make a device high speed wherever they stand in the
    // description, and their case counts: the third description, in small letters, does not
    // qualify.
    const Case cases[] = {
        {"VORLIX HS Card Programmer", true},
        {"Aviation HS Card Programmer Rev 2", true},
        {"VORLIX hs card programmer", false},
        {"VORLIX Card Programmer", false},
        {"", false},
    };
    for (const Case& c : cases) {
        devsim::ProgrammerEntry_t entry = NorProgrammer();
        entry.description = c.description;
        // The same name is used for each case and the device closes at the end of the pass, so the
        // next one opens with the new description.
        Plug("vrlx1300-0", entry);
        usb::DataCardDevice_t device(m_abort, Path("vrlx1300-0"));
        EXPECT_EQ(device.GetDescription(), std::wstring(c.description, c.description + std::strlen(c.description)));
        EXPECT_EQ(device.IsHighSpeed(), c.highSpeed) << c.description;
    }
}

TEST_F(DeviceTest, ADescriptionWithoutNulEndsWithItsSixtyFourBytes) {
    devsim::ProgrammerEntry_t entry = NorProgrammer();
    // 46 signs and the 18 characters of the name fill all 64 bytes and leave no room for a NUL.
    // Reading one byte less would also lose the final letter and with it the high speed.
    entry.description = std::string(46, '=') + "HS Card Programmer";
    ASSERT_EQ(entry.description.size(), 64u);
    Plug("vrlx1300-0", entry);
    usb::DataCardDevice_t device(m_abort, Path("vrlx1300-0"));
    EXPECT_EQ(device.GetDescription(), std::wstring(46, L'=') + L"HS Card Programmer");
    EXPECT_TRUE(device.IsHighSpeed());
}

TEST_F(DeviceTest, AFailedVendorRequestInDescribesTheRequest) {
    devsim::ProgrammerEntry_t entry = NorProgrammer();
    // Refuses just the request that ReadCardId sends; the programmer still opens.
    entry.faults.refused = {"0x82"};
    Plug("vrlx1300-4", entry);
    usb::DataCardDevice_t device(m_abort, Path("vrlx1300-4"));
    usb::CardId_t id{};
    try {
        device.ReadCardId(id);
        FAIL();
    } catch (const usb::EzUsbDeviceError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorIoDevice);
        // The dump shows the four zero bytes of the buffer. A full line has room for 16, so the 12
        // that are missing are padded with three blanks each, which makes the 36.
        const std::wstring diagnostic = L"Device Name: \\\\.\\vrlx1300-4\nHandle: Valid\nRequest: 82\nBuffer: \n"
                                        L"0000: 00 00 00 00 " + std::wstring(36, L' ') + L"  \n"
                                        L"Buffer Size: 4\nValue: 0\nIndex: 0";
        EXPECT_EQ(e.GetMessage(), L"Windows Error Code: 1117\n" + win::GetSystemMessage(1117) + diagnostic);
    }
    // Other requests carry the driver's text only.
    try {
        device.EndRead();
        FAIL();
    } catch (const usb::EzUsbDeviceError_t& e) {
        // The code is the same as above, so the missing diagnostic is the only difference between
        // the two messages.
        EXPECT_EQ(e.GetMessage(), L"Windows Error Code: 1117\n" + win::GetSystemMessage(1117));
    }
}

TEST_F(DeviceTest, UnpluggedProgrammerAndSecondConnection) {
    Plug("vrlx1300-0");
    usb::DataCardDevice_t worker(m_abort, Path("vrlx1300-0"));
    // A read has to be under way before ReceiveData can deliver anything.
    worker.BeginRead(0, 0, 4, 0, true);
    Bytes data(4096);
    std::uint32_t received = 0;
    worker.ReceiveData(data.data(), 4096, received);
    EXPECT_EQ(received, 4096u);
    // No data was given for the card, so it reads as erased.
    EXPECT_EQ(data, Bytes(4096, 0xFF));
    {
        // Another thread releases a blocked transfer through a second connection.
        usb::DataCardDevice_t helper(m_abort, Path("vrlx1300-0"));
        // The first connection is still open here: a programmer accepts a second one, and closing
        // it leaves the first in place.
        helper.AbortTransfers();
    }
    // Removed while the worker still holds its connection, so the failure is ErrorNotReady, unlike
    // the ErrorFileNotFound for opening a programmer that is not there.
    devsim::RemoveDevice("vrlx1300-0");
    try {
        worker.ReceiveData(data.data(), 4096, received);
        FAIL();
    } catch (const usb::EzUsbDeviceError_t& e) {
        EXPECT_EQ(e.GetCode(), win::ErrorNotReady);
    }
}

}  // namespace
