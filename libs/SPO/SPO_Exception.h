#pragma once
// Failures of a serial port.

#include "GLO_Exception.h"

#include <cstdint>

namespace spo {

// A read or write that moved fewer bytes than asked; empty message.
class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// The driver reported line errors (flags as the Windows communications
// error bits). The message is the text of the first flag set, in the order
// the driver's documentation lists them; the sub-id is the flags in decimal.
class CommError_t : public Exception_t {
public:
    CommError_t(const char* file, unsigned line, std::uint32_t errors);

    std::uint32_t GetErrors() const { return m_errors; }

private:
    std::uint32_t m_errors;
};

// A call on the port failed: "The serial port failed: " and the system's
// text of the failure, the code taken from the thread's last error (or
// given); the sub-id is the code in decimal.
class CommFileError_t : public Exception_t {
public:
    CommFileError_t(const char* file, unsigned line);
    CommFileError_t(const char* file, unsigned line, std::uint32_t code);

    std::uint32_t GetCode() const { return m_code; }

protected:
    // A refusal told in words of its own.
    CommFileError_t(const char* file, unsigned line, std::uint32_t code, const std::wstring& message);

private:
    std::uint32_t m_code;
};

// A port this program does not take, refused before anything is written to
// it; its message tells the user why, in words of its own.
class PortRefused_t : public CommFileError_t {
protected:
    using CommFileError_t::CommFileError_t;
};

// A port another program holds (locked, made exclusive or open). "The
// serial port NAME is in use by another program."; the code is the busy
// error.
class PortInUse_t : public PortRefused_t {
public:
    PortInUse_t(const char* file, unsigned line, const std::wstring& portName);
};

// A name that leads to no serial port: no terminal, the program's own
// terminal, a console. "NAME is not a serial port."; the code is the
// invalid-function error (what a port's settings give on such a device).
class NotAPort_t : public PortRefused_t {
public:
    NotAPort_t(const char* file, unsigned line, const std::wstring& portName);
};

// The Windows line-error flags the port reports.
namespace ce {
inline constexpr std::uint32_t RxOver = 0x0001;
inline constexpr std::uint32_t Overrun = 0x0002;
inline constexpr std::uint32_t RxParity = 0x0004;
inline constexpr std::uint32_t Frame = 0x0008;
inline constexpr std::uint32_t Break = 0x0010;
inline constexpr std::uint32_t TxFull = 0x0100;
inline constexpr std::uint32_t PtO = 0x0200;
inline constexpr std::uint32_t Ioe = 0x0400;
inline constexpr std::uint32_t Dns = 0x0800;
inline constexpr std::uint32_t Oop = 0x1000;
inline constexpr std::uint32_t Mode = 0x8000;
}  // namespace ce

// The text of the first flag set, or the unknown-error text.
std::wstring CommErrorText(std::uint32_t errors);

}  // namespace spo
