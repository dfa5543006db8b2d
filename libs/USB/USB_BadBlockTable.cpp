/*
 * Keeps the bad-block table in memory and in step with its record in block 0, and moves it through
 * other blocks while block 0 is erased. Loading tries block 0, then the copies, and a table found
 * in a copy is written back to block 0 at once. Reads that succeed replace the table held, and
 * each write serialises that same table, so whichever record was read last decides what goes to
 * the card. Backup is meant to run before block 0 is erased and Restore afterwards, with the block
 * and contents that Backup returned.
 */
#include "USB_BadBlockTable.h"

#include "GLO_Exception.h"
#include "USB_DataCardDevice.h"
#include "USB_Exception.h"
#include "USB_RawCard.h"
#include "THR_Progress.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace usb {

namespace {

constexpr std::uint32_t kCopyBlocks = 40;

}  // namespace

// The device, geometry and raw card are kept by reference and must outlive the table.
BadBlockTable_t::BadBlockTable_t(DataCardDevice_t& device, const CardGeometry_t& geometry, RawCard_t& rawCard,
                                 std::uint32_t blockCount, std::vector<std::uint32_t> moreCopyBlocks)
    : m_device(device),
      m_geometry(geometry),
      m_rawCard(rawCard),
      m_blockCount(blockCount),
      m_eraseAddressBytes(geometry.eraseAddressBytes),
      m_blockSize(std::uint32_t{1} << geometry.blockSizeExponent),
      m_moreCopyBlocks(std::move(moreCopyBlocks)),
      m_recordBytes(geometry.bbtLength) {
    m_device.Reset();
    if (ReadFromBlock(0)) {
        return;
    }
    if (!FindCopy()) {
        throw BbtCorrupted_t(__FILE__, __LINE__);
    }
    WriteToBlock0();
}

bool BadBlockTable_t::Parse(const std::uint8_t* record, std::uint32_t length) {
    return ParseBadBlockRecord(record, length, m_blockCount, m_record);
}

void BadBlockTable_t::Serialise(std::uint8_t* buffer, std::uint32_t length) const {
    SerialiseBadBlockRecord(m_record, buffer, length);
}

bool BadBlockTable_t::ReadFromBlock(std::uint32_t block) {
    const std::uint64_t address = std::uint64_t{block} * m_blockSize + m_geometry.bbtOffset;
    try {
        const std::uint32_t count = m_rawCard.Read(address, m_recordBytes.data(), m_geometry.bbtLength);
        GLO_ASSERT(count == m_geometry.bbtLength);
        return Parse(m_recordBytes.data(), m_geometry.bbtLength);
    } catch (const CardCorrupted_t&) {
        return false;
    }
}

bool BadBlockTable_t::FindCopy() {
    for (std::uint32_t block = 1; block <= kCopyBlocks && block < m_blockCount; ++block) {
        if (ReadFromBlock(block)) {
            return true;
        }
    }
    // The search ends at the first block that parses, and that read has already loaded the table.
    // Numbers beyond the card are skipped without a read.
    return std::any_of(m_moreCopyBlocks.begin(), m_moreCopyBlocks.end(),
                       [this](std::uint32_t block) { return block < m_blockCount && ReadFromBlock(block); });
}

void BadBlockTable_t::EraseBlock(std::uint32_t block) {
    m_device.EraseBlocks(0, block * m_blockSize, m_eraseAddressBytes, 1, m_blockSize);
    m_device.ReadStatus(0, 0);
}

void BadBlockTable_t::WriteRecord(std::uint32_t block) {
    Serialise(m_recordBytes.data(), m_geometry.bbtLength);
    const std::uint64_t address = std::uint64_t{block} * m_blockSize + m_geometry.bbtOffset;
    const std::uint32_t count = m_rawCard.Write(address, m_recordBytes.data(), m_geometry.bbtLength);
    GLO_ASSERT(count == m_geometry.bbtLength);
}

void BadBlockTable_t::WriteToBlock0() {
    // The table area stays 0xFF here, since WriteBlock0 puts the record over it before anything is
    // written.
    std::vector<std::uint8_t> image(m_blockSize, 0xFF);
    const std::uint32_t tableEnd = m_geometry.bbtOffset + m_geometry.bbtLength;
    GLO_ASSERT(tableEnd <= m_blockSize);
    GLO_ASSERT(m_rawCard.Read(0, image.data(), m_geometry.bbtOffset) == m_geometry.bbtOffset);
    GLO_ASSERT(m_rawCard.Read(tableEnd, image.data() + tableEnd, m_blockSize - tableEnd) == m_blockSize - tableEnd);
    WriteBlock0(image.data());
}

