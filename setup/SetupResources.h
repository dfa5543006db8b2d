#pragma once
// Setup's language library, skyferry-setup<LANG>.so beside the program: its
// texts, bitmaps, icon and page templates by resource id; and the message
// boxes of the pages, behind a class that a test replaces.

#include <QIcon>
#include <QPixmap>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace setupres {

// Loads the library of the user's language from Setup's folder (or the given
// file) and selects it for every later load: the first of the user's
// interface language, its primary language, the system's and its primary
// language, the system default ("LOC"), then English ("ENU"), that is there,
// loads and matches the program; false when none does (and then none is
// selected, not even one an earlier load selected). What another
// language's library lacks (a page, a text) comes from the English one.
bool LoadLanguageLibrary(const std::string& path = std::string());
// Why the last LoadLanguageLibrary refused a library that is there: run as
// root, one that another user can change ("the language library \"PATH\"
// is refused: ..."); empty when it refused none.
std::wstring LanguageLibraryRefusal();

// A text of the library; empty when there is none.
std::wstring String(unsigned id);
QString Text(unsigned id);
// Null when missing or no image.
QPixmap Bitmap(unsigned id);
QIcon Icon(unsigned id);

// One control of a page template, placed in pixels at 96 dpi.
struct TemplateControl {
    enum Kind { Item, Check, Edit, Line, Progress } kind = Item;
    int id = 0;
    QRect rect;
};
// The controls of a template; empty when the template is missing or damaged.
std::vector<TemplateControl> Template(unsigned id);
// Parses a template's text; false (and nothing) for a line that is no control.
bool ParseTemplate(const std::string& text, std::vector<TemplateControl>& controls);

}  // namespace setupres

// Message box flags and answers of the pages.
enum SetupBoxFlags : unsigned {
    SB_OK = 0x0u,
    SB_OKCANCEL = 0x1u,
    SB_YESNO = 0x4u,
    SB_RETRYCANCEL = 0x5u,
    SB_ICONERROR = 0x10u,
    SB_ICONQUESTION = 0x20u,
    SB_ICONWARNING = 0x30u,
    SB_ICONINFORMATION = 0x40u,
};
enum SetupBoxAnswer : int { SB_IDOK = 1, SB_IDCANCEL = 2, SB_IDRETRY = 4, SB_IDYES = 6, SB_IDNO = 7 };

class CSetupMessageBox {
public:
    virtual ~CSetupMessageBox() = default;
    // A modal box over the owner (none: without owner); the caption defaults
    // to the application title.
    virtual int Show(QWidget* owner, const std::wstring& text, const std::wstring& caption, unsigned flags) const;

    static const CSetupMessageBox& Get();
    static std::unique_ptr<CSetupMessageBox> Replace(std::unique_ptr<CSetupMessageBox> box);
};

// A box with a string of the library and the application title.
int SetupMessageBox(unsigned stringId, unsigned flags, QWidget* owner = nullptr);
