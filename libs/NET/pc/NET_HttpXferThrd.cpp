#include "NET_HttpXferDialogs.h"
#include "NET_ProgressAdapters.h"
#include "impl/NET_HttpXferJobs.h"

#include "THR_CancelRequested.h"
#include "THR_UIThread.h"
#include "TUI_XferWorker.h"
#include "WIN_Error.h"

namespace net {

namespace impl {
bool HandleHttpFailure(tui::XferWorker_t& worker, const std::exception_ptr& failure, bool textTransfer);
}

std::uint32_t HttpXferThrd(thr::UIThreadContext_t& context) {
    const std::shared_ptr<HttpXferDialog_t::Job_t> job = context.GetJob<HttpXferDialog_t::Job_t>();
    tui::XferWorker_t worker(context, tui::XferWorker_t::Transfer);
    const thr::AbortSignaledFunctor_t cancel(context.GetStopEvent());
    worker.Run(
        [&] {
            HttpProgressAdapter_t progress(worker.Dialog(), 500);
            job->files.clear();
            BinaryDownloader_t downloader(job->items);
            downloader.Download(cancel, progress);
            job->files = downloader.GetTempFiles();
            // The adapter's completion tells the dialog, which takes the files.
            progress.SetPhase(Phase_t::Done, 0);
        },
        [&](const std::exception_ptr& failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const win::Error_t&) {
                // The local side failed (a file's copy, the work folder):
                // the program did not stop, and the caller says what it
                // means in its own words.
                job->localFailure = failure;
                worker.CloseQuietly();
                return true;
            } catch (...) {
            }
            return impl::HandleHttpFailure(worker, failure, false);
        });
    return 0;
}

}  // namespace net
