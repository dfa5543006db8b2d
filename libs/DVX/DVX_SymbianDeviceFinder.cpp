#include "DVX_ConnectionFinders.h"
#include "DVX_Exception.h"
#include "DVX_SymbianDevice.h"
#include "ERR_FatalDialog.h"
#include "SYM_ConnApi.h"
#include "SYM_Exception.h"
#include "SYM_NokiaApi.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

void SymbianDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    if (!sym::CanLoadConnApi()) {
        return;
    }
    std::vector<std::wstring> phones;
    try {
        phones = sym::NokiaApi_t::Instance().GetDevices();
    } catch (const sym::Exception_t&) {
        return;
    }
    for (const std::wstring& phone : phones) {
        try {
            impl::AppendDevice(devices, glo::AutoPtr_t<Device_t>(new SymbianDevice_t(phone)));
        } catch (const InvalidVorlixDeviceFile_t& failure) {
            // This phone cannot be used; the next may. Its damaged
            // description is logged, as a drive's is.
            err::NonFatalError_t logged(failure);
        } catch (const sym::Exception_t&) {
        }
    }
}

}  // namespace dvx
