#pragma once
// Failures of the flight plan handling.

#include "GLO_Exception.h"

namespace fpl {

class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message);
};

// A flight plan index was to be stored in a plan that has no route.
class NoRoutePresent_t : public Exception_t {
public:
    NoRoutePresent_t(const char* file, unsigned line);
};

// A component of the card-image tool is missing beside the program.
class CardforgeMissing_t : public Exception_t {
public:
    CardforgeMissing_t(const char* file, unsigned line);
};

}  // namespace fpl
