/*
 * Turns one installer message at a time into calls on the progress view and an answer for the
 * installer. HandleInstallerMessage splits the message number into a kind and flags, sends
 * progress and common-data texts through the shared ParseFields loop and action texts through the
 * shortening rules, then updates the state the caller passes in. That state ties the messages
 * together: a progress message of type 0 has to set a total before action data or progress steps
 * show anything, and the direction it sets decides how both are shown. A text that does not parse
 * leaves state and view as they were.
 */
#include "InstallerMessages.h"

#include "InstallerEngine.h"

#include <cstdio>

namespace {

// Counted without the dots, so a shortened text can reach 48 characters.
constexpr std::size_t MaxShown = 45;

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

std::wstring CutWithEllipsis(const std::wstring& text) {
    return text.size() > MaxShown ? text.substr(0, MaxShown) + L"..." : text;
}

// Reads "<digit>: <value>" fields; the callback decides per field digit
// whether parsing goes on (1), ends well (0) or fails (-1).
bool ParseFields(const std::wstring& text, const std::function<int(int digit, int value)>& field) {
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && text[at] == L' ') {
            ++at;
        }
        if (at >= text.size()) {
            return true;
        }
        // A field needs its digit, colon and space before the value, so a text that breaks off
        // after "1:" fails here instead of being read past its end.
        if (at + 2 >= text.size() || text[at] < L'0' || text[at] > L'9' || text[at + 1] != L':' ||
            text[at + 2] != L' ') {
            return false;
        }
        const int digit = text[at] - L'0';
        at += 3;
        const std::size_t end = std::min(text.find(L' ', at), text.size());
        const std::wstring value = text.substr(at, end - at);
        long long number = 0;
        bool negative = false;
        std::size_t i = 0;
        if (i < value.size() && value[i] == L'-') {
            negative = true;
            ++i;
        }
        // An empty value or a lone "-" is an error, not a zero.
        if (i >= value.size()) {
            return false;
        }
        for (; i < value.size(); ++i) {
            if (value[i] < L'0' || value[i] > L'9') {
                return false;
            }
            // Clamping at every digit keeps the sum within long long however many digits come, and
            // lets the result and its negation fit an int: "3000000000" becomes 2147483647.
            number = std::min<long long>(number * 10 + (value[i] - L'0'), 0x7FFFFFFFLL);
        }
        at = end;
        // With a verdict of 0 the rest of the text is never looked at, so whatever follows the
        // last wanted field cannot make the parse fail.
        const int verdict = field(digit, static_cast<int>(negative ? -number : number));
        if (verdict <= 0) {
            return verdict == 0;
        }
    }
}

// The text is copied by hand, not given to a printf function, so a "%" inside the argument stays
// plain text. "%%" becomes "%"; a second placeholder or any other "%" sequence is copied as it
// stands.
std::wstring Format1(const std::wstring& format, const std::wstring& argument) {
    // One string placeholder ("%s" or "%ls") is the only one the text may hold.
    std::wstring result;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size()) {
            if (format[i + 1] == L'%') {
                result += L'%';
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            if (format.compare(j, 2, L"ls") == 0) {
                j += 1;
            }
            if (format[j] == L's' && !used) {
                result += argument;
                used = true;
                i = j;
                continue;
            }
        }
        result += format[i];
    }
    return result;
}

}  // namespace

bool ParseProgressText(const std::wstring& text, CProgressFields& fields) {
    // Parsed into a local first, so the caller's fields stay untouched on failure.
    CProgressFields parsed;
    bool typeSeen = false;
    const bool ok = ParseFields(text, [&](int digit, int value) {
        switch (digit) {
            case 1:
                if (value < 0 || value > 9) {
                    return -1;
                }
                parsed.type = value;
                typeSeen = true;
                return 1;
            case 2:
                parsed.field2 = value;
                // The type decides which field is the last: 2 for types 2 and 3, 3 for type 1,
                // otherwise 4. "1: 2 2: 25 3: 0" therefore ends after the 25. This relies on field
                // 1 coming first.
                return parsed.type == 2 || parsed.type == 3 ? 0 : 1;
            case 3:
                parsed.field3 = value;
                return parsed.type == 1 ? 0 : 1;
            case 4:
                parsed.field4 = value;
                return 0;
            default:
                return -1;
        }
    });
    // An empty text passes ParseFields without a single field, hence the separate check for the
    // type.
    if (!ok || !typeSeen) {
        return false;
    }
    fields = parsed;
    return true;
}

bool ParseCommonDataText(const std::wstring& text, CCommonDataFields& fields) {
    if (text.empty()) {
        return false;
    }
    CCommonDataFields parsed;
    bool valueSeen = false;
    const bool ok = ParseFields(text, [&](int digit, int value) {
        if (digit == 1) {
            if (value < 0 || value > 9 || value == 1) {
                return -1;
            }
            parsed.type = value;
            return 1;
        }
        // The value counts only after a type: "1: 0 2: 1033" gives type 0 and value 1033, while a
        // text starting with field 2 is refused.
        if (digit == 2 && parsed.type >= 0) {
            parsed.value = value;
            valueSeen = true;
            return 0;
        }
        return -1;
    });
    if (!ok || !valueSeen) {
        return false;
    }
    fields = parsed;
    return true;
}

