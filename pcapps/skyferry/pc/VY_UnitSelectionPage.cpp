#include "VY_UnitSelectionPage.h"

#include "VY_WizardSheet.h"

#include <QFrame>

namespace vy {

UnitSelectionPage_t::UnitSelectionPage_t(const glo::Optional_t<std::uint32_t>& preselectedUnitId)
    : PropertyPage_t(TemplateUnitSelection, QStringLiteral("Vorlix Skyferry - Device Selection"), QSize(336, 170)),
      m_preselectedUnitId(preselectedUnitId) {}

void UnitSelectionPage_t::OnInitDialog() {
    AddStatic(0, QStringLiteral("Select the device you would like to transfer your flight plan to."), 95, 10, 236,
              21);
    // Where the device pane goes; the placeholder itself stays hidden.
    auto* placeholder = new QFrame(this);  // owned by the page
    placeholder->setFrameShape(QFrame::Box);
    placeholder->setFocusPolicy(Qt::TabFocus);
    Place(placeholder, IdcDevicePanePlaceholder, 122, 37, 186, 17);
    placeholder->hide();
}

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
