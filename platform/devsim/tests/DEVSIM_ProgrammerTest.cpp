/*
 * Tests a simulated card programmer through the same calls a driver would make. Each test writes a
 * device entry into a scoped folder, opens it by its Windows device name, and sends vendor
 * requests and bulk transfers. It then checks the answers, the dumped card cells and the entry as
 * the simulator left it. A transfer has an order to keep: a begin request, the bulk data, then the
 * matching end request; an erase is followed by one status read per block. State lives in the
 * programmer and its entry, not in the connection, so edits to the entry take effect while a
 * connection stays open.
 */
#include "DEVSIM_CardProgrammer.h"
#include "DEVSIM_DeviceFile.h"
#include "DEVSIM_Devices.h"
#include "DEVSIM_ScopedFolder.h"
#include "WIN_Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What one control call gave: the error code (0 = success) and the bytes moved.
struct Answer {
    std::uint32_t error;
    std::uint32_t count;
    // EXPECT_EQ compares whole answers with this, so one check covers both the error code and the
    // byte count.
    bool operator==(const Answer&) const = default;
};

// Found by GoogleTest through argument-dependent lookup, so a failed check prints {1117, 0} rather
// than raw object bytes.
std::ostream& operator<<(std::ostream& out, const Answer& a) { return out << "{" << a.error << ", " << a.count << "}"; }

// For a request that carries a block to the device, the count is the block's length: 10 for a
// transfer block, 14 for an erase block, 0 for an end request.
constexpr Answer Ok(std::uint32_t count) { return Answer{0, count}; }
// The usual refusal also reports zero bytes moved, even when part of the data reached the card
// first.
constexpr Answer Refused{win::ErrorIoDevice, 0};

