#include "VY_FinishPage.h"

#include "GLO_Exception.h"
#include "VY_WizardSheet.h"
#include "WIN_Utilities.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace vy {

namespace {

constexpr std::uint32_t IdsTransferDone = 2037;

}  // namespace

FinishPage_t::FinishPage_t() : PropertyPage_t(TemplateFinish, QStringLiteral("Vorlix Skyferry"), QSize(336, 160)) {}

void FinishPage_t::OnInitDialog() {
    // The text is set each time the page becomes active.
    AddStatic(IdcFinishText, QString(), 95, 10, 222, 82);
}

bool FinishPage_t::OnSetActive() {
    WizardSheet_t& sheet = GetSheet();
    sheet.SetWizardButtons(WizFinish);
    sheet.GetButton(IdCancel)->setEnabled(false);
    auto* text = qobject_cast<QLabel*>(GetDlgItem(IdcFinishText));
    GLO_ASSERT(text != nullptr);
    text->setText(QString::fromStdWString(win::ResourceString_t(IdsTransferDone, __FILE__, __LINE__).GetText()));
    return true;
}

bool FinishPage_t::OnWizardFinish() {
    if (PropertyPage_t::OnWizardFinish()) {
        auto* dialog = qobject_cast<QDialog*>(window());
        GLO_ASSERT(dialog != nullptr);
        dialog->done(QDialog::Accepted);
    }
    return false;
}

}  // namespace vy
