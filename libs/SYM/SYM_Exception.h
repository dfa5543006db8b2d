#pragma once
// Failures of the phone connectivity layer. They carry no text: the callers
// give the user their own messages.

#include "GLO_Exception.h"

namespace sym {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line);
};

// A copy to the phone found its target held open by the phone's application.
class FileBusy_t : public Exception_t {
public:
    FileBusy_t(const char* file, unsigned line);
};

}  // namespace sym
