#pragma once
// The device I/O control requests of the GPS units' driver, which both
// backends of the driver layer serve (buffered, no input, an output buffer):
//
//   0x00222000  the driver's interface version: 4 bytes (little-endian)
//   0x00222144  the USB packet size of the unit's pipes: 2 bytes
//   0x00222140  the next piece of an interrupt-pipe packet: up to 64 bytes
//
// The unit's bulk pipes are the device file's reads and writes; a write of no
// bytes sends a zero-length packet.

#include <cstdint>

namespace usb::gps {

inline constexpr std::uint32_t InterfaceVersion = 0x00222000;
inline constexpr std::uint32_t PacketSize = 0x00222144;
inline constexpr std::uint32_t InterruptRead = 0x00222140;

// The most one interrupt read returns.
inline constexpr std::uint32_t InterruptPieceSize = 64;
// The interface version the libusb backend answers.
inline constexpr std::uint32_t LibusbInterfaceVersion = 1;

}  // namespace usb::gps
