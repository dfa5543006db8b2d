/*
 * Shows the progress of a transfer with a mass-storage style device. The constructor only keeps
 * what the transfer needs; once the window is initialised, OnInitDialog sets the title and first
 * line, copies the members into a parameter record and starts the worker with it. Destroying the
 * thread object stops the worker.
 */
#include "DVX_MSTORXferDialog.h"

#include "DIO_ObjectId.h"
#include "DVX_MSTORTransfer.h"
#include "DVX_MSTORXferThread.h"
#include "ERR_FatalDialog.h"
#include "WIN_Utilities.h"
#include "pc/DVX_XferDialogTitles.h"

namespace dvx {

namespace {

}  // namespace

MSTORXferDialog_t::MSTORXferDialog_t(std::shared_ptr<wdb::Database_t> database, int direction,
                                     const DataTypes_t& kinds, std::shared_ptr<MSTORTransferIntf_t> transfer,
                                     std::shared_ptr<VorlixDeviceFileIntf_t> description)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_database(std::move(database)),
      m_direction(direction),
      m_kinds(kinds),
      m_transfer(std::move(transfer)),
      m_description(std::move(description)) {}

MSTORXferDialog_t::~MSTORXferDialog_t() {
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

// Safe to repeat, as the destructor calls it again whatever happened before; an empty pointer is
// left alone.
void MSTORXferDialog_t::StopWorker() { m_worker.reset(); }

bool MSTORXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    const std::uint32_t title = m_direction == 0 ? kSendingTitle : kReceivingTitle;
    SetTitle(win::ResourceString_t(title, __FILE__, __LINE__).GetText());
    // Uses the transfer object without a check, so the constructor must be given one.
    SetItemText(tui::IdcLine1, m_transfer->GetBasePath());
    auto params = std::make_shared<MSTORXferParams_t>();
    params->database = m_database;
    params->direction = m_direction;
    params->kinds = m_kinds;
    params->transfer = m_transfer;
    params->description = m_description;
    // Started last, when the record is complete. The record itself is moved away, but the dialog
    // still shares the database, transfer and description.
    m_worker = std::make_unique<thr::UIThread_t>(&MSTORXferThreadEntry, GetCallWindow(), dio::CallMessage,
                                                 std::move(params));
    return result;
}

}  // namespace dvx
