#pragma once
// Failures of the link layer between the program and a GPS unit.

#include "GLO_Exception.h"

#include <string>

namespace iol {

// Any link-layer failure; also the base of the application protocol's errors.
class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

}  // namespace iol
