#pragma once
// The program's window (template 129): a modal dialog titled with the product
// name that holds the wizard sheet. Its window menu - the menu button at the
// left of the wizard's buttons, and the window's context menu - holds "Check
// for Software Updates..." and "About Skyferry...", the entries that the
// program keeps in its system menu on Windows.

#include "AFX_DialogWindow.h"
#include "VY_SettingsAsideTeller.h"
#include "VY_WizardSheet.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <cstdint>

namespace vy {

inline constexpr std::uint32_t TemplateFrame = 129;
// The hidden frame that the layout needs.
inline constexpr std::uint32_t IdcFrameLayout = 1020;

// The window menu's commands; compared with their low four bits masked off.
inline constexpr std::uint32_t CommandAbout = 16;
inline constexpr std::uint32_t CommandCheckForUpdates = 32;
inline constexpr std::uint32_t CommandMask = 0xFFF0;
// The window system's close command.
inline constexpr std::uint32_t CommandClose = 0xF060;

class WizardFrame_t : public afx::DialogWindow_t {
public:
    // Builds the sheet, its pages and the card image file; the windows come
    // with DoModal.
    explicit WizardFrame_t(const WizardOptions_t& options);
    ~WizardFrame_t() override;

    WizardSheet_t& GetSheet() { return m_sheet; }
    // While the window exists.
    QMenu* GetWindowMenu() const { return m_windowMenu; }
    QToolButton* GetMenuButton() const { return m_menuButton; }

    // A command of the window menu.
    void OnSysCommand(std::uint32_t command);

protected:
    bool OnInitDialog() override;

private:
    void BuildWindowMenu();
    void ShowAbout();

    // Before the sheet, so that it hears of its pages' settings all along.
    SettingsAsideTeller_t m_settingsAside;
    WizardSheet_t m_sheet;
    QPointer<QMenu> m_windowMenu;
    QPointer<QToolButton> m_menuButton;
};

}  // namespace vy
