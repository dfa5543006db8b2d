/*
 * Parses the text form of a dialog resource into a DialogTemplate_t. ParseDialogResource cuts the
 * text into lines, converts each from UTF-8 and hands it to a Line_t, which gives up its fields
 * from left to right, so the order of the calls is the order of the fields. One DIALOG line must
 * come before the CONTROL lines, which are added in their order in the text. The first problem is
 * thrown as a DialogResourceError_t with the resource and line number, so a caller gets a whole
 * template or none.
 */
#include "AFX_DialogResource.h"

#include "GLO_String.h"

#include <limits>
#include <optional>

namespace afx {

namespace {

// A style's name in the text and its bits. Line_t::Styles finds repeated names by overlapping
// bits, so two styles of one table must not share a bit.
struct StyleName_t {
    std::wstring_view name;
    std::uint32_t style;
};

constexpr StyleName_t kDialogStyles[] = {
    {L"CAPTION", DsCaption},       {L"SYSMENU", DsSysMenu}, {L"MODALFRAME", DsModalFrame},
    {L"THICKFRAME", DsThickFrame}, {L"CHILD", DsChild},
};

constexpr StyleName_t kControlStyles[] = {
    {L"TABSTOP", CsTabStop},   {L"GROUP", CsGroup},         {L"DISABLED", CsDisabled},
    {L"HIDDEN", CsHidden},     {L"BORDER", CsBorder},       {L"MULTILINE", CsMultiLine},
    {L"READONLY", CsReadOnly}, {L"WANTRETURN", CsWantReturn}, {L"VSCROLL", CsVScroll},
    {L"HSCROLL", CsHScroll},   {L"SMOOTH", CsSmooth},       {L"CENTER", CsCenter},
    {L"RIGHT", CsRight},       {L"SUNKEN", CsSunken},
};

struct KindName_t {
    std::wstring_view name;
    ControlKind_t kind;
};

// Names are matched whole and in upper case as they stand here; a kind absent from this table is
// an error in Line_t::Kind.
constexpr KindName_t kKinds[] = {
    {L"PUSHBUTTON", ControlKind_t::PushButton},
    {L"DEFPUSHBUTTON", ControlKind_t::DefPushButton},
    {L"CHECKBOX", ControlKind_t::CheckBox},
    {L"RADIOBUTTON", ControlKind_t::RadioButton},
    {L"GROUPBOX", ControlKind_t::GroupBox},
    {L"STATIC", ControlKind_t::Static},
    {L"FRAME", ControlKind_t::Frame},
    {L"PICTURE", ControlKind_t::Picture},
    {L"EDIT", ControlKind_t::Edit},
    {L"COMBOBOX", ControlKind_t::ComboBox},
    {L"LISTBOX", ControlKind_t::ListBox},
    {L"PROGRESSBAR", ControlKind_t::ProgressBar},
    {L"LISTVIEW", ControlKind_t::ListView},
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring Quoted(std::wstring_view text) { return L"\"" + std::wstring(text) + L"\""; }

// The fields of one statement, read from left to right.
class Line_t {
public:
    // Keeps a view of the text, not a copy, so the string must outlive this object and the fields
    // taken from it.
    Line_t(std::wstring_view text, std::uint32_t resourceNumber, unsigned lineNumber)
        : m_rest(text), m_resourceNumber(resourceNumber), m_lineNumber(lineNumber) {}

    // Only builds the exception; the caller throws it, passing its own __FILE__ and __LINE__ so
    // that the place of the failed check is kept.
    DialogResourceError_t Error(const char* file, unsigned line, const std::wstring& problem) const {
        return DialogResourceError_t(file, line, m_resourceNumber, m_lineNumber, problem);
    }

    // The next field up to a blank; a missing one (or the quoted text in its
    // place) is an error naming what was expected.
    std::wstring_view Field(const wchar_t* what) {
        SkipBlanks();
        if (m_rest.empty() || m_rest.front() == L'"') {
            throw Error(__FILE__, __LINE__, std::wstring(L"the ") + what + L" is missing");
        }
        std::size_t end = 0;
        // Only a blank ends a field, so a quotation mark inside one belongs to it; the mark is
        // refused only at the start.
        while (end < m_rest.size() && !IsBlank(m_rest[end])) {
            ++end;
        }
        const std::wstring_view field = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        return field;
    }

    // Takes digits alone: a sign is refused, leading zeros are not. Field never returns an empty
    // view, so there is at least one digit.
    std::uint32_t Unsigned(const wchar_t* what, std::uint32_t maximum) {
        const std::wstring_view field = Field(what);
        std::uint64_t value = 0;
        for (const wchar_t c : field) {
            if (c < L'0' || c > L'9') {
                throw Error(__FILE__, __LINE__,
                            std::wstring(L"the ") + what + L" " + Quoted(field) + L" is not a decimal number");
            }
            value = value * 10 + static_cast<std::uint64_t>(c - L'0');
            // Checked after each digit, so the value is at most a 32-bit maximum before the next
            // multiplication and cannot overflow 64 bits. With the maximum 4294967295, the text
            // 4294967296 stands at 429496729 after nine digits and is refused at the tenth.
            if (value > maximum) {
                throw Error(__FILE__, __LINE__,
                            std::wstring(L"the ") + what + L" " + Quoted(field) + L" is out of range");
            }
        }
        return static_cast<std::uint32_t>(value);
    }

    std::int32_t Coordinate(const wchar_t* what) {
        SkipBlanks();
        const bool negative = !m_rest.empty() && m_rest.front() == L'-';
        if (negative) {
            m_rest.remove_prefix(1);
            // Unsigned skips leading blanks, so without this test "- 5" would be read as -5. In
            // "--5" the second minus sign reaches Unsigned, which refuses it.
            if (m_rest.empty() || IsBlank(m_rest.front())) {
                throw Error(__FILE__, __LINE__, std::wstring(L"the ") + what + L" \"-\" is not a decimal number");
            }
        }
        const std::uint32_t magnitude =
            Unsigned(what, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
        // The magnitude is at most 2147483647, so negating it cannot overflow; the lowest
        // coordinate is -2147483647.
        return negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    }

    // A width or height: zero is accepted, and a minus sign is refused as not being a digit.
    std::int32_t Size(const wchar_t* what) {
        return static_cast<std::int32_t>(
            Unsigned(what, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
    }

    // Reads names joined by bars into one set of bits. For "CAPTION|SYSMENU" the first round finds
    // the bar at 7, takes CAPTION and leaves SYSMENU; the second finds no bar, takes the rest and
    // returns both bits. A lone "-" gives 0.
    template <std::size_t N>
    std::uint32_t Styles(const StyleName_t (&names)[N], const wchar_t* what) {
        const std::wstring_view field = Field(what);
        if (field == L"-") {
            return 0;
        }
        std::uint32_t styles = 0;
        std::wstring_view rest = field;
        while (true) {
            const std::size_t bar = rest.find(L'|');
            const std::wstring_view name = rest.substr(0, bar);
            // Catches a bar at the start or the end as well as two in a row: after "CAPTION|" the
            // rest is empty, and the next round ends here.
            if (name.empty()) {
                throw Error(__FILE__, __LINE__, std::wstring(L"the ") + what + L" " + Quoted(field) +
                                                    L" holds an empty name (\"-\" stands for none)");
            }
            std::optional<std::uint32_t> style;
            for (const StyleName_t& known : names) {
                if (known.name == name) {
                    style = known.style;
                }
            }
            if (!style) {
                throw Error(__FILE__, __LINE__, std::wstring(L"unknown ") + what + L" " + Quoted(name));
            }
            if ((styles & *style) != 0) {
                throw Error(__FILE__, __LINE__,
                            std::wstring(L"the ") + what + L" " + Quoted(name) + L" is named twice");
            }
            styles |= *style;
            if (bar == std::wstring_view::npos) {
                return styles;
            }
            rest.remove_prefix(bar + 1);
        }
    }

    ControlKind_t Kind() {
        const std::wstring_view field = Field(L"control kind");
        for (const KindName_t& known : kKinds) {
            if (known.name == field) {
                return known.kind;
            }
        }
        throw Error(__FILE__, __LINE__, L"unknown control kind " + Quoted(field));
    }

    // The quoted text, the last field.
    std::wstring Text(const wchar_t* what) {
        SkipBlanks();
        if (m_rest.empty() || m_rest.front() != L'"') {
            throw Error(__FILE__, __LINE__,
                        std::wstring(L"the ") + what + L" is missing (a text in double quotation marks)");
        }
        std::wstring text;
        // Starts behind the opening quotation mark; the loop is left only at the closing one or by
        // an error.
        std::size_t i = 1;
        for (;; ++i) {
            if (i == m_rest.size()) {
                throw Error(__FILE__, __LINE__, std::wstring(L"the ") + what + L" has no closing quotation mark");
            }
            const wchar_t c = m_rest[i];
            if (c == L'"') {
                break;
            }
            // A tab is refused too, although it is a blank between fields.
            if (c < 0x20 || c == 0x7F) {
                throw Error(__FILE__, __LINE__,
                            std::wstring(L"the ") + what + L" holds a control character (write \\n for a line break)");
            }
            if (c != L'\\') {
                text += c;
                continue;
            }
            // A backslash at the very end of the line yields 0 here, which falls to the unknown
            // escape instead of reading past the text.
            const wchar_t next = i + 1 < m_rest.size() ? m_rest[i + 1] : L'\0';
            switch (next) {
            case L'"': text += L'"'; break;
            case L'\\': text += L'\\'; break;
            case L'n': text += L'\n'; break;
            default:
                throw Error(__FILE__, __LINE__,
                            std::wstring(L"the ") + what + L" holds an unknown escape (only \\\", \\\\ and \\n)");
            }
            // Steps over the escaped character, so that the mark in \" is not taken for the
            // closing one: "a\"b" gives a"b.
            ++i;
        }
        // i stands on the closing mark, so i + 1 removes it too. Only blanks may follow; even a #
        // comment there is an error.
        m_rest.remove_prefix(i + 1);
        SkipBlanks();
        if (!m_rest.empty()) {
            throw Error(__FILE__, __LINE__, L"more after the closing quotation mark: " + Quoted(m_rest));
        }
        return text;
    }

private:
    void SkipBlanks() {
        while (!m_rest.empty() && IsBlank(m_rest.front())) {
            m_rest.remove_prefix(1);
        }
    }

    std::wstring_view m_rest;
    std::uint32_t m_resourceNumber;
    unsigned m_lineNumber;
};

constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();

}  // namespace

DialogResourceError_t::DialogResourceError_t(const char* file, unsigned line, std::uint32_t resourceNumber,
                                             unsigned resourceLine, const std::wstring& problem)
    : glo::Exception_t(file, line,
                       L"Dialog resource " + std::to_wstring(resourceNumber) +
                           (resourceLine != 0 ? L", line " + std::to_wstring(resourceLine) : std::wstring()) +
                           L": " + problem),
      m_resourceNumber(resourceNumber),
      m_resourceLine(resourceLine) {}

DialogTemplate_t ParseDialogResource(std::string_view text, std::uint32_t number) {
    // A UTF-8 byte order mark would otherwise become part of the first keyword.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    DialogTemplate_t dialog;
    bool haveDialog = false;
    unsigned lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view narrow = text.substr(0, end);
        // The last line may lack its line feed; the rest of the text is then taken whole, which
        // ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before any line is skipped, so the numbers in errors match those of a text
        // editor.
        ++lineNumber;
        // Lines ending in CR LF are accepted; a CR left in place would be reported as text after
        // the closing quotation mark.
        if (!narrow.empty() && narrow.back() == '\r') {
            narrow.remove_suffix(1);
        }
        std::wstring wide;
        // Converted line by line so that an error can name its line. Comment lines go through this
        // too and must be valid.
        try {
            wide = glo::NarrowToWide(narrow, glo::Utf8CodePage, false);
        } catch (const glo::Exception_t&) {
            throw DialogResourceError_t(__FILE__, __LINE__, number, lineNumber, L"not UTF-8 text");
        }
        Line_t line(wide, number, lineNumber);
        const std::size_t first = wide.find_first_not_of(L" \t");
        // A # starts a comment only as the first character that is not a blank. Skipping empty
        // lines here also keeps Field from reporting a missing statement.
        if (first == std::wstring::npos || wide[first] == L'#') {
            continue;
        }
        const std::wstring_view keyword = line.Field(L"statement");
        if (keyword == L"DIALOG") {
            if (haveDialog) {
                throw line.Error(__FILE__, __LINE__, L"a second DIALOG line");
            }
            haveDialog = true;
            dialog.id = line.Unsigned(L"dialog id", kMaxId);
            // The id in the text must repeat the number the resource was asked for, so a text
            // filed under the wrong number is refused.
            if (dialog.id != number) {
                throw line.Error(__FILE__, __LINE__,
                                 L"the dialog id " + std::to_wstring(dialog.id) + L" is not the resource number");
            }
            dialog.cx = line.Size(L"width");
            dialog.cy = line.Size(L"height");
            dialog.style = line.Styles(kDialogStyles, L"dialog style");
            dialog.caption = line.Text(L"caption");
        } else if (keyword == L"CONTROL") {
            if (!haveDialog) {
                throw line.Error(__FILE__, __LINE__, L"a CONTROL line before the DIALOG line");
            }
            ControlTemplate_t control;
            control.id = line.Unsigned(L"control id", kMaxId);
            control.kind = line.Kind();
            control.x = line.Coordinate(L"x");
            control.y = line.Coordinate(L"y");
            control.cx = line.Size(L"width");
            control.cy = line.Size(L"height");
            control.style = line.Styles(kControlStyles, L"control style");
            control.text = line.Text(L"text");
            dialog.controls.push_back(std::move(control));
        } else {
            throw line.Error(__FILE__, __LINE__,
                             L"unknown statement " + Quoted(keyword) + L" (DIALOG or CONTROL expected)");
        }
    }
    // Reached with an empty text or one of comments alone; no single line is at fault, hence the
    // 0.
    if (!haveDialog) {
        throw DialogResourceError_t(__FILE__, __LINE__, number, 0, L"no DIALOG line");
    }
    return dialog;
}

}  // namespace afx
