#pragma once
// A GPS unit on USB.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <string>

namespace dvx {

class UsbGps_t : public Device_t {
public:
    // Opens the unit and reads its product data and protocol list;
    // glo::Timeout_t when it does not answer, iou::FutureApi_t for a driver
    // newer than the program supports.
    UsbGps_t(const std::wstring& devicePath, CapabilitiesFinderList_t& capabilities);
    ~UsbGps_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
};

}  // namespace dvx
