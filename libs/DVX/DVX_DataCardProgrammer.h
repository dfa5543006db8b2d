#pragma once
// The USB data card programmer as a transfer target. Its name and data types
// live with its finder; its transfers run in its transfer dialog.

#include "DVX_Device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dvx {

class DataCardProgrammer_t : public Device_t {
public:
    DataCardProgrammer_t(const std::wstring& name, const std::wstring& devicePath);
    ~DataCardProgrammer_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // The device path: the name is only the programmer's place in a search.
    std::wstring GetIdentity() override;
    using Device_t::Receive;
    using Device_t::Send;
    // Through the transfer dialog (direction 0); dvx::IncompleteTransfer_t
    // unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    // A new database that the caller owns; dvx::IncompleteTransfer_t unless
    // the dialog ends with OK.
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    // The card's usable size, read through a read-only medium; an unusable
    // programmer is glo::CommunicationsError_t with its message, no card and
    // an unknown card pass as the card layer raises them.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;

    const std::wstring& GetDevicePath() const { return m_devicePath; }

private:
    void RunDialog(const std::shared_ptr<wdb::Database_t>& database, int direction, const DataTypes_t& types);

    std::wstring m_name;
    std::wstring m_devicePath;
};

}  // namespace dvx
