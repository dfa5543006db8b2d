#include "VY_SelectInputPage.h"

#include "AFX_DialogTemplate.h"
#include "VY_WizardSheet.h"

namespace vy {

namespace {

const afx::DialogTemplateRegistration_t g_template({
    TemplateSelectInput,
    L"Vorlix Skyferry - Select Input File",
    365,
    148,
    afx::DsChild,
    {
        {IdcStatic, afx::ControlKind_t::Static,
         L"Please select the flight plan files you wish to transfer to the Vorlix aviation data card. You can change "
         L"the desired slot by clicking on the current slot number.",
         95, 10, 254, 19, 0},
    },
});

}  // namespace

SelectInputPage_t::SelectInputPage_t() : PropertyPage_t(TemplateSelectInput) {}

bool SelectInputPage_t::OnSetActive() {
    GetSheet().SetWizardButtons(GetFileCount() > 0 ? WizBack | WizNext : WizBack);
    return true;
}

}  // namespace vy
