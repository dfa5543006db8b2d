/*
 * Builds the message of a missing medium, either from its drive or from a text taken as it is.
 */
#include "FIL_MediaUnavailable.h"

namespace fil {

MediaUnavailable_t::MediaUnavailable_t(const char* file, unsigned line, const std::wstring& drive)
    : glo::Exception_t(file, line, L"Drive: " + drive) {}

MediaUnavailable_t::MediaUnavailable_t(const char* file, unsigned line, MessageOnly_t, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

}  // namespace fil
