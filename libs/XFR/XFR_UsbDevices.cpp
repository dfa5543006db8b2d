/*
 * Looks up a USB unit's device path by opening each enumerated device and comparing unit ids, pass
 * after pass until one matches, the time is up or the abort event is set. The shorter overloads
 * only supply defaults to the last, which does the work.
 */
#include "XFR_UsbDevices.h"

#include "GLO_Exception.h"
#include "IOU_FindDevices.h"
#include "IOU_UsbLink.h"
#include "WIN_DebugServer.h"
#include "WIN_Event.h"
#include "WIN_StopWatch.h"

namespace xfr {

glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId) { return DeviceId(unitId, DeviceIdLookupTime); }

glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId, std::uint32_t lookupTime) {
    // Nothing sets this event, so the wait between passes is a plain pause.
    win::Event_t never(true, false);
    return DeviceId(unitId, lookupTime, never);
}

glo::Optional_t<std::wstring> DeviceId(std::uint32_t unitId, std::uint32_t lookupTime, win::Event_t& abort) {
    win::DebugServer_t& trace = win::GetUsbDebugServer();
    trace.WriteText("xfr::DeviceId looking for USB device with UnitId: ");
    trace.WriteValue(unitId);
    trace.WriteText("\n");
    const win::StopWatch_t watch;
    for (;;) {
        for (const std::wstring& path : iou::FindDevices()) {
            // The caller's abort event, so that a stop ends a session start
            // that hangs as well as the wait for the unit.
            const iou::UsbLink_t link(abort, path, false);
            if (link.GetUnitId() == unitId) {
                trace.WriteText("xfr::DeviceId returning: ");
                trace.WriteWide(path);
                trace.WriteText("\n");
                return path;
            }
        }
        // Checked only after a full pass, so even a lookupTime of 0 looks at every device once.
        if (watch.GetElapsed() > lookupTime) {
            break;
        }
        if (abort.Wait(1)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }
    trace.WriteText("xfr::DeviceId not finding DeviceId.\n");
    return glo::Optional_t<std::wstring>();
}

}  // namespace xfr
