/*
 * Runs a card transfer on a worker thread for as long as the dialog is open. OnInitDialog hands
 * the constructor's values to the worker in a parameter block and keeps a share of its
 * incompleteness flag, which OnCancel reads after stopping the worker.
 */
#include "DVX_DcpXferDialog.h"

#include "DIO_ObjectId.h"
#include "DVX_DcpXferThread.h"
#include "ERR_FatalDialog.h"
#include "TUI_MessageBox.h"
#include "WIN_Utilities.h"
#include "pc/DVX_XferDialogTitles.h"

namespace dvx {

DcpXferDialog_t::DcpXferDialog_t(std::shared_ptr<wdb::Database_t> database, int direction, const DataTypes_t& kinds,
                                 const std::wstring& displayName, const std::wstring& devicePath)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_database(std::move(database)),
      m_direction(direction),
      m_kinds(kinds),
      m_displayName(displayName),
      m_devicePath(devicePath) {}

DcpXferDialog_t::~DcpXferDialog_t() {
    // An exception leaving a destructor would terminate the program.
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

// Does nothing without a worker, so the destructor may call it again after a cancel.
void DcpXferDialog_t::StopWorker() { m_worker.reset(); }

bool DcpXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    const std::uint32_t title = m_direction == 0 ? kSendingTitle : kReceivingTitle;
    SetTitle(win::ResourceString_t(title, __FILE__, __LINE__).GetText());
    SetItemText(tui::IdcLine1, m_displayName);
    auto params = std::make_shared<DcpXferParams_t>();
    params->devicePath = m_devicePath;
    params->database = m_database;
    params->direction = m_direction;
    params->kinds = m_kinds;
    // Fetched before the move below empties params; the shared ownership keeps the flag readable
    // once the worker is gone.
    m_userDataMayBeIncomplete = params->userDataMayBeIncomplete;
    m_worker = std::make_unique<thr::UIThread_t>(&DcpXferThreadEntry, GetCallWindow(), dio::CallMessage,
                                                 std::move(params));
    return result;
}

void DcpXferDialog_t::OnCancel() {
    // After a first cancel m_worker is null, so a repeated one goes straight to the base class
    // without a second warning.
    if (!IsCancelUnavailable() && m_worker) {
        StopWorker();
        if (m_userDataMayBeIncomplete && *m_userDataMayBeIncomplete) {
            tui::MessageBox_t().Show(win::ResourceText(5757), tui::MbOk | tui::MbIconExclamation, 0);
        }
    }
    tui::ProgressDlg_t::OnCancel();
}

}  // namespace dvx
