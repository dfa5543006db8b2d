// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_PalmXferDialog.h"

#include "DIO_ObjectId.h"
#include "DVX_PalmXferThread.h"
#include "ERR_FatalDialog.h"
#include "WIN_Utilities.h"
#include "pc/DVX_XferDialogTitles.h"

#include <atomic>

namespace dvx {

namespace {

// Null means that no replacement is installed and the standard Palm worker is used.
std::atomic<thr::UIThread_t::Procedure_t> installedWorker{nullptr};

}  // namespace

void SetPalmXferThreadProc(thr::UIThread_t::Procedure_t procedure) { installedWorker = procedure; }

thr::UIThread_t::Procedure_t GetPalmXferThreadProc() {
    // One read serves both the test and the result, so a change from another thread in between
    // cannot yield null.
    const thr::UIThread_t::Procedure_t installed = installedWorker;
    return installed != nullptr ? installed : &PalmXferThread_t::Entry;
}

// Builds the worker's job completely here, so OnInitDialog has nothing left to fill in. The
// direction keeps its default of 0.
PalmXferDialog_t::PalmXferDialog_t(const std::wstring& tempPath, std::shared_ptr<const wdb::Database_t> database,
                                   const DataTypes_t& codes, const std::wstring& userName,
                                   const std::wstring& location)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_job(std::make_shared<PalmXferJob_t>()) {
    m_job->codes = codes;
    m_job->database = std::move(database);
    m_job->tempPath = tempPath;
    m_job->userName = userName;
    m_job->location = location;
}

PalmXferDialog_t::~PalmXferDialog_t() {
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

// Does nothing when no worker was started, for instance when the dialog is destroyed without
// having been shown.
void PalmXferDialog_t::StopWorker() { m_worker.reset(); }

bool PalmXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    SetTitle(win::ResourceString_t(kSendingTitle, __FILE__, __LINE__).GetText());
    const thr::UIThread_t::Procedure_t procedure = GetPalmXferThreadProc();
    GLO_ASSERT(procedure != nullptr);
    // Passes the same job the dialog holds, not a copy of its contents, so the job must not be
    // changed from here on.
    m_worker = std::make_unique<thr::UIThread_t>(procedure, GetCallWindow(), dio::CallMessage, m_job);
    return result;
}

}  // namespace dvx
