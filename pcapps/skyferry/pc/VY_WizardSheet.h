#pragma once
// The wizard: its four pages in order, the wizard buttons below them, the
// run's build folder in the program's work folder (VY_CardImageInput.h),
// the card image file - a temporary file in that folder that the card image
// is built into, created with the sheet and deleted with it, the folder
// too - and the card image build that fills it (started by the Select Input
// File page's Next, waited for before the image is used, stopped at the
// latest with the sheet, before the file goes).
//
// The sheet object lives as long as the frame; its window (the pages' area
// and the buttons) is created inside the frame's window by Create and goes
// with it. The pages: Welcome (template 136), Select Input File (139),
// Device Selection (133) and Finish (132). A page sets the wizard buttons it
// wants with SetWizardButtons (WizBack | WizNext | WizFinish); Finish takes
// the place of Next.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "GLO_SmartPtr.h"
#include "VY_CardImageBuilder.h"
#include "VY_CardImageInput.h"
#include "WIN_SmartTempFile.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace dvx {
class Finders_t;
}

namespace vy {

class PropertyPage_t;

// The wizard buttons a page asks for.
inline constexpr std::uint32_t WizBack = 1;
inline constexpr std::uint32_t WizNext = 2;
inline constexpr std::uint32_t WizFinish = 4;

// The ids of the sheet's buttons.
inline constexpr std::uint32_t IdHelp = 9;
inline constexpr std::uint32_t IdWizBack = 0x3023;
inline constexpr std::uint32_t IdWizNext = 0x3024;
inline constexpr std::uint32_t IdWizFinish = 0x3025;

// The templates of the pages.
inline constexpr std::uint32_t TemplateWelcome = 136;
inline constexpr std::uint32_t TemplateSelectInput = 139;
inline constexpr std::uint32_t TemplateUnitSelection = 133;
inline constexpr std::uint32_t TemplateFinish = 132;

// The prefix of the card image file's name.
inline constexpr const wchar_t* CardImagePrefix = L"_fpl_";

// Makes the finders of a device search (first: the automatic first search).
using FindersFactory_t = std::function<glo::SmartPtr_t<dvx::Finders_t>(bool first)>;

struct WizardOptions_t {
    // The device that the command line's search selected, by its unit id: the
    // Device Selection page offers it first.
    glo::Optional_t<std::uint32_t> preselectedUnitId;
    // Opens the program's help; false when it cannot. Empty: the program's
    // HTML help in the desktop's browser.
    std::function<bool()> openHelp;
    // The finders of the Device Selection page's searches. Empty: the
    // program's own (dvx::MakeFinderList).
    FindersFactory_t makeFinders;
    // The folder in which Cardforge and its kernel library are looked for,
    // ending with "/". Empty: the program's own folder.
    std::wstring programFolder;
};

class WizardSheet_t : public glo::NonCopyable_t {
public:
    // Builds the pages, then makes the build folder and in it the card image
    // file (win::Error_t or win::FileError_t when they cannot be made).
    explicit WizardSheet_t(const WizardOptions_t& options);
    // Deletes the card image file and the build folder.
    virtual ~WizardSheet_t();

    // The run's own folder for the card image build, ending with "/".
    const std::wstring& GetBuildFolder() const { return m_buildFolder.GetPath(); }
    const std::wstring& GetCardImagePath() const { return m_cardImage->GetPath(); }
    CardImageBuilder_t& GetCardImageBuilder() { return m_builder; }
    const WizardOptions_t& GetOptions() const { return m_options; }
    // Where Cardforge lies: the options' folder or the program's own.
    std::wstring GetProgramFolder() const;

    // The sheet's window as a child of the parent, sized for the largest
    // page; no page is active yet.
    void Create(QWidget* parent);
    // Null before Create and once the parent has gone.
    QWidget* GetWindow() const { return m_window; }

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PropertyPage_t& GetPage(int index) const;
    // -1 when no page has that template.
    int GetPageIndexOfTemplate(std::uint32_t templateId) const;
    // Null while no page is active.
    PropertyPage_t* GetActivePage() const;
    int GetActiveIndex() const { return m_activeIndex; }

    // Makes the page active: builds its window the first time, shows it and
    // runs its OnSetActive; a page that refuses leaves the one before active.
    void SetActivePage(int index);
    void SetWizardButtons(std::uint32_t buttons);
    // One of the sheet's buttons by id (IdWizBack ... IdHelp, afx::IdCancel);
    // null for other ids or without a window.
    QPushButton* GetButton(std::uint32_t id) const;
    // A control by id: the active page's first, then the sheet's.
    QWidget* FindControl(std::uint32_t id) const;