// Most significant byte first whatever the host's byte order: 0x12345678 becomes 12 34 56 78.
Bytes BigEndian(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// Gives 10 bytes: chip, address byte count, then start and length as big-endian words.
// TransferBlock(0, 4, 0x2000, 512) is 00 04 00 00 20 00 00 00 02 00.
Bytes TransferBlock(std::uint8_t chip, std::uint8_t addressBytes, std::uint32_t start, std::uint32_t length) {
    Bytes block{chip, addressBytes};
    for (std::uint32_t v : {start, length}) {
        const Bytes be = BigEndian(v);
        block.insert(block.end(), be.begin(), be.end());
    }
    return block;
}

// A transfer block whose length field holds the number of blocks, followed by the block size, 14
// bytes in all. The start is a byte address, not a block number.
Bytes EraseBlock(std::uint8_t chip, std::uint8_t addressBytes, std::uint32_t start, std::uint32_t count,
                 std::uint32_t size) {
    Bytes block = TransferBlock(chip, addressBytes, start, count);
    const Bytes be = BigEndian(size);
    block.insert(block.end(), be.begin(), be.end());
    return block;
}

// The 12 bytes expected from one status read. The sequence counts from 0 within each erase
// request; it is not the block's number on the chip.
Bytes Status(std::uint32_t chip, std::uint32_t sequence) {
    Bytes block{'B', 'l', 'K', 'e'};
    for (std::uint32_t v : {chip, sequence}) {
        const Bytes be = BigEndian(v);
        block.insert(block.end(), be.begin(), be.end());
    }
    return block;
}

// A raw connection to a simulated programmer, speaking the driver's blocks.
class Connection {
public:
    // A failed open throws nothing and leaves the invalid handle, which IsOpen reports and the
    // destructor skips. The caller can still read the last error afterwards.
    explicit Connection(const std::string& name) : m_handle(devsim::OpenDevice(L"\\\\.\\" + Wide(name))) {}
    ~Connection() {
        if (m_handle != devsim::InvalidHandle) {
            devsim::CloseDevice(m_handle);
        }
    }
    bool IsOpen() const { return m_handle != devsim::InvalidHandle; }

    // Requests used by the tests: 0x81 begins a read and 0x83 ends it, 0x86 begins a write and
    // 0x87 ends it, 0x85 erases, 0x82 identifies the card, 0x8A gives the description and 0x8C the
    // serial number. The data is taken by value because the control call wants a writable buffer.
    Answer Out(std::uint8_t request, Bytes data = {}) { return Vendor(0, request, data); }
    Answer In(std::uint8_t request, Bytes& reply) { return Vendor(1, request, reply); }
    // Returns only the bytes the device counted. The error code is dropped, so a refused request
    // shows up as an empty result; use the overload above to check the code.
    Bytes In(std::uint8_t request, std::size_t size) {
        // The 0xEE filling makes bytes that were counted but never written stand out from real
        // 0x00 or 0xFF data.
        Bytes reply(size, 0xEE);
        const Answer a = In(request, reply);
        reply.resize(a.count);
        return reply;
    }
    // Bulk has one buffer parameter for both directions, hence the cast; for a write the buffer is
    // only the source.
    Answer Send(const Bytes& data) { return Bulk(devsim::control::BulkWrite, 1, const_cast<std::uint8_t*>(data.data()), data.size()); }
    Answer Receive(Bytes& data) { return Bulk(devsim::control::BulkRead, 0, data.data(), data.size()); }
    Bytes Receive(std::size_t size) {
        Bytes data(size, 0xEE);
        const Answer a = Receive(data);
        data.resize(a.count);
        return data;
    }
    // The second buffer serves both directions: it is the data sent for a host-to-device request
    // and the room for the reply otherwise. Its size is the length of the data stage.
    Answer Call(std::uint32_t code, Bytes in, Bytes& out) {
        // Starts at a value no test expects, so a call that fails without setting the count to 0
        // is caught by the comparison.
        std::uint32_t returned = 99;
        const bool ok = devsim::DeviceIoControl(m_handle, code, in.data(), static_cast<std::uint32_t>(in.size()),
                                                out.data(), static_cast<std::uint32_t>(out.size()), &returned);
        return ok ? Answer{0, returned} : Answer{win::GetLastError(), returned};
    }

private:
    // Widens char by char, which is enough for the plain ASCII names used here.
    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    Answer Vendor(std::uint8_t direction, std::uint8_t request, Bytes& data) {
        // Ten-byte request header: direction (1 is device to host), then 2, with the request code
        // at index 4. The trace test at the end spells out the same bytes.
        Bytes block{direction, 2, 0, 0, request, 0, 0, 0, 0, 0};
        return Call(devsim::control::VendorRequest, block, data);
    }
    Answer Bulk(std::uint32_t code, std::uint8_t pipe, std::uint8_t* data, std::size_t size) {
        std::uint32_t returned = 99;
        // The pipe number as a four-byte little-endian value: pipe 0 is for reading, pipe 1 for
        // writing.
        const Bytes pipeBlock{pipe, 0, 0, 0};
        const bool ok = devsim::DeviceIoControl(m_handle, code, pipeBlock.data(), 4, data,
                                                static_cast<std::uint32_t>(size), &returned);
        return ok ? Answer{0, returned} : Answer{win::GetLastError(), returned};
    }

    devsim::Handle_t m_handle;
};

class ProgrammerTest : public ::testing::Test {
protected:
    // A 256 KB NOR card of 64 KB blocks (chip-table shape, smaller chip), or a
    // 64 KB NAND card of 512 + 16 byte pages and 8 KB blocks.
    static devsim::ProgrammerEntry_t Nor(std::uint8_t chips = 1) {
        // The serial number and ids are picked so that each byte of a reply can be told apart. The
        // fields not set here keep their defaults, which the tests rely on to mean no faults and
        // no trace.
        devsim::ProgrammerEntry_t entry;
        entry.description = "VORLIX HS Card Programmer";
        entry.card.inserted = true;
        entry.card.manufacturer = 0x01;
        entry.card.device = 0x41;
        entry.card.chips = chips;
        entry.card.serial = 0x12345678;
        // The first two numbers are powers of two: 2^18 is 256 KB per chip and 2^16 a 64 KB block.
        // The zeros mean no pages, no spare bytes and no address bytes in an erase; the final 4 is
        // the address byte count of a transfer.
        entry.card.chip = devsim::ChipGeometry_t{18, 16, 0, 0, 0, 4};
        return entry;
    }
    static devsim::ProgrammerEntry_t Nand(std::uint8_t chips = 1) {
        devsim::ProgrammerEntry_t entry = Nor(chips);
        entry.card.manufacturer = 0x98;
        entry.card.device = 0x79;
        // 2^16 is a 64 KB chip, 2^13 an 8 KB block and 2^9 a 512-byte page, with 16 spare bytes.
        // Erases take 3 address bytes, transfers 4. That gives 128 pages, 16 to a block.
        entry.card.chip = devsim::ChipGeometry_t{16, 13, 9, 16, 3, 4};
        return entry;
    }

    void Plug(const std::string& name, const devsim::ProgrammerEntry_t& entry) {
        devsim::CreateProgrammer(name, entry, true);
    }
    // Reads the current entry, edits it and writes it back, so whatever the simulator changed
    // meanwhile is kept. The edit is a plain function pointer, so a lambda passed here cannot
    // capture.
    void Change(const std::string& name, void (*edit)(devsim::ProgrammerEntry_t&)) {
        devsim::ProgrammerEntry_t entry = devsim::GetProgrammer(name);
        edit(entry);
        devsim::SetProgrammer(name, entry);
    }
    // Reads the cells from the side, without a programmer request, so it works during a transfer
    // and after the card has been pulled. With raw set, a NAND dump holds the spare bytes too, and
    // page n starts at n * 528.
    Bytes Card(const std::string& name, bool raw = false) {
        const std::filesystem::path dump = m_folder.GetPath() / "dump";
        devsim::DumpCard(name, dump, raw, std::nullopt);
        std::ifstream in(dump, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Each status has to be read, because a block is erased only when its status is fetched. A
    // failed assertion here leaves this helper only; the calling test goes on.
    void EraseAll(Connection& c, std::uint32_t blocks, std::uint8_t addressBytes, std::uint32_t blockSize) {
        ASSERT_EQ(c.Out(0x85, EraseBlock(0, addressBytes, 0, blocks, blockSize)), Ok(14));
        for (std::uint32_t i = 0; i < blocks; ++i) {
            ASSERT_EQ(c.Receive(12), Status(0, i));
        }
    }

    // GoogleTest builds a new fixture for each test, so every test gets its own folder object. It
    // outlives the connections, which are locals of the test body.
    devsim::ScopedDeviceFolder_t m_folder;
};

// Only the device prefix followed by a plain entry name opens anything. A missing prefix, an
// absent entry, a path separator, a parent folder, a dotted name and an empty name are all
// answered as not found.
TEST_F(ProgrammerTest, DeviceNamesMapToEntriesOfTheFolder) {
    Plug("vrlx1300-7", Nor());
    EXPECT_TRUE(Connection("vrlx1300-7").IsOpen());
    for (const std::wstring path : {L"vrlx1300-7", L"\\\\.\\vrlx1300-8", L"\\\\.\\..\\vrlx1300-7", L"\\\\.\\a/b",
                                    L"\\\\.\\vrlx1300-7.card", L"\\\\.\\"}) {
        // Cleared first, so the code checked below comes from this open and not from the one
        // before.
        win::SetLastError(0);
        EXPECT_EQ(devsim::OpenDevice(path), devsim::InvalidHandle);
        EXPECT_EQ(win::GetLastError(), win::ErrorFileNotFound);
    }
    // An entry that exists but holds an unknown key gives a different error from a missing one.
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // open.
    std::ofstream(m_folder.GetPath() / "vrlx1300-9") << "type = card-programmer\ncolour = red\n";
    EXPECT_EQ(devsim::OpenDevice(L"\\\\.\\vrlx1300-9"), devsim::InvalidHandle);
    EXPECT_EQ(win::GetLastError(), win::ErrorInvalidData);
}

TEST_F(ProgrammerTest, IdentificationDescriptionAndSerialNumber) {
    devsim::ProgrammerEntry_t entry = Nor(2);
    entry.description = std::string(64, 'D');  // fills the reply, no NUL
    Plug("vrlx1300-0", entry);
    Connection c("vrlx1300-0");
    // The first three bytes are the manufacturer, the device and the number of chips, here 2.
    EXPECT_EQ(c.In(0x82, 4), (Bytes{0x01, 0x41, 0x02, 0x01}));
    EXPECT_EQ(c.In(0x8A, 64), Bytes(64, 'D'));
    EXPECT_EQ(c.In(0x8C, 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(c.In(0x82, 2), (Bytes{0x01, 0x41}));  // never more than the data stage asks for

    // The connection stays open across the edit; the next request already answers from the new
    // entry, padded with zeros to 64 bytes.
    Change("vrlx1300-0", [](devsim::ProgrammerEntry_t& e) { e.description = "Card Programmer"; });
    Bytes padded(64, 0);
    std::copy_n("Card Programmer", 15, padded.begin());
    EXPECT_EQ(c.In(0x8A, 64), padded);

    Bytes reply(4);
    EXPECT_EQ(c.In(0x99, reply), Refused);  // unknown request: stalled
}

TEST_F(ProgrammerTest, NorEraseReportsOneStatusBlockPerBlockAndErasesAsTheyAreRead) {
    Plug("vrlx1300-0", Nor());
    Connection c("vrlx1300-0");
    // Program some zeros, then erase three blocks (one more than the data).
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    // 0x10000 bytes is the largest single transfer these tests make succeed (one more is refused
    // further down), so the last 10 bytes that spill into the second block need a send of their
    // own.
    ASSERT_EQ(c.Send(Bytes(0x10000, 0)), Ok(0x10000));
    ASSERT_EQ(c.Send(Bytes(10, 0)), Ok(10));
    ASSERT_EQ(c.Out(0x87), Ok(0));
    // This only accepts the request. Nothing is erased until the status blocks are read.
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 0, 0, 3, 0x10000)), Ok(14));
    EXPECT_EQ(c.Receive(12), Status(0, 0));
    const Bytes card = Card("vrlx1300-0");
    EXPECT_EQ(card[0xFFFF], 0xFF);
    EXPECT_EQ(card[0x10000], 0x00);  // the second block waits for its status read
    EXPECT_EQ(c.Receive(64), Status(0, 1));  // a status block is a short packet
    // The whole card is blank after two of the three statuses, since only the first two blocks
    // held data.
    EXPECT_EQ(Card("vrlx1300-0"), Bytes(0x40000, 0xFF));
    EXPECT_EQ(c.Receive(12), Status(0, 2));
    Bytes nothing(12);
    EXPECT_EQ(c.Receive(nothing), Refused);  // nothing more to read
    Bytes tooSmall(11);
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 0, 0x10000, 1, 0x10000)), Ok(14));
    // A buffer one byte short fails without using up the status: the next read of 12 bytes still
    // gets sequence 0.
    EXPECT_EQ(c.Receive(tooSmall), (Answer{win::ErrorInsufficientBuffer, 0}));
    EXPECT_EQ(c.Receive(12), Status(0, 0));
}

