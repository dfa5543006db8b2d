/*
 * Runs one software update check from a command in the program's windows. It notes the window in
 * front, points the network layer's transfer runner and proxy prompt at interactive dialogs for as
 * long as the check lasts, and hands the check itself to the CheckForUpdates overload that takes a
 * message box and an offer dialog. When that reports a started installer, the noted window is
 * asked to close through the event queue.
 */
#include "UPD_SoftwareUpdatesDialog.h"
#include "UPD_Updates.h"

#include "NET_HttpXferDialogs.h"
#include "NET_ProxyCredentials.h"
#include "NET_ServerSession.h"
#include "TUI_MessageBox.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace upd {

namespace {

// The program's transfer dialogs and credential prompt for one check.
class InteractiveNet_t {
public:
    InteractiveNet_t() {
        net::SetTextTransferRunner(&net::RunTextHttpXferDlg);
        net::SetProxyCredentialPrompt(&m_prompt);
    }
    // The network layer holds a bare pointer to m_prompt, so it is taken back before the member is
    // destroyed.
    ~InteractiveNet_t() {
        net::SetProxyCredentialPrompt(nullptr);
        net::SetTextTransferRunner(net::TextTransferRunner_t());
    }
    InteractiveNet_t(const InteractiveNet_t&) = delete;
    InteractiveNet_t& operator=(const InteractiveNet_t&) = delete;

private:
    net::ProxyCredentialDlg_t m_prompt;
};

}  // namespace

void CheckForUpdates() {
    // The command comes from the program's window, the modal one in front.
    QPointer<QWidget> window = QApplication::activeModalWidget();
    if (window == nullptr) {
        window = QApplication::activeWindow();
    }
    bool started = false;
    {
        const InteractiveNet_t interactive;
        tui::MessageBox_t messageBox;
        SoftwareUpdatesDialogRunner_t dialog;
        started = CheckForUpdates(messageBox, dialog);
    }
    // The QPointer turns null if the window is destroyed during the check, or before the queued
    // call runs, hence both tests.
    if (started && window != nullptr) {
        QMetaObject::invokeMethod(
            window.data(),
            [window] {
                if (window != nullptr) {
                    window->close();
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace upd
