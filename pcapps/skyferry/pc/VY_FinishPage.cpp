/*
 * Shows the transfer-done text with the Finish button and Cancel disabled; finishing ends the
 * top-level dialog instead of letting the sheet close.
 */
#include "VY_FinishPage.h"

#include "AFX_GetDlgItem.h"
#include "VY_WizardSheet.h"
#include "WIN_Utilities.h"

#include <QDialog>
#include <QPushButton>

namespace vy {

namespace {

constexpr std::uint32_t IdsTransferDone = 2037;

}  // namespace

FinishPage_t::FinishPage_t() : PropertyPage_t(TemplateFinish) {}

bool FinishPage_t::OnSetActive() {
    WizardSheet_t& sheet = GetSheet();
    sheet.SetWizardButtons(WizFinish);
    sheet.GetButton(afx::IdCancel)->setEnabled(false);
    afx::SetWindowText(afx::GetDlgItem(*this, IdcFinishText),
                       win::ResourceString_t(IdsTransferDone, __FILE__, __LINE__).GetText());
    return true;
}

bool FinishPage_t::OnWizardFinish() {
    // When the base page declines to finish, the dialog is not ended and the wizard stays open.
    if (PropertyPage_t::OnWizardFinish()) {
        GetTopLevelDialog(GetWindow()).EndDialog(afx::IdOk);
    }
    return false;
}

}  // namespace vy
