#pragma once
// A Symbian phone carrying the maker's description file under its root: the
// description is copied off the phone once and read; user data moves as the
// GPX file (or ADM container) the description names, through a transfer made
// for each exchange.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "GLO_AutoPtr.h"

#include <cstdint>
#include <string>
#include <memory>

namespace dvx {

class SymbianDevice_t : public Device_t {
public:
    // dvx::InvalidVorlixDeviceFile_t or sym::Exception_t.
    explicit SymbianDevice_t(const std::wstring& phoneId);
    ~SymbianDevice_t() override;

    // The model's name, " - " and the phone's name; empty without a model.
    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    bool HasSettings(const DataTypes_t& types) override;
    bool HasSettingsFor(const int& type) override;
    void UpdateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    bool IsSettingsPaneEmpty() override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    // The transfer dialog over a transfer of its own for the run;
    // dvx::IncompleteTransfer_t unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    std::uint32_t GetUnitId() override;
    // The phone's free bytes plus the map set image now where a new one goes.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;
    ioa::ProductInventory_t GetProductInventory() override;

    VorlixDeviceFileIntf_t& GetDescription() const { return *m_description; }

private:
    std::wstring m_phoneId;
    // Shared with the transfer dialog's worker, which may outlive the device.
    std::shared_ptr<VorlixDeviceFileIntf_t> m_description;
    // Each device its own: a name shared by all would change under another's
    // caller.
    std::wstring m_name;
};

}  // namespace dvx
