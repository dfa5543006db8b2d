#pragma once
// Dialog resources: a dialog template kept as a resource of type "DIALOG" in
// the resource table (and so in the language library, which translates it),
// written as a small text file, one per dialog, listed in the files.txt of
// the owning module's resources/ folder:
//
//     DIALOG<TAB>5884<TAB>dialogs/ProgressDlg.dlg
//
// The file is UTF-8 text, one statement a line (a CR before the line end is
// dropped, a UTF-8 byte order mark at the start is skipped). Blank lines and
// lines whose first non-blank character is "#" are skipped. The first
// statement is the dialog, each further one a control, in creation (and tab)
// order:
//
//     DIALOG <id> <cx> <cy> <styles> "<caption>"
//     CONTROL <id> <kind> <x> <y> <cx> <cy> <styles> "<text>"
//
// Fields are separated by blanks (spaces or tabs); keywords, kinds and style
// names are upper case.
//   id         a decimal number, 0 to 4294967295; the dialog's must be the
//              resource number under which files.txt lists the file
//   x, y       place in dialog units, decimal, may be negative
//   cx, cy     size in dialog units, decimal, not negative
//   kind       PUSHBUTTON DEFPUSHBUTTON CHECKBOX RADIOBUTTON GROUPBOX STATIC
//              FRAME PICTURE EDIT COMBOBOX LISTBOX PROGRESSBAR LISTVIEW
//   styles     "-" for none, else names joined by "|" without blanks:
//              dialog:  CAPTION SYSMENU MODALFRAME THICKFRAME CHILD
//              control: TABSTOP GROUP DISABLED HIDDEN BORDER MULTILINE
//                       READONLY WANTRETURN VSCROLL HSCROLL SMOOTH CENTER
//                       RIGHT SUNKEN
//   text       in double quotes, the last field; inside, \" is a quotation
//              mark, \\ a backslash and \n a line break; any other backslash
//              and control characters are refused. Blanks count as written.
//
// Example:
//     # The progress dialog.
//     DIALOG 5884 249 57 CAPTION|SYSMENU|MODALFRAME ""
//     CONTROL 2 PUSHBUTTON 193 37 50 14 TABSTOP "&Abort"
//
// Anything else is refused with afx::DialogResourceError_t naming the
// resource number and the line; the program reads a dialog resource when the
// dialog is first used (afx::GetDialogTemplate).

#include "AFX_DialogTemplate.h"
#include "GLO_Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace afx {

// The resource type of dialog templates.
inline constexpr wchar_t DialogResourceType[] = L"DIALOG";

// A dialog resource that is not as described above.
class DialogResourceError_t : public glo::Exception_t {
public:
    // The message: "Dialog resource <number>, line <line>: <problem>" (without
    // the line part when the line is 0, a fault of the whole resource).
    DialogResourceError_t(const char* file, unsigned line, std::uint32_t resourceNumber, unsigned resourceLine,
                          const std::wstring& problem);

    std::uint32_t GetResourceNumber() const { return m_resourceNumber; }
    unsigned GetResourceLine() const { return m_resourceLine; }

private:
    std::uint32_t m_resourceNumber;
    unsigned m_resourceLine;
};

// The template held by the text of dialog resource <number>.
DialogTemplate_t ParseDialogResource(std::string_view text, std::uint32_t number);

}  // namespace afx
