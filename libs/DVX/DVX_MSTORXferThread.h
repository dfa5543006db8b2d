#pragma once
// The worker of the mass-storage transfer dialog: the map set image and the
// user-data file of a mass-storage unit, Windows Mobile device or Symbian
// phone, sent or received through the device's transfer and description,
// while its progress thread keeps the dialog current. It reports every
// failure itself and closes the dialog after a report.

#include "DIO_ReferenceIntf.h"
#include "DVX_DataTypes.h"
#include "DVX_StoragePhases.h"
#include "THR_UIThread.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "WIN_Event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tdb {
class ProductDir_t;
}
namespace wdb {
class Database_t;
}

namespace dvx {

class MSTORTransferIntf_t;
class VorlixDeviceFileIntf_t;

// The start block. The database, the transfer and the device's description
// are shared, so that a worker outliving the dialog's stop wait still holds
// them.
struct MSTORXferParams_t {
    std::shared_ptr<wdb::Database_t> database;
    int direction = 0;
    DataTypes_t kinds;
    std::shared_ptr<MSTORTransferIntf_t> transfer;
    std::shared_ptr<VorlixDeviceFileIntf_t> description;
    // Tests only: told of each phase the worker enters.
    StoragePhaseHook_t onPhase;
};

class MSTORXferThread_t {
public:
    MSTORXferThread_t(std::shared_ptr<dio::AccessPointIntf_t> accessPoint, tui::ProgressDlgIntf_t& dialog,
                      tui::MessageBoxIntf_t& messageBox, const MSTORXferParams_t& params);

    // The whole transfer, between BeginTransfer and EndTransfer, with its
    // progress thread and its reports.
    void Run(const win::Handle_t& stopEvent);

private:
    void Send(const win::Event_t& stop, StorageProgress_t& progress);
    void SendMapSet(const win::Event_t& stop, StorageProgress_t& progress);
    void SendUserData(const win::Event_t& stop, StorageProgress_t& progress);
    void Receive(const win::Event_t& stop, StorageProgress_t& progress);
    void ReceiveMaps(const win::Event_t& stop, StorageProgress_t& progress);
    void ReceiveUserData(const win::Event_t& stop, StorageProgress_t& progress);
    void Report();

    std::shared_ptr<dio::AccessPointIntf_t> m_accessPoint;
    tui::ProgressDlgIntf_t& m_dialog;
    tui::MessageBoxIntf_t& m_messageBox;
    MSTORXferParams_t m_params;
};

// The map set identifiers a send asks the description for, in order: the
// second image format when the installed product of the first map in the
// list has the "NT" data format, else the first; then the plain image.
// tdb::BadProductInstallation_t naming the product as the map does when that
// product is not installed or cannot be used.
std::vector<std::wstring> MapSetSendIdentifiers(const wdb::Database_t& database, const tdb::ProductDir_t& products);
// The same in the process's catalogue: a computer without any map product
// installed is told as that product not installed.
std::vector<std::wstring> MapSetSendIdentifiers(const wdb::Database_t& database);

// The procedure of the dialog's worker; its job is an MSTORXferParams_t.
std::uint32_t MSTORXferThreadEntry(thr::UIThreadContext_t& context);

}  // namespace dvx
