#pragma once
// Setup's own link to a GPS unit on USB: one per process, plain functions
// over process-wide state. It opens the first GPS unit the USB driver layer
// finds, keeps three threads on it (bulk reader, interrupt reader, writer),
// starts the unit's USB session, queues every application packet that
// arrives once the session has started, and sends one packet at a time.
//
// A packet is a 12-byte header (u8 layer, three reserved bytes, u16 id, two
// reserved bytes, u32 data size; little-endian) followed by its data.

#include <cstddef>
#include <cstdint>
#include <string>

namespace usb {
class DeviceDriverIntf_t;
}

namespace setupusb {

inline constexpr std::size_t HeaderSize = 12;
inline constexpr std::uint8_t UsbLayer = 0;
inline constexpr std::uint8_t ApplicationLayer = 20;

namespace usbid {
inline constexpr std::uint16_t DataAvailable = 2;
inline constexpr std::uint16_t StartSession = 5;
inline constexpr std::uint16_t SessionStarted = 6;
}  // namespace usbid

// Outcomes of a send.
inline constexpr int SendPending = 17;
inline constexpr int SendDone = 16;
inline constexpr int SendTimedOut = 1;
inline constexpr int SendFailed = 2;

// The longest interrupt message kept; a longer one is dropped whole and the
// reader starts afresh with the next message.
inline constexpr std::size_t LargestInterruptMessage = 64 * 1024;
// The most data one packet may announce; a bulk stream announcing more is
// garbage and dropped up to the end of its burst.
inline constexpr std::uint32_t LargestPacketData = 64 * 1024;

// The buffer the queries pop into.
inline constexpr std::size_t PopBufferSize = 4096;

// The little-endian fields of a packet's header.
std::uint32_t DataSizeOf(const std::uint8_t* header);
std::uint16_t IdOf(const std::uint8_t* header);

// Opens the device, starts the threads and the session. True when the
// start-session packet was written within 3000 ms; one that was not leaves
// the link open (IsUsbLinkOpen) so that later sends use it. A link whose
// interrupt reader has ended is closed completely before it opens again.
bool OpenUsbLink();
// Stops the threads and releases everything; safe on a link partly open or
// not open at all.
void CloseUsbLink();
bool IsUsbLinkOpen();

// Hands a whole packet (header and data) to the writer and waits for its
// outcome: SendDone, SendTimedOut or SendFailed.
int SendUsbPacket(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t timeout);
// The same without a time-out on either side.
int SendUsbPacketWait(const std::uint8_t* bytes, std::uint32_t length);

// Whether a packet is queued, and the oldest one's total length.
void PeekUsbPacket(bool& present, std::uint32_t& length);
// Moves the oldest packet into the buffer and removes it from the queue.
// False when nothing is queued, or when the packet does not fit the buffer
// (it is removed all the same, so a caller's walk goes on).
bool PopUsbPacket(std::uint8_t* buffer, std::size_t bufferSize);

// Splits received bytes into packets by their headers: each packet whose
// header and announced data lie within the bytes is handed on, in order.
// Returns the count of bytes taken; what remains is an incomplete packet.
// A header announcing more than LargestPacketData stops the walk and sets
// garbage.
template <typename Sink>
std::size_t SplitPackets(const std::uint8_t* bytes, std::size_t length, bool& garbage, Sink sink) {
    std::size_t at = 0;
    garbage = false;
    while (length - at >= HeaderSize) {
        const std::uint32_t size = DataSizeOf(bytes + at);
        if (size > LargestPacketData) {
            garbage = true;
            break;
        }
        if (length - at - HeaderSize < size) {
            break;
        }
        sink(bytes + at, HeaderSize + size);
        at += HeaderSize + size;
    }
    return at;
}

// Test hooks: what a reader thread does with received bytes, and the queue
// length. Dispatch is what both reader threads call.
void DispatchUsbPacket(const std::uint8_t* bytes, std::size_t length);
std::size_t QueuedPacketCount();
// Lets dispatch queue application packets without a unit (benchmarks).
void SetSessionForTest(bool started);
// The driver and device path that later opens use instead of the process's
// driver and its first GPS unit; null goes back to those.
void UseDriverForTest(usb::DeviceDriverIntf_t* driver, const std::wstring& path);

}  // namespace setupusb
