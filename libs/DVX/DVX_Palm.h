#pragma once
// A Palm handheld, one per HotSync user.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <string>

namespace dvx {

class Palm_t : public Device_t {
public:
    Palm_t(const std::wstring& userName, CapabilitiesFinderList_t& capabilities);
    ~Palm_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // Settings for the data types 0, 1 and 24; the storage location is kept
    // in "PalmLocation".
    bool HasSettings(const DataTypes_t& types) override;
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
};

}  // namespace dvx
