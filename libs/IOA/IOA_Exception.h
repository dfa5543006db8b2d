#pragma once
// A failure of the application protocol spoken with a GPS unit.

#include "IOL_Exception.h"

#include <string>

namespace ioa {

class Exception_t : public iol::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

}  // namespace ioa
