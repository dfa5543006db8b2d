/*
 * Plays the USB driver layer from queues in memory. ScriptedDriver_t::Open hands out a Handle_t
 * that forwards requests to a ScriptedFile_t shared with the test, so the test can feed the pipes
 * and inspect the writes while a link runs. A successful write calls onWrite, which AnswerSession
 * uses to queue the unit's replies for the interrupt read. The queues and the write record are
 * guarded by m_lock. The version, packet size and onWrite fields are read without it, so set them
 * before a link opens the file.
 */
#pragma once
// Test support: a driver with one scripted GPS unit's device file. The test
// queues what the pipes deliver (interrupt pieces, bulk pieces, failures),
// sees every write, and may answer writes as they come. An interrupt read
// waits for its piece, for its wait's event or for Cancel, as the driver's
// does; a bulk read with nothing queued returns no bytes.

#include "USB_DeviceDriver.h"
#include "USB_GpsControls.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Wait.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ioutest {

using Bytes_t = std::vector<std::uint8_t>;

// A USB packet: the 12-byte header and the data.
inline Bytes_t Packet(std::uint8_t layer, std::uint16_t id, const Bytes_t& data = {}) {
    // The reserved bytes stay zero. Packet(20, 300) with two data bytes is 14 bytes long, with
    // 0x2C and 0x01 as the id at offsets 4 and 5, and 2 at offset 8.
    Bytes_t packet(12, 0);
    packet[0] = layer;
    packet[4] = static_cast<std::uint8_t>(id);
    packet[5] = static_cast<std::uint8_t>(id >> 8);
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) {
        packet[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

// Least significant byte first, the order the receiver decodes: 4096 becomes 00 10 00 00.
inline Bytes_t U32(std::uint32_t value) {
    return Bytes_t{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

class ScriptedFile_t {
public:
    // What one read completes with. The bytes are delivered even when error is set, and no bytes
    // with success is a zero-length completion.
    struct Piece_t {
        Bytes_t bytes;
        std::uint32_t error = win::ErrorSuccess;
    };

    std::uint32_t version = 1;
    // How many bytes the version request reports as returned. A value of 3 plays a driver that
    // answers short.
    std::uint32_t versionBytes = 4;
    std::uint16_t packetSize = 64;
    // What writes answer, in order (then success); each may say how many
    // bytes it moved (all when 0xFFFFFFFF).
    std::deque<std::pair<std::uint32_t, std::uint32_t>> writeResults;

    // A unit that answers 5 with 6 (its id) and 16 with 17 (its size), when given.
    void AnswerSession(std::optional<std::uint32_t> unitId, std::optional<std::uint32_t> maxTransfer) {
        // Replaces any earlier onWrite and keeps its own copies of both optionals. Only a bare
        // 12-byte header on layer 0 gets an answer; the size test comes first, so an empty write
        // never has its bytes indexed.
        onWrite = [=, this](const Bytes_t& bytes) {
            if (bytes.size() != 12 || bytes[0] != 0) {
                return;
            }
            if (bytes[4] == 5 && unitId) {
                QueueInterrupt(Packet(0, 6, U32(*unitId)));
            } else if (bytes[4] == 16 && maxTransfer) {
                QueueInterrupt(Packet(0, 17, U32(*maxTransfer)));
            }
        };
    }

    void QueueInterrupt(Bytes_t bytes, std::uint32_t error = win::ErrorSuccess) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_interrupt.push_back(Piece_t{std::move(bytes), error});
        }
        // Set once the piece is in the queue and the lock is free, so the woken read can take it
        // at once.
        m_queued.Set();
    }
    void QueueBulk(Bytes_t bytes, std::uint32_t error = win::ErrorSuccess) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bulk.push_back(Piece_t{std::move(bytes), error});
    }
    // A whole packet on the bulk pipe, announced on the interrupt pipe.
    void Announce(const std::vector<Bytes_t>& pieces) {
        // The pieces go in before the announcement. In the other order the link could read an
        // empty bulk queue, get no bytes and take the burst as finished.
        for (const Bytes_t& piece : pieces) {
            QueueBulk(piece);
        }
        QueueInterrupt(Packet(0, 2));
    }

    std::vector<Bytes_t> Writes() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_writes;
    }
    std::size_t BulkLeft() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bulk.size();
    }
    int Cancels() const { return m_cancels.load(); }
    int ReadsInFlight() const { return m_inFlight.load(); }

    // Runs on the writing thread after a successful write, with just the bytes that moved.
    std::function<void(const Bytes_t&)> onWrite;

    // The device file's requests.
    std::uint32_t Control(std::uint32_t code, void* out, std::uint32_t outSize, std::uint32_t& done,
                          const usb::DriverWait_t& wait) {
        done = 0;
        switch (code) {
        case usb::gps::InterfaceVersion: return Answer(version, versionBytes, out, outSize, done);
        case usb::gps::PacketSize: return Answer(packetSize, 2, out, outSize, done);
        case usb::gps::InterruptRead: return ReadInterrupt(out, outSize, done, wait);
        default: return win::ErrorInvalidFunction;
        }
    }

    std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t& done) {
        std::lock_guard<std::mutex> hold(m_lock);
        done = 0;
        if (m_bulk.empty()) {
            return win::ErrorSuccess;
        }
        Piece_t piece = std::move(m_bulk.front());
        m_bulk.pop_front();
        // A piece is used up by one read, and what does not fit is dropped: 5000 bytes read into a
        // 4096-byte buffer lose the last 904. Tests therefore cut long packets into pieces no
        // larger than the read.
        done = static_cast<std::uint32_t>(std::min<std::size_t>(size, piece.bytes.size()));
        std::memcpy(buffer, piece.bytes.data(), done);
        return piece.error;
    }

    std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done, const usb::DriverWait_t& wait) {
        // Tested first, so an aborted write is not recorded and does not use up a scripted result.
        if (wait.abort != nullptr && wait.abort->Wait(0)) {
            done = 0;
            return win::ErrorOperationAborted;
        }
        std::pair<std::uint32_t, std::uint32_t> result{win::ErrorSuccess, 0xFFFFFFFF};
        Bytes_t bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!writeResults.empty()) {
                result = writeResults.front();
                writeResults.pop_front();
            }
            // A failed write moves nothing and is recorded as an empty entry. Otherwise the
            // scripted count is a ceiling: 312 bytes against a result of 100 record the first 100,
            // while 0xFFFFFFFF lets the whole write through.
            done = result.first != win::ErrorSuccess ? 0 : std::min(size, result.second);
            bytes.resize(done);
            m_writes.push_back(bytes);
        }
        // Called after m_lock is released, because the callback may call QueueInterrupt, which
        // takes the same non-recursive mutex.
        if (result.first == win::ErrorSuccess && onWrite) {
            onWrite(bytes);
        }
        return result.first;
    }

    void Cancel() {
        // Counted before the event is set, so a read woken by it already sees the changed count.
        ++m_cancels;
        m_queued.Set();
    }

