/*
 * Turns upper-case names into mixed case in place, without changing their length. Both ToMixedCase
 * overloads check the language first, then run one pass that cuts the text into words at
 * separators. Each word goes to a converter together with a flag telling whether the word before
 * it was converted. The converter compares the word as it stands with two sets, built on first use
 * for each character type, before it rewrites anything.
 */
#include "GLO_MixedCase.h"

#include <cstring>
#include <set>

namespace glo {

namespace {

// Looked up by exact, case-sensitive comparison: they match only in upper case.
const char* const kAbbreviations[] = {"AAA", "AAF",  "AF",   "AFB", "AMC", "EAF", "EAFF",
                                      "KFC", "MCAF", "MCAGCC", "MCAS", "NAF", "NAS", "NAWS",
                                      "NE",  "NW",   "SE",   "SW",  "TGI", "US",  "USA"};
const char* const kMinorWords[] = {"A", "AND", "OF", "THE", "TO", "O", "AT", "DE", "LE", "LA"};

// Widens the plain ASCII tables to the text's character type, so that one list serves both narrow
// and wide text.
template <typename C, std::size_t N>
std::set<std::basic_string<C>> MakeWordSet(const char* const (&words)[N]) {
    std::set<std::basic_string<C>> set;
    for (const char* word : words) {
        set.emplace(word, word + std::strlen(word));
    }
    return set;
}

template <typename C>
const std::set<std::basic_string<C>>& Abbreviations() {
    static const std::set<std::basic_string<C>> words = MakeWordSet<C>(kAbbreviations);
    return words;
}

template <typename C>
const std::set<std::basic_string<C>>& MinorWords() {
    static const std::set<std::basic_string<C>> words = MakeWordSet<C>(kMinorWords);
    return words;
}

template <typename C>
bool StartsWithMcImpl(const C* begin, const C* end) {
    return end - begin > 2 && begin[0] == C('M') && begin[1] == C('C');
}

template <typename C>
void CapitalizeAfterApostrophesImpl(C* begin, C* end, LocaleId_t locale) {
    // At least two characters must follow the apostrophe: "O'hare" becomes "O'Hare", while the
    // single letter in "King's" stays small.
    for (C* p = begin; end - p > 2; ++p) {
        if (*p == C('\'')) {
            p[1] = ToUpper(p[1], locale);
        }
    }
}

// Converts one word; returns whether it counts as converted.
template <typename C>
bool ConvertWord(C* begin, C* end, bool atTextStart, bool previousConverted, LocaleId_t locale) {
    // A lone letter is left alone unless the word before it was converted. In "F A" both letters
    // stay capitals; in "ROUTE A" the second word is converted and becomes "a".
    if (end - begin < 2 && !previousConverted) {
        return false;
    }
    const std::basic_string<C> word(begin, end);
    // At offset 0 a connecting word takes the other branch, so "THE" there becomes "The".
    if (!atTextStart && MinorWords<C>().count(word) != 0) {
        ToLower(begin, end, locale);
    } else if (Abbreviations<C>().count(word) == 0) {
        // Tested before the tail is lowered, because the test needs a capital C: "MCDONALD"
        // becomes "Mcdonald", then "McDonald".
        const bool mc = StartsWithMcImpl<C>(begin, end);
        LowerTail(begin, end, locale);
        if (mc) {
            begin[2] = ToUpper(begin[2], locale);
        }
        CapitalizeAfterApostrophesImpl(begin, end, locale);
    }
    return true;
}

template <typename C>
void MixedCasePass(C* text, std::size_t length, LocaleId_t locale) {
    bool previousConverted = false;
    std::size_t i = 0;
    while (i < length) {
        while (i < length && IsWordSeparator(text[i], locale)) {
            ++i;
        }
        if (i == length) {
            break;
        }
        const std::size_t start = i;
        while (i < length && !IsWordSeparator(text[i], locale)) {
            ++i;
        }
        previousConverted = ConvertWord(text + start, text + i, start == 0, previousConverted, locale);
    }
}

}  // namespace

bool IsMixedCaseLanguage(LocaleId_t locale) {
    // The mask drops the regional part: 1033 (0x409) and 2057 (0x809) both give 9.
    switch (locale & 0x3FF) {
    case 6:   // Danish
    case 7:   // German
    case 9:   // English
    case 10:  // Spanish
    case 11:  // Finnish
    case 12:  // French
    case 16:  // Italian
    case 19:  // Dutch
    case 20:  // Norwegian
    case 22:  // Portuguese
    case 29:  // Swedish
        return true;
    default:
        return false;
    }
}

void ToMixedCase(std::wstring& text, LocaleId_t locale) {
    if (IsMixedCaseLanguage(locale)) {
        MixedCasePass(text.data(), text.size(), locale);
    }
}

void ToMixedCase(char* text, LocaleId_t locale) {
    if (text != nullptr && IsMixedCaseLanguage(locale)) {
        MixedCasePass(text, std::strlen(text), locale);
    }
}

void LowerTail(wchar_t* begin, wchar_t* end, LocaleId_t locale) {
    if (end - begin > 1) {
        ToLower(begin + 1, end, locale);
    }
}

void LowerTail(char* begin, char* end, LocaleId_t locale) {
    if (end - begin > 1) {
        ToLower(begin + 1, end, locale);
    }
}

bool StartsWithMc(const wchar_t* begin, const wchar_t* end) { return StartsWithMcImpl(begin, end); }
bool StartsWithMc(const char* begin, const char* end) { return StartsWithMcImpl(begin, end); }

void CapitalizeAfterApostrophes(wchar_t* begin, wchar_t* end, LocaleId_t locale) {
    CapitalizeAfterApostrophesImpl(begin, end, locale);
}

void CapitalizeAfterApostrophes(char* begin, char* end, LocaleId_t locale) {
    CapitalizeAfterApostrophesImpl(begin, end, locale);
}

}  // namespace glo
