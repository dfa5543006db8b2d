#pragma once
// Locale facts of the process.

#include "GLO_String.h"

namespace win {

// The locale identifier of the process locale (LC_CTYPE, else LANG), 1033
// when it names none.
const glo::LocaleId_t& UserDefaultLocale();

}  // namespace win
