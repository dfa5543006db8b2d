#pragma once
// A Pocket PC running the maker's PDA program.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <string>

namespace dvx {

class PocketPD_t : public Device_t {
public:
    // ppd::UnknownApiVersion_t when the program's interface version is
    // unknown, or another ppd::Exception_t.
    PocketPD_t(CapabilitiesFinderList_t& capabilities);
    ~PocketPD_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // Settings for the data types 0, 1, 5 and 24; the storage location is
    // kept in "PpdLocation".
    bool HasSettings(const DataTypes_t& types) override;
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
};

}  // namespace dvx
