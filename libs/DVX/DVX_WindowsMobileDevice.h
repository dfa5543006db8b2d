#pragma once
// A Windows Mobile handheld described by its "VorlixDevice.xml": the
// description is copied off the handheld once and read; waypoints, routes
// and tracks move as the file the description names, which the handheld's
// PDA program imports or exports, through a transfer made for each exchange.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "DVX_WindowsMobileLocation.h"
#include "GLO_AutoPtr.h"
#include "PPD_Connection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tui {
class MessageBoxIntf_t;
}

namespace dvx {

class WindowsMobileLocationPane_t;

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
    // Settings for the data types 0, 1, 5 and 24: where a map set goes.
    bool HasSettings(const DataTypes_t& types) override;
    bool HasSettingsFor(const int& type) override;
    // The location pane over the places the description offers for the
    // types, made once; the name saved last is preselected.
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    // Lists the locations when maps are asked for, else none.
    void UpdateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    bool IsSettingsPaneEmpty() override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    // The transfer dialog over a transfer of its own for the run, which
    // takes the chosen storage location when maps are asked for;
    // dvx::IncompleteTransfer_t unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    std::uint32_t GetUnitId() override;
    // Free bytes plus the map set image already at the selected location;
    // nothing without a pane, a selection or the PDA program's answer.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;
    ioa::ProductInventory_t GetProductInventory() override;

    const std::wstring& GetDeviceFilePath() const { return m_deviceFilePath; }
    VorlixDeviceFileIntf_t& GetDescription() const { return *m_description; }
    // The pane once CreateSettingsPane made it.
    WindowsMobileLocationPane_t* GetLocationPane() const { return m_pane.get(); }

    // Where a map set of the run goes: nothing unless maps are asked for;
    // the pane's selection, or without a pane the location saved last (else
    // the first one offered). Its name and path are saved. When there is none, the
    // message says so and dvx::IncompleteTransfer_t follows.
    glo::Optional_t<WindowsMobileLocation_t> ChooseLocation(const DataTypes_t& types,
                                                           tui::MessageBoxIntf_t& messageBox);

private:
    // Without a pane: the offered location saved last (by its path, else
    // its name), else the first.
    glo::Optional_t<WindowsMobileLocation_t> FindLocation(const DataTypes_t& types, const std::wstring& path,
                                                          const std::wstring& name) const;
    void RunDialog(int direction, const DataTypes_t& types, const std::shared_ptr<wdb::Database_t>& database);

    std::wstring m_deviceFilePath;
    // Taken before the description is copied off the handheld, which needs it.
    ppd::ConnectionGuard_t m_connection;
    // Shared with the transfer dialog's worker, which may outlive the device.
    std::shared_ptr<VorlixDeviceFileIntf_t> m_description;
    // Each device its own: a name shared by all would change under another's
    // caller.
    std::wstring m_name;
    // Declared last: it goes first.
    std::unique_ptr<WindowsMobileLocationPane_t> m_pane;
};

}  // namespace dvx
