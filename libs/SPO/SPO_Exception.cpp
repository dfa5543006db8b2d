/*
 * Turns serial port failures into exceptions with a readable message and a decimal sub-id. Line
 * errors become CommError_t, whose text comes from a table of flags; failed calls become
 * CommFileError_t, whose text comes from the system. Refused ports use the CommFileError_t
 * constructor that takes a finished message, so a handler for CommFileError_t catches them as
 * well.
 */
#include "SPO_Exception.h"

#include "WIN_Error.h"

#include <string>

namespace spo {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

std::wstring CommErrorText(std::uint32_t errors) {
    struct FlagText_t {
        std::uint32_t flag;
        const wchar_t* text;
    };
    // The order here decides which text wins when several flags are set: 0x18 holds Break and
    // Frame and gives the break text.
    static constexpr FlagText_t texts[] = {
        {ce::Mode, L"The requested mode is not supported, or the hFile parameter is invalid."},
        {ce::Break, L"The hardware detected a break condition."},
        {ce::Dns, L"A parallel device is not selected."},
        {ce::Frame, L"The hardware detected a framing error."},
        {ce::Ioe, L"An I/O error occurred during communications with the device."},
        {ce::Oop, L"A parallel device signaled that it is out of paper."},
        {ce::Overrun, L"A character-buffer overrun has occurred. The next character is lost."},
        {ce::PtO, L"A time-out occurred on a parallel device."},
        {ce::RxOver, L"An input buffer overflow has occurred."},
        {ce::RxParity, L"The hardware detected a parity error."},
        {ce::TxFull, L"The application tried to transmit a character, but the output buffer was full."},
    };
    for (const FlagText_t& entry : texts) {
        if ((errors & entry.flag) != 0) {
            return entry.text;
        }
    }
    // Reached when no listed flag is set, 0 included; SerialPort_t::Write passes 0 when bytes are
    // still queued but the line shows no error.
    return L"Unknown Communications Error: " + std::to_wstring(errors);
}

CommError_t::CommError_t(const char* file, unsigned line, std::uint32_t errors)
    : Exception_t(file, line, CommErrorText(errors)), m_errors(errors) {
    // The sub-id keeps the flags the message leaves out: 0x18 gives "24".
    AppendSubId(std::to_string(errors));
}

// The last error is read here, so a call made between the failure and this constructor may replace
// the code.
CommFileError_t::CommFileError_t(const char* file, unsigned line) : CommFileError_t(file, line, win::GetLastError()) {}

namespace {

// The system's own text of the failure, without its line end.
std::wstring PortFailureText(std::uint32_t code) {
    std::wstring text = win::GetSystemMessage(code, 1033);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.pop_back();
    }
    // Without a system text the number still reaches the user: code 5 would end the message with
    // "error 5."
    if (text.empty()) {
        text = L"error " + std::to_wstring(code) + L".";
    }
    return L"The serial port failed: " + text;
}

}  // namespace

CommFileError_t::CommFileError_t(const char* file, unsigned line, std::uint32_t code)
    : Exception_t(file, line, PortFailureText(code)), m_code(code) {
    AppendSubId(std::to_string(code));
}

CommFileError_t::CommFileError_t(const char* file, unsigned line, std::uint32_t code, const std::wstring& message)
    : Exception_t(file, line, message), m_code(code) {
    AppendSubId(std::to_string(code));
}

// The code is fixed rather than taken from the thread's last error, so it does not depend on which
// call came before.
PortInUse_t::PortInUse_t(const char* file, unsigned line, const std::wstring& portName)
    : PortRefused_t(file, line, win::ErrorBusy, L"The serial port " + portName + L" is in use by another program.") {}

NotAPort_t::NotAPort_t(const char* file, unsigned line, const std::wstring& portName)
    : PortRefused_t(file, line, win::ErrorInvalidFunction, portName + L" is not a serial port.") {}

}  // namespace spo
