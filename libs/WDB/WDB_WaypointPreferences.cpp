#include "WDB_WaypointPreferences.h"

#include "GLO_Exception.h"
#include "GLO_String.h"

namespace wdb {

namespace {

// A value outside its range takes its default, stored at once.
template <typename T, typename Valid>
void Check(win::RegValue_t<T>& value, Valid valid) {
    if (!valid(value.GetValue())) {
        GLO_ASSERT(value.GetDefault().IsSet());
        value.Set(value.GetDefault().Get());
    }
}

}  // namespace

WaypointPreferences_t& WaypointPreferences_t::Instance() {
    static WaypointPreferences_t preferences(win::GetProgramSettingsKey());
    return preferences;
}

WaypointPreferences_t::WaypointPreferences_t(const win::RegKey_t& parent)
    : m_key(parent, L"Waypoint"),
      m_name(m_key, L"Name", std::wstring()),
      m_symbol(m_key, L"Symbol", DefaultSymbol),
      m_display(m_key, L"Display", DefaultDisplay),
      m_options(m_key, L"User's Options", DefaultOptions),
      m_nameLength(m_key, L"Waypoint Name Length", DefaultNameLength) {
    Check(m_symbol, [](Symbol_t symbol) { return IsValidSymbol(symbol); });
    Check(m_display, [](DisplayMode_t mode) { return IsValidDisplayMode(mode); });
    Check(m_options, [](Choices_t options) { return options <= Choice1; });
    // Every database asserts a length above 2: a damaged setting must not
    // stop every transfer and import.
    Check(m_nameLength, [](unsigned int length) { return length > 2 && length <= LongestNameLength; });
}

std::wstring WaypointPreferences_t::GetNamePrefix() const { return glo::TrimRight(m_name.GetValue()); }

}  // namespace wdb
