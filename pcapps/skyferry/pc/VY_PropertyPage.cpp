/*
 * Gives the wizard's pages their common behaviour: a side picture behind the controls, lookups in
 * the page's template and window, and default answers to the wizard buttons. The constructor loads
 * the picture, and OnInitDialog, once the window exists, attaches an event filter that draws it at
 * each paint. Cancel goes up to the top-level dialog that holds the page, while Help goes to the
 * sheet, which must have been set by then.
 */
#include "VY_PropertyPage.h"

#include "AFX_DialogTemplate.h"
#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "VY_DialogUnits.h"
#include "VY_Resources.h"
#include "VY_WizardSheet.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>

namespace vy {

namespace {

// Paints the side picture at the top left of the page before its controls,
// grown with the dialog font as the rest of the page is.
class SidePicture_t : public QObject {
public:
    // The bitmap is held by reference, so it must stay alive as long as this filter can receive
    // paint events.
    SidePicture_t(QWidget* page, const gdi::Bitmap_t& bitmap) : QObject(page), m_page(page), m_bitmap(bitmap) {
        page->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_page && event->type() == QEvent::Paint) {
            const DialogUnits_t units(m_page->font());
            QPainter painter(m_page);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(units.PictureScaleX(), units.PictureScaleY());
            m_bitmap.Draw(painter, 0, 0);
        }
        // False lets the event go on to the page, so that its own painting and its child controls
        // come on top of the picture.
        return false;
    }

private:
    QWidget* m_page;
    const gdi::Bitmap_t& m_bitmap;
};

}  // namespace

afx::DialogWindow_t& GetTopLevelDialog(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    afx::DialogWindow_t* dialog = afx::DialogWindow_t::FromWindow(window->window());
    GLO_ASSERT(dialog != nullptr);
    return *dialog;
}

PropertyPage_t::PropertyPage_t(std::uint32_t templateId) : afx::DialogWindow_t(templateId, nullptr) {
    m_sideBitmap.Load(BitmapWizardSide);
}

PropertyPage_t::~PropertyPage_t() = default;

QString PropertyPage_t::GetCaption() const {
    return QString::fromStdWString(afx::GetDialogTemplate(GetTemplateId()).caption);
}

QSize PropertyPage_t::GetTemplateSize() const {
    const afx::DialogTemplate_t& pageTemplate = afx::GetDialogTemplate(GetTemplateId());
    return QSize(pageTemplate.cx, pageTemplate.cy);
}

WizardSheet_t& PropertyPage_t::GetSheet() const {
    GLO_ASSERT(m_sheet != nullptr);
    return *m_sheet;
}

QWidget* PropertyPage_t::FindControl(std::uint32_t id) const {
    if (GetWindow() == nullptr) {
        return nullptr;
    }
    // Only direct children are searched and the first match wins, so an id shared by several
    // controls, as IdcStatic may be, finds just one of them. Children that are windows of their
    // own, such as dialogs, are passed over.
    for (QObject* child : GetWindow()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && afx::GetControlId(widget) == id) {
            return widget;
        }
    }
    return nullptr;
}

bool PropertyPage_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    new SidePicture_t(GetWindow(), m_sideBitmap);  // owned by the page's window
    // Assistive technology names the page by its caption, as the window
    // title of a page of its own would.
    GetWindow()->setAccessibleName(GetCaption());
    return true;
}

bool PropertyPage_t::OnSetActive() { return true; }

int PropertyPage_t::OnWizardBack() { return 0; }

int PropertyPage_t::OnWizardNext() { return 0; }

bool PropertyPage_t::OnWizardFinish() { return true; }

// The page is a dialog window too, but ending it alone would leave the wizard's frame running.
void PropertyPage_t::OnCancel() { GetTopLevelDialog(GetWindow()).EndDialog(afx::IdCancel); }

void PropertyPage_t::OnHelp() { GetSheet().OpenHelp(); }

}  // namespace vy
