/*
 * Shows a card transfer's progress in a dialog reached through the access point, from a thread of
 * its own. ThreadProc takes the start block from its context and hands the shared progress and
 * quit event to the watcher, which is instantiated with Member_t for its phase texts.
 */
#include "DVX_DcpProgressThread.h"

#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "TUI_ProxyProgressDlg.h"
#include "WIN_StructuredException.h"
#include "impl/DVX_ProgressWatcherImpl.h"

namespace dvx {

std::uint32_t DcpProgressThread_t::Member_t::PhaseText(Phase_t phase, int direction) {
    // Any direction but 0 takes the second text: Waypoints gives 5724 for 0, and 5725 for 1 or 2.
    const bool sending = direction == 0;
    switch (phase) {
    case usb::Phase_t::Initialising: return 5714;
    case usb::Phase_t::MapSet: return 5717;
    case usb::Phase_t::IndexFiles: return 5716;
    case usb::Phase_t::TrafficFiles: return 8431;
    case usb::Phase_t::Erase: return 5760;
    case usb::Phase_t::ProximityWaypoints: return sending ? 5726 : 5727;
    case usb::Phase_t::Waypoints: return sending ? 5724 : 5725;
    case usb::Phase_t::Routes: return sending ? 5720 : 5721;
    case usb::Phase_t::Tracks: return sending ? 5722 : 5723;
    case usb::Phase_t::Write: return 5748;
    case usb::Phase_t::ReadAll: return 5750;
    case usb::Phase_t::Verify: return 5749;
    default: return 0;
    }
}

const char* DcpProgressThread_t::Member_t::File() { return __FILE__; }

// The header declares this instantiation extern, so its code must be generated here.
template class ProgressWatcher_t<DcpProgressThread_t::Member_t>;

std::uint32_t DcpProgressThread_t::ThreadProc(thr::UIThreadContext_t& context) {
    win::StructuredException_t::InstallTranslator();
    try {
        const std::shared_ptr<Params_t> params = context.GetJob<Params_t>();
        GLO_ASSERT(params != nullptr && params->progress != nullptr && params->quit != nullptr);
        tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
        const win::Event_t stop(context.DuplicateStopEvent());
        // A stop ends the watch quietly; the programmer is left to the
        // transfer thread, which owns it.
        Watcher_t(dialog, *params->progress, params->direction).Watch(stop, *params->quit);
    } catch (...) {
        // No exception leaves the thread procedure; it returns 0 after a reported failure too.
        ReportStorageThreadFailure(context.GetAccessPoint(), __FILE__, __LINE__);
    }
    return 0;
}

}  // namespace dvx
