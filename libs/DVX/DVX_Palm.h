#pragma once
// A Palm handheld, one per HotSync user. The program never talks to the
// handheld: what it knows comes from the files the conduits leave on the PC
// (the PDA status file, the track conduit's record file), and what it sends
// waits in the HotSync install queue. The Palm desktop libraries are loaded
// around each operation that needs them.

#include "DVX_CapabilitiesFinder.h"
#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tui {
class MessageBoxIntf_t;
}

namespace dvx {

class PalmLocationPane_t;

class Palm_t : public Device_t {
public:
    // The name "iTrova (<user>)", or the status file's display name with the
    // user; the codes from the status file (less 23), or 0 without one, then
    // the registered conduits. A missing Palm library fails the construction.
    // Messages go to the given box, or to the application's.
    Palm_t(const std::wstring& userName, CapabilitiesFinderList_t& capabilities,
           tui::MessageBoxIntf_t* messageBox = nullptr);
    ~Palm_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // Settings for the data types 0, 1 and 24; the storage location is kept
    // in "PalmLocation".
    bool HasSettings(const DataTypes_t& types) override;
    bool HasSettingsFor(const int& type) override;
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;

    using Device_t::Receive;
    using Device_t::Send;
    // Queues a map set for the next HotSync through the send dialog;
    // dvx::IncompleteTransfer_t unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    // The tracks of the track conduit's record file, in a database the
    // caller owns. dvx::IncompleteTransfer_t (after its message) for a file
    // of another format or version and when nothing was received.
    wdb::Database_t* Receive(const DataTypes_t& types) override;

    // The unit id of the PDA status file; a damaged file is
    // glo::CommunicationsError_t, a library failure plm::Error_t.
    std::uint32_t GetUnitId() override;

    const std::wstring& GetUserName() const { return m_userName; }
    // "Internal Storage", or the location chosen in the pane (then also kept
    // as "PalmLocation").
    std::wstring GetStorageLocation();

private:
    void ReadTrackFile(wdb::Database_t& database);
    tui::MessageBoxIntf_t& MessageBox();

    std::wstring m_name;
    std::wstring m_userName;
    std::unique_ptr<PalmLocationPane_t> m_pane;
    DataTypes_t m_capabilities;
    tui::MessageBoxIntf_t* m_messageBox;
    std::unique_ptr<tui::MessageBoxIntf_t> m_ownMessageBox;
};

}  // namespace dvx
