#pragma once
// Failures of drawing.

#include "GLO_Exception.h"

namespace gdi {

class Exception_t : public glo::Exception_t {
public:
    Exception_t(const char* file, unsigned line, const std::wstring& message, const std::string& subId);
};

// A drawing call failed: an empty message, and as sub-id the thread's last
// error code in decimal.
class RenderFailed_t : public Exception_t {
public:
    RenderFailed_t(const char* file, unsigned line);
};

// Throws gdi::RenderFailed_t naming the file and line when the condition is
// false.
void CheckRender(bool condition, const char* file, unsigned line);

}  // namespace gdi
