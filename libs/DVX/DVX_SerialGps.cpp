// Built with its device kind; until then building one is a programming
// error.

#include "DVX_SerialGps.h"

namespace dvx {

SerialGps_t::SerialGps_t(const xfr::FoundDevice_t&, CapabilitiesFinderList_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

SerialGps_t::~SerialGps_t() = default;

const std::wstring& SerialGps_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& SerialGps_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

bool SerialGps_t::HasSettings(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

QWidget* SerialGps_t::CreateSettingsPane(const DataTypes_t&, QWidget*) { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
