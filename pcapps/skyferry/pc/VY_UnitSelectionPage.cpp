#include "VY_UnitSelectionPage.h"

#include "AFX_DialogTemplate.h"
#include "VY_WizardSheet.h"

namespace vy {

namespace {

const afx::DialogTemplateRegistration_t g_template({
    TemplateUnitSelection,
    L"Vorlix Skyferry - Device Selection",
    336,
    170,
    afx::DsChild,
    {
        {IdcStatic, afx::ControlKind_t::Static, L"Select the device you would like to transfer your flight plan to.",
         95, 10, 236, 21, 0},
        {IdcDevicePanePlaceholder, afx::ControlKind_t::Frame, L"", 122, 37, 186, 17, afx::CsHidden | afx::CsTabStop},
    },
});

}  // namespace

UnitSelectionPage_t::UnitSelectionPage_t(const glo::Optional_t<std::uint32_t>& preselectedUnitId)
    : PropertyPage_t(TemplateUnitSelection), m_preselectedUnitId(preselectedUnitId) {}

bool UnitSelectionPage_t::OnSetActive() {
    UpdateButtons();
    return true;
}

int UnitSelectionPage_t::OnWizardBack() { return TemplateSelectInput; }

int UnitSelectionPage_t::OnWizardNext() { return -1; }

void UnitSelectionPage_t::UpdateButtons() {
    GetSheet().SetWizardButtons(IsDeviceChosen() ? WizBack | WizNext : WizBack);
}

}  // namespace vy
