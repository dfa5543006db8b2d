#pragma once
// A removable drive as a transfer target. Its name and data types live with
// its finder; the transfers and the map capacity below come with the device
// kind and raise glo::Assert_t until then.

#include "DVX_Device.h"

#include <cstdint>
#include <string>

namespace dvx {

class RemovableMedia_t : public Device_t {
public:
    RemovableMedia_t(wchar_t driveLetter, const std::wstring& displayName);
    ~RemovableMedia_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
              TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    // To raise dvx::IncompleteTransfer_t when the transfer dialog does not
    // end with OK; so the dialog form of Receive.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    void Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                 TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    // To be the size of the map set file already on the drive (0 when none)
    // plus the drive's free space.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;

    wchar_t GetDriveLetter() const { return m_driveLetter; }

private:
    wchar_t m_driveLetter;
    std::wstring m_displayName;
};

}  // namespace dvx
