/*
 * Offers one device built on a status file, and only when IsOwnStatusFile accepts the file's path;
 * a win::FileError_t on the way to that answer ends the search with nothing added and no message.
 */
#include "DVX_ConnectionFinders.h"
#include "DVX_DeviceProxy.h"
#include "WIN_Error.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

void WaygoProxyDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    std::wstring statusFile;
    try {
        statusFile = GetWaygoStatusFilePath();
        if (!IsOwnStatusFile(statusFile)) {
            return;
        }
    } catch (const win::FileError_t&) {
        return;  // no private temporary folder to look in
    }
    impl::AppendDevice(devices, CreateDevice(statusFile));
}

glo::AutoPtr_t<Device_t> WaygoProxyDeviceFinder_t::CreateDevice(const std::wstring& statusFilePath) {
    return glo::AutoPtr_t<Device_t>(new DeviceProxy_t(statusFilePath));
}

}  // namespace dvx
