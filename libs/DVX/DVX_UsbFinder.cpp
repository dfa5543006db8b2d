#include "DVX_CapabilitiesFinder.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_UsbGps.h"
#include "IOA_Exception.h"
#include "IOU_Exception.h"
#include "IOU_FindDevices.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

namespace impl {

std::wstring ProductName() { return win::ApplicationInfo_t::Get().GetProductName(); }

}  // namespace impl

void UsbFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) {
    FindUnits(devices, messageBox, iou::FindDevices());
}

void UsbFinder_t::FindUnits(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox,
                            const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
        try {
            impl::AppendDevice(devices, CreateDevice(path));
        } catch (const glo::Timeout_t&) {
            // The unit does not answer: the next one may.
        } catch (const iou::FutureApi_t&) {
            const win::ResourceString_t text(5831, __FILE__, __LINE__);
            messageBox.Show(text.Format1(impl::ProductName(), __FILE__, __LINE__), tui::MbOk, 0);
            return;
        } catch (const iou::Exception_t&) {
            // The link to this unit failed: the next one may work.
        } catch (const ioa::InvalidProtocolInformation_t&) {
            // A unit that names no protocols and is not in the product
            // table cannot be talked to; the link is fine, and the units
            // after it are still looked at.
        }
    }
}

glo::AutoPtr_t<Device_t> UsbFinder_t::CreateDevice(const std::wstring& devicePath) {
    return glo::AutoPtr_t<Device_t>(new UsbGps_t(devicePath, CapabilitiesFinderList_t::Get()));
}

}  // namespace dvx
