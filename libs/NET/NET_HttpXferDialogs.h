#pragma once
// The HTTP transfers as the user sees them: each runs on a worker thread
// behind a modal progress dialog that shows its progress and lets the user
// cancel, while the window stays responsive.
//
//   net::TextHttpXferDlg_t   the text exchange (the update check's post):
//                            the phase over an indefinite bar; IdOk once the
//                            answer is stored in the caller's optional.
//   net::HttpXferDialog_t    the download of a list of files into temporary
//                            files of the program: percentage and time left;
//                            IdOk once every file is in the caller's list.
//
// A failed transfer is told once by the worker ("A communication error has
// occurred.", or for a download that finds no room the text of
// net::InsufficientDownloadDriveSpace_t) and the dialog ends with IdCancel; a
// cancel or a refused proxy ends it silently, and so does a download whose
// local side failed (GetLocalFailure); anything unexpected goes to the
// fatal-error report.

#include "NET_Exceptions.h"
#include "NET_HttpFile.h"

#include "GLO_AutoPtr.h"
#include "GLO_Optional.h"
#include "TUI_ProgressDlg.h"
#include "WIN_SmartTempFile.h"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace thr {
class UIThread_t;
class UIThreadContext_t;
}  // namespace thr

namespace net {

struct DownloadItem_t;

class TextHttpXferDlg_t : public tui::ProgressDlg_t {
public:
    // One request to the object path with the body; the title defaults to
    // "Communicating with Internet".
    TextHttpXferDlg_t(bool secure, const ServerSession_t& session, Verb_t verb, glo::Optional_t<std::string>& answer,
                      const std::string& objectPath, glo::AutoPtr_t<err::FatalDialogIntf_t> fatalDialog,
                      const std::string& body,
                      const glo::Optional_t<std::wstring>& title = glo::Optional_t<std::wstring>());
    ~TextHttpXferDlg_t() override;

    void StopWorker() override;
    // The toolkit's completion, then the first answer (by object path) into
    // the caller's optional.
    void ShowComplete() override;

    struct Job_t;

protected:
    bool OnInitDialog() override;

private:
    std::unique_ptr<thr::UIThread_t> m_worker;
    // The request file, the answers and the requests, shared with the
    // worker: one that outlives its dialog's wait touches nothing freed.
    std::shared_ptr<Job_t> m_job;
    glo::Optional_t<std::string>* m_answer;
    std::wstring m_title;
};

class HttpXferDialog_t : public tui::ProgressDlg_t {
public:
    // The title defaults to "Downloading...". With close-when-complete the
    // dialog ends by itself once the files are in.
    HttpXferDialog_t(const std::vector<DownloadItem_t>& items, std::vector<win::SmartTempFilePtr_t>& result,
                     bool closeWhenComplete,
                     const glo::Optional_t<std::wstring>& title = glo::Optional_t<std::wstring>());
    ~HttpXferDialog_t() override;

    void StopWorker() override;
    void ShowComplete() override;

    // After DoModal: the win::Error_t of the local side (the work folder, a
    // file's copy) that ended the download with IdCancel, for the caller to
    // tell in its own words; empty when there was none.
    std::exception_ptr GetLocalFailure() const;

    struct Job_t;

protected:
    bool OnInitDialog() override;

private:
    std::unique_ptr<thr::UIThread_t> m_worker;
    std::shared_ptr<Job_t> m_job;
    std::vector<win::SmartTempFilePtr_t>* m_result;
    bool m_closeWhenComplete;
    std::wstring m_title;
};

// The workers of the two dialogs.
std::uint32_t TextHttpXferThrd(thr::UIThreadContext_t& context);
std::uint32_t HttpXferThrd(thr::UIThreadContext_t& context);

// The server session's text exchange through net::TextHttpXferDlg_t (see
// net::SetTextTransferRunner): false when the dialog ended without an answer.
bool RunTextHttpXferDlg(const ServerSession_t& session, const std::string& objectPath, const std::string& body,
                        const std::wstring& title, std::string& answer);

}  // namespace net
