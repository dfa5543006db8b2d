/*
 * Gathers text in a MIME object and hands it to the system clipboard from the destructor, so
 * nothing is copied until the Clipboard_t goes out of scope. The hand-over needs a text that was
 * set, a QGuiApplication and its own thread; without one of them the destructor returns and the
 * clipboard stays as it was.
 */
#include "impl/ERR_Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>

namespace err::impl {

struct Clipboard_t::Data_t {
    std::unique_ptr<QMimeData> mime = std::make_unique<QMimeData>();
    bool set = false;
};

Clipboard_t::Clipboard_t() : m_data(std::make_unique<Data_t>()) {}

Clipboard_t::~Clipboard_t() {
    try {
        const QCoreApplication* application = QCoreApplication::instance();
        if (!m_data->set || qobject_cast<const QGuiApplication*>(application) == nullptr ||
            QThread::currentThread() != application->thread()) {
            return;
        }
        // The clipboard takes the data over.
        QGuiApplication::clipboard()->setMimeData(m_data->mime.release(), QClipboard::Clipboard);
    } catch (...) {
        // The dialog stays usable; the clipboard is as it was.
    }
}

void Clipboard_t::SetText(const std::string& text) {
    // The bytes go in unconverted, so the text keeps the encoding it came with.
    m_data->mime->setData(QStringLiteral("text/plain"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    m_data->set = true;
}

void Clipboard_t::SetText(const std::wstring& text) {
    m_data->mime->setText(QString::fromStdWString(text));
    m_data->set = true;
}

}  // namespace err::impl
