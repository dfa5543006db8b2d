// The disk prompt's box on the Qt GUI thread. A worker reaches it through the
// cross-thread message box: a call window on the GUI thread, made on first
// use, serves a message box that shows the prompt.

#include "DSK_MediaPrompter.h"

#include "DIO_Exception.h"
#include "DIO_LocalAccessPoint.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "DIO_Server.h"
#include "DIO_UIAccessPoint.h"
#include "GLO_Exception.h"
#include "TUI_CallWindow.h"
#include "TUI_MessageBoxRef.h"
#include "TUI_ProxyMessageBox.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <memory>
#include <mutex>

namespace dsk {

namespace {

constexpr std::uint32_t CaptionId = 4600;  // "Disk Not In Drive"
constexpr std::uint32_t PromptType = tui::MbOkCancel | tui::MbIconExclamation;

// The prompt itself: no owner window, above every other window, modal for the
// whole program.
class PromptBox_t : public tui::MessageBoxIntf_t {
public:
    std::uint32_t Show(const std::wstring& text, std::uint32_t /*type*/, std::uint32_t /*helpId*/) override {
        const std::wstring caption = win::ResourceString_t(CaptionId, __FILE__, __LINE__).GetText();
        QMessageBox box(QMessageBox::Warning, QString::fromStdWString(caption), QString::fromStdWString(text),
                        QMessageBox::Ok | QMessageBox::Cancel, nullptr);
        box.setObjectName(QStringLiteral("DiskPrompt"));
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        box.setDefaultButton(QMessageBox::Ok);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return box.exec() == QMessageBox::Ok ? tui::IdOk : tui::IdCancel;
    }
    void ShowNoReply(const std::wstring& text, std::uint32_t type, std::uint32_t helpId) override {
        Show(text, type, helpId);
    }
};

// The GUI thread's side of the cross-thread prompt.
class Desk_t {
public:
    Desk_t()
        : m_reference(&m_box),
          m_server(&m_local),
          m_window([this](std::uint32_t message, dio::Stack_t* stack, const win::Handle_t* event) {
              if (message == dio::CallMessage) {
                  m_server.ServeCall(stack, event);
              }
          }) {
        m_local.Register({dio::MessageBoxClass, 1}, &m_reference);
    }

    const dio::WindowHandle_t& GetWindow() const { return m_window.GetHandle(); }

private:
    PromptBox_t m_box;
    tui::MessageBoxRef_t m_reference;
    dio::LocalAccessPoint_t m_local;
    dio::Server_t m_server;
    tui::CallWindow_t m_window;
};

std::mutex deskMutex;
std::shared_ptr<Desk_t> desk;

// The desk, made on the GUI thread the first time; it goes with the
// application.
std::shared_ptr<Desk_t> GetDesk(QApplication* application) {
    std::lock_guard<std::mutex> lock(deskMutex);
    if (!desk) {
        std::shared_ptr<Desk_t> made;
        QMetaObject::invokeMethod(
            application,
            [&made, application] {
                made = std::make_shared<Desk_t>();
                QObject::connect(application, &QObject::destroyed, [] {
                    std::lock_guard<std::mutex> goneLock(deskMutex);
                    desk.reset();
                });
            },
            Qt::BlockingQueuedConnection);
        desk = made;
    }
    return desk;
}

}  // namespace

std::wstring MediaPrompter_t::FormatText(const std::wstring& promptText, const std::wstring& drive) {
    std::wstring text = promptText;
    const std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos) {
        text.replace(at, 2, drive);
    }
    return text;
}

int MediaPrompter_t::Prompt(const std::wstring& promptText, const std::wstring& drive) {
    const std::wstring text = FormatText(promptText, drive);
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return static_cast<int>(tui::IdCancel);  // nobody to ask
    }
    if (QThread::currentThread() == application->thread()) {
        return static_cast<int>(PromptBox_t().Show(text, PromptType, 0));
    }
    const std::shared_ptr<Desk_t> served = GetDesk(application);
    if (!served) {
        return static_cast<int>(tui::IdCancel);
    }
    try {
        tui::ProxyMessageBox_t box(dio::RemoteReference_t(
            {dio::MessageBoxClass, 1}, std::make_shared<dio::UIAccessPoint_t>(served->GetWindow(), dio::CallMessage)));
        return static_cast<int>(box.Show(text, PromptType, 0));
    } catch (const dio::WindowsError_t&) {
        return static_cast<int>(tui::IdCancel);  // the GUI thread has gone
    }
}

}  // namespace dsk
