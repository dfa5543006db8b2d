#include "NET_ProxyCredentials.h"

#include "GLO_String.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace net {

namespace {

// The dialog's width when the screen has room.
constexpr int PreferredWidth = 480;

QString DialogText(std::uint32_t number) {
    return QString::fromStdWString(win::ResourceString_t(number, __FILE__, __LINE__).GetText());
}

// The most of an address the dialog shows: its start and end around an
// ellipsis beyond that, so that the dialog stays on the screen in height too.
constexpr std::size_t ShownAddress = 1024;

// The address with a zero-width space after every character, a place where
// a wrapping label may break it.
std::wstring BreakableAnywhere(const std::wstring& address) {
    const std::wstring shown = address.size() <= ShownAddress
                                   ? address
                                   : address.substr(0, ShownAddress / 2) + L"\u2026" +
                                         address.substr(address.size() - ShownAddress / 2);
    std::wstring breakable;
    breakable.reserve(shown.size() * 2);
    for (const wchar_t character : shown) {
        breakable += character;
        breakable += L'\u200B';
    }
    return breakable;
}

bool AskOnThisThread(const std::wstring& url, ProxyCredentials_t& credentials) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("ProxyCredentialDlg"));
    dialog.setWindowTitle(DialogText(7713));
    auto* layout = new QVBoxLayout(&dialog);  // each widget owned by the dialog
    // The address may break anywhere: one longer than a line wraps rather
    // than widen the dialog past the screen.
    const std::wstring question =
        win::ResourceString_t(7714, __FILE__, __LINE__).Format1(BreakableAnywhere(url), __FILE__, __LINE__);
    auto* label = new QLabel(QString::fromStdWString(question), &dialog);
    label->setObjectName(QStringLiteral("question"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* form = new QFormLayout;
    auto* user = new QLineEdit(&dialog);
    user->setObjectName(QStringLiteral("user"));
    auto* password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(DialogText(7715), user);
    form->addRow(DialogText(7716), password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for an address at a glance, never wider than the screen.
    const QScreen* screen = dialog.screen();
    const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : PreferredWidth;
    dialog.setMaximumWidth(screenWidth);
    const int width = std::min(PreferredWidth, screenWidth);
    const int height = dialog.heightForWidth(width);
    dialog.resize(width, height > 0 ? height : dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    credentials.user = user->text().toStdString();
    credentials.password = password->text().toStdString();
    password->clear();
    return true;
}

}  // namespace

bool ProxyCredentialDlg_t::Ask(const std::wstring& url, ProxyCredentials_t& credentials) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return false;
    }
    if (QThread::currentThread() == application->thread()) {
        return AskOnThisThread(url, credentials);
    }
    // A worker asks: the dialog runs on the UI thread, which serves the
    // worker's dialog meanwhile, and the worker waits for the answer.
    bool given = false;
    QMetaObject::invokeMethod(
        application, [&] { given = AskOnThisThread(url, credentials); }, Qt::BlockingQueuedConnection);
    return given;
}

}  // namespace net
