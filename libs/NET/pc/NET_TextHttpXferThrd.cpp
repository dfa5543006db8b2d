#include "NET_HttpXferDialogs.h"
#include "NET_ProgressAdapters.h"
#include "impl/NET_HttpXferJobs.h"

#include "GLO_Exception.h"
#include "THR_CancelRequested.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_XferWorker.h"
#include "WIN_Utilities.h"

namespace net {

namespace impl {

namespace {

constexpr std::uint32_t ProxyRefusedText = 7717;
constexpr std::uint32_t ProxySettingRefusedText = 40300;

}  // namespace

// The failures an HTTP worker tells in its own words: a declined proxy prompt
// ends it silently, a failed exchange with "A communication error has occurred."
// (one that the proxy still refused after the last password asked for with
// the proxy's refusal, or refused the proxy setting's own with none typed in
// their place, with that refusal; a server's own 407 is a failed exchange), a download
// without room with the text it
// carries (a plain message: the program has not stopped, so no error
// report). The text worker's bar stops first; the download has no read
// failure of its own (it goes to the fatal-error report).
bool HandleHttpFailure(tui::XferWorker_t& worker, const std::exception_ptr& failure, bool textTransfer) {
    if (textTransfer) {
        try {
            worker.Dialog().StopIndefinite();
        } catch (...) {
        }
    }
    std::wstring text;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpProxyFail_t&) {
        worker.CloseQuietly();
        return true;
    } catch (const HttpReadFailure_t&) {
        if (!textTransfer) {
            return false;
        }
    } catch (const HttpProxyRefusal_t& refusal) {
        text = refusal.GetSetting().empty()
                   ? win::ResourceString_t(ProxyRefusedText, __FILE__, __LINE__).GetText()
                   : win::ResourceString_t(ProxySettingRefusedText, __FILE__, __LINE__)
                         .Format1(refusal.GetSetting(), __FILE__, __LINE__);
    } catch (const HttpCommError_t&) {
    } catch (const InsufficientDownloadDriveSpace_t& noRoom) {
        text = noRoom.GetMessage();
    } catch (...) {
        return false;
    }
    try {
        if (text.empty()) {
            text = win::ResourceString_t(7709, __FILE__, __LINE__).GetText();
        }
        worker.MessageBox().Show(text, tui::MbOk, 0);
    } catch (...) {
    }
    worker.CloseQuietly();
    return true;
}

}  // namespace impl

std::uint32_t TextHttpXferThrd(thr::UIThreadContext_t& context) {
    const std::shared_ptr<TextHttpXferDlg_t::Job_t> job = context.GetJob<TextHttpXferDlg_t::Job_t>();
    tui::XferWorker_t worker(context, tui::XferWorker_t::Transfer);
    GLO_ASSERT(job->bodies.empty() || job->bodies.size() == job->objectPaths.size());
    const thr::AbortSignaledFunctor_t cancel(context.GetStopEvent());
    worker.Run(
        [&] {
            try {
                TextHttpProgressAdapter_t progress(worker.Dialog(), 500);
                progress.SetPhase(Phase_t::Initialising, 0);
                job->file.Transfer(job->secure, job->verb, job->objectPaths, job->bodies, job->answers, cancel,
                                   progress);
                progress.SetPhase(Phase_t::Done, 0);
                if (!cancel.IsCancelRequested()) {
                    worker.Dialog().ShowComplete();
                    worker.Dialog().Close();
                }
            } catch (const glo::Terminate_t&) {
                worker.CloseQuietly();
            }
        },
        [&](const std::exception_ptr& failure) { return impl::HandleHttpFailure(worker, failure, true); });
    return 0;
}

}  // namespace net
