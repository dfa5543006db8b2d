#pragma once
// Failures of the USB link to a GPS unit.

#include "GLO_Exception.h"

#include <string>

namespace iou {

// A USB GPS unit cannot be opened or talked to.
class Exception_t : public glo::CommunicationsError_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// The unit's driver offers a newer interface than the program supports.
class FutureApi_t : public Exception_t {
public:
    FutureApi_t(const char* file, unsigned line, const std::wstring& message = std::wstring());
};

// Another program has the unit open (its driver refuses a second opener):
// the message says so, for the user.
class UnitInUse_t : public Exception_t {
public:
    UnitInUse_t(const char* file, unsigned line);
};

}  // namespace iou
