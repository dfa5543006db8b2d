// The text form of a registry hive (see impl/WIN_RegistryStore.h).

#include "impl/WIN_RegistryStore.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

namespace win::impl {

namespace {

// Anything above this has no UTF-8 form: Escape writes it as a number and DecodeUtf8 refuses it.
constexpr std::uint32_t kMaxCodePoint = 0x10FFFF;

// Surrogate halves can stand alone in registry strings, but UTF-8 has no valid form for them.
bool IsSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The caller must pass a code point that UTF-8 can hold, as nothing is checked here; Escape sorts
// the others out first. For example 0xE9 becomes C3 A9.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One strictly valid UTF-8 sequence at pos; false for anything else.
bool DecodeUtf8(std::string_view text, std::size_t& pos, std::uint32_t& c) {
    // Bytes from 0x80 up would be negative where char is signed, and the comparisons below would
    // fail.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        // The minimum is the smallest code point that needs this length. It lets the last check
        // refuse overlong forms: C0 AF would decode to 0x2F, which is below 0x80.
        length = 2, minimum = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, c = lead & 0x07;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (pos + length > text.size()) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    if (c < minimum || c > kMaxCodePoint || IsSurrogate(c)) {
        return false;
    }
    // The position moves only on success; after a failure it still points at the lead byte, though
    // c may have changed.
    pos += length;
    return true;
}

// Pads with zeros to at least the given number of digits: Hex(7, 8) is "00000007", Hex(0x25, 1) is
// "25". A 32-bit value has at most eight digits, so the buffer holds it.
std::string Hex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight digits fill the 32 bits exactly, so the shift never loses one. On failure the value may
// hold the digits read so far.
bool ParseHex(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Writes what would upset the reader as "%{hex}": the delimiter of the place (a quote in quoted
// text, a backslash in a key path), control characters, since the hive is read line by line, and
// "%" itself. "50%" becomes "50%{25}".
std::string Escape(const std::wstring& text, bool quoted) {
    std::string out;
    for (wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        const bool special = quoted ? c == '"' : c == '\\';
        if (c == '%' || c < 0x20 || c == 0x7F || special || IsSurrogate(c) || c > kMaxCodePoint) {
            out += "%{" + Hex(c, 1) + "}";
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// The reverse of Escape. Any number of up to eight hex digits is accepted, surrogates included,
// because Escape writes those too. On failure the output may be partly filled.
bool Unescape(std::string_view text, std::wstring& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '%') {
            const std::size_t close = text.find('}', pos);
            std::uint32_t value = 0;
            // The test for "{" comes before the subtraction: with it passed, the closing brace is
            // at pos + 2 or later, so the length cannot wrap below zero. "%{}" is refused by
            // ParseHex as empty.
            if (pos + 1 >= text.size() || text[pos + 1] != '{' || close == std::string_view::npos ||
                !ParseHex(text.substr(pos + 2, close - pos - 2), value)) {
                return false;
            }
            out += static_cast<wchar_t>(value);
            pos = close + 1;
            continue;
        }
        std::uint32_t c = 0;
        if (!DecodeUtf8(text, pos, c)) {
            return false;
        }
        out += static_cast<wchar_t>(c);
    }
    return true;
}

// REG_SZ data as text when it is UTF-16 with a terminator at its end.
bool StringData(const std::vector<std::uint8_t>& data, std::wstring& text) {
    // Data that fails here is not lost: ValueLine then writes it byte by byte.
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0) {
        return false;
    }
    text.clear();
    // Only the last zero is taken off; zeros inside the text stay and are escaped as "%{0}" on
    // writing.
    const std::size_t units = data.size() / 2 - 1;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t unit = data[2 * i] | (data[2 * i + 1] << 8);
        // The bound keeps a high half at the end from pairing with the terminator. A half without
        // its partner is passed on alone.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const std::uint32_t next = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        text += static_cast<wchar_t>(unit);
    }
    return true;
}

// The reverse of StringData, low byte first. The terminator is always added, so an empty text
// gives two zero bytes.
std::vector<std::uint8_t> StringBytes(const std::wstring& text) {
    std::vector<std::uint8_t> data;
    const auto unit = [&](std::uint32_t u) {
        data.push_back(static_cast<std::uint8_t>(u & 0xFF));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c >= 0x10000 && c <= kMaxCodePoint) {
            // 0x1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D, its low ten bits
            // 0x200 give DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c & 0xFFFF);
        }
    }
    unit(0);
    return data;
}

// The bytes 1 and 0xAB give "01,ab"; no data gives an empty string, which ParseBytes reads back as
// no data.
std::string Bytes(const std::vector<std::uint8_t>& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        char buffer[3];
        std::snprintf(buffer, sizeof buffer, "%02x", data[i]);
        out += buffer;
    }
    return out;
}

bool ParseBytes(std::string_view text, std::vector<std::uint8_t>& data) {
    data.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // std::min turns "no further comma" into the end of the text, so the last byte needs no
        // case of its own.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        std::uint32_t value = 0;
        // Each byte is exactly two digits with no blanks around them, so "1,2" and "01, 02" are
        // refused.
        if (comma - pos != 2 || !ParseHex(text.substr(pos, 2), value)) {
            return false;
        }
        data.push_back(static_cast<std::uint8_t>(value));
        pos = comma + 1;
        // The loop would end here without noticing that a byte is missing after the comma.
        if (comma + 1 == text.size()) {
            return false;  // a trailing comma
        }
    }
    return true;
}

