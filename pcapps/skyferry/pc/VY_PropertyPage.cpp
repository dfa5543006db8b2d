#include "VY_PropertyPage.h"

#include "GLO_Exception.h"
#include "VY_DialogUnits.h"
#include "VY_Resources.h"
#include "VY_WizardSheet.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>

namespace vy {

void SetControlId(QWidget* control, int id) {
    if (id != 0) {
        control->setObjectName(QString::number(id));
    }
}

PropertyPage_t::PropertyPage_t(int templateId, const QString& caption, QSize templateSize)
    : m_templateId(templateId),
      m_caption(caption),
      m_templateSize(templateSize),
      m_sideBitmap(LoadBitmapResource(BitmapWizardSide)) {
    SetControlId(this, templateId);
}

PropertyPage_t::~PropertyPage_t() = default;

WizardSheet_t& PropertyPage_t::GetSheet() const {
    GLO_ASSERT(m_sheet != nullptr);
    return *m_sheet;
}

void PropertyPage_t::Create() {
    if (!m_created) {
        m_created = true;
        OnInitDialog();
    }
}

QWidget* PropertyPage_t::GetDlgItem(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindChildrenRecursively);
}

bool PropertyPage_t::OnSetActive() { return true; }

int PropertyPage_t::OnWizardBack() { return 0; }

int PropertyPage_t::OnWizardNext() { return 0; }

bool PropertyPage_t::OnWizardFinish() { return true; }

void PropertyPage_t::OnCancel() {
    auto* dialog = qobject_cast<QDialog*>(window());
    GLO_ASSERT(dialog != nullptr && dialog != static_cast<QWidget*>(this));
    dialog->done(QDialog::Rejected);
}

void PropertyPage_t::OnHelp() { GetSheet().OpenHelp(); }

void PropertyPage_t::Place(QWidget* control, int id, int x, int y, int width, int height) {
    control->setParent(this);
    control->setGeometry(DialogUnits_t(font()).Rect(x, y, width, height));
    SetControlId(control, id);
    control->show();
}

QWidget* PropertyPage_t::AddStatic(int id, const QString& text, int x, int y, int width, int height) {
    auto* label = new QLabel(text, this);  // owned by the page
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, id, x, y, width, height);
    return label;
}

void PropertyPage_t::paintEvent(QPaintEvent* /*event*/) {
    if (m_sideBitmap.isNull()) {
        return;
    }
    // At the top left, grown with the dialog font like the rest of the page.
    const DialogUnits_t units(font());
    const QSize size(static_cast<int>(m_sideBitmap.width() * units.PictureScaleX() + 0.5),
                     static_cast<int>(m_sideBitmap.height() * units.PictureScaleY() + 0.5));
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), m_sideBitmap);
}

}  // namespace vy
