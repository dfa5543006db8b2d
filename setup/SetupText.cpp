/*
 * Converts between Setup's wide strings and the system's bytes, with a plain
 * character-by-character fallback when the path conversion throws, and sends diagnostics to the
 * system log.
 */
#include "SetupText.h"

#include "GLO_Exception.h"
#include "WIN_HostPath.h"

#include <syslog.h>

namespace setuptext {

std::string Native(const std::wstring& text) {
    try {
        return win::HostPath(text).native();
    } catch (const std::exception&) {
        std::string bytes;
        for (const wchar_t c : text) {
            // The test for c >= 0 matters where wchar_t is signed.
            bytes += c >= 0 && c < 0x80 ? static_cast<char>(c) : '?';
        }
        return bytes;
    }
}

std::wstring Wide(const std::string& text) {
    try {
        return win::WidePath(text);
    } catch (const std::exception&) {
        return std::wstring(text.begin(), text.end());
    }
}

void DebugOutput(const std::wstring& text) { ::syslog(LOG_USER | LOG_DEBUG, "%s", Native(text).c_str()); }

void UseSetupDiagnostics() {
    // The length is passed because a string_view need not end in zero.
    glo::SetErrorTraceWriter([](std::string_view line) {
        ::syslog(LOG_USER | LOG_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
    });
}

}  // namespace setuptext
