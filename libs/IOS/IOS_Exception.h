#pragma once
// Failures of the serial link protocol.

#include "GLO_Exception.h"

#include <cstdint>

namespace ios {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// A received block failed its check; carries its first byte (the packet id,
// 0 for a block that had none).
class BadRcvBlock_t : public Exception_t {
public:
    BadRcvBlock_t(const char* file, unsigned line, std::uint8_t packetId);

    std::uint8_t GetPacketId() const { return m_packetId; }

private:
    std::uint8_t m_packetId;
};

// The unit refused a segment of a long frame (126).
class TransAbort_t : public Exception_t {
public:
    TransAbort_t(const char* file, unsigned line);
};

}  // namespace ios