void BadBlockTable_t::WriteBlock0(const std::uint8_t* image, thr::Progress_t* progress) {
    std::vector<std::uint8_t> block(image, image + m_blockSize);
    Serialise(block.data() + m_geometry.bbtOffset, m_geometry.bbtLength);
    const std::uint32_t page = m_rawCard.GetPageSize();
    const auto erased = [](const std::uint8_t* from, const std::uint8_t* to) {
        return std::all_of(from, to, [](std::uint8_t b) { return b == 0xFF; });
    };
    // Up to the last page that holds a byte other than 0xFF; the pages after
    // it stay erased.
    const auto used = std::find_if(block.rbegin(), block.rend(), [](std::uint8_t b) { return b != 0xFF; });
    // Rounds up to whole pages: with 2048-byte pages and the last used byte at index 5000, (5001 +
    // 2047) / 2048 * 2048 gives 6144, so pages 1 and 2 go in the first request.
    const std::uint32_t end = (static_cast<std::uint32_t>(block.rend() - used) + page - 1) / page * page;
    thr::Progress_t unwatched(std::numeric_limits<std::uint32_t>::max());
    thr::Progress_t& shown = progress != nullptr ? *progress : unwatched;
    EraseBlock(0);
    if (end > page) {
        m_rawCard.WriteRun(page, block.data() + page, end - page);
    }
    // Counts the skipped erased pages too, so that both steps always add up to one whole block.
    shown.Advance(m_blockSize - page);
    if (!erased(block.data(), block.data() + page)) {
        m_rawCard.WriteRun(0, block.data(), page);
    }
    shown.Advance(page);
    std::vector<std::uint8_t> back(m_blockSize);
    m_rawCard.ReadRun(0, back.data(), m_blockSize);
    if (back != block) {
        throw CardCorrupted_t(__FILE__, __LINE__);
    }
}

BadBlockTable_t::Backup_t BadBlockTable_t::Backup() {
    Backup_t backup;
    if (!ReadFromBlock(0)) {
        return backup;
    }
    // Relies on the ascending order of the bad blocks: with 1, 2 and 5 bad, spare moves to 2, then
    // 3, and the loop stops at 5, leaving block 3.
    std::uint32_t spare = 1;
    for (std::uint16_t bad : m_record.blocks) {
        if (bad == spare) {
            ++spare;
        } else if (bad > spare) {
            break;
        }
    }
    backup.contents.resize(m_blockSize);
    // The contents must be read before the erase below, as the caller's copy is then the only one
    // left.
    GLO_ASSERT(m_rawCard.Read(std::uint64_t{spare} * m_blockSize, backup.contents.data(), m_blockSize) ==
               m_blockSize);
    EraseBlock(spare);
    WriteRecord(spare);
    backup.block = spare;
    return backup;
}

void BadBlockTable_t::Restore(std::uint32_t block, const std::vector<std::uint8_t>& saved) {
    // Looked at while block 0 still holds its table: a copy that does not
    // read leaves the table held, which is the one block 0 had.
    if (block != 0) {
        // The result is ignored on purpose: a failed read leaves the table already held, and that
        // one is written instead.
        ReadFromBlock(block);
    } else {
        FindCopy();
    }
    EraseBlock(0);
    try {
        RestoreBlock0(block, saved);
    } catch (...) {
        try {
            // The failed attempt may have left bytes in block 0, so it is erased again before the
            // record is written.
            EraseBlock(0);
            WriteRecord(0);
        } catch (...) {
            // the first failure is the one reported
        }
        // The inner handler has ended by now, so this passes on the exception that RestoreBlock0
        // raised.
        throw;
    }
}

void BadBlockTable_t::RestoreBlock0(std::uint32_t block, const std::vector<std::uint8_t>& saved) {
    // Block 0 gets its table back before the backup block is erased, so the copy there goes only
    // once the record has been written. Without saved contents of a full block, the copy stays
    // where it is.
    WriteRecord(0);
    if (block != 0 && saved.size() == m_blockSize) {
        EraseBlock(block);
        m_rawCard.WriteUsedPages(std::uint64_t{block} * m_blockSize, saved.data(), m_blockSize);
    }
}

}  // namespace usb