// Programming can clear bits but not set them; only an erase sets them again. Over F0 0F 12, the
// bytes 80 0F pass because they only clear bits or leave them, while 13 over 12 is refused.
TEST_F(ProgrammerTest, NorProgrammingNeedsAnEraseFirst) {
    Plug("vrlx1300-0", Nor());
    Connection c("vrlx1300-0");
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes{0xF0, 0x0F, 0x12}), Ok(3));
    EXPECT_EQ(c.Out(0x87), Ok(0));
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes{0x80, 0x0F, 0x13}), Refused);  // 0x13 needs bit 0 of 0x12 set again
    EXPECT_EQ(c.Out(0x87), Refused);                      // the failed write has ended
    const Bytes card = Card("vrlx1300-0");
    // The bytes ahead of the offending one stay programmed although the send reported 0 bytes, so
    // a failed write can leave the card partly changed.
    EXPECT_EQ(Bytes(card.begin(), card.begin() + 4), (Bytes{0x80, 0x0F, 0x12, 0xFF}));
    EraseAll(c, 1, 0, 0x10000);
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes{0x80, 0x0F, 0x13}), Ok(3));
}

// The chips form one address space for a stream. Starting at 0x3FFFE of chip 0, bytes 1 and 2 fill
// its last two cells, and 3 and 4 land at offsets 0 and 1 of chip 1.
TEST_F(ProgrammerTest, NorStreamsRunOverTheChipsAndPastTheCardEnd) {
    Plug("vrlx1300-0", Nor(2));
    Connection c("vrlx1300-0");
    // Start near the end of chip 0 and run into chip 1.
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x3FFFE, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes{1, 2, 3, 4}), Ok(4));
    ASSERT_EQ(c.Out(0x87), Ok(0));
    // The last bytes of the card and beyond: written bytes fall off, reads give 0xFF.
    ASSERT_EQ(c.Out(0x86, TransferBlock(1, 4, 0x3FFFF, 0)), Ok(10));
    // Only the 5 has a cell. The 6 and 7 lie past the card, yet the answer counts all three bytes.
    EXPECT_EQ(c.Send(Bytes{5, 6, 7}), Ok(3));
    ASSERT_EQ(c.Out(0x87), Ok(0));
    ASSERT_EQ(c.Out(0x81, TransferBlock(0, 4, 0x3FFFC, 0)), Ok(10));
    EXPECT_EQ(c.Receive(8), (Bytes{0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF}));
    ASSERT_EQ(c.Out(0x83), Ok(0));
    ASSERT_EQ(c.Out(0x81, TransferBlock(1, 4, 0x3FFFF, 0x80000000)), Ok(10));  // the other read command
    EXPECT_EQ(c.Receive(3), (Bytes{5, 0xFF, 0xFF}));
    // Erasing past the card's end still reports each block.
    ASSERT_EQ(c.Out(0x85, EraseBlock(1, 0, 0x30000, 3, 0x10000)), Ok(14));
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.Receive(12), Status(1, i));
    }
    // The last cell of chip 1, at 0x40000 + 0x3FFFF in the dump; it held the 5 written above.
    EXPECT_EQ(Card("vrlx1300-0")[0x7FFFF], 0xFF);
}

