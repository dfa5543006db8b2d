#include "VY_CardWriteDlg.h"

#include "AVN_AvtnDcp.h"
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

#include <atomic>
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
    // begun: set once the card's erase has begun (its phase is reported).
    CardWriteProgress_t(tui::ProgressDlgIntf_t& dialog, const std::wstring& targetName, std::atomic<bool>& begun)
        : thr::PhasedProgress_t<usb::Phase_t>(0, usb::Phase_t{}), m_dialog(dialog), m_begun(begun) {
        m_dialog.SetTitle(win::ResourceString_t(IdsSendingTo, __FILE__, __LINE__).Format1(targetName, __FILE__, __LINE__));
        m_dialog.ShowProgressBar();
        m_dialog.SetItemText(PhaseLine, std::wstring());
        m_dialog.SetItemText(MiddleLine, std::wstring());
        m_dialog.SetItemText(PercentLine, std::wstring());
    }

protected:
    void OnChanged() override {
        const usb::Phase_t phase = GetPhase();
        if (PhaseText(phase) != 0) {
            m_begun = true;
        }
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
    std::atomic<bool>& m_begun;
    usb::Phase_t m_shownPhase{};
    long m_shownPercent = -1;
};

}  // namespace

// What the worker needs and what it leaves behind: done, or the failure. It
// owns all it uses - a clone of the target, a duplicate of the event - so
// that a worker still running after the dialog has gone touches nothing of
// the caller's.
class CardWriteDlg_t::Job_t {
public:
    Job_t(avn::AvtnDevice_t& target, const std::wstring& imagePath, win::Event_t& event)
        : m_event(event.GetHandle().Duplicate()), m_target(target.Clone(m_event)), m_imagePath(imagePath) {
        GLO_ASSERT(m_target.GetUnchecked() != nullptr);
    }

    void Write(tui::ProgressDlgIntf_t& dialog) {
        try {
            CardWriteProgress_t progress(dialog, m_target->GetName(), m_begun);
            m_target->WriteCardImage(m_imagePath, m_event, progress);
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
    // glo::Terminate_t for a write that was stopped before it could end. A
    // write that had no say of its own - ended by the dialog's stop, or not
    // ended yet - is told as a card left without its plans once the card's
    // erase had begun.
    void TakeOutcome() const {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
        if (m_done) {
            return;
        }
        if (m_begun) {
            avn::RaiseDeviceError(avn::DcpPlansErasedText, __FILE__, __LINE__);
        }
        throw glo::Terminate_t(__FILE__, __LINE__);
    }

private:
    win::Event_t m_event;
    glo::AutoPtr_t<avn::AvtnDevice_t> m_target;
    const std::wstring m_imagePath;
    std::atomic<bool> m_begun{false};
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
    // The write stops at the card's next request; the worker is waited for
    // as every transfer dialog waits for its own.
    m_job->Cancel();
    tui::ProgressDlg_t::OnCancel();
}

void CardWriteDlg_t::StopWorker() {
    if (!m_worker) {
        return;
    }
    if (!m_job->HasEnded()) {
        m_job->Cancel();
    }
    // Waits thr::UIThread_t::StopTimeout at most: a worker held up outside
    // the card (reading its image) runs on by itself with what it owns.
    m_worker.reset();
}

}  // namespace vy