// Chooses a readable form only when it gives back the very same bytes. A RegSz value without its
// terminator, or a RegDword that is not four bytes long, falls through to the "hex(type)" form,
// which holds any type and data.
std::string ValueLine(const RegValueEntry_t& value) {
    std::string line = "\"" + Escape(value.name, true) + "\"=";
    std::wstring text;
    if (value.type == RegSz && StringData(value.data, text)) {
        return line + "sz:\"" + Escape(text, true) + "\"";
    }
    if (value.type == RegDword && value.data.size() == 4) {
        // The data is little-endian: 07 00 00 00 is written as "dword:00000007". The top byte is
        // widened first because shifting it as an int could overflow.
        const std::uint32_t dword =
            value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (std::uint32_t(value.data[3]) << 24);
        return line + "dword:" + Hex(dword, 8);
    }
    if (value.type == RegBinary) {
        return line + "binary:" + Bytes(value.data);
    }
    return line + "hex(" + std::to_string(value.type) + "):" + Bytes(value.data);
}

// The reverse of the part of ValueLine after "=". The type may already be set when the data proves
// unreadable, so the value must be dropped on false, as ParseValue does.
bool ParseData(std::string_view text, RegValueEntry_t& value) {
    // Takes a matching prefix off the text, so the code after each test sees only what follows it;
    // without a match the text stays whole for the next test.
    const auto starts = [&](std::string_view prefix) {
        if (text.substr(0, prefix.size()) != prefix) {
            return false;
        }
        text.remove_prefix(prefix.size());
        return true;
    };
    if (starts("sz:")) {
        std::wstring string;
        // Two characters at least, so that a single quote is not taken for both the opening and
        // the closing one.
        if (text.size() < 2 || text.front() != '"' || text.back() != '"' ||
            !Unescape(text.substr(1, text.size() - 2), string)) {
            return false;
        }
        value.type = RegSz;
        value.data = StringBytes(string);
        return true;
    }
    if (starts("dword:")) {
        // Eight digits as written, fewer as typed by hand ("dword:7").
        std::uint32_t dword = 0;
        if (!ParseHex(text, dword)) {
            return false;
        }
        value.type = RegDword;
        value.data = {static_cast<std::uint8_t>(dword), static_cast<std::uint8_t>(dword >> 8),
                      static_cast<std::uint8_t>(dword >> 16), static_cast<std::uint8_t>(dword >> 24)};
        return true;
    }
    if (starts("binary:")) {
        value.type = RegBinary;
        return ParseBytes(text, value.data);
    }
    if (starts("hex(")) {
        const std::size_t close = text.find("):");
        // Ten digits are enough for 4294967295 and few enough that std::stoull cannot overflow and
        // throw.
        if (close == std::string_view::npos || close == 0 || close > 10 ||
            text.substr(0, close).find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        const unsigned long long type = std::stoull(std::string(text.substr(0, close)));
        // Ten digits can still exceed 32 bits, as 9999999999 does.
        if (type > 0xFFFFFFFFull) {
            return false;
        }
        value.type = static_cast<std::uint32_t>(type);
        return ParseBytes(text.substr(close + 2), value.data);
    }
    return false;
}

// Values are written before the sub-keys because a value line belongs to the last header above it.
// The root has no header, so its values stand directly below the title. A key without values still
// gets its header and so is not lost.
void WriteNode(const RegNode_t& node, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += "\n[" + path + "]\n";
    }
    for (const RegValueEntry_t& value : node.values) {
        out += ValueLine(value) + "\n";
    }
    for (const RegNode_t& child : node.subKeys) {
        // The path is already escaped; only the child's own name is escaped here, which leaves the
        // joining backslashes as the only plain ones.
        WriteNode(child, path.empty() ? Escape(child.name, false) : path + "\\" + Escape(child.name, false), out);
    }
}

