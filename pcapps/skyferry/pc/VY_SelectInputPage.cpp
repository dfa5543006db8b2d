#include "VY_SelectInputPage.h"

#include "VY_WizardSheet.h"

namespace vy {

SelectInputPage_t::SelectInputPage_t()
    : PropertyPage_t(TemplateSelectInput, QStringLiteral("Vorlix Skyferry - Select Input File"), QSize(365, 148)) {}

void SelectInputPage_t::OnInitDialog() {
    AddStatic(0,
              QStringLiteral("Please select the flight plan files you wish to transfer to the Vorlix aviation data "
                             "card. You can change the desired slot by clicking on the current slot number."),
              95, 10, 254, 19);
}

bool SelectInputPage_t::OnSetActive() {
    GetSheet().SetWizardButtons(GetFileCount() > 0 ? WizBack | WizNext : WizBack);
    return true;
}

}  // namespace vy
