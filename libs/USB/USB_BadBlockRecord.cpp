/*
 * Converts the bad-block record between its byte layout and BadBlockRecord_t, in both directions.
 * Parsing checks the magic, then the count and checksum, then each block number, and hands its
 * result over only when all of them pass. Serialising lays out the same fields and computes the
 * checksum once the bytes it covers are in place. Neither direction touches the card: the caller
 * supplies the buffer.
 */
#include "USB_BadBlockTable.h"

#include "GLO_Exception.h"
#include "USB_Bytes.h"
#include "USB_Exception.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace usb {

namespace {

constexpr std::uint8_t kMagic[5] = {'X', 'B', 'L', 'K', 'S'};

std::uint8_t Sum(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return sum;
}

}  // namespace

bool ParseBadBlockRecord(const std::uint8_t* record, std::uint32_t length, std::uint32_t blockCount,
                         BadBlockRecord_t& out) {
    GLO_ASSERT(length >= MinBadBlockRecordSize);
    if (std::memcmp(record, kMagic, sizeof kMagic) != 0) {
        return false;
    }
    const std::uint32_t n = record[6] | (std::uint32_t{record[7]} << 8);
    // The count is tested first because the sum's length depends on it. At the limit of 160 blocks
    // the record ends at 8 + 320 + 6 = 334 bytes, so the reads here and below stay within the
    // asserted length.
    if (n > MaxBadBlocks || Sum(record, 8 + 2 * n) != 0) {
        throw BbtCorrupted_t(__FILE__, __LINE__);
    }
    BadBlockRecord_t parsed;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint16_t block = static_cast<std::uint16_t>(record[8 + 2 * i] | (record[9 + 2 * i] << 8));
        // The card is mapped around these blocks: one beyond the card or out
        // of order would move every address after it.
        // Nor can block 0, which holds the table: the card is not mapped
        // around it, so its writes and reads would disagree.
        if (block == 0 || block >= blockCount || (!parsed.blocks.empty() && block <= parsed.blocks.back())) {
            throw BbtCorrupted_t(__FILE__, __LINE__);
        }
        parsed.blocks.push_back(block);
    }
    const std::uint8_t* trailer = record + 8 + 2 * n;
    if (trailer[0] <= 2) {
        parsed.creator = static_cast<BadBlockRecord_t::Creator_t>(trailer[0]);
    }
    parsed.reserved = trailer[1];
    const std::uint32_t value = GetLittleEndian32(trailer + 2);
    // A stored 0 means no value, and an unset value is written as 0, so both directions agree.
    if (value != 0) {
        parsed.value = value;
    }
    out = std::move(parsed);
    return true;
}

void SerialiseBadBlockRecord(const BadBlockRecord_t& record, std::uint8_t* buffer, std::uint32_t length) {
    GLO_ASSERT(length >= MinBadBlockRecordSize);
    const std::uint32_t n = static_cast<std::uint32_t>(record.blocks.size());
    if (n > MaxBadBlocks) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    std::fill(buffer, buffer + length, std::uint8_t{0});
    std::memcpy(buffer, kMagic, sizeof kMagic);
    buffer[6] = static_cast<std::uint8_t>(n);
    buffer[7] = static_cast<std::uint8_t>(n >> 8);
    for (std::uint32_t i = 0; i < n; ++i) {
        buffer[8 + 2 * i] = static_cast<std::uint8_t>(record.blocks[i]);
        buffer[9 + 2 * i] = static_cast<std::uint8_t>(record.blocks[i] >> 8);
    }
    // Byte 5 is still 0 from the fill, so it adds nothing to this sum. With block 300 as the only
    // entry the sum is 0xB2 and 0x4E is stored; together they wrap to 0, which is what the parser
    // tests.
    buffer[5] = static_cast<std::uint8_t>(0x100 - Sum(buffer, 8 + 2 * n));
    std::uint8_t* trailer = buffer + 8 + 2 * n;
    trailer[0] = record.creator.IsSet() ? static_cast<std::uint8_t>(record.creator.Get()) : 0;
    trailer[1] = record.reserved.IsSet() ? record.reserved.Get() : 0;
    PutLittleEndian32(trailer + 2, record.value.IsSet() ? record.value.Get() : 0);
}

}  // namespace usb