// The key of a header line, added with its path; null (and nothing added)
// when the path cannot be read.
RegNode_t* ParseHeader(std::string_view path, RegNode_t& root) {
    // All names are read before the first key is added, so a fault late in the path leaves no
    // half-made branch. An empty path has no names and gives the root.
    std::vector<std::wstring> names;
    for (std::size_t pos = 0; pos < path.size();) {
        const std::size_t separator = std::min(path.find('\\', pos), path.size());
        std::wstring name;
        // A key name never holds "\": the keys split their paths there, so
        // such a name could be listed but never opened.
        if (separator == pos || !Unescape(path.substr(pos, separator - pos), name) ||
            name.find(L'\\') != std::wstring::npos || separator + 1 == path.size()) {
            return nullptr;
        }
        names.push_back(std::move(name));
        pos = separator + 1;
    }
    RegNode_t* node = &root;
    for (const std::wstring& name : names) {
        // AddSubKey grows only the list inside the current node; the node itself lives in its
        // parent's list and does not move.
        node = &AddSubKey(*node, name);
    }
    return node;
}

// The line must start with a quote, which ReadHive has checked. The next quote ends the name,
// since Escape writes a quote inside it as "%{22}". The node is changed only after both name and
// data have been read.
bool ParseValue(std::string_view line, RegNode_t& node) {
    const std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=') {
        return false;
    }
    RegValueEntry_t value;
    if (!Unescape(line.substr(1, close - 1), value.name) || !ParseData(line.substr(close + 2), value)) {
        return false;
    }
    // Names match without regard to case, so "PATH" replaces "Path", spelling included, but keeps
    // its place in the list.
    if (const RegValueEntry_t* existing = FindValue(node, value.name)) {
        // A hand-edited duplicate: the later line wins.
        node.values[static_cast<std::size_t>(existing - node.values.data())] = std::move(value);
        return true;
    }
    node.values.push_back(std::move(value));
    return true;
}

}  // namespace

// Gives the form in which names are compared. ICU maps one character to one character whatever the
// locale, so the length stays and the sort order of the keys does not depend on the user's
// language.
std::wstring FoldName(const std::wstring& name) {
    std::wstring folded(name);
    for (wchar_t& c : folded) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code <= kMaxCodePoint) {
            c = static_cast<wchar_t>(u_toupper(static_cast<UChar32>(code)));
        }
    }
    return folded;
}

namespace {

// Binary search for the first key not below the folded name: either the key itself or the place to
// insert it. It needs subKeys sorted by their folded names, an order AddSubKey keeps.
auto Position(const std::vector<RegNode_t>& nodes, const std::wstring& folded) {
    return std::lower_bound(nodes.begin(), nodes.end(), folded,
                            [](const RegNode_t& node, const std::wstring& key) { return node.folded < key; });
}

}  // namespace

const RegNode_t* FindSubKey(const RegNode_t& node, const std::wstring& name) {
    const std::wstring folded = FoldName(name);
    const auto at = Position(node.subKeys, folded);
    // The search stops at the next larger name when the key is missing, so equality must still be
    // tested.
    return at != node.subKeys.end() && at->folded == folded ? &*at : nullptr;
}

RegNode_t* FindSubKey(RegNode_t& node, const std::wstring& name) {
    // Casting const away is allowed because the node came in as non-const.
    return const_cast<RegNode_t*>(FindSubKey(static_cast<const RegNode_t&>(node), name));
}

// Follows the names down from the root and stops at the first one missing; no components at all
// give the root itself.
const RegNode_t* FindKey(const RegNode_t& root, const std::vector<std::wstring>& components) {
    const RegNode_t* node = &root;
    for (const std::wstring& name : components) {
        node = FindSubKey(*node, name);
        if (node == nullptr) {
            return nullptr;
        }
    }
    return node;
}

RegNode_t* FindKey(RegNode_t& root, const std::vector<std::wstring>& components) {
    return const_cast<RegNode_t*>(FindKey(static_cast<const RegNode_t&>(root), components));
}

// Values stay in the order they were added, unlike sub-keys, so each is folded and compared in
// turn. The pointer holds only until the node's values change.
const RegValueEntry_t* FindValue(const RegNode_t& node, const std::wstring& name) {
    const std::wstring folded = FoldName(name);
    for (const RegValueEntry_t& value : node.values) {
        if (FoldName(value.name) == folded) {
            return &value;
        }
    }
    return nullptr;
}

