#include "VY_AboutDialog.h"

#include "AFX_DialogTemplate.h"
#include "AFX_GetDlgItem.h"
#include "VY_Resources.h"
#include "WIN_Utilities.h"

#include <QLabel>

namespace vy {

namespace {

constexpr std::uint32_t IdsVersion = 2026;

const afx::DialogTemplateRegistration_t g_template({
    TemplateAbout,
    L"About Skyferry",
    235,
    55,
    afx::DsCaption | afx::DsSysMenu | afx::DsModalFrame,
    {
        {IdcAboutIcon, afx::ControlKind_t::Picture, L"", 11, 17, 21, 20, 0},
        {IdcSoftwareVersion, afx::ControlKind_t::Static, L"Software Version", 40, 10, 119, 8, 0},
        {IdcCopyright, afx::ControlKind_t::Static, L"Copyright", 40, 25, 119, 8, 0},
        {IdcBuildInfo, afx::ControlKind_t::Static, L"Build Info", 40, 40, 119, 8, 0},
        {afx::IdOk, afx::ControlKind_t::DefPushButton, L"OK", 178, 7, 50, 14, afx::CsTabStop | afx::CsGroup},
    },
});

}  // namespace

AboutDialog_t::AboutDialog_t(QWidget* parent) : afx::DialogWindow_t(TemplateAbout, parent) {}

bool AboutDialog_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    auto* icon = static_cast<QLabel*>(afx::GetDlgItem(*this, IdcAboutIcon));
    icon->setPixmap(LoadIconResource(IconApplication).pixmap(icon->size().boundedTo(QSize(48, 48))));
    afx::SetWindowText(afx::GetDlgItem(*this, IdcSoftwareVersion),
                       win::ResourceString_t(IdsVersion, __FILE__, __LINE__)
                           .Format({L"Skyferry", info.GetVersion().ToString()}, __FILE__, __LINE__));
    afx::SetWindowText(afx::GetDlgItem(*this, IdcCopyright), info.GetCopyright());
    afx::SetWindowText(afx::GetDlgItem(*this, IdcBuildInfo), std::wstring());
    return true;
}

}  // namespace vy
