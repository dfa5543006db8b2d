#include "REVIEW_Render.h"

#include "AFX_DialogWindow.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <map>

namespace review {

namespace {

std::map<std::string, Make_t>& Registered() {
    static std::map<std::string, Make_t> renders;
    return renders;
}

// The window's contents under a plain caption bar with its title, so that
// titles can be reviewed too (the window manager's frame is not drawn
// offscreen).
QImage WithCaption(QWidget& window) {
    const QImage contents = window.grab().toImage();
    const int caption = window.fontMetrics().height() + 8;
    QImage picture(contents.width() + 2, contents.height() + caption + 1, QImage::Format_ARGB32);
    picture.fill(QColor(60, 60, 70));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.setFont(window.font());
    painter.drawText(QRect(6, 0, picture.width() - 12, caption), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawImage(1, caption, contents);
    return picture;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

}  // namespace

const std::vector<Render_t>& GetRenders() {
    static std::vector<Render_t> renders;
    renders.clear();
    for (const auto& [name, make] : Registered()) {
        renders.push_back({name, make});
    }
    return renders;
}

Registration_t::Registration_t(const std::string& name, Make_t make) { Registered()[name] = std::move(make); }

QImage GrabModal(afx::DialogWindow_t& dialog, const std::function<void()>& prepare) {
    QImage picture;
    std::exception_ptr failure;
    // From a timer, not a posted call: calls that workers post must still
    // be served while prepare runs.
    QTimer::singleShot(1, [&] {
        try {
            prepare();
            Settle();
            picture = WithCaption(*dialog.GetWindow());
        } catch (...) {
            failure = std::current_exception();
        }
        dialog.EndDialog(afx::IdCancel);
    });
    dialog.DoModal();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return picture;
}

QImage GrabWindow(QWidget& window) {
    Settle();
    return WithCaption(window);
}

}  // namespace review
