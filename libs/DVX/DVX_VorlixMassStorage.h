#pragma once
// A USB mass-storage unit of the maker, described by its "VorlixDevice.xml".

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "GLO_AutoPtr.h"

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

    // The name the description gives the unit.
    const std::wstring& GetName() override;
    // What the description grants for the file formats the device kind
    // handles (none yet: its transfers come with the device kind).
    const DataTypes_t& GetDataTypes() override;
    // The "Id" of the unit's description file.
    std::uint32_t GetUnitId() override;
    // Rewrites the "DisplayName" of the description file on the unit; the
    // device keeps answering the old name until it is found again.
    void SetName(const std::wstring& name) override;
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;

    const std::wstring& GetRoot() const { return m_root; }
    const std::wstring& GetDisplayName() const { return m_displayName; }
    const std::wstring& GetDeviceFilePath() const { return m_deviceFilePath; }
    VorlixDeviceFileIntf_t& GetDescription() const { return *m_description; }

private:
    std::wstring m_root;
    std::wstring m_displayName;
    std::wstring m_deviceFilePath;
    glo::AutoPtr_t<VorlixDeviceFileIntf_t> m_description;
    std::wstring m_name;
};

}  // namespace dvx
