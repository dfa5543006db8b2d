#include "VY_WelcomePage.h"

#include "AFX_DialogTemplate.h"
#include "VY_WizardSheet.h"

namespace vy {

namespace {

const afx::DialogTemplateRegistration_t g_template({
    TemplateWelcome,
    L"Vorlix Skyferry - Welcome",
    336,
    185,
    afx::DsChild,
    {
        {IdcStatic, afx::ControlKind_t::Static,
         L"Welcome to Skyferry. This program will transfer flight plans to your Vorlix aviation data card using the "
         L"aviation card reader.",
         95, 10, 222, 23, 0},
    },
});

}  // namespace

WelcomePage_t::WelcomePage_t() : PropertyPage_t(TemplateWelcome) {}

bool WelcomePage_t::OnSetActive() {
    if (!PropertyPage_t::OnSetActive()) {
        return false;
    }
    GetSheet().SetWizardButtons(WizNext);
    return true;
}

}  // namespace vy