// The programmer runs one transfer at a time, and an end request must match its kind. A refused
// request answers with the device error, while a malformed control call gives a parameter or
// function error.
TEST_F(ProgrammerTest, RequestsOutOfOrderOrOutOfShapeAreRefused) {
    Plug("vrlx1300-0", Nor());
    Connection c("vrlx1300-0");
    EXPECT_EQ(c.Out(0x83), Refused);          // no read running
    EXPECT_EQ(c.Out(0x87), Refused);          // no write running
    EXPECT_EQ(c.Send(Bytes(16)), Refused);    // data outside a write
    Bytes nothing(16);
    EXPECT_EQ(c.Receive(nothing), Refused);   // nothing to read
    ASSERT_EQ(c.Out(0x81, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes(16)), Refused);    // writing during a read
    EXPECT_EQ(c.Out(0x87), Refused);
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));  // a new begin ends the read
    EXPECT_EQ(c.Out(0x83), Refused);
    EXPECT_EQ(c.Receive(nothing), Refused);

    const Bytes misfits[] = {
        TransferBlock(1, 4, 0, 0),        // no chip 1
        TransferBlock(0, 3, 0, 0),        // address bytes of another chip
        TransferBlock(0, 4, 0, 512),      // NOR takes no pages
        TransferBlock(0, 4, 0x40000, 0),  // beyond the chip
        Bytes(9),                         // short block
    };
    for (const Bytes& block : misfits) {
        EXPECT_EQ(c.Out(0x86, block), Refused);
    }
    // 0x8000 is the middle of a 64 KB block; an erase has to start on a block boundary.
    EXPECT_EQ(c.Out(0x85, EraseBlock(0, 0, 0x8000, 1, 0x10000)), Refused);  // not on a block
    EXPECT_EQ(c.Out(0x85, EraseBlock(0, 0, 0, 1, 0x8000)), Refused);        // not the chip's block size
    EXPECT_EQ(c.Out(0x85, EraseBlock(0, 4, 0, 1, 0x10000)), Refused);       // wrong address bytes
    EXPECT_EQ(c.Out(0x83, Bytes(1)), Refused);                               // ends take no data

    Bytes out(4);
    // Both bulk calls name the wrong pipe: reading belongs to pipe 0 and writing to pipe 1.
    EXPECT_EQ(c.Call(devsim::control::BulkRead, Bytes{1, 0, 0, 0}, out), (Answer{win::ErrorInvalidParameter, 0}));
    EXPECT_EQ(c.Call(devsim::control::BulkWrite, Bytes{0, 0, 0, 0}, out), (Answer{win::ErrorInvalidParameter, 0}));
    // The second header byte is 1 where the programmer expects 2, so the call is rejected before
    // the otherwise valid request 0x82 counts.
    EXPECT_EQ(c.Call(devsim::control::VendorRequest, Bytes{1, 1, 0, 0, 0x82, 0, 0, 0, 0, 0}, out),
              (Answer{win::ErrorInvalidParameter, 0}));
    EXPECT_EQ(c.Call(0x222000, Bytes{}, out), (Answer{win::ErrorInvalidFunction, 0}));
    // One byte over the 64 KB limit. The read is begun first so that the size, not a missing read,
    // is what gets refused.
    Bytes huge(0x10001);
    ASSERT_EQ(c.Out(0x81, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Receive(huge), (Answer{win::ErrorInvalidParameter, 0}));
    EXPECT_EQ(c.Call(devsim::control::AbortPipe, Bytes{0, 0, 0, 0}, out), Ok(0));
    EXPECT_EQ(c.Call(devsim::control::Reset, Bytes{}, out), Ok(0));
    EXPECT_EQ(c.Receive(nothing), Refused);  // the reset ended the read
}

TEST_F(ProgrammerTest, NandMovesRawPagesWithTheirSpareBytes) {
    Plug("vrlx1200-0", Nand());
    Connection c("vrlx1200-0");
    Bytes pages(3 * 528);
    // Multiplying by 7 gives neighbouring pages different contents: they start with 0x00, 0x70 and
    // 0xE0. A page stored in the wrong place would show.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Pages arrive in pieces that do not follow page boundaries.
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));
    EXPECT_EQ(c.Send(Bytes(pages.begin(), pages.begin() + 700)), Ok(700));
    // 700 + 456 is 1156 bytes: two whole pages of 528 and 100 bytes of a third. The programmer
    // holds the partial page back across sends until it is complete.
    EXPECT_EQ(c.Send(Bytes(pages.begin() + 700, pages.begin() + 1056 + 100)), Ok(456));
    ASSERT_EQ(c.Out(0x87), Ok(0));  // the unfinished third page is never programmed
    const Bytes raw = Card("vrlx1200-0", true);
    EXPECT_EQ(Bytes(raw.begin() + 16 * 528, raw.begin() + 18 * 528), Bytes(pages.begin(), pages.begin() + 1056));
    EXPECT_EQ(raw[18 * 528], 0xFF);
    // A read streams raw pages from the start page on, as far as the host asks.
    ASSERT_EQ(c.Out(0x81, TransferBlock(0, 4, 0x2200, 0x80000200)), Ok(10));
    const Bytes back = c.Receive(576);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 528), Bytes(pages.begin() + 528, pages.begin() + 1056));
    // 576 bytes are one page and 48 bytes of the next, which was never programmed and reads as
    // erased.
    EXPECT_EQ(Bytes(back.begin() + 528, back.end()), Bytes(48, 0xFF));
    ASSERT_EQ(c.Out(0x83), Ok(0));
    // NAND pages, too, are only programmed over erased cells.
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));
    // The first byte of page 16 is 0x00, so 0x0F would need bits set again. The refusal comes with
    // the send that completes the page.
    EXPECT_EQ(c.Send(Bytes(528, 0x0F)), Refused);
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 3, 0x2000, 1, 0x2000)), Ok(14));
    EXPECT_EQ(c.Receive(12), Status(0, 0));
    // 64 KB / 512 is 128 pages. All are blank, so the data had gone to block 1 alone and the
    // refused page left nothing elsewhere.
    EXPECT_EQ(Card("vrlx1200-0", true), Bytes(128 * 528, 0xFF));
    EXPECT_EQ(c.Out(0x81, TransferBlock(0, 4, 0x2100, 512)), Refused);  // not on a page
    EXPECT_EQ(c.Out(0x81, TransferBlock(0, 4, 0x2000, 0)), Refused);    // NAND needs its page length
}

