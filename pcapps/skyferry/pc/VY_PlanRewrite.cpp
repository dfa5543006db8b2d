#include "VY_PlanRewrite.h"

#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "FPL_Document.h"
#include "FPL_Exception.h"
#include "GLO_NumericCast.h"
#include "THR_UIThread.h"
#include "TUI_ProgressDlg.h"
#include "TUI_ProxyProgressDlg.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace vy {

namespace {

constexpr std::uint32_t MessageInvalidPlan = 2053;
constexpr std::uint32_t MessageNoRoomOnCard = 2068;
constexpr std::uint32_t MessageUnreadablePlan = 2110;
constexpr std::uint32_t TextBuildingImage = 2091;
// Shorter rewrites show no dialog.
constexpr std::uint32_t ShowDelayMilliseconds = 400;

PlanNameRefusal_t Unreadable(const std::wstring& name, int error) {
    std::wstring reason = win::GetSystemMessage(win::ErrorFromErrno(error));
    reason.erase(reason.find_last_not_of(L"\r\n") + 1);
    return {MessageUnreadablePlan, {name, reason}};
}

// One plan into the plan folder, adding its written size; the message that
// stops the rewrite, or none.
std::optional<PlanNameRefusal_t> WritePlan(const CardImageInput_t& input, const PlanToWrite_t& plan,
                                           std::uint64_t& written) {
    const std::wstring name = FileNameOf(plan.path);
    struct stat info {};
    if (::stat(win::HostPath(plan.path).c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return PlanNameRefusal_t{MessageInvalidPlan, {name}};
        }
        return Unreadable(name, error);
    }
    if (!S_ISREG(info.st_mode)) {
        return PlanNameRefusal_t{MessageInvalidPlan, {name}};
    }
    // Checked again: the build would refuse the whole folder for it.
    if (std::optional<PlanNameRefusal_t> refusal = CheckPlanName(name)) {
        return refusal;
    }
    // Larger than any document the reader takes, and than any card.
    if (static_cast<std::uint64_t>(info.st_size) > xml::MaxDocumentFileSize) {
        return PlanNameRefusal_t{MessageNoRoomOnCard, {}};
    }
    fpl::Document_t document;
    try {
        const xml::IFileStream_t stream(plan.path, xml::SchemaMap_t());
        document.Load(stream);
    } catch (const xml::FileReadError_t& failure) {
        return Unreadable(name, failure.GetError());
    } catch (const xml::Exception_t&) {
        return PlanNameRefusal_t{MessageInvalidPlan, {name}};
    }
    if (plan.slot != 0) {
        std::uint8_t index = 0;
        glo::NumericCast(plan.slot, index, __FILE__, __LINE__);
        try {
            document.SetFlightPlanIndex(index);
        } catch (const fpl::NoRoutePresent_t&) {
            // A plan without a route goes onto the card without an index.
        }
    }
    const std::wstring output = input.GetPlanOutputPath(name);
    {
        xml::OFileStream_t stream(output);
        document.Save(stream);
    }
    // The card image holds the plans whole: plans larger than the image
    // never fit, whatever the build would make of them.
    struct stat saved {};
    if (::stat(win::HostPath(output).c_str(), &saved) == 0) {
        written += static_cast<std::uint64_t>(saved.st_size);
    }
    if (written > CardImageSize) {
        return PlanNameRefusal_t{MessageNoRoomOnCard, {}};
    }
    return std::nullopt;
}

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

PlanRewrite_t WritePlans(const CardImageInput_t& input, const std::vector<PlanToWrite_t>& plans) {
    PlanRewrite_t result;
    try {
        std::uint64_t written = 0;
        for (const PlanToWrite_t& plan : plans) {
            if ((result.message = WritePlan(input, plan, written))) {
                break;
            }
        }
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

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
