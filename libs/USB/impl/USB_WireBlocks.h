#pragma once
// The byte-exact blocks that travel to the programmer's driver and back.
// 16-bit fields of the driver's blocks are little-endian, 32-bit fields of the
// programmer's own parameter and status blocks big-endian.

#include "USB_ProgrammerControls.h"

#include <array>
#include <cstdint>

namespace usb::impl {

// Control codes of the driver.
inline constexpr std::uint32_t ControlBulkRead = control::BulkRead;
inline constexpr std::uint32_t ControlBulkWrite = control::BulkWrite;
inline constexpr std::uint32_t ControlVendorRequest = control::VendorRequest;
inline constexpr std::uint32_t ControlAbortPipe = control::AbortPipe;
inline constexpr std::uint32_t ControlReset = control::Reset;

// Pipes: 0 carries data from the programmer, 1 data to it.
inline constexpr std::uint32_t PipeIn = 0;
inline constexpr std::uint32_t PipeOut = 1;

// Vendor requests of the programmer.
inline constexpr std::uint8_t RequestBeginRead = 0x81;
inline constexpr std::uint8_t RequestCardId = 0x82;
inline constexpr std::uint8_t RequestEndRead = 0x83;
inline constexpr std::uint8_t RequestErase = 0x85;
inline constexpr std::uint8_t RequestBeginWrite = 0x86;
inline constexpr std::uint8_t RequestEndWrite = 0x87;
inline constexpr std::uint8_t RequestDescription = 0x8A;
inline constexpr std::uint8_t RequestSerialNumber = 0x8C;

inline constexpr std::uint32_t StatusMagic = 0x426C4B65;  // "BlKe"
inline constexpr std::uint32_t ReadFlagClearBit = 0x80000000u;
inline constexpr std::size_t DescriptionSize = 64;

using PipeBlock_t = std::array<std::uint8_t, 4>;
using VendorRequestBlock_t = std::array<std::uint8_t, 10>;
using TransferBlock_t = std::array<std::uint8_t, 10>;
using EraseBlock_t = std::array<std::uint8_t, 14>;
using StatusBlock_t = std::array<std::uint8_t, 12>;

struct Status_t {
    std::uint32_t magic;
    std::uint32_t chip;
    std::uint32_t sequence;
};

PipeBlock_t EncodePipeBlock(std::uint32_t pipe);
// direction: 0 host to device, 1 device to host.
VendorRequestBlock_t EncodeVendorRequest(std::uint8_t direction, std::uint8_t request, std::uint16_t value,
                                         std::uint16_t index);
// The data stage of a begin read or write; for a read the caller has already
// put the read flag into bit 31 of the page length.
TransferBlock_t EncodeTransferBlock(std::uint8_t chip, std::uint8_t addressBytes, std::uint32_t start,
                                    std::uint32_t pageLength);
EraseBlock_t EncodeEraseBlock(std::uint8_t chip, std::uint8_t addressBytes, std::uint32_t start,
                              std::uint32_t blockCount, std::uint32_t blockSize);
Status_t DecodeStatusBlock(const StatusBlock_t& block);
// The status block of one erased block must be whole (12 bytes received) and
// carry the magic, the expected chip and the expected sequence number;
// otherwise usb::Exception_t (a glo::Exception_t, and a communication
// failure) with an empty message.
void CheckStatusBlock(const StatusBlock_t& block, std::uint32_t received, std::uint32_t chip,
                      std::uint32_t sequence);

}  // namespace usb::impl
