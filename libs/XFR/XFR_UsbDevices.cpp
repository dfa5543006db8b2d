#include "XFR_UsbDevices.h"

#include "IOU_FindDevices.h"
#include "IOU_UsbLink.h"
#include "WIN_DebugServer.h"
#include "WIN_Event.h"
#include "WIN_StopWatch.h"

#include <chrono>
#include <thread>

namespace xfr {

glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId) { return DeviceId(unitId, DeviceIdLookupTime); }

glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId, std::uint32_t lookupTime) {
    win::DebugServer_t& trace = win::GetUsbDebugServer();
    trace.WriteText("xfr::DeviceId looking for USB device with UnitId: ");
    trace.WriteValue(unitId);
    trace.WriteText("\n");
    const win::StopWatch_t watch;
    for (;;) {
        for (const std::wstring& path : iou::FindDevices()) {
            win::Event_t abort(true, false);
            const iou::UsbLink_t link(abort, path, false);
            if (link.GetUnitId() == unitId) {
                trace.WriteText("xfr::DeviceId returning: ");
                trace.WriteWide(path);
                trace.WriteText("\n");
                return path;
            }
        }
        if (watch.GetElapsed() > lookupTime) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    trace.WriteText("xfr::DeviceId not finding DeviceId.\n");
    return glo::Optional_t<std::wstring>();
}

}  // namespace xfr
