/*
 * Turns each received USB packet into state that another thread can collect. Dispatch checks the
 * header, then queues an application packet or passes a transport packet's data to
 * DispatchTransport, which updates the session flag, unit id or size limit, or sets an event.
 * TakePacket and the getters read that state back under the same locks. The session packet has to
 * come first, since until then the others change nothing. A reader's exception goes in through
 * StoreFailure and comes out of RethrowFailure on the calling thread.
 */
#include "IOU_UsbReceiver.h"

#include <string>

namespace iou {

namespace {

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

[[noreturn]] void Malformed(const char* file, unsigned line, const std::wstring& why) {
    throw Exception_t(file, line, L"Malformed USB packet: " + why);
}

void RequireDataSize(std::uint16_t id, std::uint32_t size, std::uint32_t wanted) {
    if (size != wanted) {
        Malformed(__FILE__, __LINE__,
                  L"transport packet " + std::to_wstring(id) + L" carries " + std::to_wstring(size) +
                      L" bytes, not " + std::to_wstring(wanted));
    }
}

}  // namespace

UsbReceiver_t::UsbReceiver_t() = default;

void UsbReceiver_t::Dispatch(const Packet_t& packet) {
    const std::uint32_t bytes = packet->GetUsed();
    if (bytes < UsbHeaderSize) {
        Malformed(__FILE__, __LINE__, std::to_wstring(bytes) + L" bytes, fewer than its header");
    }
    const std::uint8_t* data = packet->GetBytes();
    const std::uint32_t size = LittleEndian32(data + 8);
    // The length check above keeps this subtraction from wrapping. A 13-byte packet that claims 2
    // data bytes fails here, because 13 - 12 is 1.
    if (size != bytes - UsbHeaderSize) {
        Malformed(__FILE__, __LINE__,
                  L"a data size of " + std::to_wstring(size) + L" in " + std::to_wstring(bytes) + L" bytes");
    }
    const std::uint8_t layer = data[0];
    const auto id = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
    if (layer == ApplicationLayer) {
        if (IsSessionStarted()) {
            {
                std::lock_guard<std::mutex> hold(m_queueLock);
                m_queue.push_back(packet);
            }
            // Set after the push, so a thread woken by the event finds the packet in the queue.
            // TakePacket leaves the event set, so resetting it falls to the waiting code.
            m_packetQueued.Set();
        }
    } else if (layer == TransportLayer) {
        DispatchTransport(id, data + UsbHeaderSize, size);
    }
}

void UsbReceiver_t::DispatchTransport(std::uint16_t id, const std::uint8_t* data, std::uint32_t size) {
    switch (id) {
    case transport::DataAvailable:
        if (IsSessionStarted()) {
            // Checked only once the session has started: before that, a packet of the wrong size
            // is ignored like a correct one, not raised.
            RequireDataSize(id, size, 0);
            m_dataAvailable.Set();
        }
        break;
    case transport::MaxTransferSize:
        if (IsSessionStarted()) {
            RequireDataSize(id, size, 4);
            const std::uint32_t announced = LittleEndian32(data);
            // A size that leaves no data, or that no unit has, would make
            // every sender's buffer absurd.
            if (announced <= UsbHeaderSize || announced > LargestTransferSize) {
                Malformed(__FILE__, __LINE__, L"a maximum transfer size of " + std::to_wstring(announced));
            }
            // Cannot wrap, as anything up to 12 was refused above: 4096 gives 4084, and the
            // smallest accepted size, 13, gives 1.
            SetMaxDataSize(announced - static_cast<std::uint32_t>(UsbHeaderSize));
        }
        break;
    case transport::SessionStarted: {
        RequireDataSize(id, size, 4);
        {
            std::lock_guard<std::mutex> hold(m_sessionLock);
            m_sessionStarted = true;
        }
        std::lock_guard<std::mutex> hold(m_unitIdLock);
        m_unitId = LittleEndian32(data);
        break;
    }
    default: break;
    }
}

std::optional<UsbReceiver_t::Packet_t> UsbReceiver_t::TakePacket() {
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (m_queue.empty()) {
        return std::nullopt;
    }
    Packet_t packet = m_queue.front();
    m_queue.pop_front();
    return packet;
}

bool UsbReceiver_t::IsSessionStarted() const {
    std::lock_guard<std::mutex> hold(m_sessionLock);
    return m_sessionStarted;
}

std::uint32_t UsbReceiver_t::GetUnitId() const {
    std::lock_guard<std::mutex> hold(m_unitIdLock);
    return m_unitId;
}

std::uint32_t UsbReceiver_t::GetMaxDataSize() const {
    std::lock_guard<std::mutex> hold(m_sizeLock);
    return m_maxDataSize;
}

void UsbReceiver_t::SetMaxDataSize(std::uint32_t size) {
    std::lock_guard<std::mutex> hold(m_sizeLock);
    m_maxDataSize = size;
}

void UsbReceiver_t::StoreFailure(const glo::Exception_t& failure) {
    {
        std::lock_guard<std::mutex> hold(m_failureLock);
        // A later failure leaves before Set, so it neither replaces the first nor signals again
        // after RethrowFailure has reset the event.
        if (m_failure) {
            return;
        }
        m_failure.emplace(failure.GetFile(), failure.GetLine(), failure.GetMessage());
    }
    m_readerFailed.Set();
}

void UsbReceiver_t::StoreFailure() {
    {
        std::lock_guard<std::mutex> hold(m_failureLock);
        if (m_failure) {
            return;
        }
        m_failure.emplace(__FILE__, __LINE__);
    }
    m_readerFailed.Set();
}

void UsbReceiver_t::RethrowFailure() {
    std::optional<Exception_t> failure;
    {
        std::lock_guard<std::mutex> hold(m_failureLock);
        // Copied under the lock and thrown after its release. The stored value is not cleared, so
        // the next call throws it again.
        failure = m_failure;
    }
    if (failure) {
        m_readerFailed.Reset();
        throw *failure;
    }
}

}  // namespace iou
