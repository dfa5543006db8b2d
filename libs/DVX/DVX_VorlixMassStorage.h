#pragma once
// A USB mass-storage unit of the maker, described by its "VorlixDevice.xml".

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"

#include <cstdint>
#include <string>

namespace dvx {

class VorlixMassStorage_t : public Device_t {
public:
    // Root: a drive letter followed by ":", or a unit folder. Reads the device
    // description through the factory.
    VorlixMassStorage_t(const std::wstring& root, const std::wstring& displayName, const std::wstring& deviceFilePath,
                        VorlixDeviceFileFactory_t& factory);
    ~VorlixMassStorage_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // The "Id" of the unit's description file.
    std::uint32_t GetUnitId() override;
    // Rewrites the "DisplayName" of the description file on the unit; the
    // device keeps answering the old name until it is found again.
    void SetName(const std::wstring& name) override;
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;
};

}  // namespace dvx
