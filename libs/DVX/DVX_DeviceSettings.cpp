/*
 * Binds each device setting to its named value and default under one settings key, and reads
 * optional strings separately, so that looking one up never creates it.
 */
#include "DVX_DeviceSettings.h"

#include "GLO_Exception.h"

namespace dvx {

DeviceSettings_t& DeviceSettings_t::Instance() {
    // Concurrent first calls build the object once; a constructor that raises is run again at the
    // next call.
    static DeviceSettings_t settings(win::GetProgramSettingsKey());
    return settings;
}

DeviceSettings_t::DeviceSettings_t(const win::RegKey_t& key)
    : m_lastDevice(key, L"LastDevice", std::wstring()),
      m_ppdLocation(key, L"PpdLocation", std::wstring()),
      m_palmLocation(key, L"PalmLocation", std::wstring()),
      m_serialBaudRate(key, L"SerialBaudRate", std::wstring()),
      m_turnOff(key, L"TurnOff", true),
      m_routeCalcData(key, L"RouteCalcData", true),
      m_windowsMobileLocation(key, L"WindowsMobileLocation", std::wstring()) {}

std::wstring ReadOptionalSetting(const wchar_t* name) {
    try {
        const win::ConstRegValue_t<std::wstring> value(win::GetProgramSettingsKey(), name);
        // Unset, unreadable and set but empty look the same to the caller.
        return value.IsSet() ? value.GetValue() : std::wstring();
    } catch (const glo::Exception_t&) {
        return std::wstring();  // an unreadable value names nothing
    }
}

}  // namespace dvx
