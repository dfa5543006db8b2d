/*
 * Turns a false condition into an exception that carries the calling thread's last error code.
 */
#include "GDI_Exception.h"

#include "GLO_String.h"
#include "WIN_Error.h"

namespace gdi {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message, const std::string& subId)
    : glo::Exception_t(file, line, message, subId) {}

// The code is read while the exception is built, so it must be set beforehand.
RenderFailed_t::RenderFailed_t(const char* file, unsigned line)
    : Exception_t(file, line, std::wstring(), glo::IntToString(static_cast<std::int32_t>(win::GetLastError()))) {}

void CheckRender(bool condition, const char* file, unsigned line) {
    if (!condition) {
        throw RenderFailed_t(file, line);
    }
}

}  // namespace gdi
