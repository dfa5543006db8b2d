// Built with its device kind; until then building one is a programming
// error.

#include "DVX_VorlixMassStorage.h"

namespace dvx {

VorlixMassStorage_t::VorlixMassStorage_t(const std::wstring&, const std::wstring&, const std::wstring&,
                                         VorlixDeviceFileFactory_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

VorlixMassStorage_t::~VorlixMassStorage_t() = default;

const std::wstring& VorlixMassStorage_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& VorlixMassStorage_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

std::uint32_t VorlixMassStorage_t::GetUnitId() { throw glo::Assert_t(__FILE__, __LINE__); }

void VorlixMassStorage_t::SetName(const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

glo::Optional_t<std::uint64_t> VorlixMassStorage_t::GetMapCapacity() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
