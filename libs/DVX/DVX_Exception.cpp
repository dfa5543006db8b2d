/*
 * Constructors that pass the throw site's file and line to glo::Exception_t; an incomplete
 * transfer has an empty message, the others the caller's text.
 */
#include "DVX_Exception.h"

namespace dvx {

IncompleteTransfer_t::IncompleteTransfer_t(const char* file, unsigned line)
    : glo::Exception_t(file, line, std::wstring()) {}

Exception_t::Exception_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

InvalidVorlixDeviceFile_t::InvalidVorlixDeviceFile_t(const char* file, unsigned line, const std::wstring& message)
    : Exception_t(file, line, message) {}

}  // namespace dvx
