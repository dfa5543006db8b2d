#pragma once
// A removable drive (a USB stick, a card in a card reader) without a device
// description file: it takes a map set image and user data and gives user
// data back. Everything it writes lies below "vorlix" at the drive's root.

#include "DVX_Device.h"

#include <cstdint>
#include <functional>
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
    // Through the transfer dialog; dvx::IncompleteTransfer_t when it does not
    // end with OK. So the dialog form of Receive, whose new database the
    // caller owns.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    void Receive(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                 TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox) override;
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    // The drive's free bytes: a new map set image is written beside the one
    // already there, which takes its room until the new one is complete.
    // glo::CommunicationsError_t when the drive cannot be looked at.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;

    wchar_t GetDriveLetter() const { return m_driveLetter; }

private:
    void SendBody(const wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                  TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox,
                  const std::function<void(std::uint32_t)>& wait);
    // Receives under the drive's hold and, still holding it, tells the
    // completion - or, when asked, that nothing came (glo::ExitThread_t).
    void ReceiveBody(wdb::Database_t& data, const DataTypes_t& types, const thr::CancelRequested_t& cancel,
                     TransferProgress_t& progress, tui::MessageBoxIntf_t& messageBox, bool tellNothingReceived);

    wchar_t m_driveLetter;
    std::wstring m_displayName;
};

}  // namespace dvx
