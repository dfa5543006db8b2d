#pragma once
// A NAND data card in a data card programmer, seen as one range of logical
// bytes: the good erase blocks of all its chips one after another, the bad
// blocks of its bad-block table left out, and the table's own area in the
// first block kept as it is.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "THR_PhasedProgress.h"
#include "USB_BadBlockTable.h"
#include "USB_CardGeometry.h"
#include "USB_DataCardDevice.h"
#include "USB_Phase.h"
#include "USB_ProgrammerHold.h"
#include "USB_RawCard.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bin {
class istream;
class ostream;
}  // namespace bin

namespace thr {
class Progress_t;
}

namespace usb {

class TransferBuffer_t;

class DataCard_t : private glo::NonCopyable_t {
public:
    // Holds the programmer (usb::ProgrammerHold_t, joined within its
    // thread's transfer) until the card goes, opens it, identifies the card (usb::DataCardMissing_t,
    // usb::DataCardUnknown_t) and loads its bad-block table (usb::BbtCorrupted_t
    // when it has none; copies of it are looked for in blocks 1 to 40 and in
    // the further physical blocks given). The read flag is the geometry's
    // unless given. The abort event stays the caller's: once it is set, the
    // next request ends the operation with glo::Terminate_t.
    DataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath,
               const glo::Optional_t<bool>& readFlag = glo::Optional_t<bool>(),
               std::vector<std::uint32_t> tableCopyBlocks = {});
    virtual ~DataCard_t();

    // Logical bytes from a page-aligned address; a range ending inside a page
    // reads that page and keeps its first bytes. glo::Assert_t before any
    // request when the range ends beyond the capacity.
    virtual void ReadAt(std::uint32_t address, std::uint8_t* destination, std::uint32_t length);
    // The good blocks of the whole card into the stream, zeros in place of the
    // table's pages (phase 11, total the card's size).
    virtual void ReadAll(bin::ostream& stream, thr::PhasedProgress_t<Phase_t>& progress);
    // Writes erased blocks. At address 0 the table's area of block 0 is left
    // out, the write must cover at least the whole block, and the bytes
    // before the table's area go last: a write cut short leaves them erased.
    // glo::Assert_t before any request when it would end beyond the capacity.
    virtual void WriteAt(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                         thr::Progress_t& progress);
    // The stream onto the card from address 0, its bytes at the table's area
    // skipped (phase 10, total the length); glo::Assert_t before any request
    // for a length beyond the capacity.
    virtual void Write(bin::istream& stream, std::uint32_t length, thr::PhasedProgress_t<Phase_t>& progress);
    // Compares the card with the stream as Write put it there, the bytes at
    // the table's area skipped alike (phase 13); false at the first difference.
    virtual bool Verify(bin::istream& stream, std::uint32_t length, thr::PhasedProgress_t<Phase_t>& progress);
    // Every good block, block 0 with its table kept (phase 5, total the blocks).
    virtual void Erase(thr::PhasedProgress_t<Phase_t>& progress);
    // The good blocks of a logical range of whole blocks; glo::Assert_t
    // before any request for a range of part of a block or beyond the card.
    virtual void EraseRange(std::uint32_t address, std::uint32_t length, thr::Progress_t& progress);
    // Block 0 rewritten whole from the image, the first page last and read
    // back (usb::BadBlockTable_t::WriteBlock0). Unlike EraseRange and
    // WriteAt it moves no copy of the table into block 1: for a caller that
    // keeps one in a block the table is looked for in (the blocks given when
    // the card was opened), and whose block 1 may hold data a pull must not
    // cost.
    void RewriteBlock0(const std::uint8_t* image, thr::Progress_t* progress = nullptr);
    // True when every good page is erased (table pages count as erased) (phase 12).
    virtual bool IsBlank(thr::PhasedProgress_t<Phase_t>& progress);
    // Chips x chip size - bad blocks x block size - the table's reserved byte.
    virtual std::uint32_t GetCapacity() const;

    const CardId_t& GetCardId() const { return m_cardId; }
    const CardGeometry_t& GetGeometry() const { return m_geometry; }
    const BadBlockTable_t& GetBadBlockTable() const { return m_table; }

protected:
    DataCardDevice_t& GetDevice() { return m_device; }

private:
    // Processes the card from the cursor up to end, one run of good blocks;
    // false ends the whole operation.
    using Run_t = std::function<bool(std::uint64_t& cursor, std::uint64_t end)>;
    // What a streamed operation does at the very start of the card before
    // the runs; false ends the whole operation.
    using Start_t = std::function<bool(std::uint64_t& cursor)>;

    std::uint32_t BlockCount() const;
    std::uint64_t CardSize() const;
    // The good blocks without the reserved byte.
    std::uint64_t GoodSize() const;
    std::uint8_t ChipOf(std::uint64_t physical) const;

    // Calls segment(physical address, offset in the range, count) for each
    // piece of a logical range, split at bad blocks and chip ends.
    void MapRange(std::uint64_t logical, std::uint64_t length,
                  const std::function<void(std::uint64_t, std::uint64_t, std::uint32_t)>& segment) const;

    // The pattern of the streamed operations: a request per chip, closed and
    // opened again around each bad block, the cursor kept here and mirrored
    // into the progress.
    void WalkCard(bool write, TransferBuffer_t& buffer, thr::Progress_t& progress, const Start_t& start,
                  const Run_t& run);
    void Begin(bool write, std::uint8_t chip, std::uint32_t start);
    void Mirror(thr::Progress_t& progress, std::uint64_t cursor) const;
    // Receives the pages of up to end, one unit at most.
    std::uint32_t ReceivePages(TransferBuffer_t& buffer, std::uint64_t cursor, std::uint64_t end);
    // Ends the current request and begins another at the physical address,
    // with the page counter there.
    void Reopen(bool write, TransferBuffer_t& buffer, std::uint64_t physical);

    void EraseRun(std::uint32_t firstBlock, std::uint32_t count, const std::function<void()>& perBlock);

    // First: taken before the programmer is opened, let go after it is closed.
    ProgrammerHold_t m_hold;
    DataCardDevice_t m_device;
    CardId_t m_cardId{};
    CardGeometry_t m_geometry;
    bool m_readFlag;
    RawCard_t m_rawCard;
    BadBlockTable_t m_table;
    std::uint32_t m_pageSize;
    std::uint32_t m_spareSize;
    std::uint32_t m_rawPageSize;
    std::uint8_t m_eraseAddressBytes;
    std::uint8_t m_addressBytes;
    std::uint64_t m_chipSize;
    std::uint32_t m_blockSize;
};

}  // namespace usb