// Block 2 of the NAND card is physically bad: its cells keep what they hold,
// and the trace says so for each erase and page program that reached it.
TEST_F(ProgrammerTest, BadBlocksHoldNeitherErasesNorProgramsAndFlippedBitsReadFlipped) {
    devsim::ProgrammerEntry_t entry = Nand();
    entry.badBlocks = {2};
    entry.trace = true;
    Plug("vrlx1200-0", entry);
    Connection c("vrlx1200-0");
    const Bytes page(528, 0x3C);
    // 17 pages go out in two sends, since each is limited to 64 KB at most. The last one, page 32,
    // is the first page of the bad block.
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));  // pages 16 to 30 of block 1
    ASSERT_EQ(c.Send(Bytes(15 * 528, 0x3C)), Ok(15 * 528));           // then 31, and 32 of block 2
    // The send is answered in full although page 32 is not held; the host can find the loss only
    // by reading back.
    ASSERT_EQ(c.Send(Bytes(2 * 528, 0x3C)), Ok(2 * 528));
    ASSERT_EQ(c.Out(0x87), Ok(0));
    Bytes raw = Card("vrlx1200-0", true);
    EXPECT_EQ(Bytes(raw.begin() + 31 * 528, raw.begin() + 32 * 528), page);
    EXPECT_EQ(Bytes(raw.begin() + 32 * 528, raw.begin() + 34 * 528), Bytes(2 * 528, 0xFF));
    // The erase of the bad block gives a normal status as well, so a status block is no proof that
    // the cells are blank.
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 3, 0x2000, 2, 0x2000)), Ok(14));
    EXPECT_EQ(c.Receive(12), Status(0, 0));
    EXPECT_EQ(c.Receive(12), Status(0, 1));

    std::ifstream in(m_folder.GetPath() / "vrlx1200-0.trace");
    std::vector<std::string> notes;
    for (std::string line; std::getline(in, line);) {
        // Cuts each trace line down to its bracketed note; lines without one are skipped.
        const std::size_t at = line.find(" (");
        if (at != std::string::npos) {
            notes.push_back(line.substr(at));
        }
    }
    EXPECT_EQ(notes, (std::vector<std::string>{" (bad block 2: program of page 32 not held)",
                                               " (bad block 2: erase not held)"}));

    // One bit of page 3 and one of its spare read flipped, every time.
    Change("vrlx1200-0", [](devsim::ProgrammerEntry_t& e) { e.faults.flips = {{3, 0, 0}, {3, 527, 7}}; });
    for (int time = 0; time < 2; ++time) {
        // 0x400 is page 2, so page 3 is the second page in the buffer. Flipping bit 0 of 0xFF
        // gives 0xFE at its first byte, and flipping bit 7 gives 0x7F at its last.
        ASSERT_EQ(c.Out(0x81, TransferBlock(0, 4, 0x400, 512)), Ok(10));
        const Bytes back = c.Receive(2 * 528);
        EXPECT_EQ(back[528], 0xFE);
        EXPECT_EQ(back[2 * 528 - 1], 0x7F);
        EXPECT_EQ(std::count(back.begin(), back.end(), 0xFF), 2 * 528 - 2);
        ASSERT_EQ(c.Out(0x83), Ok(0));
    }
}

TEST_F(ProgrammerTest, FaultsNoCardRefusedRequestsAndShortTransfers) {
    devsim::ProgrammerEntry_t entry = Nor();
    entry.card.inserted = false;
    Plug("vrlx1300-0", entry);
    Connection c("vrlx1300-0");
    // Without a card the identification still succeeds and returns four zeros; this is how the
    // host learns that the slot is empty.
    EXPECT_EQ(c.In(0x82, 4), Bytes(4, 0));
    EXPECT_EQ(c.Out(0x81, TransferBlock(0, 4, 0, 0)), Refused);
    Bytes serial(4);
    EXPECT_EQ(c.In(0x8C, serial), Refused);
    EXPECT_EQ(c.In(0x8A, 64).size(), 64u);  // the programmer itself still answers

    Change("vrlx1300-0", [](devsim::ProgrammerEntry_t& e) {
        e.card.inserted = true;
        e.faults.refused = {"0x8c", "reset"};
        // Caps bulk transfers at 11 bytes and still reports success. The 14-byte erase block below
        // passes whole, so vendor requests are not cut.
        e.faults.shortTransfer = 11;
    });
    EXPECT_EQ(c.In(0x8C, serial), Refused);
    Bytes none;
    EXPECT_EQ(c.Call(devsim::control::Reset, Bytes{}, none), Refused);
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 0, 0, 1, 0x10000)), Ok(14));
    Bytes status = Status(0, 0);
    status.pop_back();
    EXPECT_EQ(c.Receive(12), status);
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    // The caller has to look at the count: the call succeeds, but only 11 of the 4096 bytes went
    // through.
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Ok(11));

    // Replaces the whole refusal list, so from here on it is opening that fails, with the device
    // error rather than not found.
    Change("vrlx1300-0", [](devsim::ProgrammerEntry_t& e) { e.faults.refused = {"open"}; });
    EXPECT_FALSE(Connection("vrlx1300-0").IsOpen());
    EXPECT_EQ(win::GetLastError(), win::ErrorIoDevice);
}

