#pragma once
// Failures of the phone connectivity layer.

#include "GLO_Exception.h"

namespace sym {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line);
};

}  // namespace sym
