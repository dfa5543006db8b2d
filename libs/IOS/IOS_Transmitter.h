#pragma once
// Encodes one frame for the serial line (DLE, id, size, data, checksum, DLE
// ETX; every DLE among id, size, data and checksum doubled) and writes it.

#include "IOL_Frame.h"
#include "SPO_SerialPort.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <vector>

namespace ios {

class Transmitter_t {
public:
    // Keeps the port (not owned) and a duplicate of the abort event.
    Transmitter_t(spo::SerialPort_t& port, const win::Handle_t& abortEvent);
    Transmitter_t(const Transmitter_t&) = delete;
    Transmitter_t& operator=(const Transmitter_t&) = delete;

    // An id or size above 255: glo::OutOfRange_t. Port errors pass.
    void Send(const iol::Frame_t& frame, std::uint32_t timeout);

    // The bytes of a frame on the line (also the tests' and benchmarks' view).
    static std::vector<std::uint8_t> Encode(const iol::Frame_t& frame);

private:
    spo::SerialPort_t& m_port;
    win::Handle_t m_abortEvent;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace ios