TEST_F(ProgrammerTest, CardPulledMidWrite) {
    devsim::ProgrammerEntry_t entry = Nor();
    // The limit is crossed inside the third send: two sends move 8192 bytes and 100 more get in.
    entry.faults.pullCardAfter = 8192 + 100;
    Plug("vrlx1300-0", entry);
    Connection c("vrlx1300-0");
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Ok(4096));
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Ok(4096));
    // Refused with a count of 0, although its first 100 bytes did reach the cells, as the dump
    // below shows.
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Refused);
    const devsim::ProgrammerEntry_t after = devsim::GetProgrammer("vrlx1300-0");
    EXPECT_FALSE(after.card.inserted);
    // The fault fires once: the simulator takes it out of the entry and marks the card as not
    // inserted.
    EXPECT_FALSE(after.faults.pullCardAfter);
    EXPECT_EQ(c.In(0x82, 4), Bytes(4, 0));
    EXPECT_EQ(c.Out(0x87), Refused);
    const Bytes card = Card("vrlx1300-0");
    EXPECT_EQ(card[8192 + 99], 0x00);  // what arrived before the card left
    EXPECT_EQ(card[8192 + 100], 0xFF);
}

// A power cut between a block's erase and its new contents: the erase of the
// block named is carried out and answered, then the card is gone.
TEST_F(ProgrammerTest, CardPulledOnceABlockIsErased) {
    devsim::ProgrammerEntry_t entry = Nand();
    entry.faults.pullCardAfterErase = 2;
    Plug("vrlx1200-0", entry);
    Connection c("vrlx1200-0");
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));  // blocks 1 and 2, and page 0 of 3
    // 33 pages from page 16 on: 16 to 31 are block 1, 32 to 47 block 2, and page 48 is the first
    // of block 3.
    ASSERT_EQ(c.Send(Bytes(33 * 528, 0x3C)), Ok(33 * 528));
    ASSERT_EQ(c.Out(0x87), Ok(0));
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 3, 0x2000, 2, 0x2000)), Ok(14));
    EXPECT_EQ(c.Receive(12), Status(0, 0));
    // Block 1 is not the block named in the fault, so its erase leaves the card in place.
    EXPECT_TRUE(devsim::GetProgrammer("vrlx1200-0").card.inserted);
    EXPECT_EQ(c.Receive(12), Status(0, 1));
    const devsim::ProgrammerEntry_t after = devsim::GetProgrammer("vrlx1200-0");
    EXPECT_FALSE(after.card.inserted);
    EXPECT_FALSE(after.faults.pullCardAfterErase);
    EXPECT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x4000, 512)), Refused);
    const Bytes raw = Card("vrlx1200-0", true);
    // Blocks 1 and 2 are blank, and page 48 just behind them still holds its data.
    EXPECT_EQ(Bytes(raw.begin() + 16 * 528, raw.begin() + 48 * 528), Bytes(32 * 528, 0xFF));
    EXPECT_EQ(Bytes(raw.begin() + 48 * 528, raw.begin() + 49 * 528), Bytes(528, 0x3C));

    // Erases of the block to let pass first: counted down in the entry.
    entry.faults.erasesBeforePull = 1;
    Plug("vrlx1200-0", entry);
    Connection again("vrlx1200-0");
    ASSERT_EQ(again.Out(0x85, EraseBlock(0, 3, 0x4000, 1, 0x2000)), Ok(14));
    EXPECT_EQ(again.Receive(12), Status(0, 0));
    const devsim::ProgrammerEntry_t counted = devsim::GetProgrammer("vrlx1200-0");
    EXPECT_TRUE(counted.card.inserted);
    // Zero means that the next erase of the block pulls the card; that is different from an empty
    // fault, which never fires.
    EXPECT_EQ(counted.faults.erasesBeforePull, 0u);
    ASSERT_EQ(again.Out(0x85, EraseBlock(0, 3, 0x4000, 1, 0x2000)), Ok(14));
    EXPECT_EQ(again.Receive(12), Status(0, 0));
    EXPECT_FALSE(devsim::GetProgrammer("vrlx1200-0").card.inserted);
}

