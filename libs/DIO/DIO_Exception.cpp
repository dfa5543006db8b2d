/*
 * Builds the exceptions of the call mechanism, passing place, message and sub-id down to
 * glo::Exception_t.
 */
#include "DIO_Exception.h"

#include "GLO_String.h"
#include "WIN_Error.h"

#include <sstream>

namespace dio {

Exception_t::Exception_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message, const std::string& subId)
    : glo::Exception_t(file, line, message, subId) {}

BadStackException_t::BadStackException_t(const char* file, unsigned line, std::size_t requested,
                                         const std::vector<std::uint8_t>& bytes)
    : Exception_t(file, line, DescribeBadStack(requested, bytes), std::string()) {}

WindowsError_t::WindowsError_t(const char* file, unsigned line) : WindowsError_t(file, line, win::GetLastError()) {}

// Taking the code as a parameter means it is read once, so that message, sub-id and m_code
// describe the same error. The sub-id goes through a signed cast: code 5 becomes "5", while
// 0x80004005 becomes "-2147467259".
WindowsError_t::WindowsError_t(const char* file, unsigned line, std::uint32_t code)
    : Exception_t(file, line, win::GetSystemMessage(code, 1033), glo::IntToString(static_cast<std::int32_t>(code))),
      m_code(code) {}

std::wstring DescribeBadStack(std::size_t requested, const std::vector<std::uint8_t>& bytes) {
    std::wostringstream text;
    text << L"Requested Data Size: " << requested << L"\nStack Size: " << bytes.size() << L"\nStack Contents:\n";
    // The end pointer is one past the last byte, so an empty stack gives an empty range and the
    // text ends after its heading.
    glo::HexDump(bytes.data(), bytes.data() + bytes.size(), text, false);
    return text.str();
}

void Verify(bool condition, const char* file, unsigned line) {
    if (!condition) {
        throw Exception_t(file, line);
    }
}

}  // namespace dio
