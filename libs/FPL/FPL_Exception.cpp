#include "FPL_Exception.h"

namespace fpl {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

NoRoutePresent_t::NoRoutePresent_t(const char* file, unsigned line) : Exception_t(file, line, std::wstring()) {}

CardforgeMissing_t::CardforgeMissing_t(const char* file, unsigned line) : Exception_t(file, line, std::wstring()) {}

}  // namespace fpl
