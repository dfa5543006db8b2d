#include "VY_CardImageWait.h"

#include "DIO_ObjectId.h"
#include "DIO_RemoteReference.h"
#include "ERR_FatalDialog.h"
#include "THR_UIThread.h"
#include "TUI_ProxyProgressDlg.h"
#include "VY_CardImageBuilder.h"
#include "VY_PlanNames.h"
#include "TUI_MessageBox.h"
#include "VY_UnitSelectionPage.h"
#include "VY_WizardMessage.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"

namespace vy {

namespace {

constexpr std::uint32_t MessageProcessingFailed = 2065;
constexpr std::uint32_t TextBuildingImage = 2091;
constexpr std::uint32_t MessageNoRoomForImage = 2099;

// A failed build whose work folder's disk has less room than a whole image
// ran out of it: message 2099 names the folder, the room needed and the room
// free. False when there is room, or its free space cannot be read.
bool TellMissingRoom(const CardImageInput_t& input) {
    std::uint64_t free = 0;
    try {
        free = win::GetFreeDiskSpace(input.workFolder);
    } catch (const win::Error_t&) {
        return false;
    }
    const std::uint64_t needed = CardImageSize;
    if (free >= needed) {
        return false;
    }
    ShowWizardMessage(MessageNoRoomForImage,
                      {input.workFolder, win::FormatByteSize(needed), win::FormatByteSize(free)});
    return true;
}

}  // namespace

struct CardImageWaitDlg_t::Job_t {
    // The worker's own duplicate: the builder closes its handle when it
    // collects the process.
    win::Handle_t process;
};

namespace {

// Waits for the build's end or the stop request; the dialog closes at the
// end.
std::uint32_t AwaitBuild(thr::UIThreadContext_t& context) {
    const auto job = context.GetJob<CardImageWaitDlg_t::Job_t>();
    const std::uint32_t woken = win::WaitForMultiple({context.GetStopEvent(), job->process}, false, win::Infinite);
    if (woken == win::WaitFailed) {
        throw win::Error_t(__FILE__, __LINE__);
    }
    if (woken == win::WaitObject0) {
        return 0;
    }
    tui::ProxyProgressDlg_t dialog(dio::RemoteReference_t({dio::ProgressDlgClass, 1}, context.GetAccessPoint()));
    dialog.ShowComplete();
    dialog.Close();
    return 0;
}

}  // namespace

CardImageWaitDlg_t::CardImageWaitDlg_t(const win::Handle_t& process)
    : tui::ProgressDlg_t(nullptr, 0, true, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_job(std::make_shared<Job_t>(Job_t{process.Duplicate()})) {}

CardImageWaitDlg_t::~CardImageWaitDlg_t() { StopWorker(); }

void CardImageWaitDlg_t::StopWorker() { m_worker.reset(); }

bool CardImageWaitDlg_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    SetTitle(win::ApplicationInfo_t::Get().GetProductName());
    SetItemText(tui::IdcLine2, win::ResourceString_t(TextBuildingImage, __FILE__, __LINE__).GetText());
    m_worker = std::make_unique<thr::UIThread_t>(&AwaitBuild, GetCallWindow(), dio::CallMessage, m_job);
    return result;
}

bool WaitForCardImage(CardImageBuilder_t& builder) {
    if (builder.GetState() == CardImageBuilder_t::State_t::Running) {
        CardImageWaitDlg_t dialog(builder.GetProcessHandle());
        if (dialog.DoModal() != afx::IdOk) {
            return false;  // the user stopped waiting; the build goes on
        }
    }
    const CardImageBuilder_t::State_t state = builder.GetState();
    if (state == CardImageBuilder_t::State_t::Succeeded) {
        return true;
    }
    if (state == CardImageBuilder_t::State_t::CardFull) {
        // As when the card write finds the image larger than the card.
        tui::MessageBox_t().Show(win::ResourceString_t(IdsCardTooSmall, __FILE__, __LINE__).GetText(), tui::MbOk, 0);
        return false;
    }
    if (state == CardImageBuilder_t::State_t::Refused) {
        // The build refuses names by the rule the page applies; one that
        // still reaches it (a plan folder changed behind the wizard's back)
        // is named all the same.
        if (const std::optional<PlanNameRefusal_t> refusal = FindRefusedPlanName(builder.GetPlanFolder())) {
            ShowWizardMessage(refusal->message, refusal->arguments);
            return false;
        }
    }
    if (state == CardImageBuilder_t::State_t::Failed && builder.GetInput() != nullptr &&
        TellMissingRoom(*builder.GetInput())) {
        return false;
    }
    ShowWizardMessage(MessageProcessingFailed);
    return false;
}

}  // namespace vy
