/*
 * Builds the card errors, handing the base exception the caller's file and line with an empty
 * text.
 */
#include "USB_AvtnErrors.h"

#include <string>

namespace avn {

WrongCardType_t::WrongCardType_t(const char* file, unsigned line) : glo::Exception_t(file, line, std::wstring()) {}

// Both amounts are stored as given; needed is not compared with available here.
InsufficientCardFreeSpace_t::InsufficientCardFreeSpace_t(const char* file, unsigned line, std::uint64_t needed,
                                                         std::uint64_t available)
    : glo::Exception_t(file, line, std::wstring()), m_needed(needed), m_available(available) {}

}  // namespace avn
