#include "AFX_SizeGrip.h"

#include "AFX_DialogWindow.h"
#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"

#include <QDialog>
#include <QPointer>
#include <QSizeGrip>
#include <QStatusBar>

namespace afx {

// Knows whether the bar still exists: it goes with the dialog's window.
class SizeGrip_t::Guard_t {
public:
    QPointer<QStatusBar> bar;
};

SizeGrip_t::~SizeGrip_t() { delete m_guard; }

void SizeGrip_t::Create(DialogWindow_t& dialog) { Create(dialog.GetWindow()); }

void SizeGrip_t::Create(QWidget* dialog) {
    GLO_ASSERT(dialog != nullptr);
    auto* bar = new QStatusBar(dialog);
    SetControlId(bar, 0xFFFFFFFFu);
    bar->setSizeGripEnabled(true);
    bar->clearMessage();
    // A plain bar: no frames around its (empty) items.
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    bar->show();
    // The bar shows its grip only once it has been shown with a shown
    // window; it is shown here whether the dialog is yet or not.
    if (auto* grip = bar->findChild<QSizeGrip*>()) {
        grip->show();
    }
    if (m_guard == nullptr) {
        m_guard = new Guard_t;
    }
    m_guard->bar = bar;
    m_bar = bar;
    Reposition();
}

bool SizeGrip_t::IsCreated() const { return m_guard != nullptr && !m_guard->bar.isNull(); }

QStatusBar* SizeGrip_t::GetWindow() const { return IsCreated() ? m_bar : nullptr; }

void SizeGrip_t::Reposition() {
    GLO_ASSERT(IsCreated());
    QWidget* parent = m_bar->parentWidget();
    GLO_ASSERT(parent != nullptr);
    const int width = parent->width();
    const int height = parent->height();
    const int own = m_bar->sizeHint().height();
    m_bar->setGeometry(0, height - own, width, own);
    m_bar->raise();
    if (m_bar->isVisible()) {
        m_bar->repaint();
    }
}

}  // namespace afx
