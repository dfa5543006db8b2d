/*
 * Packs call data into a byte vector whose end is the top of the stack, so values come off in the
 * reverse order of pushing. Pops have to mirror the pushes in type and order, since the bytes
 * carry no type marks. A pop that asks for too much goes to RaiseBadStack, which Stack_t
 * implements by throwing an exception that describes the contents.
 */
#include "DIO_Stack.h"

namespace dio {

namespace {

// Wide text travels as UTF-16: characters beyond the basic plane become a
// surrogate pair, values no character has become U+FFFD.
std::u16string ToUtf16(std::wstring_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code < 0x10000) {
            units += static_cast<char16_t>(code);
        } else if (code <= 0x10FFFF) {
            // For U+1F600 v is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
            // 0x200 give 0xDE00.
            const std::uint32_t v = code - 0x10000;
            units += static_cast<char16_t>(0xD800 + (v >> 10));
            units += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            units += u'\xFFFD';
        }
    }
    return units;
}

// A lone surrogate unit is kept as it is, so whatever was sent comes back.
std::wstring FromUtf16(const std::u16string& units) {
    std::wstring text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        // Only a high unit directly followed by a low one is joined, and the bounds test comes
        // before the look at the next unit. 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            const std::uint32_t low = units[++i];
            text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            text += static_cast<wchar_t>(unit);
        }
    }
    return text;
}

}  // namespace

void ByteStack_t::Push(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

void ByteStack_t::Pop(void* buffer, std::size_t length, const char* file, unsigned line) {
    // Checked before anything is removed, so the report still shows the whole stack.
    if (length > m_bytes.size()) {
        RaiseBadStack(length, file, line);
    }
    const std::size_t start = m_bytes.size() - length;
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (length != 0) {
        std::memcpy(buffer, m_bytes.data() + start, length);
    }
    m_bytes.resize(start);
}

void ByteStack_t::PushFlag(bool flag) { PushValue<std::uint8_t>(flag ? 1 : 0); }

bool ByteStack_t::PopFlag(const Where_t& where) { return PopValue<std::uint8_t>(where) != 0; }

void ByteStack_t::PushText(std::string_view text) {
    // Text ends at its first null, because the pop stops there and would leave the rest on the
    // stack; without a null, find returns npos and the whole text is kept.
    text = text.substr(0, text.find('\0'));
    // The terminator goes in first and the characters follow backwards: "ab" is pushed as null,
    // 'b', 'a' and so pops as 'a', 'b', null.
    PushValue<char>('\0');
    for (auto c = text.rbegin(); c != text.rend(); ++c) {
        PushValue<char>(*c);
    }
}

std::string ByteStack_t::PopNarrowText(const Where_t& where) {
    std::string text;
    for (char c = PopValue<char>(where); c != '\0'; c = PopValue<char>(where)) {
        text += c;
    }
    return text;
}

void ByteStack_t::PushText(std::wstring_view text) {
    text = text.substr(0, text.find(L'\0'));
    const std::u16string units = ToUtf16(text);
    PushValue<std::uint16_t>(0);
    // Reversed by UTF-16 unit, not by character, so a surrogate pair comes off high unit first, as
    // FromUtf16 needs it.
    for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
        PushValue<std::uint16_t>(*unit);
    }
}

std::wstring ByteStack_t::PopWideText(const Where_t& where) {
    std::u16string units;
    for (auto unit = PopValue<std::uint16_t>(where); unit != 0; unit = PopValue<std::uint16_t>(where)) {
        units += static_cast<char16_t>(unit);
    }
    return FromUtf16(units);
}

void ByteStack_t::PushObjectId(const ObjectId_t& id) {
    PushText(std::string_view(id.ClassName));
    // Pushed last, so PopObjectId has to take the instance before the name.
    PushValue(id.Instance);
}

ObjectId_t ByteStack_t::PopObjectId(const Where_t& where) {
    ObjectId_t id;
    id.Instance = PopValue<std::uint32_t>(where);
    id.ClassName = PopNarrowText(where);
    return id;
}

void Stack_t::RaiseBadStack(std::size_t requested, const char* file, unsigned line) const {
    throw BadStackException_t(file, line, requested, GetBytes());
}

}  // namespace dio
