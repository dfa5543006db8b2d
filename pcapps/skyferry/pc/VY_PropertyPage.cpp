#include "VY_PropertyPage.h"

#include "AFX_DialogTemplate.h"
#include "AFX_GetDlgItem.h"
#include "GLO_Exception.h"
#include "VY_DialogUnits.h"
#include "VY_Resources.h"
#include "VY_WizardSheet.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>

namespace vy {

afx::DialogWindow_t& GetTopLevelDialog(const QWidget* window) {
    GLO_ASSERT(window != nullptr);
    afx::DialogWindow_t* dialog = afx::DialogWindow_t::FromWindow(window->window());
    GLO_ASSERT(dialog != nullptr);
    return *dialog;
}

PropertyPage_t::PropertyPage_t(std::uint32_t templateId)
    : afx::DialogWindow_t(templateId, nullptr), m_sideBitmap(LoadBitmapResource(BitmapWizardSide)) {}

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
    if (!m_sideBitmap.isNull()) {
        // At the top left, behind the page's controls, grown with the dialog
        // font as the rest of the page is.
        const DialogUnits_t units(GetWindow()->font());
        const QSize size(static_cast<int>(m_sideBitmap.width() * units.PictureScaleX() + 0.5),
                         static_cast<int>(m_sideBitmap.height() * units.PictureScaleY() + 0.5));
        auto* picture = new QLabel(GetWindow());  // owned by the page's window
        picture->setPixmap(QPixmap::fromImage(
            m_sideBitmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        picture->setGeometry(QRect(QPoint(0, 0), size));
        picture->lower();
        picture->show();
    }
    return true;
}

bool PropertyPage_t::OnSetActive() { return true; }

int PropertyPage_t::OnWizardBack() { return 0; }

int PropertyPage_t::OnWizardNext() { return 0; }

bool PropertyPage_t::OnWizardFinish() { return true; }

void PropertyPage_t::OnCancel() { GetTopLevelDialog(GetWindow()).EndDialog(afx::IdCancel); }

void PropertyPage_t::OnHelp() { GetSheet().OpenHelp(); }

}  // namespace vy
