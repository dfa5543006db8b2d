#include "IOA_Exception.h"

namespace ioa {

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : iol::Exception_t(file, line, message) {}

}  // namespace ioa
