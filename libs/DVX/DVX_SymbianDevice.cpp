// Built with its device kind; until then building one is a programming
// error.

#include "DVX_SymbianDevice.h"

namespace dvx {

SymbianDevice_t::SymbianDevice_t(const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

SymbianDevice_t::~SymbianDevice_t() = default;

const std::wstring& SymbianDevice_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& SymbianDevice_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
