// Built with its device kind; until then building one is a programming
// error.

#include "DVX_PocketPD.h"

namespace dvx {

PocketPD_t::PocketPD_t(CapabilitiesFinderList_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

PocketPD_t::~PocketPD_t() = default;

const std::wstring& PocketPD_t::GetName() { throw glo::Assert_t(__FILE__, __LINE__); }

const DataTypes_t& PocketPD_t::GetDataTypes() { throw glo::Assert_t(__FILE__, __LINE__); }

bool PocketPD_t::HasSettings(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

QWidget* PocketPD_t::CreateSettingsPane(const DataTypes_t&, QWidget*) { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