// An existing key is returned with the spelling it first had. A new one goes in at its sorted
// place, which may move its siblings, so references to keys of the same parent must not be kept
// across a call.
RegNode_t& AddSubKey(RegNode_t& node, const std::wstring& name) {
    const std::wstring folded = FoldName(name);
    const auto at = Position(node.subKeys, folded);
    if (at != node.subKeys.end() && at->folded == folded) {
        return node.subKeys[static_cast<std::size_t>(at - node.subKeys.begin())];
    }
    RegNode_t child;
    child.name = name;
    child.folded = folded;
    return *node.subKeys.insert(at, std::move(child));
}

namespace {

// The reader knows its own files by this text and the note below. If either changed,
// PromisesEndLine would no longer recognise hives already written, and one cut short could be read
// as whole.
constexpr std::string_view kTitlePrefix = "; Vorlix registry hive ";
// A file whose first line ends so was written whole only when its end line is
// there; files of the first form (no such note) have no end line.
constexpr std::string_view kEndNote = ", whole only with its last line \"; end of hive\"";
constexpr std::string_view kEndLine = "; end of hive";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The carriage return counts as a blank, so a hive saved with CR LF line ends reads the same.
std::string_view Trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Nothing at all, or the start of a first line that never reached its line
// end: every hive the store wrote has a whole first line.
bool CutInsideTitle(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    // The first comparison catches a text shorter than the prefix, such as "; Vor", the second one
    // cut after it. A single line typed by hand without a line end, such as "[A]", matches neither
    // and is read.
    return text.find('\n') == std::string_view::npos &&
           (kTitlePrefix.substr(0, text.size()) == text || text.substr(0, kTitlePrefix.size()) == kTitlePrefix);
}

bool PromisesEndLine(std::string_view text) {
    const std::string_view line = Trimmed(text.substr(0, text.find('\n')));
    // The size is compared first so that the subtraction below cannot wrap.
    return line.substr(0, kTitlePrefix.size()) == kTitlePrefix && line.size() >= kEndNote.size() &&
           line.substr(line.size() - kEndNote.size()) == kEndNote;
}

}  // namespace

// The title goes into the first line unescaped, so it must not contain a line break. The end line
// comes last: a file cut before it still carries the note and is refused by ReadHive.
std::string WriteHive(const RegNode_t& root, std::string_view title) {
    std::string out(kTitlePrefix);
    out += title;
    out += kEndNote;
    out += "\n";
    WriteNode(root, std::string(), out);
    out += "\n";
    out += kEndLine;
    out += "\n";
    return out;
}

// The root is emptied first and is left empty whenever the hive is not usable. In a usable one,
// leftOut holds the numbers of the unreadable lines, counted from 1 with the title line included.
HiveRead_t ReadHive(std::string_view text, RegNode_t& root) {
    root = RegNode_t();
    HiveRead_t result;
    // The mark must go before the title checks, which compare from the first character.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    if (CutInsideTitle(text)) {
        return result;
    }
    const bool needsEnd = PromisesEndLine(text);
    bool ended = false;
    bool readOne = false;
    RegNode_t* current = &root;  // null below a header that cannot be read
    std::size_t number = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = Trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        ++number;
        // Tested before the comments, because the end line starts with ";" as well and would be
        // skipped as one.
        if (line == kEndLine) {
            ended = true;  // lines added by hand below it are read as well
        } else if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        } else if (line.front() == '[' && line.back() == ']') {
            // Each header replaces the current key, whose address an insertion may have changed.
            // Below an unreadable header the values are listed as left out until the next readable
            // one, so they do not land in the wrong key.
            current = ParseHeader(line.substr(1, line.size() - 2), root);
            if (current != nullptr) {
                readOne = true;
            } else {
                result.leftOut.push_back(number);
            }
        } else if (current != nullptr && line.front() == '"' && ParseValue(line, *current)) {
            readOne = true;
        } else {
            result.leftOut.push_back(number);
        }
    }
    // Refused when the promised end line is missing, or when lines were left out and none could be
    // read, as with a file that is no hive. A file of comments alone passes as an empty hive.
    if ((needsEnd && !ended) || (!readOne && !result.leftOut.empty())) {
        root = RegNode_t();
        result.leftOut.clear();
        return result;
    }
    result.usable = true;
    return result;
}

}  // namespace win::impl
