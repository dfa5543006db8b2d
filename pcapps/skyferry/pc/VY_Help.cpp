#include "VY_Help.h"

#include "TUI_MessageBox.h"
#include "WIN_Error.h"
#include "WIN_Handle.h"
#include "WIN_SpawnSetup.h"
#include "WIN_Utilities.h"

#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QUrl>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <utility>

extern char** environ;

namespace vy {

namespace {

// Waits for the opener's end beside the event loop; the process handle
// becomes readable when the opener has ended. Owned by its Qt parent: when
// that goes first, the opener is left to run.
class OpenerWatch_t : public QObject {
public:
    OpenerWatch_t(QObject& owner, pid_t pid, win::Handle_t process, std::function<void()> onFailure)
        : QObject(&owner),
          m_pid(pid),
          m_process(std::move(process)),
          m_onFailure(std::move(onFailure)),
          m_notifier(m_process.Get(), QSocketNotifier::Read, this) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { OnEnded(); });
    }

private:
    void OnEnded() {
        m_notifier.setEnabled(false);
        int status = 0;
        pid_t ended = -1;
        do {
            ended = ::waitpid(m_pid, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        // Only an end known as a failure is told: exit status 0 is the
        // opener's success.
        const bool failed = ended == m_pid && (!WIFEXITED(status) || WEXITSTATUS(status) != 0);
        const std::function<void()> onFailure = m_onFailure;
        deleteLater();
        if (failed) {
            onFailure();
        }
    }

    pid_t m_pid;
    win::Handle_t m_process;
    std::function<void()> m_onFailure;
    QSocketNotifier m_notifier;
};

}  // namespace

std::wstring GetHelpFilePath() { return win::GetModuleFileName(win::GetProgramModule()) + L".html"; }

bool OpenWithDesktop(const std::wstring& path, QObject& owner, std::function<void()> onFailure) {
    const QString file = QString::fromStdWString(path);
    if (!QFileInfo(file).isFile()) {
        return false;
    }
    std::string opener = "xdg-open";
    std::string address = QUrl::fromLocalFile(file).toEncoded().toStdString();
    char* argv[] = {opener.data(), address.data(), nullptr};
    const win::SpawnSetup_t setup(win::SpawnSetup_t::Hidden);
    pid_t child = -1;
    if (::posix_spawnp(&child, opener.c_str(), setup.Actions(), setup.Attributes(), argv, environ) != 0) {
        return false;
    }
    win::Handle_t process;
    try {
        process = win::OpenProcessHandle(child);
    } catch (const win::Error_t&) {
        // Not watched: the opener goes its way unseen.
        return true;
    }
    new OpenerWatch_t(owner, child, std::move(process), std::move(onFailure));  // owned by the owner
    return true;
}

bool OpenProgramHelp(QObject& owner) { return OpenWithDesktop(GetHelpFilePath(), owner, [] { ShowHelpFailure(); }); }

std::wstring GetHelpFailureText() {
    // Without a desktop that opens it, the user can still open the file
    // by hand: the message says where it is, or that it is missing.
    const std::wstring path = GetHelpFilePath();
    const std::uint32_t where = QFileInfo(QString::fromStdWString(path)).isFile() ? HelpFileAtText : HelpFileMissingText;
    return std::wstring(HelpFailureText) + L"\n\n" +
           win::ResourceString_t(where, __FILE__, __LINE__).Format1(path, __FILE__, __LINE__);
}

void ShowHelpFailure() { tui::MessageBox_t().Show(GetHelpFailureText(), tui::MbOk, 0); }

}  // namespace vy
