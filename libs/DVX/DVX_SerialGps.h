#pragma once
// A GPS unit on a serial port, found by the serial search.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <string>

namespace xfr {
struct FoundDevice_t;
}

namespace dvx {

class SerialGps_t : public Device_t {
public:
    SerialGps_t(const xfr::FoundDevice_t& found, CapabilitiesFinderList_t& capabilities);
    ~SerialGps_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // The pane offers the baud rates for uploads, kept in "SerialBaudRate".
    bool HasSettings(const DataTypes_t& types) override;
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
};

}  // namespace dvx
