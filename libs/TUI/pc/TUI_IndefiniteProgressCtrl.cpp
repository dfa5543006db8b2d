#include "TUI_IndefiniteProgressCtrl.h"

#include "AFX_DialogWindow.h"
#include "GDI_Exception.h"
#include "GDI_ObjectSelector.h"

#include <QApplication>
#include <QBrush>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QProgressBar>
#include <QTimerEvent>

#include <cstdio>

namespace tui {

namespace impl {

// Takes the bar's paint and timer events over (the counterpart of
// subclassing the control); a child of the bar, so it goes with it.
class IndefiniteBarFilter_t : public QObject {
public:
    IndefiniteBarFilter_t(QWidget* bar, IndefiniteProgressCtrl_t& control) : QObject(bar), m_control(&control) {}

    void Forget() { m_control = nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_control == nullptr) {
            return QObject::eventFilter(watched, event);
        }
        switch (event->type()) {
        case QEvent::Paint: Guarded(watched, [this] { m_control->Paint(); }); return true;
        case QEvent::Timer: {
            const int id = static_cast<QTimerEvent*>(event)->timerId();
            if (id != m_control->m_timerId) {
                return false;
            }
            Guarded(watched, [this, id] { m_control->OnTick(id); });
            return true;
        }
        default: return QObject::eventFilter(watched, event);
        }
    }

private:
    // A failure to paint is the dialog's to report; it must not reach Qt.
    static void Guarded(QObject* bar, const std::function<void()>& handler) {
        auto* widget = qobject_cast<QWidget*>(bar);
        if (afx::DialogWindow_t* dialog = afx::DialogWindow_t::FromWindow(widget->parentWidget())) {
            dialog->Guarded(handler);
            return;
        }
        try {
            handler();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Indefinite bar: %s\n", e.what());
        }
    }

    IndefiniteProgressCtrl_t* m_control;
};

std::vector<StripeLine_t> IndefiniteStripes(int left, int top, int width, int height, int step) {
    constexpr int kPeriod = IndefiniteProgressCtrl_t::StripePeriod;
    std::vector<StripeLine_t> lines;
    const int stripes = width / kPeriod + 2;
    for (int stripe = 0; stripe < stripes; ++stripe) {
        const int x = left + step - kPeriod + stripe * kPeriod;
        for (int i = 1; i <= kPeriod / 2; ++i) {
            lines.push_back({x + i, top, x + i + height, top + height});
        }
    }
    return lines;
}

}  // namespace impl

namespace {

// Shared by all bars, made once (on first use, when the application's
// palette exists).
const QBrush& BackgroundBrush() {
    static const QBrush brush(QApplication::palette().color(QPalette::Button));
    return brush;
}

const QPen& StripePen() {
    static const QPen pen(QApplication::palette().color(QPalette::Highlight), 1);
    return pen;
}

}  // namespace

IndefiniteProgressCtrl_t::~IndefiniteProgressCtrl_t() {
    if (m_filter != nullptr) {
        // The bar still exists: it gets its own painting back.
        m_filter->Forget();
        if (IsAttached() && m_timerId != 0) {
            GetWindow()->killTimer(m_timerId);
        }
        delete m_filter;
    }
}

bool IndefiniteProgressCtrl_t::OnAttach(QWidget* window) {
    if (qobject_cast<QProgressBar*>(window) == nullptr) {
        return false;
    }
    m_filter = new impl::IndefiniteBarFilter_t(window, *this);
    window->installEventFilter(m_filter);
    window->setAttribute(Qt::WA_OpaquePaintEvent);  // nothing is erased first
    m_timerId = m_running ? window->startTimer(TickMilliseconds) : 0;
    return true;
}

void IndefiniteProgressCtrl_t::OnDetach() {
    // The bar has gone, and its timer and the filter with it.
    m_filter = nullptr;
    m_timerId = 0;
}

void IndefiniteProgressCtrl_t::OnTick(int timerId) {
    if (!m_running) {
        return;  // the picture stands still
    }
    QWidget* bar = GetWindow();
    bar->killTimer(timerId);
    m_step = (m_step + 1) % StripePeriod;
    bar->repaint();
    m_timerId = bar->startTimer(TickMilliseconds);
}

void IndefiniteProgressCtrl_t::Paint() {
    QWidget* bar = GetWindow();
    const QRect client = bar->rect();
    // Drawn into a picture of its own first, so the bar never flickers.
    QImage picture(client.size(), QImage::Format_ARGB32_Premultiplied);
    gdi::CheckRender(!picture.isNull(), __FILE__, __LINE__);
    QPainter memory(&picture);
    gdi::CheckRender(memory.isActive(), __FILE__, __LINE__);
    memory.fillRect(client, BackgroundBrush());
    {
        gdi::ObjectSelector_t pens(memory);
        pens.Select(StripePen());
        for (const impl::StripeLine_t& line :
             impl::IndefiniteStripes(client.left(), client.top(), client.width(), client.height(), m_step)) {
            memory.drawLine(line.x1, line.y1, line.x2, line.y2);
        }
    }
    memory.end();
    QPainter target(bar);
    gdi::CheckRender(target.isActive(), __FILE__, __LINE__);
    target.drawImage(client.topLeft(), picture);
}

}  // namespace tui
