// The map reader's language and text hooks for the programs: the map
// language of the program, narrow texts of the maps' code pages and the
// reader's UTF-16 buffers.

#include "MPL_Locale.h"
#include "MPL_MdbHooks.h"

#include <cstring>

namespace mpl {

std::uint8_t MdbGetLanguage() { return GetMapLanguage(); }

int MdbCharSize() { return 1; }

std::uint32_t MdbTextLength(const char* text, std::uint32_t /*code_page*/) {
    return static_cast<std::uint32_t>(std::strlen(text));
}

std::uint32_t MdbProgramCodePage() { return 1200; }

void MdbCopyText(char* target, const char* source, std::uint32_t size) {
    text::CopyText(target, source, size / static_cast<std::uint32_t>(MdbCharSize()));
}

bool MdbToNarrow(void* buffer, std::uint32_t size, std::uint32_t code_page) {
    text::ToNarrow(buffer, size, code_page);
    return true;
}

bool MdbToWide(void* buffer, std::uint32_t size, std::uint32_t code_page) {
    text::ToWide(buffer, size, code_page);
    return true;
}

bool MdbIsAlphaNumeric(std::uint8_t character, std::uint32_t code_page) {
    return text::IsAlphaNumeric(character, code_page);
}

void MdbToMixedCase(std::uint32_t code_page, char* text) { text::ToMixedCase(code_page, text); }

}  // namespace mpl
