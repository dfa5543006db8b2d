#pragma once
// The USB data card programmer as a transfer target. Its name and data types
// live with its finder; its transfers with the card transfer thread, and
// raise glo::Assert_t until then.

#include "DVX_Device.h"

#include <cstdint>
#include <string>

namespace dvx {

class DataCardProgrammer_t : public Device_t {
public:
    DataCardProgrammer_t(const std::wstring& name, const std::wstring& devicePath);
    ~DataCardProgrammer_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    wdb::Database_t* Receive(const DataTypes_t& types) override;
    // The card's usable size, read through a read-only medium; an unusable
    // programmer is glo::CommunicationsError_t with its message, no card and
    // an unknown card pass as the card layer raises them.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;

    const std::wstring& GetDevicePath() const { return m_devicePath; }

private:
    std::wstring m_name;
    std::wstring m_devicePath;
};

}  // namespace dvx
