#pragma once
// The device I/O control requests of the card programmers' driver, which both
// backends of the driver layer serve:
//
//   0x22204E  bulk read:   in = 4-byte pipe number (little-endian), out = the data
//   0x222051  bulk write:  in = 4-byte pipe number, out = the data (to the device)
//   0x222059  vendor request: in = 10-byte block (direction, type 2, recipient
//             0, reserved, request, padding, value LE, index LE), out = the
//             data stage in either direction
//   0x22203D  abort pipe:  in = 4-byte pipe number
//   0x222031  reset:       no buffers
//
// A pipe is an endpoint of the programmer's interface, numbered in the order
// of its descriptors: 0 carries data from the programmer, 1 data to it.

#include <cstdint>

namespace usb::control {

inline constexpr std::uint32_t BulkRead = 0x22204E;
inline constexpr std::uint32_t BulkWrite = 0x222051;
inline constexpr std::uint32_t VendorRequest = 0x222059;
inline constexpr std::uint32_t AbortPipe = 0x22203D;
inline constexpr std::uint32_t Reset = 0x222031;

inline constexpr std::uint32_t PipeBlockSize = 4;
inline constexpr std::uint32_t VendorRequestBlockSize = 10;

}  // namespace usb::control
