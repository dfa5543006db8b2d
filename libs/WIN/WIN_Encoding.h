#pragma once
// The code pages of the user and of the program's language.

#include "GLO_String.h"

#include <cstdint>

namespace win {

// The user's ANSI code page: that of the process locale's codeset (65001
// under UTF-8, 20127 in the C locale). Computed once.
const glo::CodePage_t& UserAnsiCodePage();
// 20127 (US-ASCII): the conversions of this program always have it.
const glo::CodePage_t& AsciiCodePage();
// The language of the resource module's version information.
std::uint16_t ProgramLanguageId();
// The ANSI code page of that language.
glo::CodePage_t ProgramAnsiCodePage();
inline glo::CodePage_t Utf8CodePage() { return 65001; }
inline glo::CodePage_t Utf16CodePage() { return 1200; }

}  // namespace win