// A pull, a refusal or a request left unanswered, between any two changes
// of the card: erase and write requests count as they end, whatever blocks
// or pages they hold.
TEST_F(ProgrammerTest, CardPulledOrARequestRefusedAfterSomeChanges) {
    devsim::ProgrammerEntry_t entry = Nand();
    entry.faults.pullCardAfterChanges = 2;
    Plug("vrlx1200-0", entry);
    Connection c("vrlx1200-0");
    ASSERT_EQ(c.Out(0x85, EraseBlock(0, 3, 0x2000, 2, 0x2000)), Ok(14));
    EXPECT_EQ(c.Receive(12), Status(0, 0));
    EXPECT_EQ(c.Receive(12), Status(0, 1));
    // Two blocks were erased, yet the count drops by one only, once the last status has been read.
    EXPECT_EQ(devsim::GetProgrammer("vrlx1200-0").faults.pullCardAfterChanges, 1u);
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));
    ASSERT_EQ(c.Send(Bytes(2 * 528, 0x3C)), Ok(2 * 528));
    // The pages are already programmed, but the write counts as a change only when its end request
    // arrives.
    EXPECT_TRUE(devsim::GetProgrammer("vrlx1200-0").card.inserted);
    // The end request that completes the second change is still answered normally; the card is
    // gone right after it.
    EXPECT_EQ(c.Out(0x87), Ok(0));
    const devsim::ProgrammerEntry_t after = devsim::GetProgrammer("vrlx1200-0");
    EXPECT_FALSE(after.card.inserted);
    EXPECT_FALSE(after.faults.pullCardAfterChanges);
    const Bytes raw = Card("vrlx1200-0", true);
    EXPECT_EQ(Bytes(raw.begin() + 16 * 528, raw.begin() + 18 * 528), Bytes(2 * 528, 0x3C));

    // A refusal strikes the request after the change, once.
    entry.faults.pullCardAfterChanges.reset();
    entry.faults.refuseAfterChanges = 1;
    Plug("vrlx1200-0", entry);
    Connection again("vrlx1200-0");
    ASSERT_EQ(again.Out(0x85, EraseBlock(0, 3, 0x2000, 1, 0x2000)), Ok(14));
    EXPECT_EQ(again.Receive(12), Status(0, 0));
    EXPECT_EQ(again.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Refused);
    const devsim::ProgrammerEntry_t refused = devsim::GetProgrammer("vrlx1200-0");
    EXPECT_TRUE(refused.card.inserted);
    // Cleared after striking once, which is why the same request passes on the second try.
    EXPECT_FALSE(refused.faults.refuseAfterChanges);
    EXPECT_EQ(again.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));

    // A request left without an answer likewise, once: the driver waits for it.
    entry.faults.refuseAfterChanges.reset();
    entry.faults.hangAfterChanges = 1;
    Plug("vrlx1200-0", entry);
    Connection third("vrlx1200-0");
    ASSERT_EQ(third.Out(0x85, EraseBlock(0, 3, 0x2000, 1, 0x2000)), Ok(14));
    // Accepting the erase does not count yet; the counter moves when its only status is read, and
    // at 0 the next request is the one left hanging.
    EXPECT_EQ(devsim::GetProgrammer("vrlx1200-0").faults.hangAfterChanges, 1u);
    EXPECT_EQ(third.Receive(12), Status(0, 0));
    EXPECT_EQ(devsim::GetProgrammer("vrlx1200-0").faults.hangAfterChanges, 0u);
    // The simulator does not block the test: it returns a code of its own for a request that gets
    // no answer.
    EXPECT_EQ(third.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), (Answer{devsim::NoAnswer, 0}));
    const devsim::ProgrammerEntry_t hung = devsim::GetProgrammer("vrlx1200-0");
    EXPECT_TRUE(hung.card.inserted);
    EXPECT_FALSE(hung.faults.hangAfterChanges);
    EXPECT_EQ(third.Out(0x86, TransferBlock(0, 4, 0x2000, 512)), Ok(10));
}

// The faults fail their requests with the code the entry gives: a refused
// request, and the write that pulls the card, as a programmer gone from the
// bus answers them.
TEST_F(ProgrammerTest, FaultsFailWithTheCodeTheEntryGives) {
    devsim::ProgrammerEntry_t entry = Nor();
    // The 4096-byte send crosses this limit, so it pulls the card and fails with the entry's code
    // instead of the usual device error.
    entry.faults.pullCardAfter = 100;
    entry.faults.error = win::ErrorFileNotFound;
    Plug("vrlx1300-0", entry);
    Connection c("vrlx1300-0");
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes(4096, 0)), (Answer{win::ErrorFileNotFound, 0}));
    EXPECT_FALSE(devsim::GetProgrammer("vrlx1300-0").card.inserted);
    Change("vrlx1300-0", [](devsim::ProgrammerEntry_t& e) {
        e.card.inserted = true;
        e.faults.refused = {"0x85"};
        e.faults.error = win::ErrorOperationAborted;
    });
    EXPECT_EQ(c.Out(0x85, EraseBlock(0, 0, 0, 1, 0x10000)), (Answer{win::ErrorOperationAborted, 0}));
}

// The programmer reads its entry again only when the file changed; an entry
// older than the file system's clock tick is kept between calls. A change
// made by another process, or in place to the same length, still counts
// from the next call on.
void LetTheEntryAge() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST_F(ProgrammerTest, AnotherProcessPullsTheCardBeforeTheNextTransfer) {
    Plug("vrlx1300-0", Nor());
    Connection c("vrlx1300-0");
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Ok(4096));
    // The send after this wait works from an entry old enough to be kept, so the tool's change
    // must be noticed against a kept copy.
    LetTheEntryAge();
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Ok(4096));
    // The path is quoted for the shell. The limit counts from the start of the running write,
    // including the 8192 bytes sent before the fault was set, so only 8 more fit.
    const std::string tool = std::string("'") + DEVSIM_TOOL + "' fault vrlx1300-0 --pull-card-after 8200";
    ASSERT_EQ(std::system(tool.c_str()), 0);
    EXPECT_EQ(c.Send(Bytes(4096, 0)), Refused);
    EXPECT_FALSE(devsim::GetProgrammer("vrlx1300-0").card.inserted);
    EXPECT_EQ(c.In(0x82, 4), Bytes(4, 0));
    const Bytes card = Card("vrlx1300-0");
    EXPECT_EQ(card[8199], 0x00);  // the 8 bytes that went before the card left
    EXPECT_EQ(card[8200], 0xFF);
}

