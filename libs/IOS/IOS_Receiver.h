#pragma once
// Decodes the byte stream from the unit into frames with a four-state
// machine (0 between frames, 1 after the start DLE, 2 inside a frame, 3 after
// a DLE inside a frame). Decoded frames and blocks that failed their check
// wait in one queue, in arrival order, for the life of the receiver; the
// bytes that follow a bad block in the same read are decoded as well. Each
// entry keeps when it came (no sooner than the port's arrival time of the
// read that ended it, no later than that read) and a number counting up
// from 1, so that the link can tell what came before and after a moment of
// its own.

#include "IOL_Frame.h"
#include "IOS_RcvBlock.h"
#include "SPO_SerialPort.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace ios {

class Receiver_t {
public:
    explicit Receiver_t(spo::SerialPort_t& port) : m_port(port) {}
    Receiver_t(const Receiver_t&) = delete;
    Receiver_t& operator=(const Receiver_t&) = delete;

    // The oldest decoded frame, reading the port as needed (time-out
    // 0xFFFFFFFF: no limit). A bad block in its turn: ios::BadRcvBlock_t.
    // Port errors, glo::Timeout_t and glo::Terminate_t pass.
    iol::Frame_t Receive(std::uint32_t timeout, win::Waitable_t abortEvent);

    // Runs the decoder over the bytes, which came at the given time or
    // later, and before now.
    void Feed(const std::uint8_t* bytes, std::size_t count,
              std::chrono::steady_clock::time_point arrival = std::chrono::steady_clock::now());
    // The oldest entry without reading the port: a frame, or
    // ios::BadRcvBlock_t for a bad block; nothing when the queue is empty.
    std::optional<iol::Frame_t> Pop();
    // Whether a whole frame of the id whose data begins with the byte waits
    // in the queue (an ACK naming a frame, say).
    bool Holds(std::uint16_t id, std::uint8_t first) const;
    // Drops the queue and the block being received.
    void Discard();

    int GetState() const { return m_state; }
    std::size_t GetQueued() const { return m_queue.size(); }
    // The number the next entry decoded will get.
    std::uint64_t GetNextNumber() const { return m_nextNumber; }
    // The number, the arrival time (no sooner, no later) and the size (id to
    // checksum, DLEs single) of the entry taken last (Pop, Receive).
    std::uint64_t GetLastNumber() const { return m_lastNumber; }
    std::chrono::steady_clock::time_point GetLastArrival() const { return m_lastArrival; }
    std::chrono::steady_clock::time_point GetLastRead() const { return m_lastRead; }
    std::size_t GetLastSize() const { return m_lastSize; }

private:
    struct Entry_t {
        iol::Frame_t frame;
        bool bad = false;
        std::uint8_t badId = 0;
        std::uint64_t number = 0;
        std::chrono::steady_clock::time_point arrival{};
        std::chrono::steady_clock::time_point read{};
        std::size_t size = 0;
    };
    void EndBlock(std::chrono::steady_clock::time_point arrival, std::chrono::steady_clock::time_point read);

    spo::SerialPort_t& m_port;
    int m_state = 0;
    RcvBlock_t m_block;
    std::deque<Entry_t> m_queue;
    std::uint64_t m_nextNumber = 1;
    std::uint64_t m_lastNumber = 0;
    std::chrono::steady_clock::time_point m_lastArrival{};
    std::chrono::steady_clock::time_point m_lastRead{};
    std::size_t m_lastSize = 0;
};

}  // namespace ios
