// The parts of the mass-storage unit that live with the device framework: it
// is built from its description, and answers its name, unit id and renaming
// from it. Its transfers and map capacity come with its device kind and are a
// programming error until then.

#include "DVX_VorlixMassStorage.h"

#include "DVX_VorlixDeviceFileFactory.h"

namespace dvx {

VorlixMassStorage_t::VorlixMassStorage_t(const std::wstring& root, const std::wstring& displayName,
                                         const std::wstring& deviceFilePath, VorlixDeviceFileFactory_t& factory)
    : m_root(root),
      m_displayName(displayName),
      m_deviceFilePath(deviceFilePath),
      m_description(factory.Create(deviceFilePath)) {}

VorlixMassStorage_t::~VorlixMassStorage_t() = default;

const std::wstring& VorlixMassStorage_t::GetName() {
    m_name = m_description->GetDisplayName().Get();
    return m_name;
}

const DataTypes_t& VorlixMassStorage_t::GetDataTypes() { return m_description->GetDataTypes(SupportedFormats_t()); }

std::uint32_t VorlixMassStorage_t::GetUnitId() { return m_description->GetUnitId(); }

void VorlixMassStorage_t::SetName(const std::wstring& name) { m_description->SetDisplayName(name); }

glo::Optional_t<std::uint64_t> VorlixMassStorage_t::GetMapCapacity() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
