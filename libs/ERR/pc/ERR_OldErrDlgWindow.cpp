#include "impl/ERR_OldErrDlgWindow.h"

#include "ERR_OldErrDlg.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <cstdio>

namespace err::impl {

namespace {

// Dialog units of the template in pixels of the dialog's font, reckoned as
// the system does: a quarter of the average character width across, an
// eighth of the character height down.
class Units_t {
public:
    explicit Units_t(const QWidget& window) {
        const QFontMetrics metrics(window.font());
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        m_baseY = metrics.height();
    }
    QRect operator()(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(x + width) - X(x), Y(y + height) - Y(y));
    }

private:
    int X(int units) const { return units * m_baseX / 4; }
    int Y(int units) const { return units * m_baseY / 8; }

    int m_baseX;
    int m_baseY;
};

QString WithoutCarriageReturns(const std::wstring& text) {
    QString result = QString::fromStdWString(text);
    result.remove(QLatin1Char('\r'));
    return result;
}

// The information can be scrolled, but the caret never rests in it: the
// focus goes on to the OK button.
class FocusPasser_t : public QObject {
public:
    FocusPasser_t(QObject* parent, QWidget* next) : QObject(parent), m_next(next) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            m_next->setFocus(Qt::OtherFocusReason);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_next;
};

template <typename Control>
Control* AddControl(QDialog& window, int id, const QRect& place) {
    auto* control = new Control(&window);  // owned by the window
    control->setObjectName(QString::number(id));
    control->setGeometry(place);
    return control;
}

}  // namespace

std::unique_ptr<QDialog> CreateOldErrDlgWindow(const OldErrDlg_t& dialog, QWidget* parent) {
    // A caption and a frame, but no close box.
    auto window = std::make_unique<QDialog>(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setWindowTitle(QString::fromStdWString(win::ApplicationInfo_t::Get().GetProductName()));
    const Units_t Units(*window);
    window->setFixedSize(Units(0, 0, 273, 218).size());

    // In the order of the template: the order of creation and of the tab key.
    auto* copy = AddControl<QPushButton>(*window, CopyButtonId, Units(7, 195, 126, 16));
    copy->setText(QStringLiteral("&Copy log file to the clipboard"));
    copy->setAutoDefault(false);
    auto* ok = AddControl<QPushButton>(*window, OkButtonId, Units(216, 196, 50, 15));
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    auto* information = AddControl<QPlainTextEdit>(*window, InformationId, Units(7, 82, 259, 107));
    information->setReadOnly(true);
    information->setLineWrapMode(QPlainTextEdit::NoWrap);
    information->setTabChangesFocus(true);
    information->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    information->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    information->setPlainText(WithoutCarriageReturns(dialog.GetInformation()));
    information->installEventFilter(new FocusPasser_t(information, ok));
    auto* introduction = AddControl<QLabel>(*window, IntroductionId, Units(7, 7, 259, 74));
    introduction->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    introduction->setTextFormat(Qt::PlainText);
    // A static text of the template breaks its lines at the words.
    introduction->setWordWrap(true);
    introduction->setText(WithoutCarriageReturns(dialog.GetIntroduction()));

    QObject::connect(copy, &QPushButton::clicked, window.get(), [&dialog] { dialog.CopyToClipboard(); });
    QObject::connect(ok, &QPushButton::clicked, window.get(), &QDialog::accept);
    copy->setFocus(Qt::OtherFocusReason);
    return window;
}

}  // namespace err::impl

namespace err {

int OldErrDlg_t::DoModal() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (qobject_cast<const QApplication*>(application) == nullptr || QThread::currentThread() != application->thread()) {
        std::fprintf(stderr, "%s\n%s\n", glo::WideToNarrow(GetIntroduction(), glo::Utf8CodePage).c_str(),
                     glo::WideToNarrow(GetInformation(), glo::Utf8CodePage).c_str());
        return 1;
    }
    const std::unique_ptr<QDialog> window = impl::CreateOldErrDlgWindow(*this, QApplication::activeWindow());
    window->exec();
    return 1;
}

}  // namespace err
