// Built with its device kind; until then building one is a programming
// error.

#include "DVX_UsbGps.h"

namespace dvx {

UsbGps_t::UsbGps_t(const std::wstring&, CapabilitiesFinderList_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

UsbGps_t::~UsbGps_t() = default;

const std::wstring& UsbGps_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& UsbGps_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
