#pragma once
// The worker of the removable drive's transfer dialog: builds and copies the
// map set image and the user-data files, or reads them back, while its
// progress thread keeps the dialog current; it reports every failure itself
// and closes the dialog after a report.

#include "DIO_ReferenceIntf.h"
#include "DVX_DataTypes.h"
#include "DVX_StoragePhases.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_Event.h"

#include <cstdint>
#include <memory>

namespace wdb {
class Database_t;
}

namespace dvx {

// The start block. The database is shared with the dialog's caller, so a
// worker that outlives the dialog's stop wait still holds it.
struct RemovableMediaXferParams_t {
    std::shared_ptr<wdb::Database_t> database;
    int direction = 0;
    DataTypes_t kinds;
    wchar_t driveLetter = 0;
    // Tests only: told of each phase the worker enters.
    StoragePhaseHook_t onPhase;
};

class RemovableMediaXferThread_t {
public:
    RemovableMediaXferThread_t(std::shared_ptr<dio::AccessPointIntf_t> accessPoint, tui::ProgressDlgIntf_t& dialog,
                               tui::MessageBoxIntf_t& messageBox, const RemovableMediaXferParams_t& params);

    // The whole transfer with its progress thread and its reports.
    void Run(const win::Handle_t& stopEvent);

private:
    void SendBody(const win::Event_t& stop, StorageProgress_t& progress);
    void ReceiveBody(const win::Event_t& stop, StorageProgress_t& progress);
    void SendMapImage(const win::Event_t& stop, StorageProgress_t& progress);
    void ReceiveMaps(const win::Event_t& stop, StorageProgress_t& progress);
    void AskAboutPreprogrammedImage(const win::Event_t& stop);
    void Report();

    std::shared_ptr<dio::AccessPointIntf_t> m_accessPoint;
    tui::ProgressDlgIntf_t& m_dialog;
    tui::MessageBoxIntf_t& m_messageBox;
    RemovableMediaXferParams_t m_params;
};

// The procedure of the dialog's worker; its job is a RemovableMediaXferParams_t.
std::uint32_t RemovableMediaXferThreadEntry(thr::UIThreadContext_t& context);

}  // namespace dvx
