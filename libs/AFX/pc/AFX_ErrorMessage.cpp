// The error message box of the start-up steps: a Qt message box when the
// program has its widgets application, else the error output.

#include "GLO_String.h"
#include "impl/AFX_LanguageResources.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace afx::impl {

void ShowErrorMessage(const std::wstring& text) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), QString::fromStdWString(text),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    std::fprintf(stderr, "%s\n", glo::WideToNarrow(text, glo::Utf8CodePage).c_str());
}

}  // namespace afx::impl
