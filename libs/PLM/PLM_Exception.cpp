#include "PLM_Exception.h"

#include <string>

namespace plm {

Exception_t::Exception_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

PalmMissing_t::PalmMissing_t(const char* file, unsigned line) : Exception_t(file, line) {}

UserDataMissing_t::UserDataMissing_t(const char* file, unsigned line) : Exception_t(file, line) {}

InstaideMissing_t::InstaideMissing_t(const char* file, unsigned line) : Exception_t(file, line) {}

}  // namespace plm
