#pragma once
// The wizard: its four pages in order, the wizard buttons below them, and the
// card image file, a temporary file in the program's work folder that the
// card image is built into and that goes with the sheet.
//
// The pages: Welcome (template 136), Select Input File (139), Device
// Selection (133) and Finish (132). A page sets the wizard buttons it wants
// with SetWizardButtons (WizBack | WizNext | WizFinish); Finish takes the
// place of Next.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "WIN_SmartTempFile.h"

#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace vy {

class PropertyPage_t;

// The wizard buttons a page asks for.
inline constexpr std::uint32_t WizBack = 1;
inline constexpr std::uint32_t WizNext = 2;
inline constexpr std::uint32_t WizFinish = 4;

// The ids of the sheet's buttons.
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdHelp = 9;
inline constexpr int IdWizBack = 0x3023;
inline constexpr int IdWizNext = 0x3024;
inline constexpr int IdWizFinish = 0x3025;

// The templates of the pages.
inline constexpr int TemplateWelcome = 136;
inline constexpr int TemplateSelectInput = 139;
inline constexpr int TemplateUnitSelection = 133;
inline constexpr int TemplateFinish = 132;

// The prefix of the card image file's name.
inline constexpr const wchar_t* CardImagePrefix = L"_fpl_";

struct WizardOptions_t {
    // The device that the command line's search selected, by its unit id: the
    // Device Selection page offers it first.
    glo::Optional_t<std::uint32_t> preselectedUnitId;
    // Opens the program's help; false when it cannot. Empty: the program's
    // HTML help in the desktop's browser.
    std::function<bool()> openHelp;
};

class WizardSheet_t : public QWidget, public glo::NonCopyable_t {
public:
    // Builds the pages and creates the card image file (win::Error_t when it
    // cannot be created). No page is active until SetActivePage.
    explicit WizardSheet_t(const WizardOptions_t& options, QWidget* parent = nullptr);
    // Deletes the card image file.
    ~WizardSheet_t() override;

    const std::wstring& GetCardImagePath() const { return m_cardImage->GetPath(); }
    const WizardOptions_t& GetOptions() const { return m_options; }

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PropertyPage_t& GetPage(int index) const;
    // -1 when no page has that template.
    int GetPageIndexOfTemplate(int templateId) const;
    // Null before the first activation.
    PropertyPage_t* GetActivePage() const;
    int GetActiveIndex() const { return m_activeIndex; }

    // Makes the page active: creates it the first time, shows it and runs its
    // OnSetActive; a page that refuses leaves the one before active.
    void SetActivePage(int index);
    void SetWizardButtons(std::uint32_t buttons);
    // One of the sheet's buttons by id (IdWizBack ... IdHelp); null for others.
    QPushButton* GetButton(int id) const;
    // A control by id: the active page's first, then the sheet's.
    QWidget* FindControl(int id) const;

    // A widget at the start of the button row (the frame's menu button).
    void AddCornerWidget(QWidget* widget);

    bool OpenHelp();

    // Runs a handler of the wizard. A failure ends the wizard's dialog and is
    // kept for the one who runs it (WizardFrame_t::DoModal throws it again).
    void Guard(const std::function<void()>& handler);
    std::exception_ptr TakeFailure();

protected:
    // The Enter key (see HandleReturn).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::vector<std::unique_ptr<PropertyPage_t>> MakePages(const WizardOptions_t& options);
    void BuildButtons();
    void OnBack();
    void OnNext();
    void OnFinish();
    void OnCancel();
    void GoTo(int result, int step);
    // Enter without Ctrl or Shift: a focused push button (not a radio
    // button) is clicked; otherwise the active page's default button. False
    // when the key should go its usual way.
    bool HandleReturn();
    int GetDefaultId() const;

    WizardOptions_t m_options;
    std::vector<std::unique_ptr<PropertyPage_t>> m_pages;
    win::SmartTempFilePtr_t m_cardImage;
    QStackedWidget* m_stack = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    int m_activeIndex = -1;
    std::exception_ptr m_failure;
};

}  // namespace vy
