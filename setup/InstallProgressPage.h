#pragma once
// Page 6: installs or re-installs the Skyferry package through the installer
// engine (InstallerEngine.h) with the page's own progress display, installs
// the GPS rules after a run as root, and leads to the finish page or ends
// Setup.

#include "BrowserPage.h"
#include "InstallerMessages.h"

class QProgressBar;

class CInstallMSIProgressDlg : public CBrowserPage, private CInstallProgressView {
public:
    CInstallMSIProgressDlg() : CBrowserPage(244) {}

    void OnInitDialog() override;
    void OnPageShown() override;
    void OnCommand(int id) override;

    // One install run; true when the finish page follows.
    bool RunInstall();
    // The process-wide state the handler works on.
    static CInstallProgressState& State();
    // The engine's handler; the context is the page.
    static int ExternalUiHandler(void* context, unsigned messageType, const wchar_t* message);

    // The package: the medium's root (Setup's folder), "bin/", string 223, ".tar".
    static std::wstring PackagePath();
    bool IsCancelled() const { return m_cancelled; }
    QProgressBar* Bar() const;

    // Offered for long steps that count bytes: the expected total is set when
    // the progress section is shown.
    int AdvanceProgress(std::uint64_t count);
    int ShowPhaseProgress(int percent, int phase);

private:
    void ShowProgressSection(bool show, std::uint64_t expected = 0);

    void SetActionText(const std::wstring& text) override;
    void SetPercentText(const std::wstring& text) override;
    void SetBarRange(int minimum, int maximum) override;
    void SetBarPosition(int position) override;
    void ShowBarAndCancel(bool show) override;
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags, unsigned language) override;
    void Beep(unsigned iconFlags) override;

    bool m_cancelled = false;
    std::wstring m_lastError;  // the engine's last error message of the run
    std::uint64_t m_expected = 0;
    std::uint64_t m_counted = 0;
    int m_lastPhase = -2;
    int m_lastPercent = -1;
};
