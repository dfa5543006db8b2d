#pragma once
// A serial port configured for a GPS unit: raw bytes, no flow control, a read
// of whatever has arrived and a write that returns once everything has left.
// Every wait watches the abort event and the time-out (0xFFFFFFFF: no limit),
// and ends in poll, never in a busy loop.

#include "SPO_CommFile.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace spo {

class SerialPort_t : public CommFile_t {
public:
    static constexpr std::size_t ReadBufferSize = 256;

    // Parity 0 none, 1 odd, 2 even; stop bits 0 one, 2 two. DSR flow control
    // has no termios counterpart and is only accepted; the queue sizes are
    // the driver's. Failure: spo::CommFileError_t, the port closed again;
    // the stop event ends the open (CommFile_t::Open).
    void Open(const std::wstring& portName, std::uint32_t baudRate, std::uint8_t parity, std::uint8_t dataBits,
              std::uint8_t stopBits, bool dsrFlow, bool ctsFlow, bool xonXoffFlow, std::uint32_t inputQueue,
              std::uint32_t outputQueue, char xonChar, char xoffChar, std::uint16_t xonLimit,
              std::uint16_t xoffLimit, win::Waitable_t stop = {});
    // The settings of the serial link and the discovery probe.
    void OpenForGps(const std::wstring& portName, std::uint32_t baudRate, win::Waitable_t stop = {});

    // What has arrived, at most 256 bytes, waiting up to the time-out for the
    // first of them; the bytes stay in the read buffer until the next read.
    // Line errors: spo::CommError_t; abort: glo::Terminate_t; nothing in
    // time: glo::Timeout_t; a port that went away: spo::CommFileError_t.
    std::size_t Read(std::uint32_t timeout, win::Waitable_t abortEvent);
    const std::uint8_t* GetReadBuffer() const { return m_buffer.data(); }
    // When the bytes of the last read came, as far as the port can tell:
    // bytes a read waited for came when the wait ended; bytes that were
    // waiting already came after the port was last seen empty (no later):
    // by a read that found nothing, or took less than the buffer holds.
    std::chrono::steady_clock::time_point GetArrivalTime() const { return m_arrival; }

    // Writes every byte and waits until they have left the driver, within
    // the time-out and until the abort event; line errors or bytes still
    // queued afterwards: spo::CommError_t.
    void Write(const std::uint8_t* bytes, std::size_t count, std::uint32_t timeout, win::Waitable_t abortEvent);

private:
    std::array<std::uint8_t, ReadBufferSize> m_buffer{};
    std::chrono::steady_clock::time_point m_seenEmpty{};
    std::chrono::steady_clock::time_point m_arrival{};
};

}  // namespace spo
