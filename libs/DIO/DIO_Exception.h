#pragma once
// Failures of the cross-thread call mechanism.

#include "GLO_Exception.h"
#include "WIN_Error.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dio {

// A failed internal check: file and line of the check, empty message and sub-id.
class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line);

protected:
    Exception_t(const char* file, unsigned line, const std::wstring& message, const std::string& subId);
};

// A pop of more bytes than the stack holds. The message reports the requested
// size, the stack's size and its bytes.
class BadStackException_t : public Exception_t {
public:
    BadStackException_t(const char* file, unsigned line, std::size_t requested, const std::vector<std::uint8_t>& bytes);
};

// A failed platform call of the UI access point: the calling thread's last
// error at construction, its system text as the message and the code in
// decimal as the sub-id.
class WindowsError_t : public Exception_t {
public:
    WindowsError_t(const char* file, unsigned line);
    std::uint32_t GetCode() const { return m_code; }

private:
    WindowsError_t(const char* file, unsigned line, std::uint32_t code);
    std::uint32_t m_code;
};

// The Windows code for a window that no longer exists.
inline constexpr std::uint32_t ErrorInvalidWindowHandle = win::ErrorInvalidWindowHandle;

// The text of a bad pop: "Requested Data Size: <n>\nStack Size: <m>\nStack
// Contents:\n" and a hex dump of the bytes (no text column).
std::wstring DescribeBadStack(std::size_t requested, const std::vector<std::uint8_t>& bytes);

// Throws Exception_t with the given file and line when the condition is false.
void Verify(bool condition, const char* file, unsigned line);

}  // namespace dio

#define DIO_VERIFY(condition) ::dio::Verify(static_cast<bool>(condition), __FILE__, __LINE__)
