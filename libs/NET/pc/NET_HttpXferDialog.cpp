/*
 * Shows a progress dialog while a worker thread downloads the files. The constructor puts the
 * items into the job, OnInitDialog starts the worker with it, and ShowComplete copies the finished
 * files to the caller's vector. That vector is held by pointer, so it must stay valid while the
 * dialog is in use.
 */
#include "NET_HttpXferDialogs.h"
#include "impl/NET_HttpXferJobs.h"

#include "DIO_ObjectId.h"
#include "ERR_FatalDialog.h"
#include "THR_UIThread.h"
#include "WIN_Utilities.h"

namespace net {

HttpXferDialog_t::HttpXferDialog_t(const std::vector<DownloadItem_t>& items,
                                   std::vector<win::SmartTempFilePtr_t>& result, bool closeWhenComplete,
                                   const glo::Optional_t<std::wstring>& title)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_job(std::make_shared<Job_t>()),
      m_result(&result),
      m_closeWhenComplete(closeWhenComplete),
      m_title(title.IsSet() ? title.Get() : win::ResourceString_t(7708, __FILE__, __LINE__).GetText()) {
    m_job->items = items;
}

HttpXferDialog_t::~HttpXferDialog_t() {
    try {
        // An exception leaving a destructor would end the process.
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

bool HttpXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    SetTitle(m_title);
    // Emptied before the worker starts, so a run that does not complete leaves no files from an
    // earlier one.
    m_result->clear();
    m_worker = std::make_unique<thr::UIThread_t>(&HttpXferThrd, GetCallWindow(), dio::CallMessage, m_job);
    return result;
}

// Destroys the thread object; a repeated call finds the pointer null and does nothing.
void HttpXferDialog_t::StopWorker() { m_worker.reset(); }

// Null when the worker recorded no failure.
std::exception_ptr HttpXferDialog_t::GetLocalFailure() const { return m_job->localFailure; }

void HttpXferDialog_t::ShowComplete() {
    // The files outlive the downloader and the worker: the caller takes them.
    *m_result = m_job->files;
    tui::ProgressDlg_t::ShowComplete();
    if (m_closeWhenComplete) {
        EndDialog(afx::IdOk);
    }
}

}  // namespace net
