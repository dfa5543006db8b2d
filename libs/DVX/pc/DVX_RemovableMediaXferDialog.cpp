/*
 * Runs a removable drive transfer from a modal dialog. The constructor only stores the settings;
 * opening the dialog copies them into a shared parameter block and starts a worker with the
 * dialog's window to report to. Destroying the dialog stops that worker, so the worker does not
 * outlive the window it reports to.
 */
#include "DVX_RemovableMediaXferDialog.h"

#include "DIO_ObjectId.h"
#include "DVX_RemovableMediaXferThread.h"
#include "ERR_FatalDialog.h"
#include "WIN_Utilities.h"
#include "pc/DVX_XferDialogTitles.h"

namespace dvx {

namespace {

constexpr std::uint32_t CardReaderText = 5786;  // "Storage Card Reader"

}  // namespace

RemovableMediaXferDialog_t::RemovableMediaXferDialog_t(std::shared_ptr<wdb::Database_t> database, int direction,
                                                       const DataTypes_t& kinds, wchar_t driveLetter)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_database(std::move(database)),
      m_direction(direction),
      m_kinds(kinds),
      m_driveLetter(driveLetter) {}

RemovableMediaXferDialog_t::~RemovableMediaXferDialog_t() {
    // An exception leaving a destructor would end the program, so whatever stopping the worker
    // throws is caught here.
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

// Resetting an empty pointer does nothing, so this may run before the worker exists or twice.
void RemovableMediaXferDialog_t::StopWorker() { m_worker.reset(); }

bool RemovableMediaXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    const std::uint32_t title = m_direction == 0 ? kSendingTitle : kReceivingTitle;
    SetTitle(win::ResourceString_t(title, __FILE__, __LINE__).GetText());
    SetItemText(tui::IdcLine1, win::ResourceString_t(CardReaderText, __FILE__, __LINE__).GetText());
    auto params = std::make_shared<RemovableMediaXferParams_t>();
    params->database = m_database;
    params->direction = m_direction;
    params->kinds = m_kinds;
    params->driveLetter = m_driveLetter;
    // Started last, once the texts are set and every parameter is filled in.
    m_worker = std::make_unique<thr::UIThread_t>(&RemovableMediaXferThreadEntry, GetCallWindow(), dio::CallMessage,
                                                 std::move(params));
    return result;
}

}  // namespace dvx