    // A widget at the start of the button row (the frame's menu button).
    void AddCornerWidget(QWidget* widget);

    // The program's help; says so when it cannot be opened.
    bool OpenHelp();

    // Runs a handler of the sheet. A failure goes to the failure handler (the
    // frame, which ends the wizard and throws it again from its DoModal);
    // without one it is kept for TakeFailure.
    void Guard(const std::function<void()>& handler);
    void SetFailureHandler(std::function<void(std::exception_ptr)> handler) { m_failureHandler = std::move(handler); }
    std::exception_ptr TakeFailure() { return std::exchange(m_failure, nullptr); }

    // The focus to a control of the active page for want of the default
    // button: it goes on to the default button once that comes on, unless
    // the user has moved it meanwhile.
    void ParkFocus(QWidget* control);

    // Whether a press of a wizard button at that time (the window system's
    // milliseconds) is the second half of a double click on the button
    // whose press brought the active page: it came within the double-click
    // interval of that press, by mouse or by key. A page that came
    // otherwise (the first, one brought by an accessible action) has no
    // such press.
    bool IsSecondHalfOfPageChange(std::uint64_t pressTime) const;
    // Whether a key's press (not a repeat of a key held down: Enter, a
    // button's Alt letter, Space on it) at that time (0: none known, a press
    // made by a program) presses the button it goes to. A wizard button's is
    // judged as a click is (none while a button's work is under way, nor
    // the second half of a page change), and then is the press in hand.
    bool TakeKeyPress(const QAbstractButton* button, std::uint64_t pressTime);
    // The press of a wizard button being handled (its time); it is spent
    // once its click has been handled, or its release when that made none.
    void SetPressInHand(std::uint64_t pressTime) { m_pressInHand = pressTime; }
    // While the work of a click of one of the sheet's buttons is under way.
    bool IsHandlingClick() const { return m_handlingClicks > 0; }
    void DropPressInHand() {
        if (m_handlingClicks == 0) {
            m_pressInHand.reset();
        }
    }

    // The Enter key (pressed at that time, TakeKeyPress) while the focus
    // lies in the sheet and neither Ctrl nor Shift is held: a focused button
    // (not a radio button) is clicked, otherwise the active page's default
    // button. False when the key should go its usual way.
    bool PreTranslateReturn(std::uint64_t pressTime = 0);

private:
    static std::vector<std::unique_ptr<PropertyPage_t>> MakePages(const WizardOptions_t& options);
    void BuildButtons();
    void OnBack();
    void OnNext();
    void OnFinish();
    void OnCancel();
    void OnHelpButton();
    void GoTo(int result, int step);
    std::uint32_t GetDefaultId() const;
    // Next, or Finish where it stands.
    QPushButton* GetDefaultButton() const;
    // The focus to the default button when it is on, else to the active
    // page's first control (kept in m_parked until the button comes on).
    void PlaceFocus();
    // The focus to a page just made active: its first control that is no
    // push button, else as PlaceFocus.
    void FocusNewPage();

    WizardOptions_t m_options;
    std::vector<std::unique_ptr<PropertyPage_t>> m_pages;
    BuildFolder_t m_buildFolder;
    win::SmartTempFilePtr_t m_cardImage;
    // After the file, so that it goes first: no build outlives the file.
    CardImageBuilder_t m_builder;
    QPointer<QWidget> m_window;
    QStackedWidget* m_stack = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    int m_activeIndex = -1;
    // The press whose click brought the active page, if one did.
    std::optional<std::uint64_t> m_pageChangePress;
    std::optional<std::uint64_t> m_pressInHand;
    int m_handlingClicks = 0;
    // Where the focus waits for the default button (PlaceFocus, ParkFocus).
    // Forgotten once the focus moves on from it within the window, or the
    // page changes: the focus the user put there stays where it is.
    QPointer<QWidget> m_parked;
    std::function<void(std::exception_ptr)> m_failureHandler;
    std::exception_ptr m_failure;
};

// The first control below the window that Tab would reach (shown, enabled,
// taking the focus by Tab), in tab order, push buttons passed over when
// asked; null when none does.
QWidget* FirstTabStop(const QWidget* window, bool skipPushButtons = false);

}  // namespace vy
