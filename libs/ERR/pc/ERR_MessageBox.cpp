// The message box of a FaultCourier that cannot be started.

#include "ERR_FaultCourier.h"

#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "impl/ERR_Texts.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace err {

void ShowFaultCourierLaunchFailure() {
    const std::wstring& product = win::ApplicationInfo_t::Get().GetProductName();
    const std::wstring text =
        win::ResourceString_t(impl::TextLaunchFailure, __FILE__, __LINE__).Format1(product, __FILE__, __LINE__);
    const QCoreApplication* application = QCoreApplication::instance();
    if (qobject_cast<const QApplication*>(application) == nullptr || QThread::currentThread() != application->thread()) {
        std::fprintf(stderr, "%s\n", glo::WideToNarrow(text, glo::Utf8CodePage).c_str());
        return;
    }
    // A box with only OK gets the exclamation mark, as the framework's boxes do.
    QMessageBox box(QMessageBox::Warning, QString::fromStdWString(product), QString::fromStdWString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace err
