#pragma once
// The bad-block table of a NAND data card: the erase blocks that must never
// be written, kept in a record inside the card's first erase block (at the
// geometry's table offset), with a copy in another block while the first one
// is erased.
//
// Record (little-endian, as long as the geometry's table length, >= 334):
//   0   "XBLK"
//   4   "S"
//   5   checksum: the 8-bit sum of bytes 0 to 7 + 2n - 1 is 0
//   6   n, the number of bad blocks (<= 160)
//   8   n block numbers of 16 bits, ascending, counted across the whole card
//   8+2n   creator tag, 9+2n reserved byte, 10+2n a 32-bit value (0 when none)
//   14+2n  zeros
// The trailer is not covered by the checksum; it is carried from the record
// read into every record written.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "USB_CardGeometry.h"

#include <cstdint>
#include <vector>

namespace thr {
class Progress_t;
}

namespace usb {

class DataCardDevice_t;
class RawCard_t;

inline constexpr std::uint32_t MaxBadBlocks = 160;
inline constexpr std::uint32_t MinBadBlockRecordSize = 334;

struct BadBlockRecord_t {
    enum class Creator_t : std::uint8_t { Tag0 = 0, Tag1 = 1, Tag2 = 2 };

    std::vector<std::uint16_t> blocks;  // ascending
    glo::Optional_t<Creator_t> creator;
    glo::Optional_t<std::uint8_t> reserved;
    glo::Optional_t<std::uint32_t> value;
};

// Reads a record of a card with blockCount erase blocks: false (nothing
// changed) when it does not start with "XBLK" "S"; usb::BbtCorrupted_t "BBT is
// corrupted" for a count above 160, a wrong checksum, and block numbers that
// do not ascend or lie beyond the card; glo::Assert_t for a length under 334.
bool ParseBadBlockRecord(const std::uint8_t* record, std::uint32_t length, std::uint32_t blockCount,
                         BadBlockRecord_t& out);
// Builds a record in the whole buffer; glo::Exception_t (empty message) for
// more than 160 blocks, glo::Assert_t for a length under 334.
void SerialiseBadBlockRecord(const BadBlockRecord_t& record, std::uint8_t* buffer, std::uint32_t length);

class BadBlockTable_t : private glo::NonCopyable_t {
public:
    using Creator_t = BadBlockRecord_t::Creator_t;

    // A block's contents before it took the table's copy.
    struct Backup_t {
        std::uint32_t block = 0;  // 0: no copy was made
        std::vector<std::uint8_t> contents;
    };

    // Resets the programmer and loads the table of block 0; when block 0 has
    // none, loads the first copy in blocks 1 to 40, else in the further
    // blocks given (where the card's owner keeps copies of block 0), and
    // rewrites block 0 with it. A card with no readable table anywhere raises
    // usb::BbtCorrupted_t and is left as it is: writing an empty table would
    // forget its bad blocks.
    BadBlockTable_t(DataCardDevice_t& device, const CardGeometry_t& geometry, RawCard_t& rawCard,
                    std::uint32_t blockCount, std::vector<std::uint32_t> moreCopyBlocks = {});

    const std::vector<std::uint16_t>& GetBadBlocks() const { return m_record.blocks; }
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_record.blocks.size()); }
    const glo::Optional_t<Creator_t>& GetCreator() const { return m_record.creator; }
    const glo::Optional_t<std::uint8_t>& GetReserved() const { return m_record.reserved; }
    const glo::Optional_t<std::uint32_t>& GetValue() const { return m_record.value; }
    // The reserved byte, 0 when the record had none.
    std::uint8_t GetReservedByte() const { return m_record.reserved.IsSet() ? m_record.reserved.Get() : 0; }

    // Loads the record of a block: false when there is none or it is
    // corrupt (the table held so far stays then).
    bool ReadFromBlock(std::uint32_t block);
    // Loads the first copy in blocks 1 to 40, then in the further blocks.
    bool FindCopy();
    void Serialise(std::uint8_t* buffer, std::uint32_t length) const;
    // As ParseBadBlockRecord; the table changes only when a record was read.
    bool Parse(const std::uint8_t* record, std::uint32_t length);

    // Erases block 0 and writes it back with the table in its place; the
    // pages of the table area are not read, so a damaged table page does not
    // stop its own repair.
    void WriteToBlock0();
    // The one writer of block 0 whole: erases it and writes the image (one
    // block) with the table in its area, in two requests, the pages after
    // the first up to the last one used, then the first page unless it is
    // all 0xFF, and reads the block back (usb::CardCorrupted_t when it
    // differs). A block 0 cut short by a pull reads with its first page
    // erased; without a copy of the table in a block that FindCopy reads, a
    // pull before the second page is written leaves the card without a
    // table. The progress, when given, advances by the block's bytes as the
    // requests end.
    void WriteBlock0(const std::uint8_t* image, thr::Progress_t* progress = nullptr);
    // Before block 0 is erased: copies the table to the first good block
    // from 1 on, returning that block and what it held (block 0 and nothing
    // when block 0 has no readable table).
    Backup_t Backup();
    // Erases block 0 and writes the table back to it, then puts the saved
    // contents back into the backup block. With block 0 the table comes from
    // the first copy, else from the table held. Whatever fails once block 0
    // is erased, the table held is written back to it before the failure goes on.
    void Restore(std::uint32_t block, const std::vector<std::uint8_t>& saved);

private:
    void EraseBlock(std::uint32_t block);
    void WriteRecord(std::uint32_t block);
    void RestoreBlock0(std::uint32_t block, const std::vector<std::uint8_t>& saved);

    DataCardDevice_t& m_device;
    const CardGeometry_t& m_geometry;
    RawCard_t& m_rawCard;
    std::uint32_t m_blockCount;
    std::uint8_t m_eraseAddressBytes;
    std::uint32_t m_blockSize;
    std::vector<std::uint32_t> m_moreCopyBlocks;
    BadBlockRecord_t m_record;
    std::vector<std::uint8_t> m_recordBytes;
};

}  // namespace usb
