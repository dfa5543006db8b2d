#include "DVX_CapabilitiesFinder.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_Palm.h"
#include "PLM_Libraries.h"
#include "PLM_Utilities.h"
#include "WIN_RegKey.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

namespace {

// The maker's Palm software is installed and the desktop libraries are there.
bool HasPalmDesktop() {
    return win::HasMakerMachineKey() && win::GetMakerMachineKey().HasSubKey(L"iTrova") &&
           plm::IsPalmDesktopInstalled();
}

}  // namespace

void PalmDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    if (!HasPalmDesktop()) {
        return;
    }
    const plm::Libraries_t libraries;
    for (const auto& [userName, userId] : plm::GetUsers()) {
        impl::AppendDevice(devices, CreateDevice(userName));
    }
}

glo::AutoPtr_t<Device_t> PalmDeviceFinder_t::CreateDevice(const std::wstring& userName) {
    return glo::AutoPtr_t<Device_t>(new Palm_t(userName, CapabilitiesFinderList_t::Get()));
}

}  // namespace dvx
