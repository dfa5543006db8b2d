#pragma once
// Text: wide strings inside the program, narrow text only at the boundaries,
// always converted with an explicit Windows code page number.

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace win {
class CriticalSection_t;
}

namespace glo {

using CodePage_t = std::uint32_t;
using LocaleId_t = std::uint32_t;

inline constexpr CodePage_t Utf8CodePage = 65001;
inline constexpr CodePage_t AsciiCodePage = 20127;

const CodePage_t& DefaultCodePage();  // 1252
const LocaleId_t& DefaultLocale();    // 1033 (English, United States)

// Wide to narrow. Characters the code page lacks become its default character
// ("?"), never a best-fit look-alike. An unknown code page raises win::Error_t.
// To UTF-8, a lone surrogate becomes U+FFFD: a path whose bytes travel as
// U+DC80..U+DCFF goes to the system through win::HostPath, never here.
std::string WideToNarrow(std::wstring_view text, CodePage_t codePage);
std::string WideToNarrow(const wchar_t* text, CodePage_t codePage);
// Converts the string's text up to its first zero character.
std::string WStringToNarrow(const std::wstring& text, CodePage_t codePage);

// Narrow to wide. Strict (lenient == false): bytes invalid in the code page
// raise win::Error_t (1113). Lenient: they become U+FFFD.
std::wstring NarrowToWide(std::string_view text, CodePage_t codePage, bool lenient);
std::wstring NarrowToWide(const char* text, CodePage_t codePage, bool lenient);
std::wstring StringToWide(const std::string& text, CodePage_t codePage);
std::wstring CStringToWide(const char* text, CodePage_t codePage);

// Case-insensitive ordering in a locale; the comparator of maps with
// case-insensitive wide keys.
class NoCaseCompare_t {
public:
    explicit NoCaseCompare_t(const LocaleId_t& locale) : m_locale(locale) {}

    bool Less(const std::wstring& a, const std::wstring& b) const;
    bool Equal(const std::wstring& a, const std::wstring& b) const;
    // True when the shorter string equals the start of the longer one.
    bool PrefixEqual(const std::wstring& a, const std::wstring& b) const;
    bool operator()(const std::wstring& a, const std::wstring& b) const { return Less(a, b); }

private:
    LocaleId_t m_locale;
};

// Equal but for the letter case of the ASCII letters A to Z, in any locale:
// for names that are ASCII by definition (flags, file extensions, protocol
// tags), which a locale's own letter pairs would break (in Turkish, "I" is
// not the capital of "i").
bool EqualAsciiNoCase(std::wstring_view a, std::wstring_view b);

std::wstring ToUpper(const std::wstring& text, LocaleId_t locale);
std::string ToUpper(const std::string& text, LocaleId_t locale);
std::wstring ToLower(const std::wstring& text, LocaleId_t locale);
void ToLower(char* begin, char* end, LocaleId_t locale);
void ToLower(wchar_t* begin, wchar_t* end, LocaleId_t locale);
char ToUpper(char c, LocaleId_t locale);
wchar_t ToUpper(wchar_t c, LocaleId_t locale);

// Character class bits of the ctype-1 classification.
enum CharType_t : std::uint16_t {
    CharUpper = 0x001,
    CharLower = 0x002,
    CharDigit = 0x004,
    CharSpace = 0x008,
    CharPunct = 0x010,
    CharControl = 0x020,
    CharBlank = 0x040,
    CharHexDigit = 0x080,
    CharAlpha = 0x100,
    CharDefined = 0x200,
};

std::uint16_t GetCharType(char c, LocaleId_t locale);
std::uint16_t GetCharType(wchar_t c, LocaleId_t locale);
bool IsPrintable(char c, LocaleId_t locale);
bool IsPrintable(wchar_t c, LocaleId_t locale);
bool IsWordSeparator(char c, LocaleId_t locale);
bool IsWordSeparator(wchar_t c, LocaleId_t locale);
bool IsAlphaNumeric(wchar_t c, LocaleId_t locale);

// Replaces the placeholders %1$@ .. %9$@ by the arguments. Every placeholder
// must be well formed and name a given argument, and every argument must be
// used; otherwise glo::Assert_t is raised at the caller's file and line.
// Inserted arguments are never searched for placeholders.
void FormatPlaceholders(std::wstring& text, const std::vector<std::wstring>& arguments, const char* file,
                        unsigned line);
std::wstring Format(const std::wstring& text, const std::vector<std::wstring>& arguments, const char* file,
                    unsigned line);

std::string IntToString(std::int32_t value);
// Removes trailing spaces (0x20 only).
std::wstring TrimRight(const std::wstring& text);

// Writes offset, hex bytes and optionally the printable characters, 16 a line.
void HexDump(const std::uint8_t* begin, const std::uint8_t* end, std::wostream& out, bool withAscii);

// The parts of a path as the C runtime splits it: drive letter and colon,
// directory up to and including its last separator ("/" or "\"), name, and
// extension from the last dot of the final component.
class SplitPath_t {
public:
    explicit SplitPath_t(const std::wstring& path);

    const std::wstring& GetDrive() const { return m_drive; }
    const std::wstring& GetDirectory() const { return m_directory; }
    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetExtension() const { return m_extension; }
    std::wstring GetFileName() const { return m_name + m_extension; }

private:
    std::wstring m_drive;
    std::wstring m_directory;
    std::wstring m_name;
    std::wstring m_extension;
};

// The one process-wide lock (map products serialise the map reader with it).
win::CriticalSection_t& GetGlobalLock();

}  // namespace glo

// Formats with the caller's place: GLO_FORMAT(text, {a, b}).
#define GLO_FORMAT(text, ...) ::glo::Format((text), __VA_ARGS__, __FILE__, __LINE__)
