#pragma once
// What the reader threads of a USB link hand to the user's thread: the
// queue of received application packets, the session flag, the unit's
// maximum transfer size and identifier, the first reader failure, and the
// three manual-reset events of the hand-over (packet queued, data available,
// reader failed). Each value has a lock of its own, held only to read,
// write, append or remove; no two are held at once.
//
// Dispatch takes one completed USB packet (multi-byte fields little-endian):
//
//   offset 0  layer: 0 the transport's own packets, 20 application packets
//   offset 1  3 reserved bytes          offset 4  packet id (16 bits)
//   offset 6  2 reserved bytes          offset 8  data size (32 bits)
//   offset 12 the data
//
// and raises iou::Exception_t for a malformed one: shorter than its header,
// a data size that is not the bytes after the header, or a transport packet
// with the wrong data size. Layer 20 is queued once the session has started
// (dropped before). Layer 0: 6 starts the session and carries the unit id
// (always taken); 2 (data available, no data) and 17 (the maximum transfer
// size, which must exceed the header and stay within LargestTransferSize)
// count only after the session; every other packet is ignored.

#include "GLO_NonCopyable.h"
#include "GLO_SmartPtr.h"
#include "IOL_RawBytes.h"
#include "IOU_Exception.h"
#include "WIN_Event.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace iou {

inline constexpr std::size_t UsbHeaderSize = 12;
inline constexpr std::uint8_t TransportLayer = 0;
inline constexpr std::uint8_t ApplicationLayer = 20;

namespace transport {
inline constexpr std::uint16_t DataAvailable = 2;
inline constexpr std::uint16_t StartSession = 5;
inline constexpr std::uint16_t SessionStarted = 6;
inline constexpr std::uint16_t RequestMaxTransferSize = 16;
inline constexpr std::uint16_t MaxTransferSize = 17;
}  // namespace transport

// The largest transfer size a unit may announce, and so the largest packet
// a reader takes (with its header): a unit announces a few kilobytes; more
// than this is a unit that went wrong, not a reason to allocate.
inline constexpr std::uint32_t LargestTransferSize = 1u << 20;

class UsbReceiver_t : public glo::NonCopyable_t {
public:
    using Packet_t = glo::SmartPtr_t<iol::RawBytes_t>;

    UsbReceiver_t();

    void Dispatch(const Packet_t& packet);

    // The oldest queued application packet, if there is one.
    std::optional<Packet_t> TakePacket();

    bool IsSessionStarted() const;
    std::uint32_t GetUnitId() const;
    // The largest data size of a frame: the announced size less the header;
    // 0 until known.
    std::uint32_t GetMaxDataSize() const;
    void SetMaxDataSize(std::uint32_t size);

    // Keeps the first failure only and signals it.
    void StoreFailure(const glo::Exception_t& failure);
    void StoreFailure();  // an exception outside the family: empty message
    // Raises a copy of the stored failure (which stays), after resetting the
    // reader-failed event; nothing when none is stored.
    void RethrowFailure();

    win::Event_t& GetPacketQueued() { return m_packetQueued; }
    win::Event_t& GetDataAvailable() { return m_dataAvailable; }
    win::Event_t& GetReaderFailed() { return m_readerFailed; }

private:
    void DispatchTransport(std::uint16_t id, const std::uint8_t* data, std::uint32_t size);

    win::Event_t m_packetQueued{true, false};
    win::Event_t m_dataAvailable{true, false};
    win::Event_t m_readerFailed{true, false};
    mutable std::mutex m_queueLock;
    std::deque<Packet_t> m_queue;
    mutable std::mutex m_sessionLock;
    bool m_sessionStarted = false;
    mutable std::mutex m_sizeLock;
    std::uint32_t m_maxDataSize = 0;
    mutable std::mutex m_unitIdLock;
    std::uint32_t m_unitId = 0;
    mutable std::mutex m_failureLock;
    std::optional<Exception_t> m_failure;
};

}  // namespace iou
