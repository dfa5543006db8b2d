#pragma once
// Errors of the device framework.

#include "GLO_Exception.h"

#include <string>

namespace dvx {

// A transfer or image operation that runs its own progress dialog ended with
// anything but OK.
class IncompleteTransfer_t : public glo::Exception_t {
public:
    IncompleteTransfer_t(const char* file, unsigned line);
};

// Base of the device framework's own errors.
class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message);
};

// A device description file that cannot be used.
class InvalidVorlixDeviceFile_t : public Exception_t {
public:
    InvalidVorlixDeviceFile_t(const char* file, unsigned line, const std::wstring& message);
};

}  // namespace dvx
