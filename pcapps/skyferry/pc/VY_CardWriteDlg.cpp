#include "VY_CardWriteDlg.h"

#include "AVN_AvtnDevice.h"
#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "GLO_Exception.h"
#include "THR_PhasedProgress.h"
#include "THR_UIThread.h"
#include "TUI_ProxyProgressDlg.h"
#include "USB_Phase.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"

#include <cmath>
#include <mutex>

namespace vy {

namespace {

// The dialog's lines, top to bottom.
constexpr std::uint32_t PhaseLine = 5881;
constexpr std::uint32_t MiddleLine = 5882;
constexpr std::uint32_t PercentLine = 5883;
// "Sending To %1$@", "%1$@% complete"
constexpr std::uint32_t IdsSendingTo = 5781;
constexpr std::uint32_t IdsPercentComplete = 8442;

std::uint32_t PhaseText(usb::Phase_t phase) {
    switch (phase) {
    case usb::Phase_t::Erase: return IdsErasingCard;
    case usb::Phase_t::Write: return IdsWritingCard;
    case usb::Phase_t::Verify: return IdsVerifyingCard;
    default: return 0;
    }
}

// The card's progress, shown in the dialog as it changes. Only what the
// user can see changes is sent: a 4 MB write reports some two thousand
// positions, each of which would otherwise be a call to the dialog's thread.
class CardWriteProgress_t : public thr::PhasedProgress_t<usb::Phase_t> {
public:
    CardWriteProgress_t(tui::ProgressDlgIntf_t& dialog, const std::wstring& targetName)
        : thr::PhasedProgress_t<usb::Phase_t>(0, usb::Phase_t{}), m_dialog(dialog) {
        m_dialog.SetTitle(win::ResourceString_t(IdsSendingTo, __FILE__, __LINE__).Format1(targetName, __FILE__, __LINE__));
        m_dialog.ShowProgressBar();
        m_dialog.SetItemText(PhaseLine, std::wstring());
        m_dialog.SetItemText(MiddleLine, std::wstring());
        m_dialog.SetItemText(PercentLine, std::wstring());
    }

protected:
    void OnChanged() override {
        const usb::Phase_t phase = GetPhase();
        if (phase != m_shownPhase) {
            m_shownPhase = phase;
            m_shownPercent = -1;
            const std::uint32_t text = PhaseText(phase);
            m_dialog.SetItemText(PhaseLine,
                                 text != 0 ? win::ResourceString_t(text, __FILE__, __LINE__).GetText() : std::wstring());
        }
        const long percent = std::lround(GetPercent());
        if (percent != m_shownPercent) {
            m_shownPercent = percent;
            m_dialog.SetPosition(static_cast<std::uint32_t>(percent));
            m_dialog.SetItemText(PercentLine, win::ResourceString_t(IdsPercentComplete, __FILE__, __LINE__)
                                                  .Format1(std::to_wstring(percent), __FILE__, __LINE__));
        }
    }

private:
    tui::ProgressDlgIntf_t& m_dialog;
    usb::Phase_t m_shownPhase{};
    long m_shownPercent = -1;
};

}  // namespace

// What the worker needs and what it leaves behind: done, or the failure.
class CardWriteDlg_t::Job_t {
public:
    Job_t(avn::AvtnDevice_t& target, const std::wstring& imagePath, win::Event_t& event)
        : m_target(target), m_imagePath(imagePath), m_event(event) {}

    void Write(tui::ProgressDlgIntf_t& dialog) {
        try {
            CardWriteProgress_t progress(dialog, m_target.GetName());
            m_target.WriteCardImage(m_imagePath, m_event, progress);
            const std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
            m_ended = true;
        } catch (const glo::ExitThread_t&) {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_ended = true;
            throw;  // the dialog stops the worker: there is nobody to tell
        } catch (...) {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_failure = std::current_exception();
            m_ended = true;
        }
    }

    void Cancel() { m_event.Set(); }
    // The write has returned, one way or the other.
    bool HasEnded() const {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_ended;
    }

    // Returns when the write was done; else throws its failure, or
    // glo::Terminate_t for a write that was stopped before it could end.
    void TakeOutcome() const {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        if (!m_done) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }

private:
    avn::AvtnDevice_t& m_target;
    const std::wstring m_imagePath;
    win::Event_t& m_event;
    mutable std::mutex m_lock;
    bool m_done = false;
    bool m_ended = false;
    std::exception_ptr m_failure;
};

std::uint32_t CardWriteDlg_t::Work(thr::UIThreadContext_t& context) {
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    context.GetJob<Job_t>()->Write(dialog);
    // Whatever the outcome, the dialog ends with the write.
    dialog.Close();
    return 0;
}

CardWriteDlg_t::CardWriteDlg_t(avn::AvtnDevice_t& target, const std::wstring& imagePath, win::Event_t& event)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_job(std::make_shared<Job_t>(target, imagePath, event)) {}

CardWriteDlg_t::~CardWriteDlg_t() {
    try {
        StopWorker();
    } catch (...) {
        // The dialog goes anyway; the worker has been asked to stop.
    }
}

void CardWriteDlg_t::Run() {
    DoModal();
    StopWorker();
    m_job->TakeOutcome();
}

bool CardWriteDlg_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    m_worker = std::make_unique<thr::UIThread_t>(&Work, GetCallWindow(), dio::CallMessage, m_job);
    return result;
}

void CardWriteDlg_t::OnCancel() {
    if (IsCancelUnavailable()) {
        return;
    }
    m_job->Cancel();
    DisableCancel();
}

void CardWriteDlg_t::StopWorker() {
    if (!m_worker) {
        return;
    }
    if (!m_job->HasEnded()) {
        m_job->Cancel();
    }
    // The card and the image belong to the caller: the worker must have let
    // go of them before this returns. A worker waiting for the dialog is
    // released by the stop request, one in the card's requests by the event.
    while (!m_worker->Stop(thr::UIThread_t::StopTimeout)) {
    }
    m_worker.reset();
}

}  // namespace vy
