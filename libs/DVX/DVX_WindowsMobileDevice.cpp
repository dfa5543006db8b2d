// Built with its device kind; until then building one is a programming
// error.

#include "DVX_WindowsMobileDevice.h"

namespace dvx {

WindowsMobileDevice_t::WindowsMobileDevice_t(const std::wstring&, VorlixDeviceFileFactory_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

WindowsMobileDevice_t::~WindowsMobileDevice_t() = default;

const std::wstring& WindowsMobileDevice_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& WindowsMobileDevice_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
