/*
 * Loads a numbered text, passing the caller's file and line along.
 */
#include "impl/ERR_Texts.h"

#include "WIN_Utilities.h"

namespace err::impl {

std::wstring LoadText(std::uint32_t number, const char* file, unsigned line) {
    return win::ResourceString_t(number, file, line).GetText();
}

}  // namespace err::impl
