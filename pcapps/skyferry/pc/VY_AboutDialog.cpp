#include "VY_AboutDialog.h"

#include "AFX_GetDlgItem.h"
#include "VY_Resources.h"
#include "WIN_Utilities.h"

#include <QLabel>

namespace vy {

namespace {

constexpr std::uint32_t IdsVersion = 2026;

}  // namespace

AboutDialog_t::AboutDialog_t(QWidget* parent) : afx::DialogWindow_t(TemplateAbout, parent) {}

bool AboutDialog_t::OnInitDialog() {
    afx::DialogWindow_t::OnInitDialog();
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    auto* icon = static_cast<QLabel*>(afx::GetDlgItem(*this, IdcAboutIcon));
    // The size asked for is the control's, cut to 48 in each direction: a 60 x 40 label asks for
    // 48 x 40.
    icon->setPixmap(LoadIconResource(IconApplication).pixmap(icon->size().boundedTo(QSize(48, 48))));
    afx::SetWindowText(afx::GetDlgItem(*this, IdcSoftwareVersion),
                       win::ResourceString_t(IdsVersion, __FILE__, __LINE__)
                           .Format({L"Skyferry", info.GetVersion().ToString()}, __FILE__, __LINE__));
    afx::SetWindowText(afx::GetDlgItem(*this, IdcCopyright), info.GetCopyright());
    afx::SetWindowText(afx::GetDlgItem(*this, IdcBuildInfo), std::wstring());
    return true;
}

}  // namespace vy
