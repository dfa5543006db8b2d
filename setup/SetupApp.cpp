#include "SetupApp.h"

#include "InstallActions.h"
#include "InstallPages.h"
#include "InstallProgressPage.h"
#include "SetupResources.h"
#include "SetupText.h"

#include "WIN_FileIdentity.h"
#include "WIN_Utilities.h"

#include <QApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

CSetupApp::~CSetupApp() {
    m_controller.reset();
    if (m_lock >= 0) {
        // The lock goes with the run, taken away while still held.
        const std::string path = LockPath();
        if (win::IsOpenFileAtPath(m_lock, path)) {
            ::unlink(path.c_str());
            const std::string folder = path.substr(0, path.rfind('/'));
            if (folder.ends_with("-" + std::to_string(::geteuid()))) {
                ::rmdir(folder.c_str());  // the private folder, when empty
            }
        }
        ::close(m_lock);
    }
    m_pages.clear();
}

std::string CSetupApp::LockPath() {
    // The user's own runtime folder, else a folder of the user's own in the
    // temporary folder: a name in a folder that everyone can write to could
    // be taken first by another user.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
        return std::string(runtime) + "/VorlixSetup.lock";
    }
    const char* temporary = std::getenv("TMPDIR");
    return std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") + "/VorlixSetup-" +
           std::to_string(::geteuid()) + "/VorlixSetup.lock";
}

int CSetupApp::LockInstance() {
    const std::string path = LockPath();
    try {
        win::EnsurePrivateFolder(setuptext::Wide(path.substr(0, path.rfind('/') + 1)));
    } catch (const std::exception&) {
        return -1;
    }
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        // A Setup that ended meanwhile took its file away: try a new one.
        if (win::IsOpenFileAtPath(fd, path)) {
            return fd;
        }
        ::close(fd);
    }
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
    m_lock = LockInstance();
    if (m_lock < 0) {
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
            CSetupMessageBox::Get().Show(nullptr,
                                         L"Setup cannot make its page " + std::to_wstring(key) +
                                             L": the language library beside Setup is missing or damaged.",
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
