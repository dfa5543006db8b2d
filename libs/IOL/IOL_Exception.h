#pragma once
// Failures of the link layer between the program and a GPS unit.

#include "GLO_Exception.h"
#include "IOL_Frame.h"

#include <cstdint>
#include <string>

namespace iol {

// Any link-layer failure; also the base of the application protocol's errors.
class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// A received frame does not decode into the packet that wanted it, or a frame
// cannot be sent in its form. The message is the frame's dump, so that the
// bytes that did not fit can be seen.
class BadFrame_t : public Exception_t {
public:
    BadFrame_t(const char* file, unsigned line, const Frame_t& frame);

    const Frame_t& GetFrame() const { return m_frame; }

private:
    Frame_t m_frame;
};

// The unit or the peer ended a transfer. Empty message; the reason is the
// raiser's: 0 a source stream failed, 1 the unit sent its abort packet instead
// of an acknowledgement or during data, 2 the unit refused.
class Abort_t : public Exception_t {
public:
    static constexpr std::int32_t SourceFailed = 0;
    static constexpr std::int32_t UnitAborted = 1;
    static constexpr std::int32_t UnitRefused = 2;

    Abort_t(const char* file, unsigned line, std::int32_t reason);

    std::int32_t GetReason() const { return m_reason; }

private:
    std::int32_t m_reason;
};

}  // namespace iol
