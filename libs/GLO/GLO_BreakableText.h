#pragma once
// Names in message boxes: a run of characters without a blank or hyphen (a
// long file or folder name, a path) cannot wrap, and one wider than a box may
// grow would stretch it past the screen's edge. Such a run gets a zero-width
// space wherever it reaches the width given, so that it breaks there; every
// other text stays exactly as it is.

#include <cwctype>
#include <string>

namespace glo {

// advanceOf(c): the width the character c takes, in the units of widest.
template <typename AdvanceOf>
std::wstring BreakLongRuns(const std::wstring& text, int widest, AdvanceOf advanceOf) {
    std::wstring shown;
    shown.reserve(text.size());
    int run = 0;
    for (const wchar_t c : text) {
        if (std::iswspace(static_cast<wint_t>(c)) != 0 || c == L'-') {
            run = 0;
        } else {
            const int advance = advanceOf(c);
            if (run > 0 && run + advance > widest) {
                shown += L'\u200B';
                run = 0;
            }
            run += advance;
        }
        shown += c;
    }
    return shown;
}

}  // namespace glo
