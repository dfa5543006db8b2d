/*
 * Runs the thread that displays a storage transfer's progress, handing the shared progress object
 * to a watcher together with the stop and quit events. It reaches the dialog through a proxy on
 * the context's access point.
 */
#include "DVX_MSTORProgressThread.h"

#include "DVX_RemovableMediaProgressThread.h"

#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "TUI_ProxyProgressDlg.h"
#include "WIN_StructuredException.h"
#include "impl/DVX_ProgressWatcherImpl.h"

namespace dvx {

std::uint32_t MSTORProgressThread_t::Member_t::PhaseText(Phase_t phase, int) {
    return StoragePhaseText(phase);
}

const char* MSTORProgressThread_t::Member_t::File() { return __FILE__; }

// Emits the template's members in this unit, where the implementation header is included.
template class ProgressWatcher_t<MSTORProgressThread_t::Member_t>;

std::uint32_t MSTORProgressThread_t::ThreadProc(thr::UIThreadContext_t& context) {
    win::StructuredException_t::InstallTranslator();
    try {
        const std::shared_ptr<Params_t> params = context.GetJob<Params_t>();
        GLO_ASSERT(params != nullptr && params->progress != nullptr && params->quit != nullptr);
        tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
        const win::Event_t stop(context.DuplicateStopEvent());
        Watcher_t(dialog, *params->progress, params->direction).Watch(stop, *params->quit);
    } catch (...) {
        // Catches everything, so a failing display is reported here instead of leaving the thread
        // procedure, which then still returns 0.
        ReportStorageThreadFailure(context.GetAccessPoint(), __FILE__, __LINE__);
    }
    return 0;
}

}  // namespace dvx