// Cells loaded by another process while a write runs are programmed over as
// they are: a byte that needs a bit set again is refused.
TEST_F(ProgrammerTest, ACardLoadedByAnotherProcessIsSeenAtTheNextTransfer) {
    Plug("vrlx1300-0", Nor());
    Connection c("vrlx1300-0");
    ASSERT_EQ(c.Out(0x86, TransferBlock(0, 4, 0, 0)), Ok(10));
    EXPECT_EQ(c.Send(Bytes(4096, 0xF0)), Ok(4096));
    LetTheEntryAge();
    EXPECT_EQ(c.Send(Bytes(4096, 0xF0)), Ok(4096));
    const std::filesystem::path zeros = m_folder.GetPath() / "zeros.bin";
    // The temporary stream is closed at the end of the statement, so the tool finds all 4096 zeros
    // in the file.
    std::ofstream(zeros, std::ios::binary) << std::string(4096, '\0');
    const std::string tool =
        std::string("'") + DEVSIM_TOOL + "' load vrlx1300-0 '" + zeros.string() + "' --raw --offset 8192";
    ASSERT_EQ(std::system(tool.c_str()), 0);
    // The stream has reached offset 8192, just where the zeros were loaded. 0xF0 over 0x00 needs
    // bits set, so the first byte already fails.
    EXPECT_EQ(c.Send(Bytes(4096, 0xF0)), Refused);
    const Bytes card = Card("vrlx1300-0");
    EXPECT_EQ(card[8191], 0xF0);
    EXPECT_EQ(card[8192], 0x00);
}

TEST_F(ProgrammerTest, AnEntryRewrittenInPlaceToTheSameLengthIsSeenAtTheNextCall) {
    // Runs once with an entry just written and once with one old enough to be kept, as the two may
    // be checked for changes in different ways.
    for (const bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "aged" : "fresh");
        devsim::ProgrammerEntry_t entry = Nor();
        entry.faults.refused = {"0x8a"};
        Plug("vrlx1300-0", entry);
        Connection c("vrlx1300-0");
        if (aged) {
            LetTheEntryAge();
        }
        Bytes serial(4);
        EXPECT_EQ(c.In(0x8C, serial), Ok(4));
        Bytes description(64);
        EXPECT_EQ(c.In(0x8A, description), Refused);

        // Same file, same length: only the text and the time stamps change.
        const std::filesystem::path path = m_folder.GetPath() / "vrlx1300-0";
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string edited = text.str();
        const std::size_t at = edited.find("fault.refuse = 0x8a");
        // Guards the edit: it depends on the exact spelling the simulator uses when it writes the
        // entry.
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, 19, "fault.refuse = 0x8c");
        // Opening for both input and output does not truncate, so the same file is overwritten in
        // place and its length stays as it was.
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << edited;

        // The refusal has moved from the description to the serial number, so both answers are the
        // reverse of those above.
        EXPECT_EQ(c.In(0x8C, serial), Refused);
        EXPECT_EQ(c.In(0x8A, description), Ok(64));
    }
}

TEST_F(ProgrammerTest, UnpluggingEndsEveryRequestAndSecondConnectionsShareTheProgrammer) {
    Plug("vrlx1300-0", Nor());
    Connection first("vrlx1300-0");
    Connection second("vrlx1300-0");
    ASSERT_EQ(first.Out(0x81, TransferBlock(0, 4, 0, 0)), Ok(10));
    // The read begun through the first connection is ended through the second, because the running
    // transfer belongs to the programmer.
    EXPECT_EQ(second.Out(0x83), Ok(0));  // one programmer behind both
    devsim::RemoveDevice("vrlx1300-0");
    Bytes id(4);
    // An open connection to a removed device answers not ready, even to an abort, while a new open
    // finds no device at all.
    EXPECT_EQ(first.In(0x82, id), (Answer{win::ErrorNotReady, 0}));
    Bytes none;
    EXPECT_EQ(first.Call(devsim::control::AbortPipe, Bytes{0, 0, 0, 0}, none), (Answer{win::ErrorNotReady, 0}));
    EXPECT_FALSE(Connection("vrlx1300-0").IsOpen());
    EXPECT_EQ(win::GetLastError(), win::ErrorFileNotFound);
}

// Closing works once. After that the handle is unknown to every call, and a control call on it
// also sets the returned count to 0.
TEST_F(ProgrammerTest, ClosedHandlesAreInvalid) {
    Plug("vrlx1300-0", Nor());
    const devsim::Handle_t handle = devsim::OpenDevice(L"\\\\.\\vrlx1300-0");
    ASSERT_NE(handle, devsim::InvalidHandle);
    EXPECT_TRUE(devsim::IsOpenDevice(handle));
    EXPECT_TRUE(devsim::CloseDevice(handle));
    EXPECT_FALSE(devsim::IsOpenDevice(handle));
    EXPECT_FALSE(devsim::CloseDevice(handle));
    std::uint32_t returned = 7;
    EXPECT_FALSE(devsim::DeviceIoControl(handle, devsim::control::Reset, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(win::GetLastError(), win::ErrorInvalidHandle);
    EXPECT_EQ(returned, 0u);
}

TEST_F(ProgrammerTest, TraceRecordsEveryControlCall) {
    devsim::ProgrammerEntry_t entry = Nor();
    entry.trace = true;
    Plug("vrlx1300-0", entry);
    {
        // The answers are ignored on purpose, as the trace has to show them. The connection closes
        // before the file is read, and neither the open nor the close adds a line.
        Connection c("vrlx1300-0");
        c.In(0x82, 4);
        c.Out(0x86, TransferBlock(0, 4, 0, 0));
        c.Send(Bytes(4096, 0));
        c.Out(0x83);
        Bytes none;
        c.Call(devsim::control::AbortPipe, Bytes{1, 0, 0, 0}, none);
    }
    std::ifstream in(m_folder.GetPath() / "vrlx1300-0.trace");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Request bytes and small replies are written out, while a bulk write shows only its size.
    // Ending a read during a write is recorded as error 1117, the Windows I/O device error.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "vendor in=01 02 00 00 82 00 00 00 00 00 out[4] -> ok 4: 01 41 01 01",
                         "vendor in=00 02 00 00 86 00 00 00 00 00 out=00 04 00 00 00 00 00 00 00 00 -> ok 10",
                         "bulk-write in=01 00 00 00 out[4096] -> ok 4096",
                         "vendor in=00 02 00 00 83 00 00 00 00 00 -> error 1117",
                         "abort-pipe in=01 00 00 00 -> ok 0",
                     }));
}

}  // namespace