private:
    // Writes the value little-endian, as many bytes as both size and the caller's buffer allow.
    // The size must not exceed 4, since a 32-bit value cannot be shifted by 32.
    static std::uint32_t Answer(std::uint32_t value, std::uint32_t size, void* out, std::uint32_t outSize,
                                std::uint32_t& done) {
        done = std::min(size, outSize);
        for (std::uint32_t i = 0; i < done; ++i) {
            static_cast<std::uint8_t*>(out)[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return win::ErrorSuccess;
    }

    std::uint32_t ReadInterrupt(void* out, std::uint32_t size, std::uint32_t& done, const usb::DriverWait_t& wait) {
        // The count at entry is the reference, so only a Cancel made after this point ends the
        // read; an earlier one does not.
        const int cancels = m_cancels.load();
        ++m_inFlight;
        // Lowers the in-flight count on every way out of the loop, which lets a test see that no
        // reader is still inside.
        struct Leave_t {
            std::atomic<int>& count;
            ~Leave_t() { --count; }
        } leave{m_inFlight};
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // The queue is looked at before each wait. A piece already queued is thus
                // delivered even with the abort event set, and two pieces queued under a single
                // signal are both found.
                if (!m_interrupt.empty()) {
                    Piece_t piece = std::move(m_interrupt.front());
                    m_interrupt.pop_front();
                    done = static_cast<std::uint32_t>(std::min<std::size_t>(size, piece.bytes.size()));
                    std::memcpy(out, piece.bytes.data(), done);
                    return piece.error;
                }
            }
            // The abort event is listed first, so WaitObject0 means abort. The time-out of 50
            // makes the loop look again at the queue and the cancel count even if no signal
            // arrives.
            const std::uint32_t woken = wait.abort != nullptr
                                            ? win::WaitForMultiple({*wait.abort, m_queued}, false, 50)
                                            : win::WaitForSingle(m_queued, 50);
            if ((wait.abort != nullptr && woken == win::WaitObject0) || m_cancels.load() != cancels) {
                return win::ErrorOperationAborted;
            }
        }
    }

    mutable std::mutex m_lock;
    std::deque<Piece_t> m_interrupt;
    std::deque<Piece_t> m_bulk;
    std::vector<Bytes_t> m_writes;
    // Unlike the receiver's events this one resets itself when a wait takes it, so the loop does
    // not spin on an old signal.
    win::Event_t m_queued{false, false};
    std::atomic<int> m_cancels{0};
    std::atomic<int> m_inFlight{0};
};

// The driver layer's view of the scripted file; the test keeps the file.
class ScriptedDriver_t : public usb::DeviceDriverIntf_t {
public:
    explicit ScriptedDriver_t(std::shared_ptr<ScriptedFile_t> file) : m_file(std::move(file)) {}

    std::uint32_t openError = win::ErrorSuccess;

    std::unique_ptr<usb::DeviceFileIntf_t> Open(const std::wstring&, std::uint32_t& error) override {
        error = openError;
        // Each handle shares ownership of the file, so the test can still read the writes after
        // the link has closed its handle.
        return openError == win::ErrorSuccess ? std::make_unique<Handle_t>(m_file) : nullptr;
    }
    std::vector<std::wstring> List(const std::wstring&) override { return {}; }
    std::vector<std::wstring> ListDevices(usb::DeviceKind_t) override { return {}; }

private:
    class Handle_t : public usb::DeviceFileIntf_t {
    public:
        explicit Handle_t(std::shared_ptr<ScriptedFile_t> file) : m_file(std::move(file)) {}
        std::uint32_t Control(std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outSize,
                              std::uint32_t& done, const usb::DriverWait_t& wait) override {
            return m_file->Control(code, out, outSize, done, wait);
        }
        // The wait is not passed on because a scripted bulk read returns at once, even with
        // nothing queued.
        std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t& done, const usb::DriverWait_t&) override {
            return m_file->Read(buffer, size, done);
        }
        std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done,
                            const usb::DriverWait_t& wait) override {
            return m_file->Write(data, size, done, wait);
        }
        bool IsValid() const override { return true; }
        void Cancel() override { m_file->Cancel(); }

    private:
        std::shared_ptr<ScriptedFile_t> m_file;
    };

    std::shared_ptr<ScriptedFile_t> m_file;
};

}  // namespace ioutest
