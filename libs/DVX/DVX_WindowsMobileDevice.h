#pragma once
// A Windows Mobile handheld described by its "VorlixDevice.xml".

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <string>

namespace dvx {

class WindowsMobileDevice_t : public Device_t {
public:
    // dvx::InvalidVorlixDeviceFile_t when the file cannot be read. The storage
    // location is kept in "WindowsMobileLocation".
    WindowsMobileDevice_t(const std::wstring& deviceFilePath, VorlixDeviceFileFactory_t& factory);
    ~WindowsMobileDevice_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
};

}  // namespace dvx
