/*
 * Sends one HTTP request with a text answer from a worker thread while a modal progress dialog
 * stays open. The constructor packs the path and body into a job shared with the worker,
 * OnInitDialog starts the worker, and ShowComplete copies the answer out. RunTextHttpXferDlg wraps
 * this up for a secure POST.
 */
#include "impl/NET_HttpXferJobs.h"

#include "DIO_ObjectId.h"
#include "ERR_FatalDialog.h"
#include "GLO_Exception.h"
#include "NET_ServerSession.h"
#include "THR_UIThread.h"
#include "WIN_Utilities.h"

namespace net {

// The answer is kept by pointer, so the caller's object must outlive the dialog.
TextHttpXferDlg_t::TextHttpXferDlg_t(bool secure, const ServerSession_t& session, Verb_t verb,
                                     glo::Optional_t<std::string>& answer, const std::string& objectPath,
                                     glo::AutoPtr_t<err::FatalDialogIntf_t> fatalDialog, const std::string& body,
                                     const glo::Optional_t<std::wstring>& title)
    : tui::ProgressDlg_t(nullptr, 0, true, tui::ProgressDlgTemplateId, std::move(fatalDialog)),
      m_job(std::make_shared<Job_t>(secure, session, verb)),
      m_answer(&answer),
      m_title(title.IsSet() ? title.Get() : win::ResourceString_t(7712, __FILE__, __LINE__).GetText()) {
    m_job->objectPaths.push_back(objectPath);
    m_job->bodies.push_back(body);
}

TextHttpXferDlg_t::~TextHttpXferDlg_t() {
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

bool TextHttpXferDlg_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    SetTitle(m_title);
    GLO_ASSERT(static_cast<std::uint32_t>(m_job->verb) < 7);
    // Started only after the base class has initialised the dialog, because the worker is given
    // its call window. The job is shared, so it lives as long as either side holds it.
    m_worker = std::make_unique<thr::UIThread_t>(&TextHttpXferThrd, GetCallWindow(), dio::CallMessage, m_job);
    return result;
}

void TextHttpXferDlg_t::StopWorker() {
    // The transfer notices the stop event in its progress callback and ends
    // itself; its handle is never closed under it.
    m_worker.reset();
}

void TextHttpXferDlg_t::ShowComplete() {
    tui::ProgressDlg_t::ShowComplete();
    // Only one path was queued, so the first answer is the only one expected.
    if (m_job->answers.empty()) {
        m_answer->Reset();
    } else {
        *m_answer = m_job->answers.begin()->second;
    }
}

// Leaves the caller's string untouched unless the dialog ended with OK and an answer arrived. An
// empty title selects the default from the resources.
bool RunTextHttpXferDlg(const ServerSession_t& session, const std::string& objectPath, const std::string& body,
                        const std::wstring& title, std::string& answer) {
    glo::Optional_t<std::string> result;
    TextHttpXferDlg_t dialog(true, session, Verb_t::Post, result, objectPath,
                             glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t), body,
                             title.empty() ? glo::Optional_t<std::wstring>() : glo::Optional_t<std::wstring>(title));
    if (dialog.DoModal() != afx::IdOk || !result.IsSet()) {
        return false;
    }
    answer = result.Get();
    return true;
}

}  // namespace net
