#include "TDB_Copyright.h"

#include "BIN_Record.h"
#include "GLO_Exception.h"
#include "WIN_MakerTexts.h"

#include <algorithm>

namespace tdb {

namespace {

// The UTF-16 code units of a character: a character beyond the basic plane
// compares as its leading surrogate, then its trailing one.
std::array<std::uint32_t, 2> Units(wchar_t c) {
    const auto code = static_cast<std::uint32_t>(c);
    // U+1F600 gives 0xD83D, 0xDE00 and so sorts before U+FFFD, although its code is higher.
    if (code >= 0x10000 && code < 0x110000) {
        return {0xD800 + ((code - 0x10000) >> 10), 0xDC00 + ((code - 0x10000) & 0x3FF)};
    }
    return {code, 0};
}

// The old texts shown in their display form.
std::wstring DisplayForm(const std::wstring& text) {
    if (text == win::maker::LegacySupplierCopyright) {
        return win::maker::LegacySupplierCopyrightShown;
    }
    if (text == win::maker::LegacyMakerCopyright) {
        return win::maker::LegacyMakerCopyrightShown;
    }
    return text;
}

// True only when the whole mask is set: for 0x204, a word with 0x200 alone gives false.
bool Bits(std::uint32_t word, std::uint32_t mask) { return (word & mask) == mask; }

}  // namespace

bool Copyright_t::TextLess_t::operator()(const Entry_t& a, const Entry_t& b) const {
    return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                        [](wchar_t x, wchar_t y) { return Units(x) < Units(y); });
}

void Copyright_t::Read(bin::istream& product) {
    // Cleared before reading, so a failed read leaves no entries of an earlier record.
    m_entries.clear();
    bin::oldrecord_t record(0);
    product >> record;
    if (product.fail()) {
        return;  // cut short: the caller sees the failed stream
    }
    if (record.type() == 'C') {
        ReadOldForm(record);
    } else if (record.type() == 'D') {
        ReadNewForm(record);
    } else {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
}

void Copyright_t::AddText(const std::wstring& text) {
    Entry_t entry;
    entry.flags = {text.find(win::maker::NameMarker) != std::wstring::npos, true, false, false, false, true};
    entry.text = text;
    m_entries.insert(std::move(entry));
}

void Copyright_t::ReadOldForm(bin::istream& record) {
    while (record.remaining() > 0) {
        std::wstring text;
        if (!(record >> text)) {
            return;  // a last text without its terminating zero
        }
        // Converted before insertion, so an old text and its display form count as one entry.
        AddText(DisplayForm(text));
    }
}

void Copyright_t::ReadNewForm(bin::istream& record) {
    std::uint32_t word = 0;
    while (record >> word) {
        Entry_t entry;
        if (!(record >> entry.text)) {
            throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
        }
        entry.flags = {Bits(word, 0x204), Bits(word, 0x202), Bits(word, 1u << 11),
                       Bits(word, 1u << 10), Bits(word, 1u << 0), Bits(word, 1u << 8)};
        // The top byte holds tenths: 0x0F000000 gives 1.5.
        entry.value = static_cast<float>(word >> 24) / 10.0f;
        m_entries.insert(std::move(entry));
    }
}

}  // namespace tdb
