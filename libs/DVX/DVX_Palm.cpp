// Built with its device kind; until then building one is a programming
// error.

#include "DVX_Palm.h"

namespace dvx {

Palm_t::Palm_t(const std::wstring&, CapabilitiesFinderList_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

Palm_t::~Palm_t() = default;

const std::wstring& Palm_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& Palm_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

bool Palm_t::HasSettings(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

QWidget* Palm_t::CreateSettingsPane(const DataTypes_t&, QWidget*) { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
