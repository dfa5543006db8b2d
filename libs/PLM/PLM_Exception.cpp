/*
 * Builds the Palm layer's exceptions by handing file and line down to the glo base classes.
 * Error_t puts the result into its message, so -504 reads "Error code: -504". ConError_t keeps an
 * empty message and lies outside Exception_t, so a handler for Exception_t does not catch it.
 */
#include "PLM_Exception.h"

#include <string>

namespace plm {

Exception_t::Exception_t(const char* file, unsigned line) : Exception_t(file, line, std::wstring()) {}

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

Error_t::Error_t(const char* file, unsigned line, std::int32_t code)
    : Exception_t(file, line, L"Error code: " + std::to_wstring(code)), m_code(code) {}

ConError_t::ConError_t(const char* file, unsigned line, std::int32_t code)
    : glo::Exception_t(file, line, std::wstring()), m_code(code) {}

PalmMissing_t::PalmMissing_t(const char* file, unsigned line) : Exception_t(file, line) {}

UserDataMissing_t::UserDataMissing_t(const char* file, unsigned line) : Exception_t(file, line) {}

InstaideMissing_t::InstaideMissing_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace plm
