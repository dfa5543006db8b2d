// unity: alone (file-local names that another test source of its program defines too)
#include "VY_PlanRewrite.h"

#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"
#include "TUI_ProxyProgressDlg.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace vy {

namespace {

constexpr std::uint32_t TextBuildingImage = 2091;
// Shorter rewrites show no dialog.
constexpr std::uint32_t ShowDelayMilliseconds = 400;

struct Job_t {
    CardImageInput_t input;
    std::vector<PlanToWrite_t> plans;
    PlanRewrite_t result;
};

std::uint32_t Rewrite(thr::UIThreadContext_t& context) {
    const auto job = context.GetJob<Job_t>();
    job->result = WritePlans(job->input, job->plans);
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    dialog.ShowComplete();
    dialog.Close();
    return 0;
}

// The moving bar and text 2091 while the worker writes; it closes itself
// when the work is done, and cannot be stopped meanwhile: a plan half read
// cannot be left.
class RewriteDlg_t : public tui::ProgressDlg_t {
public:
    RewriteDlg_t(QWidget* parent, std::shared_ptr<Job_t> job)
        : tui::ProgressDlg_t(parent, ShowDelayMilliseconds, true, tui::ProgressDlgTemplateId,
                             glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
          m_job(std::move(job)) {}
    ~RewriteDlg_t() override { StopWorker(); }

    // Waits for the worker's end: it never outlives the dialog.
    void StopWorker() override {
        while (m_worker && !m_worker->Stop(thr::UIThread_t::StopTimeout)) {
        }
        m_worker.reset();
    }

protected:
    bool OnInitDialog() override {
        const bool result = tui::ProgressDlg_t::OnInitDialog();
        SetTitle(win::ApplicationInfo_t::Get().GetProductName());
        SetItemText(tui::IdcLine2, win::ResourceString_t(TextBuildingImage, __FILE__, __LINE__).GetText());
        DisableCancel();
        m_worker = std::make_unique<thr::UIThread_t>(&Rewrite, GetCallWindow(), dio::CallMessage, m_job);
        return result;
    }

private:
    std::shared_ptr<Job_t> m_job;
    std::unique_ptr<thr::UIThread_t> m_worker;
};

}  // namespace

PlanRewrite_t RewritePlans(const CardImageInput_t& input, std::vector<PlanToWrite_t> plans) {
    const auto job = std::make_shared<Job_t>(Job_t{input, std::move(plans), {}});
    // The dialog takes the keys while it is up, even while it is not yet
    // shown; then they go back where they were.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const QPointer<QWidget> active = QApplication::activeWindow();
    {
        RewriteDlg_t dialog(active, job);
        dialog.DoModal();
    }
    if (active != nullptr && active->isVisible()) {
        if (QApplication::activeWindow() != active) {
            QApplication::setActiveWindow(active);
        }
        if (focus != nullptr && focus->isVisible() && focus->isEnabled()) {
            focus->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
    return job->result;
}

}  // namespace vy
