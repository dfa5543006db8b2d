/*
 * Selects Setup's language library, reads texts, images and page templates from it by id, and
 * shows message boxes. A load checks and opens a library file, selects it together with an English
 * one where that is possible, and only then hands both to function-local statics that keep them
 * open while they are selected. The lookups turn an exception for a missing resource into an empty
 * result. Message boxes take their texts and default caption through the same lookups, so a load
 * has to come first for them to show any words. The box object can be replaced, and
 * SetupMessageBox reaches it through CSetupMessageBox::Get.
 */
#include "SetupResources.h"

#include "FileOperations.h"
#include "InstallActions.h"
#include "PlatformFacts.h"
#include "SetupText.h"

#include "GLO_BreakableText.h"
#include "WIN_Library.h"
#include "WIN_LoadCustomResource.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace setupres {

namespace {

// Owns the selected library. It is built on first use and has to outlive the selection, because
// SetResourceModule is given only the handle.
std::unique_ptr<win::Library_t>& Library() {
    static std::unique_ptr<win::Library_t> library;
    return library;
}

// The English library behind another language's, for what that one lacks.
std::unique_ptr<win::Library_t>& EnglishLibrary() {
    static std::unique_ptr<win::Library_t> library;
    return library;
}

// The first library that the last load refused, as a sentence's end.
std::wstring& Refusal() {
    static std::wstring refusal;
    return refusal;
}

// True only for a resource that is there and holds at least one byte; an exception from the loader
// counts as absent.
bool HasResource(unsigned id, const wchar_t* type, win::MemoryBlock_t& block) {
    try {
        block = win::LoadCustomResource(id, type);
        return block.size != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Opens a language library; none when it cannot be. Run as root, never one
// that another user could have put or changed there: its code would run as
// root.
std::unique_ptr<win::Library_t> OpenLibrary(const std::string& file) {
    // The medium is asked about first and the file only when the medium raises no problem, so the
    // message names one reason. For any other user the problem stays empty and the file goes
    // straight to the loader.
    std::wstring problem = ::geteuid() == 0 ? CInstallActions::MediumProblem() : std::wstring();
    if (::geteuid() == 0 && problem.empty() && !setupfiles::IsRootsAlone(file)) {
        problem = L"it is not root's alone";
    }
    if (!problem.empty()) {
        const std::wstring refusal = L"the language library \"" + setuptext::Wide(file) + L"\" is refused: " + problem +
                                     L". Run as root, Setup uses only a medium that no other user can change.";
        setuptext::DebugOutput(refusal + L"\n");
        // One load may refuse several files, the English fallback among them. The first refusal
        // stays, as it belongs to the language tried earliest.
        if (Refusal().empty()) {
            Refusal() = refusal;
        }
        return nullptr;
    }
    try {
        // The name's bytes, whatever they are, reach the loader as they stand.
        return std::make_unique<win::Library_t>(setuptext::Wide(file));
    } catch (const std::exception& e) {
        setuptext::DebugOutput(L"No language library: " + setuptext::Wide(e.what()) + L"\n");
        return nullptr;
    }
}

// Loads a language library and selects it, with what it lacks (a page, a
// text of an older translation) from the English one when that is given.
bool LoadLibraryFile(const std::string& file, const std::string& english = std::string()) {
    // The new library is opened and selected before it replaces the stored one. The assignment to
    // Library() closes the former library, which by then is no longer the selected one.
    std::unique_ptr<win::Library_t> library = OpenLibrary(file);
    if (!library) {
        return false;
    }
    // No fallback is opened when English itself is being loaded, or when the caller knows of no
    // English file.
    std::unique_ptr<win::Library_t> fallback = english.empty() || english == file ? nullptr : OpenLibrary(english);
    if (fallback && win::SetResourceModule(library->GetHandle(), fallback->GetHandle())) {
        Library() = std::move(library);
        EnglishLibrary() = std::move(fallback);
        return true;
    }
    // Reached without a fallback or when the pair was not accepted: the language's library is then
    // tried alone, so a bad English file does not cost the user their language.
    if (!win::SetResourceModule(library->GetHandle())) {
        return false;
    }
    Library() = std::move(library);
    // An English library left from an earlier load is no longer part of the selection, so it can
    // be closed.
    EnglishLibrary().reset();
    return true;
}

// Loads the library given, or the first by language; false when none.
bool LoadAnyLibrary(const std::string& path) {
    // A file named by the caller is the only candidate: no search by language and no English
    // behind it.
    if (!path.empty()) {
        return LoadLibraryFile(path);
    }
    // By language, as the program chooses its own library; the English one
    // that the medium carries when none of those is there.
    std::vector<std::wstring> codes;
    for (const glo::LocaleId_t language :
         win::ResourceLanguageOrder(win::GetUserDefaultUILanguage(), win::GetSystemDefaultUILanguage())) {
        codes.push_back(win::ResourceLanguageCode(language));
    }
    // Added even if the order already holds it; a second try happens only after the first has
    // failed.
    codes.push_back(L"ENU");
    const std::string base = CPlatformFacts::Get().GetModuleFolder() + "skyferry-setup";
    // Gives the path for a code, or an empty string when the code is empty or no regular file is
    // there. "ENU" becomes "skyferry-setupENU.so" behind the module folder, which must end with a
    // slash because none is added here.
    const auto library = [&](const std::wstring& code) {
        const std::string file = base + setuptext::Native(code) + ".so";
        struct stat info {};
        return !code.empty() && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? file : std::string();
    };
    const std::string english = library(L"ENU");
    for (const std::wstring& code : codes) {
        const std::string file = library(code);
        // A file that is there but is refused or does not load is passed over, and the next code
        // gets its turn.
        if (!file.empty() && LoadLibraryFile(file, english)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::wstring LanguageLibraryRefusal() { return Refusal(); }

bool LoadLanguageLibrary(const std::string& path) {
    // Cleared at the start, so that LanguageLibraryRefusal speaks of this call alone.
    Refusal().clear();
    if (LoadAnyLibrary(path)) {
        return true;
    }
    // None is selected then: never one that an earlier load selected.
    win::SetResourceModule(nullptr);
    // The libraries are released only after the selection is cleared; the other way round, the
    // selected handle would belong to a closed library.
    Library().reset();
    EnglishLibrary().reset();
    return false;
}

std::wstring String(unsigned id) {
    try {
        return win::ResourceString_t(id, __FILE__, __LINE__).GetText();
    } catch (const std::exception&) {
        return std::wstring();
    }
}

QString Text(unsigned id) { return QString::fromStdWString(String(id)); }

// No format is passed, so Qt recognises it from the data. Data it cannot read leaves the pixmap
// null, just as a missing resource does.
QPixmap Bitmap(unsigned id) {
    win::MemoryBlock_t block;
    QPixmap pixmap;
    if (HasResource(id, L"BITMAP", block)) {
        pixmap.loadFromData(block.data, static_cast<uint>(block.size));
    }
    return pixmap;
}

QIcon Icon(unsigned id) {
    win::MemoryBlock_t block;
    QPixmap pixmap;
    if (HasResource(id, L"ICON", block)) {
        pixmap.loadFromData(block.data, static_cast<uint>(block.size));
    }
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// Each line holds a kind, an id, x, y, width and height, separated by white space. "CHECK 1001 20
// 40 200 16" gives a Check with id 1001 and QRect(20, 40, 200, 16). One bad line refuses the whole
// template.
bool ParseTemplate(const std::string& text, std::vector<TemplateControl>& controls) {
    std::vector<TemplateControl> parsed;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only a truly empty line is skipped; one of blanks alone goes on to the extraction, fails
        // there and refuses the template.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string kind;
        TemplateControl control;
        int x = 0, y = 0, width = 0, height = 0;
        // A missing field, a word in place of a number or a number too large for int fails the
        // extraction. Sizes run from 1 to 4000 and positions from 0 to 4000, so no edge lies
        // beyond 8000.
        if (!(fields >> kind >> control.id >> x >> y >> width >> height) || width <= 0 || height <= 0 ||
            width > 4000 || height > 4000 || x < 0 || y < 0 || x > 4000 || y > 4000) {
            return false;
        }
        std::string rest;
        // Anything after the sixth field refuses the line; trailing white space does not.
        if (fields >> rest) {
            return false;
        }
        if (kind == "ITEM") {
            control.kind = TemplateControl::Item;
        } else if (kind == "CHECK") {
            control.kind = TemplateControl::Check;
        } else if (kind == "EDIT") {
            control.kind = TemplateControl::Edit;
        } else if (kind == "LINE") {
            control.kind = TemplateControl::Line;
        } else if (kind == "PROGRESS") {
            control.kind = TemplateControl::Progress;
        } else {
            return false;
        }
        control.rect = QRect(x, y, width, height);
        parsed.push_back(control);
    }
    // The caller's list is replaced only here, so a failure leaves it as it was.
    controls = std::move(parsed);
    return true;
}

std::vector<TemplateControl> Template(unsigned id) {
    win::MemoryBlock_t block;
    std::vector<TemplateControl> controls;
    if (HasResource(id, L"DIALOG", block)) {
        // The result can be ignored because a failed parse leaves the list empty. The text is
        // built with the block's size, so the resource needs no closing zero.
        ParseTemplate(std::string(reinterpret_cast<const char*>(block.data), block.size), controls);
    }
    return controls;
}

}  // namespace setupres

namespace {

// Holds a box at all times: it starts with the standard one, and Replace puts a new standard one
// in when given null. Get relies on this when it dereferences.
std::unique_ptr<CSetupMessageBox>& CurrentBox() {
    static std::unique_ptr<CSetupMessageBox> box = std::make_unique<CSetupMessageBox>();
    return box;
}

// A name too wide for the box breaks where it reaches the width it may take
// (GLO_BreakableText.h), so that it stays on the screen.
QString Breakable(const std::wstring& text, const QFontMetrics& metrics, int widest) {
    return QString::fromStdWString(glo::BreakLongRuns(text, widest, [&](wchar_t c) {
        return metrics.horizontalAdvance(QString::fromStdWString(std::wstring(1, c)));
    }));
}

}  // namespace

// Turns the flags into a Qt box, runs it modally and translates the pressed Qt button back into an
// SB_ID answer.
int CSetupMessageBox::Show(QWidget* owner, const std::wstring& text, const std::wstring& caption,
                           unsigned flags) const {
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdWString(caption.empty() ? setupres::String(211) : caption));
    // Paths and names in a message are shown as written, never read as markup.
    box.setTextFormat(Qt::PlainText);
    // Long runs may take half of the usable screen width, for example 960 pixels of 1920.
    const QScreen* screen = box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    box.setText(Breakable(text, QFontMetrics(box.font()), screen->availableGeometry().width() / 2));
    // The flags hold two numbers, not single bits: the icon in 0xF0 and the buttons in 0x0F. 0x24
    // is a question with Yes and No. SB_ICONWARNING (0x30) contains the bits of both error and
    // question, so the masked value must be compared whole.
    switch (flags & 0xF0u) {
        case SB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case SB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case SB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case SB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
    };
    // The order matters: where there are two buttons, the declining one stands last, and the end
    // of the method relies on that.
    std::vector<Button> buttons;
    switch (flags & 0xFu) {
        case SB_OKCANCEL: buttons = {{QMessageBox::Ok, SB_IDOK}, {QMessageBox::Cancel, SB_IDCANCEL}}; break;
        case SB_YESNO: buttons = {{QMessageBox::Yes, SB_IDYES}, {QMessageBox::No, SB_IDNO}}; break;
        case SB_RETRYCANCEL: buttons = {{QMessageBox::Retry, SB_IDRETRY}, {QMessageBox::Cancel, SB_IDCANCEL}}; break;
        default: buttons = {{QMessageBox::Ok, SB_IDOK}}; break;
    }
    QMessageBox::StandardButtons standard;
    for (const Button& b : buttons) {
        standard |= b.button;
    }
    box.setStandardButtons(standard);
    const int pressed = box.exec();
    for (const Button& b : buttons) {
        if (pressed == b.button) {
            return b.answer;
        }
    }
    // A result that matches no button counts as declining, SB_IDCANCEL or SB_IDNO; a box with OK
    // alone answers SB_IDOK.
    return buttons.size() == 1 ? SB_IDOK : buttons.back().answer;
}

// The reference is good only until the next Replace, which hands this box to its caller; don't
// keep it.
const CSetupMessageBox& CSetupMessageBox::Get() { return *CurrentBox(); }

// Hands the former box to the caller, who can put it back with a second call.
std::unique_ptr<CSetupMessageBox> CSetupMessageBox::Replace(std::unique_ptr<CSetupMessageBox> box) {
    std::unique_ptr<CSetupMessageBox> previous = std::move(CurrentBox());
    CurrentBox() = box ? std::move(box) : std::make_unique<CSetupMessageBox>();
    return previous;
}

// The empty caption makes Show use the title; an unknown id gives a box without text.
int SetupMessageBox(unsigned stringId, unsigned flags, QWidget* owner) {
    return CSetupMessageBox::Get().Show(owner, setupres::String(stringId), std::wstring(), flags);
}
