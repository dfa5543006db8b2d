#include "VY_WelcomePage.h"

#include "VY_WizardSheet.h"

namespace vy {

WelcomePage_t::WelcomePage_t()
    : PropertyPage_t(TemplateWelcome, QStringLiteral("Vorlix Skyferry - Welcome"), QSize(336, 185)) {}

void WelcomePage_t::OnInitDialog() {
    AddStatic(0,
              QStringLiteral("Welcome to Skyferry. This program will transfer flight plans to your Vorlix aviation "
                             "data card using the aviation card reader."),
              95, 10, 222, 23);
}

bool WelcomePage_t::OnSetActive() {
    if (!PropertyPage_t::OnSetActive()) {
        return false;
    }
    GetSheet().SetWizardButtons(WizNext);
    return true;
}

}  // namespace vy
