#pragma once
// The program's window: a modal dialog that holds the wizard sheet, titled
// with the product name. Its window menu - the menu button at the left of the
// wizard's buttons, and the frame's context menu - holds "Check for Software
// Updates..." and "About Skyferry...", the entries that a Windows program
// keeps in its system menu.

#include "GLO_NonCopyable.h"
#include "VY_WizardSheet.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QMenu;
class QToolButton;

namespace vy {

// The window menu's commands; compared with their low four bits masked off.
inline constexpr std::uint32_t CommandAbout = 16;
inline constexpr std::uint32_t CommandCheckForUpdates = 32;
inline constexpr std::uint32_t CommandMask = 0xFFF0;
// The window system's close command.
inline constexpr std::uint32_t CommandClose = 0xF060;

class WizardFrame_t : public QDialog, public glo::NonCopyable_t {
public:
    // Builds the frame and its sheet (and with it the card image file) and
    // shows the first page.
    explicit WizardFrame_t(const WizardOptions_t& options, QWidget* parent = nullptr);
    ~WizardFrame_t() override;

    WizardSheet_t& GetSheet() const { return *m_sheet; }
    QMenu& GetWindowMenu() const { return *m_windowMenu; }
    QToolButton& GetMenuButton() const { return *m_menuButton; }

    // Runs the frame modally: 1 (OK) or 2 (Cancel). A failure inside the
    // wizard ended it and is thrown here.
    int DoModal();

    // A command of the window menu.
    void OnSysCommand(std::uint32_t command);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    void BuildWindowMenu();
    void ShowAbout();

    QMenu* m_windowMenu = nullptr;
    QToolButton* m_menuButton = nullptr;
    WizardSheet_t* m_sheet = nullptr;
};

}  // namespace vy
