// The map reader's label hooks for the programs: the prefixes that stand for
// highway shield codes in road labels, from the program's string table in
// its ANSI code page. Each text is loaded once and kept until exit, so the
// reader may hold the pointers it gets.

#include "GLO_String.h"
#include "MPL_MdbHooks.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <string>

namespace mpl {

namespace {

std::string LoadNarrow(std::uint32_t number) {
    return glo::WStringToNarrow(win::ResourceString_t(number, __FILE__, __LINE__).GetText(),
                                win::ProgramAnsiCodePage());
}

struct ShieldTexts_t {
    std::string interstate = LoadNarrow(6521);
    std::string federal = LoadNarrow(6522);
    std::string exit = LoadNarrow(6523);
    std::string highway = LoadNarrow(6524);
};

const ShieldTexts_t& ShieldTexts() {
    static const ShieldTexts_t texts;
    return texts;
}

}  // namespace

const char* MdbGetShieldPrefix(std::int8_t code, std::uint8_t plain) {
    switch (code) {
    case 1: return ShieldTexts().interstate.c_str();
    case 2: return ShieldTexts().federal.c_str();
    case 3: return ShieldTexts().highway.c_str();
    case 4:
    case 5:
    case 6: return plain != 0 ? " " : ShieldTexts().highway.c_str();
    case 32: return ShieldTexts().exit.c_str();
    default: return "";
    }
}

}  // namespace mpl
