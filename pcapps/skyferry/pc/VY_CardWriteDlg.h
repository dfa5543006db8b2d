#pragma once
// The card write of the Device Selection page, on a worker behind a progress
// dialog. The dialog shows the card's three phases - erase, write, verify -
// with the bar and the percentage. Its Abort button sets the write's event,
// so that the write stops at the card's next request (and ends the card's
// read or write as it goes), and the write is waited for as every transfer
// dialog waits for its worker, thr::UIThread_t::StopTimeout at most: a write
// held up outside the card (its image read from a file system that does not
// answer) runs on by itself, on a clone of the target and an event of its
// own, and stops at the card's next request.

#include "TUI_ProgressDlg.h"

#include <memory>
#include <string>

namespace avn {
class AvtnDevice_t;
}
namespace thr {
class UIThread_t;
class UIThreadContext_t;
}
namespace win {
class Event_t;
}

namespace vy {

// The progress dialog's phase texts.
inline constexpr std::uint32_t IdsErasingCard = 2076;
inline constexpr std::uint32_t IdsWritingCard = 2077;
inline constexpr std::uint32_t IdsVerifyingCard = 2078;

class CardWriteDlg_t : public tui::ProgressDlg_t {
public:
    // The write goes to a clone of the target, which shares the event (a
    // duplicate of it): the worker owns what it uses.
    CardWriteDlg_t(avn::AvtnDevice_t& target, const std::wstring& imagePath, win::Event_t& event);
    // Stops a write still running (the event is set) and waits for its end,
    // thr::UIThread_t::StopTimeout at most.
    ~CardWriteDlg_t() override;

    // Writes the image with the dialog shown and returns once the write has
    // ended: normally when it succeeded; its failure is thrown again here, a
    // cancelled write as glo::Terminate_t. A write that has not ended once
    // stopped and waited for, after it began to change the card, is
    // avn::AvtnDeviceError_t with avn::DcpPlansErasedText.
    void Run();

    // Waits for the worker's end, thr::UIThread_t::StopTimeout at most; a
    // worker still writing is stopped first.
    void StopWorker() override;

protected:
    bool OnInitDialog() override;
    // Abort, Escape, the close box: sets the write's event, waits for the
    // worker (as StopWorker) and ends the dialog.
    void OnCancel() override;

private:
    class Job_t;

    // The worker: writes, then closes the dialog.
    static std::uint32_t Work(thr::UIThreadContext_t& context);

    std::shared_ptr<Job_t> m_job;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace vy
