#pragma once
// A USB mass-storage unit of the maker, described by its "VorlixDevice.xml".
// Every file operation goes through its transfer over the unit's root (a
// drive "E:" or the unit's folder); the synchronous transfers carry user data
// as the GPX file the description names.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "GLO_AutoPtr.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dvx {

class MSDTransfer_t;
class VorlixDeviceFileFactoryIntf_t;

class VorlixMassStorage_t : public Device_t {
public:
    // Root: a drive letter followed by ":", or a unit folder. Reads the device
    // description through the factory.
    VorlixMassStorage_t(const std::wstring& root, const std::wstring& displayName, const std::wstring& deviceFilePath,
                        VorlixDeviceFileFactoryIntf_t& factory);
    ~VorlixMassStorage_t() override;

    // The name the description gives the unit, else the finder's.
    const std::wstring& GetName() override;
    // What the description grants for the file formats this device handles.
    const DataTypes_t& GetDataTypes() override;
    // User data as the description's GPX file; the failures are shown
    // through the message box and end the calling thread (glo::ExitThread_t).
    void Send(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
              TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    void Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                 TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    // The same for a transfer thread, over its progress dialog and abort
    // event; a failure's message also closes the dialog.
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    // The transfer dialog; dvx::IncompleteTransfer_t unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    // The "Id" of the unit's description file.
    std::uint32_t GetUnitId() override;
    // Rewrites the "DisplayName" of the description file on the unit; the
    // device keeps answering the old name until it is found again.
    void SetName(const std::wstring& name) override;
    // The unit's free bytes plus the map set image now where a new one goes.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;
    ioa::ProductInventory_t GetProductInventory() override;
    // The body of the synchronous send: the user data as a GPX file at the
    // device path.
    virtual void SendGpsDataFile(const wdb::Database_t& data, const DataTypes_t& types,
                                 const thr::CancelRequested_t& cancel, TransferProgress_t& progress,
                                 tui::MessageBoxIntf_t& messageBox, const std::wstring& devicePath);

    const std::wstring& GetRoot() const { return m_root; }
    const std::wstring& GetDisplayName() const { return m_displayName; }
    const std::wstring& GetDeviceFilePath() const { return m_deviceFilePath; }
    VorlixDeviceFileIntf_t& GetDescription() const { return *m_description; }
    MSTORTransferIntf_t& GetTransfer() const;

private:
    // The device path of the description's GPX file for the direction;
    // glo::CommunicationsError_t when it names none.
    std::wstring FindGpxPath(int direction) const;

    std::wstring m_root;
    std::wstring m_displayName;
    std::wstring m_deviceFilePath;
    // Shared with the transfer dialog's worker, which may outlive the device.
    std::shared_ptr<VorlixDeviceFileIntf_t> m_description;
    std::shared_ptr<MSDTransfer_t> m_transfer;
    std::wstring m_name;
};

}  // namespace dvx
