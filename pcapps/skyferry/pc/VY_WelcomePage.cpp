/*
 * Offers Next alone each time the page is activated; if the base class refuses, the buttons are
 * not set here.
 */
#include "VY_WelcomePage.h"

#include "VY_WizardSheet.h"

namespace vy {

WelcomePage_t::WelcomePage_t() : PropertyPage_t(TemplateWelcome) {}

bool WelcomePage_t::OnSetActive() {
    if (!PropertyPage_t::OnSetActive()) {
        return false;
    }
    GetSheet().SetWizardButtons(WizNext);
    return true;
}

}  // namespace vy
