/*
 * Shows the progress of a transfer in either direction, with an optional storage location. The
 * dialog keeps the transfer's settings as members, and OnInitDialog copies them into a request for
 * the worker thread it starts. StopWorker, also called by the destructor, ends that thread by
 * destroying its object.
 */
#include "DVX_PpdXferDialog.h"

#include "DIO_ObjectId.h"
#include "DVX_PpdXferThread.h"
#include "ERR_FatalDialog.h"
#include "WIN_Utilities.h"
#include "pc/DVX_XferDialogTitles.h"

namespace dvx {

namespace {

}  // namespace

PpdXferDialog_t::PpdXferDialog_t(int direction, const std::wstring& imagePath,
                                 std::shared_ptr<wdb::Database_t> database, const DataTypes_t& types,
                                 const glo::Optional_t<ppd::TrovaStorageLocation_t>& location)
    : tui::ProgressDlg_t(nullptr, 0, false, tui::ProgressDlgTemplateId,
                         glo::AutoPtr_t<err::FatalDialogIntf_t>(new err::FatalDialog_t)),
      m_direction(direction),
      m_imagePath(imagePath),
      m_database(std::move(database)),
      m_types(types),
      m_location(location) {}

// Exceptions from stopping are swallowed, since one that escaped a destructor would end the
// program.
PpdXferDialog_t::~PpdXferDialog_t() {
    try {
        StopWorker();
    } catch (...) {
        // Going away: nothing to tell anyone.
    }
}

void PpdXferDialog_t::StopWorker() { m_worker.reset(); }

bool PpdXferDialog_t::OnInitDialog() {
    const bool result = tui::ProgressDlg_t::OnInitDialog();
    // Every direction other than 0 gets the receiving title.
    SetTitle(win::ResourceString_t(m_direction != 0 ? kReceivingTitle : kSendingTitle, __FILE__, __LINE__).GetText());
    // A new request for each initialisation; the database is shared with the worker, while types,
    // path and location are copied.
    auto request = std::make_shared<PpdXferRequest_t>();
    request->database = m_database;
    request->types = m_types;
    request->direction = m_direction;
    request->imagePath = m_imagePath;
    request->location = m_location;
    // Comes after the title and the filled request, so the worker never sees a half-built one.
    m_worker = std::make_unique<thr::UIThread_t>(&PpdXferThread_t::Entry, GetCallWindow(), dio::CallMessage,
                                                 std::move(request));
    return result;
}

}  // namespace dvx
