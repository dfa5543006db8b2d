#include "NET_ProxyCredentials.h"

#include "GLO_String.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>

namespace net {

namespace {

QString DialogText(std::uint32_t number) {
    return QString::fromStdWString(win::ResourceString_t(number, __FILE__, __LINE__).GetText());
}

bool AskOnThisThread(const std::wstring& url, ProxyCredentials_t& credentials) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("ProxyCredentialDlg"));
    dialog.setWindowTitle(DialogText(7713));
    auto* layout = new QVBoxLayout(&dialog);  // each widget owned by the dialog
    const std::wstring question =
        win::ResourceString_t(7714, __FILE__, __LINE__).Format1(url, __FILE__, __LINE__);
    auto* label = new QLabel(QString::fromStdWString(question), &dialog);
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
