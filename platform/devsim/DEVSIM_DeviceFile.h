#pragma once
// Device files of the maker's USB driver, as the simulator offers them: open
// by name, control requests, close. Failures return false (or the invalid
// handle) and leave a Windows error code as the calling thread's last error
// (win::GetLastError), so callers handle them as the driver's own.
//
// A device path "\\.\NAME" names the entry NAME of the device folder
// (DEVSIM_Entry.h). Connections to the same entry in one process share one
// programmer, as two handles of one driver share one piece of hardware.
//
// Control requests of the card programmer driver:
//   0x22204E  bulk read:   in = 4-byte pipe number (LE, 0), out = the data
//   0x222051  bulk write:  in = 4-byte pipe number (LE, 1), out = the data
//   0x222059  vendor request: in = 10-byte block (direction, type 2,
//             recipient 0, reserved, request, padding, value LE, index LE),
//             out = the data stage in either direction
//   0x22203D  abort pipe:  in = 4-byte pipe number
//   0x222031  reset:       no buffers

#include <cstdint>
#include <string>

namespace devsim {

using Handle_t = std::intptr_t;
inline constexpr Handle_t InvalidHandle = -1;

namespace control {
inline constexpr std::uint32_t BulkRead = 0x22204E;
inline constexpr std::uint32_t BulkWrite = 0x222051;
inline constexpr std::uint32_t VendorRequest = 0x222059;
inline constexpr std::uint32_t AbortPipe = 0x22203D;
inline constexpr std::uint32_t Reset = 0x222031;
}  // namespace control

// The device path prefix of the driver's files.
inline constexpr wchar_t DevicePathPrefix[] = L"\\\\.\\";

Handle_t OpenDevice(const std::wstring& path);
bool DeviceIoControl(Handle_t device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned);
bool CloseDevice(Handle_t device);
// True when the handle names an open device file.
bool IsOpenDevice(Handle_t device);

}  // namespace devsim
