/*
 * Turns a frame into its stuffed, checksummed byte sequence and writes that to the port in one
 * call, reusing one buffer between sends.
 */
#include "IOS_Transmitter.h"

#include "GLO_NumericCast.h"
#include "IOS_LowLevelFrame.h"

namespace ios {
namespace {

void Append(std::vector<std::uint8_t>& buffer, std::uint8_t& sum, std::uint8_t byte) {
    buffer.push_back(byte);
    if (byte == Dle) {
        buffer.push_back(byte);
    }
    // A doubled DLE counts once in the sum, as the stuffing is no part of the content.
    sum = static_cast<std::uint8_t>(sum + byte);
}

void EncodeInto(std::vector<std::uint8_t>& buffer, const iol::Frame_t& frame) {
    std::uint8_t size = 0;
    std::uint8_t id = 0;
    // Both casts come before the buffer is touched, so nothing is written when one throws.
    glo::NumericCast(frame.GetSize(), size, __FILE__, __LINE__);
    glo::NumericCast(frame.GetId(), id, __FILE__, __LINE__);
    buffer.clear();
    std::uint8_t sum = 0;
    buffer.push_back(Dle);
    Append(buffer, sum, id);
    Append(buffer, sum, size);
    for (const std::uint8_t byte : frame.GetData()) {
        Append(buffer, sum, byte);
    }
    // Id, size, data and checksum add up to 0 modulo 256: a sum of 0x1C gives 0xE4.
    std::uint8_t checksum = static_cast<std::uint8_t>(0 - sum);
    Append(buffer, sum, checksum);
    // Pushed directly, since a doubled DLE here would read as data.
    buffer.push_back(Dle);
    buffer.push_back(Etx);
}

}  // namespace

Transmitter_t::Transmitter_t(spo::SerialPort_t& port, const win::Handle_t& abortEvent) : m_port(port) {
    m_abortEvent.DuplicateFrom(abortEvent);
    m_buffer.reserve(512);
}

std::vector<std::uint8_t> Transmitter_t::Encode(const iol::Frame_t& frame) {
    std::vector<std::uint8_t> buffer;
    EncodeInto(buffer, frame);
    return buffer;
}

void Transmitter_t::Send(const iol::Frame_t& frame, std::uint32_t timeout) {
    EncodeInto(m_buffer, frame);
    m_port.Write(m_buffer.data(), m_buffer.size(), timeout, m_abortEvent.GetWaitable());
}

}  // namespace ios
