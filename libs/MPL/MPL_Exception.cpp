/*
 * Builds the map library's exceptions and turns result codes of the map reader into them:
 * CheckMdbResult asks Tolerated whether the caller accepts the code and, if not, throws an
 * MdbException_t that carries the code in its text, its sub-id and m_code.
 */
#include "MPL_Exception.h"

#include "GLO_String.h"

namespace mpl {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message, std::string()) {}

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message, const std::string& subId)
    : glo::Exception_t(file, line, message, subId) {}

MapException_t::MapException_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

// The code's line is appended straight to the message, so a message must end with its own line
// break: "Map: 7\n" with code 5 gives "Map: 7\nError code: 5\n" and sub-id "5".
MdbException_t::MdbException_t(const char* file, unsigned line, std::int32_t code, const std::wstring& message)
    : Exception_t(file, line, message + L"Error code: " + std::to_wstring(code) + L"\n", glo::IntToString(code)),
      m_code(code) {}

namespace {

bool Tolerated(std::int32_t code, std::int32_t tolerance) {
    switch (tolerance) {
    case 1:
        return code == 0 || code == 3 || code == 4;
    case 2:
        return code != 1;
    default:
        return code == 0;
    }
}

}  // namespace

void CheckMdbResult(std::int32_t code, const char* file, unsigned line, std::int32_t tolerance,
                    std::uint32_t mapNumber) {
    if (Tolerated(code, tolerance)) {
        return;
    }
    std::wstring message;
    if (mapNumber != 0) {
        message = L"Map: " + std::to_wstring(mapNumber) + L"\n";
    }
    throw MdbException_t(file, line, code, message);
}

}  // namespace mpl
