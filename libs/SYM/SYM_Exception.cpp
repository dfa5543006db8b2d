/*
 * Both constructors forward the place of the throw, FileBusy_t by way of Exception_t.
 */
#include "SYM_Exception.h"

namespace sym {

Exception_t::Exception_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

FileBusy_t::FileBusy_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace sym
