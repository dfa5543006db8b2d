#pragma once
// A Windows Mobile handheld described by its "VorlixDevice.xml": the
// description is copied off the handheld once and read; waypoints, routes
// and tracks move as the file the description names, which the handheld's
// PDA program imports or exports, through a transfer made for each exchange.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "GLO_AutoPtr.h"
#include "PPD_Connection.h"

#include <cstdint>
#include <string>

namespace dvx {

class WindowsMobileDevice_t : public Device_t {
public:
    // Holds the handheld's connection for its life. dvx::InvalidVorlixDeviceFile_t
    // when the file cannot be read, ppd::Exception_t when the handheld cannot
    // be reached or the file cannot be copied. The storage location is
    // kept in "WindowsMobileLocation".
    WindowsMobileDevice_t(const std::wstring& deviceFilePath, VorlixDeviceFileFactory_t& factory);
    ~WindowsMobileDevice_t() override;

    // The description's name, else "Windows Mobile Device".
    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    // The transfer dialog over a transfer of its own for the run;
    // dvx::IncompleteTransfer_t unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    std::uint32_t GetUnitId() override;
    ioa::ProductInventory_t GetProductInventory() override;

    const std::wstring& GetDeviceFilePath() const { return m_deviceFilePath; }
    VorlixDeviceFileIntf_t& GetDescription() const { return *m_description; }

private:
    std::wstring m_deviceFilePath;
    // Taken before the description is copied off the handheld, which needs it.
    ppd::ConnectionGuard_t m_connection;
    glo::AutoPtr_t<VorlixDeviceFileIntf_t> m_description;
    // Each device its own: a name shared by all would change under another's
    // caller.
    std::wstring m_name;
};

}  // namespace dvx