bool ActionStartText(const std::wstring& text, std::wstring& shown) {
    const std::size_t stop = text.find(L". ");
    if (stop == std::wstring::npos) {
        return false;
    }
    const std::wstring description = text.substr(stop + 2);
    if (description.empty()) {
        return false;
    }
    shown = CutWithEllipsis(description);
    return true;
}

std::wstring ActionDataText(const std::wstring& text, bool backward, const SetupStringLoader& strings) {
    std::wstring shown = text;
    if (Contains(shown, L"File:")) {
        const std::size_t comma = shown.find(L',');
        if (comma != std::wstring::npos) {
            shown = shown.substr(0, comma);
            // Skips the six characters of "File: ", so "File: a.txt, Directory: x" puts "a.txt"
            // into string 263. This expects the label at the start of the text.
            shown = Format1(strings(263), shown.size() > 6 ? shown.substr(6) : std::wstring());
        } else if (Contains(shown, L".")) {
            shown = strings(261);
        }
    } else if (Contains(shown, L"Feature")) {
        const std::size_t comma = shown.find(L',');
        if (comma != std::wstring::npos) {
            shown = shown.substr(0, comma);
        }
    } else if (Contains(shown, L"Key:")) {
        shown = strings(264);
    } else if (Contains(shown, L"Shortcut:")) {
        shown = strings(265);
    } else {
        shown = CutWithEllipsis(shown);
    }
    // In a rollback, string 266 replaces whatever was chosen above.
    if (backward) {
        shown = strings(266);
    }
    // This also cuts off the dots CutWithEllipsis added, and the next step puts them back: 60
    // characters become 48, then 45, then 48 again.
    if (shown.size() > MaxShown) {
        shown = shown.substr(0, MaxShown);
    }
    if (!Contains(shown, L"...")) {
        shown += L"...";
    }
    return shown;
}

int HandleInstallerMessage(CInstallProgressState& state, CInstallProgressView& view, const SetupStringLoader& strings,
                           unsigned messageType, const wchar_t* message) {
    if (message == nullptr) {
        return 0;
    }
    const std::wstring text(message);
    const unsigned kind = messageType & 0xFF000000u;
    const unsigned flags = messageType & 0x00FFFFFFu;
    switch (kind) {
        case INSTALLMESSAGE_FATALEXIT:
            return view.MessageBox(text, L"FatalError", flags, 0);
        case INSTALLMESSAGE_ERROR:
            // Only the icon bits go to the beep; the box gets all the flags.
            view.Beep(flags & 0xF0u);
            return view.MessageBox(text, L"Error", flags, state.language);
        case INSTALLMESSAGE_WARNING:
            return view.MessageBox(text, L"Warning", flags, 0);
        case INSTALLMESSAGE_USER:
            return view.MessageBox(text, L"User", flags, 0);
        case INSTALLMESSAGE_INFO:
            return 1;
        case INSTALLMESSAGE_RESOLVESOURCE:
            return 0;
        case INSTALLMESSAGE_OUTOFDISKSPACE:
            return view.MessageBox(text, L"Error", flags, 0);
        case INSTALLMESSAGE_ACTIONSTART: {
            std::wstring shown;
            if (ActionStartText(text, shown)) {
                view.SetActionText(shown);
            }
            return 1;
        }
        case INSTALLMESSAGE_ACTIONDATA:
            // Until a progress message has set a total, action data is dropped.
            if (state.total != 0) {
                view.SetActionText(ActionDataText(text, !state.forward, strings));
            }
            return 1;
        case INSTALLMESSAGE_PROGRESS: {
            CProgressFields fields;
            if (ParseProgressText(text, fields)) {
                state.lastProgress = fields;
                if (fields.type == 0) {
                    state.total = fields.field2;
                    state.forward = fields.field3 == 0;
                    // A rollback starts full and counts down: with a total of 1000, a step of 250
                    // shows 25% going forward and 75% going backward.
                    state.done = state.forward ? 0 : state.total;
                    view.SetBarRange(0, state.total & 0xFFFF);
                } else if (fields.type == 2 && state.total != 0) {
                    // From the first step on the bar runs in percent, replacing the range set with
                    // the total.
                    view.SetBarRange(0, 100);
                    state.done += state.forward ? fields.field2 : -fields.field2;
                    const int percent = static_cast<int>(static_cast<double>(state.done) / state.total * 100.0);
                    view.SetBarPosition(percent);
                    wchar_t shown[32];
                    std::swprintf(shown, 32, L"%d%%", percent);
                    view.SetPercentText(shown);
                }
            }
            // A cancel request reaches the installer only through this answer, which is given even
            // when the text did not parse.
            return state.cancelRequested ? IDCANCEL : IDOK;
        }
        case INSTALLMESSAGE_COMMONDATA: {
            CCommonDataFields fields;
            if (ParseCommonDataText(text, fields)) {
                state.lastCommonData = fields;
                if (fields.type == 0) {
                    // Kept for later error boxes, the only ones that are passed a language.
                    state.language = static_cast<unsigned>(fields.value) & 0xFFFFu;
                } else if (fields.type == 2) {
                    view.ShowBarAndCancel(fields.value != 0);
                }
            }
            return 1;
        }
        case INSTALLMESSAGE_INITIALIZE:
        case INSTALLMESSAGE_TERMINATE:
        case INSTALLMESSAGE_SHOWDIALOG:
            return 1;
        default:
            return 0;
    }
}
