#include "IOL_Exception.h"

namespace iol {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::CommunicationsError_t(file, line, message) {}

}  // namespace iol
