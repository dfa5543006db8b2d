#pragma once
// A handheld known only from the status file that the maker's Waygo program
// leaves in the private temporary folder. The program never talks to it: its
// name, data types and unit id come from the file, read again at every
// question. It offers no transfers.

#include "DVX_Device.h"

#include <cstdint>
#include <string>

namespace dvx {

// "WaygoInfo.xml" in the program's private temporary folder.
std::wstring GetWaygoStatusFilePath();
// True when the path names a regular file of the user's own (no link, no
// other user's file): only such a file stands for a device.
bool IsOwnStatusFile(const std::wstring& path);

class DeviceProxy_t : public Device_t {
public:
    // glo::Assert_t when no file lies at the path.
    explicit DeviceProxy_t(const std::wstring& statusFile);
    ~DeviceProxy_t() override;

    // The status file's "DisplayName", or else its product description up to
    // " Software". A file that cannot be read is glo::CommunicationsError_t
    // with the parser's message; so for GetUnitId.
    const std::wstring& GetName() override;
    // {9, 10}.
    const DataTypes_t& GetDataTypes() override;
    std::uint32_t GetUnitId() override;

    const std::wstring& GetStatusFile() const { return m_statusFile; }

private:
    std::wstring m_statusFile;
    std::wstring m_name;
    DataTypes_t m_dataTypes;
};

}  // namespace dvx
