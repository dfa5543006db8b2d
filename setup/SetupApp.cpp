#include "SetupApp.h"

#include "InstallActions.h"
#include "InstallPages.h"
#include "InstallProgressPage.h"
#include "SetupFaultRecord.h"
#include "SetupLock.h"
#include "SetupResources.h"
#include "SetupText.h"

#include <QApplication>

#include <chrono>
#include <functional>

CSetupApp::~CSetupApp() {
    m_controller.reset();
    setuplock::Release();
    m_pages.clear();
}

CBrowserPage* CSetupApp::Page(int key) const {
    const auto found = m_pages.find(key);
    return found == m_pages.end() ? nullptr : found->second.get();
}

bool CSetupApp::InitInstance() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    m_title = SetupApplicationTitle();
    // The one Setup lock, held for the whole run: a second Setup ends
    // silently; one that cannot take the lock says why.
    const setuplock::Attempt lock = setuplock::Take(std::chrono::milliseconds(0));
    if (lock.outcome == setuplock::Outcome::Busy) {
        return false;
    }
    if (lock.outcome != setuplock::Outcome::Held) {
        m_failed = true;
        CSetupMessageBox::Get().Show(nullptr, lock.message, m_title, SB_ICONERROR);
        return false;
    }
    // A Setup that ended by a fault before this one is told first.
    const std::string record = setuplock::TakeFaultRecord();
    if (const std::wstring fault = setupfault::RecordText(record); !fault.empty()) {
        setuptext::DebugOutput(fault + L"\n" + setupfault::RecordStack(record));
        CSetupMessageBox::Get().Show(nullptr, fault, m_title, SB_ICONWARNING);
    }
    // Run as root from a medium that another user can change, Setup would
    // install what he put there for everyone: it says so and ends.
    if (const std::wstring refusal = CInstallActions::MediumRefusal(setupres::String(203)); !refusal.empty()) {
        m_failed = true;
        CSetupMessageBox::Get().Show(nullptr, refusal, m_title, SB_ICONERROR);
        return false;
    }
    m_controller = std::make_unique<CBrowserController>(std::make_unique<CBootstrap>());
    const std::pair<int, std::function<std::unique_ptr<CBrowserPage>()>> pages[] = {
        {PAGE_START, [] { return std::make_unique<CGenericDlg>(); }},
        {PAGE_GET_READER, [] { return std::make_unique<CGetAcrobatDlg>(); }},
        {PAGE_FINISH, [] { return std::make_unique<CFinishDlg>(); }},
        {PAGE_EULA, [] { return std::make_unique<CEulaDlg>(); }},
        {PAGE_INSTALL, [] { return std::make_unique<CInstallMSIProgressDlg>(); }},
        {PAGE_PATH_VERIFY, [] { return std::make_unique<CPathVerifyDlg>(); }},
        {PAGE_MAIN, [] { return std::make_unique<CMainPageDlg>(); }},
        {PAGE_EULA2, [] { return std::make_unique<CEulaDlg2>(); }},
        {PAGE_START_INSTALL, [] { return std::make_unique<CStartInstallDlg>(); }},
        {PAGE_DEVICE_CONNECT, [] { return std::make_unique<CDeviceConnectDlg>(); }},
        {PAGE_ALREADY_INSTALLED, [] { return std::make_unique<CAlreadyInstalledDlg>(); }},
        {PAGE_DEVICE_CONNECT2, [] { return std::make_unique<CDeviceConnect2Dlg>(); }},
        {PAGE_FINISH_INSTALL, [] { return std::make_unique<CFinishInstallDlg>(); }},
    };
    for (const auto& [key, make] : pages) {
        std::unique_ptr<CBrowserPage> page = make();
        page->SetController(m_controller.get());
        if (!page->Create()) {
            // Without its template the page would be an empty window that
            // leads nowhere: better to say so than to start half a Setup.
            // A library refused as another user's is told as that.
            m_failed = true;
            const std::wstring refusal = setupres::LanguageLibraryRefusal();
            CSetupMessageBox::Get().Show(nullptr,
                                         L"Setup cannot make its page " + std::to_wstring(key) + L": " +
                                             (refusal.empty() ? L"the language library beside Setup is missing or "
                                                                L"damaged."
                                                              : refusal),
                                         m_title, SB_ICONERROR);
            return false;
        }
        m_controller->AddPage(key, page.get());
        m_pages[key] = std::move(page);
    }
    CInstallActions::CloseProgram(L"vstart");
    m_controller->ShowPage(PAGE_START);
    return true;
}
