/*
 * Packs the parameter blocks sent to the programmer and checks the status blocks it returns. Pipe
 * and vendor request blocks are written low byte first, while transfer, erase and status blocks
 * pass through the two big-endian helpers. The functions keep no state; CheckStatusBlock alone
 * throws, on the first mismatch it meets.
 */
#include "impl/USB_WireBlocks.h"

#include "USB_Exception.h"

namespace usb::impl {

namespace {

// Writes exactly four bytes, so the caller's offset must leave that much room. 0x00000200 is
// stored as 00 00 02 00.
void PutBigEndian32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Bytes are widened to unsigned before shifting; as a plain int, a first byte of 0x80 or more
// would shift into the sign bit.
std::uint32_t GetBigEndian32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

}  // namespace

// Low byte first, the order ProgrammerFile_t::Pipe reads back: pipe 1 becomes 01 00 00 00.
PipeBlock_t EncodePipeBlock(std::uint32_t pipe) {
    return {static_cast<std::uint8_t>(pipe), static_cast<std::uint8_t>(pipe >> 8),
            static_cast<std::uint8_t>(pipe >> 16), static_cast<std::uint8_t>(pipe >> 24)};
}

VendorRequestBlock_t EncodeVendorRequest(std::uint8_t direction, std::uint8_t request, std::uint16_t value,
                                         std::uint16_t index) {
    // direction, type 2 (vendor), recipient 0 (device), reserved, request, padding, value, index
    return {direction,
            2,
            0,
            0,
            request,
            0,
            static_cast<std::uint8_t>(value),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(index),
            static_cast<std::uint8_t>(index >> 8)};
}

TransferBlock_t EncodeTransferBlock(std::uint8_t chip, std::uint8_t addressBytes, std::uint32_t start,
                                    std::uint32_t pageLength) {
    // The two single bytes come first, so the 32-bit fields start at the unaligned offsets 2 and 6
    // and end exactly at byte 10.
    TransferBlock_t block{chip, addressBytes};
    PutBigEndian32(&block[2], start);
    PutBigEndian32(&block[6], pageLength);
    return block;
}

EraseBlock_t EncodeEraseBlock(std::uint8_t chip, std::uint8_t addressBytes, std::uint32_t start,
                              std::uint32_t blockCount, std::uint32_t blockSize) {
    EraseBlock_t block{chip, addressBytes};
    PutBigEndian32(&block[2], start);
    PutBigEndian32(&block[6], blockCount);
    // Fills bytes 10 to 13, the last of the 14.
    PutBigEndian32(&block[10], blockSize);
    return block;
}

Status_t DecodeStatusBlock(const StatusBlock_t& block) {
    return {GetBigEndian32(&block[0]), GetBigEndian32(&block[4]), GetBigEndian32(&block[8])};
}

// A status block that is short or says something else is the programmer's
// wrong answer: a failure of the communication with it (a usb::Exception_t,
// so every caller that tells a failed exchange tells this one too), with an
// empty message.
void CheckStatusBlock(const StatusBlock_t& block, std::uint32_t received, std::uint32_t chip,
                      std::uint32_t sequence) {
    // Must precede decoding: the array holds 12 bytes however few arrived, so the rest would not
    // be from this answer.
    if (received != block.size()) {
        throw usb::Exception_t(__FILE__, __LINE__);
    }
    const Status_t status = DecodeStatusBlock(block);
    if (status.magic != StatusMagic) {
        throw usb::Exception_t(__FILE__, __LINE__);
    }
    if (status.chip != chip) {
        throw usb::Exception_t(__FILE__, __LINE__);
    }
    // Tells apart answers for the same chip, so a status belonging to another step is not
    // accepted.
    if (status.sequence != sequence) {
        throw usb::Exception_t(__FILE__, __LINE__);
    }
}

}  // namespace usb::impl
