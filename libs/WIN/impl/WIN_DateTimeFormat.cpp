/*
 * Formats dates and times through ICU from broken-down time fields, and checks and hands out the
 * results. A pattern comes from a locale's short or medium style or is translated from a Windows
 * picture, and To24Hour can rewrite it before it is used. FormatFields opens a formatter for one
 * call, while FieldFormat_t keeps one open for repeated use; both end in FormatWith. Fields are
 * read and written as UTC, so no time zone shifts them. ICU failures and unknown locales surface
 * as Error_t with ErrorInvalidParameter.
 */
#include "impl/WIN_DateTimeFormat.h"

#include "WIN_Error.h"
#include "impl/WIN_LocaleData.h"

#include <unicode/udat.h>

#include <memory>

namespace win::impl {

namespace {

struct FormatCloser_t {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using Format_t = std::unique_ptr<UDateFormat, FormatCloser_t>;

const UChar kUtc[] = u"UTC";

// An empty ICU name means the locale is not known; it is refused here because ICU would take an
// empty name as a locale of its own.
std::string IcuName(glo::LocaleId_t locale) {
    std::string name = IcuLocaleName(locale);
    if (name.empty()) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
    return name;
}

// The styles choose the locale's own format; callers with a pattern pass UDAT_PATTERN for both.
// The -1 tells ICU that the zone name is null-terminated. The caller owns the returned formatter.
Format_t Open(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const std::string& locale,
              const std::u16string& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    Format_t format(udat_open(timeStyle, dateStyle, locale.c_str(), kUtc, -1,
                              pattern.empty() ? nullptr : pattern.data(), static_cast<int32_t>(pattern.size()),
                              &status));
    if (U_FAILURE(status)) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
    return format;
}

std::u16string PatternOf(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, glo::LocaleId_t locale) {
    Format_t format = Open(timeStyle, dateStyle, IcuName(locale), std::u16string());
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // A pattern longer than the buffer is reported as a failure and throws, so it is never cut
    // short. The length is used below because a pattern that just fills the buffer has no
    // terminator.
    const int32_t length = udat_toPattern(format.get(), false, buffer, 256, &status);
    if (U_FAILURE(status)) {
        throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
    }
    return std::u16string(buffer, static_cast<std::size_t>(length));
}

std::wstring Widen(const std::u16string& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // wchar_t holds a whole code point here, so a surrogate pair becomes one character:
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its
            // partner is passed on unchanged.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

// Besides the plain blank, locale patterns may set off the day period with a no-break space or a
// narrow no-break space.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F'; }

bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The ICU field for a run of one Windows picture letter.
std::u16string PictureField(wchar_t letter, std::size_t count) {
    switch (letter) {
    case L'd':
        // In ICU a run of d is always the day number, so the weekday names of "ddd" and "dddd"
        // need the letter E.
        return count == 1 ? u"d" : count == 2 ? u"dd" : count == 3 ? u"EEE" : u"EEEE";
    // Capped at four, the full month name, since five M mean the one-letter name to ICU.
    case L'M': return std::u16string(std::min<std::size_t>(count, 4), u'M');
    case L'y': return count <= 2 ? u"yy" : u"yyyy";  // ICU has no unpadded two-digit year
    case L'g': return u"G";
    // Quoted because ICU would read a bare letter as a field of its own.
    default: return u"'" + std::u16string(count, static_cast<char16_t>(letter)) + u"'";  // literal to Windows
    }
}

}  // namespace

std::u16string DatePattern(glo::LocaleId_t locale, Style_t style) {
    return PatternOf(UDAT_NONE, style == Style_t::Short ? UDAT_SHORT : UDAT_MEDIUM, locale);
}

std::u16string TimePattern(glo::LocaleId_t locale, Style_t style) {
    return PatternOf(style == Style_t::Short ? UDAT_SHORT : UDAT_MEDIUM, UDAT_NONE, locale);
}

// Walks the picture in pieces: quoted text, single characters that are not letters, and runs of
// one letter. "ddd, d.M.yy" becomes "EEE, d.M.yy".
std::u16string PictureToPattern(const std::wstring& picture) {
    std::u16string pattern;
    for (std::size_t i = 0; i < picture.size();) {
        const wchar_t c = picture[i];
        if (c == L'\'') {
            // Quoted text (with '' for a quote) means the same to ICU.
            std::size_t end = picture.find(L'\'', i + 1);
            // An unclosed quote runs to the end of the picture. A doubled quote needs no case of
            // its own: 'a''b' is copied as two adjacent quoted pieces, which gives the same text.
            end = end == std::wstring::npos ? picture.size() : end + 1;
            for (std::size_t k = i; k < end; ++k) {
                pattern += static_cast<char16_t>(picture[k]);
            }
            i = end;
            continue;
        }
        if (!IsLetter(c)) {
            pattern += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        std::size_t run = i;
        while (run < picture.size() && picture[run] == c) {
            ++run;
        }
        pattern += PictureField(c, run - i);
        i = run;
    }
    return pattern;
}

// Turns "h:mm a" into "H:mm" and "a h:mm" into "H:mm". Each hour letter is replaced singly, so
// "hh" keeps its width as "HH".
std::u16string To24Hour(const std::u16string& pattern) {
    std::u16string out;
    bool quoted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            // A doubled quote flips this twice and leaves the state as it was.
            quoted = !quoted;
            out += c;
        } else if (quoted) {
            out += c;
        } else if (c == u'h' || c == u'K' || c == u'k') {
            out += u'H';
        } else if (c == u'a' || c == u'b' || c == u'B') {
            // The day period goes, and the blank that set it apart with it.
            while (!out.empty() && IsSpace(out.back())) {
                out.pop_back();
            }
            // Skips the rest of a run such as "aaa". Blanks after the day period go only when
            // nothing precedes it, so that text on both sides of it stays separated.
            while (i + 1 < pattern.size() && (pattern[i + 1] == c || (out.empty() && IsSpace(pattern[i + 1])))) {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

std::wstring FormatWith(UDateFormat* format, const SystemTime_t& time) {
    std::tm fields = TmFromSystemTime(time);
    // timegm reads the fields as UTC and the formatter writes UTC, so 02:30 stays 02:30 whatever
    // the machine's zone or summer time. UDate counts milliseconds, hence the factor 1000.
    const UDate date = static_cast<UDate>(::timegm(&fields)) * 1000.0 + time.milliseconds;
    std::u16string text(256, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(format, date, text.data(), static_cast<int32_t>(text.size()), nullptr, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the length it needs, so the second attempt has room for the
            // text and its terminator.
            text.assign(static_cast<std::size_t>(length) + 1, u'\0');
            continue;
        }
        if (U_FAILURE(status)) {
            break;
        }
        text.resize(static_cast<std::size_t>(length));
        return Widen(text);
    }
    throw Error_t(__FILE__, __LINE__, ErrorInvalidParameter);
}

}  // namespace

std::wstring FormatFields(glo::LocaleId_t locale, const SystemTime_t& time, const std::u16string& pattern) {
    const Format_t format = Open(UDAT_PATTERN, UDAT_PATTERN, IcuName(locale), pattern);
    return FormatWith(format.get(), time);
}

// The formatter passes from Format_t to m_format, which holds it as void* and closes it through
// Closer_t.
FieldFormat_t::FieldFormat_t(glo::LocaleId_t locale, const std::u16string& pattern)
    : m_format(Open(UDAT_PATTERN, UDAT_PATTERN, IcuName(locale), pattern).release()) {}

FieldFormat_t::~FieldFormat_t() = default;

void FieldFormat_t::Closer_t::operator()(void* format) const { udat_close(static_cast<UDateFormat*>(format)); }

std::wstring FieldFormat_t::Format(const SystemTime_t& time) const {
    return FormatWith(static_cast<UDateFormat*>(m_format.get()), time);
}

// 1601 is the year in which Windows file times begin. The month is checked before it indexes
// kDays. By the leap rule 2000 has a 29 February and 1900 would not.
bool IsValidDate(const SystemTime_t& time) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.year < 1601 || time.month < 1 || time.month > 12 || time.day < 1) {
        return false;
    }
    const bool leap = (time.year % 4 == 0 && time.year % 100 != 0) || time.year % 400 == 0;
    const int days = kDays[time.month - 1] + (time.month == 2 && leap ? 1 : 0);
    return time.day <= days;
}

// A leap second, 60, is refused.
bool IsValidTime(const SystemTime_t& time) {
    return time.hour < 24 && time.minute < 60 && time.second < 60 && time.milliseconds < 1000;
}

// Follows the Windows convention: length 0 only asks for the size, counted in characters with the
// terminator, so "12:30" needs 6. A shorter or null buffer throws before anything is written.
template <typename Char_t>
int CopyText(const std::basic_string<Char_t>& text, Char_t* buffer, int length) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (length == 0) {
        return needed;
    }
    if (length < needed || buffer == nullptr) {
        throw Error_t(__FILE__, __LINE__, ErrorInsufficientBuffer);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = Char_t();
    return needed;
}

int CopyOut(const std::wstring& text, wchar_t* buffer, int length) { return CopyText(text, buffer, length); }
int CopyOut(const std::string& text, char* buffer, int length) { return CopyText(text, buffer, length); }

}  // namespace win::impl
