#include "DVX_CapabilitiesFinder.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_Palm.h"
#include "PLM_Libraries.h"
#include "PLM_Utilities.h"
#include "GLO_Exception.h"
#include "WIN_RegKey.h"
#include "impl/DVX_AppendDevice.h"

#include <exception>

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
    // Each user's handheld on its own: one that cannot be made leaves the
    // others listed, and is told afterwards as the finder's failure.
    std::exception_ptr failure;
    for (const auto& [userName, userId] : plm::GetUsers()) {
        try {
            impl::AppendDevice(devices, CreateDevice(userName));
        } catch (const glo::Exception_t&) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

glo::AutoPtr_t<Device_t> PalmDeviceFinder_t::CreateDevice(const std::wstring& userName) {
    return glo::AutoPtr_t<Device_t>(new Palm_t(userName, CapabilitiesFinderList_t::Get()));
}

}  // namespace dvx
