/*
 * Adds at most one handheld reached over the remote API. The first path of DeviceFiles found on it
 * decides, and a PocketPD_t is tried only when neither exists. One connection guard spans the
 * look-ups and the making of the device; a handheld that cannot be reached adds nothing and shows
 * no message.
 */
#include "DVX_CapabilitiesFinder.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_Exception.h"
#include "DVX_PocketPD.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WindowsMobileDevice.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_Library.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

namespace {

// Where a Windows Mobile device keeps its description, in the order asked.
const wchar_t* const DeviceFiles[] = {L"/Vorlix/VorlixDevice.XML", L"/Storage/Vorlix/VorlixDevice.XML"};

}  // namespace

void WindowsMobileDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) {
    // Tested before the guard, which needs the remote API this library provides.
    if (!win::CanLoadLibrary(L"rapi.dll")) {
        return;
    }
    try {
        const ppd::ConnectionGuard_t connection(ppd::Connection_t::Instance());
        for (const wchar_t* path : DeviceFiles) {
            ppd::FindHandle_t found;
            found.Find(path);
            if (found.IsValid()) {
                try {
                    impl::AppendDevice(devices, CreateDevice(path));
                } catch (const InvalidVorlixDeviceFile_t&) {
                    // A description that cannot be read is no device.
                }
                // Also reached after an unreadable description: neither the second path nor the
                // PocketPD_t is tried then.
                return;
            }
        }
        try {
            impl::AppendDevice(devices, CreatePocketPD());
        } catch (const ppd::UnknownApiVersion_t& failure) {
            messageBox.Show(win::ResourceString_t(8215, __FILE__, __LINE__)
                                .Format({failure.GetDeviceName(), impl::ProductName()}, __FILE__, __LINE__),
                            tui::MbOk, 0);
        }
    } catch (const ppd::Exception_t&) {
        // No handheld to talk to.
    }
}

glo::AutoPtr_t<Device_t> WindowsMobileDeviceFinder_t::CreateDevice(const std::wstring& deviceFilePath) {
    // A local factory is enough, since the device's constructor reads the description at once and
    // keeps no reference to it.
    VorlixDeviceFileFactory_t factory;
    return glo::AutoPtr_t<Device_t>(new WindowsMobileDevice_t(deviceFilePath, factory));
}

glo::AutoPtr_t<Device_t> WindowsMobileDeviceFinder_t::CreatePocketPD() {
    return glo::AutoPtr_t<Device_t>(new PocketPD_t(CapabilitiesFinderList_t::Get()));
}

}  // namespace dvx
