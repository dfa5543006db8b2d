/*
 * Builds the shared settings object on first request, with defaults that have every serial port of
 * the machine searched.
 */
#include "DVX_SerialSearchSettings.h"

namespace dvx {

SerialSearchSettings_t& SerialSearchSettings_t::Instance() {
    static SerialSearchSettings_t settings(win::GetProgramSettingsKey());
    return settings;
}

SerialSearchSettings_t::SerialSearchSettings_t(const win::RegKey_t& key)
    : m_serialPort(key, L"SerialPort", std::wstring(L"Automatic")),
      m_doSerial(key, L"DoSerial", true),
      m_doAutoSerial(key, L"DoAutoSerial", true) {}

}  // namespace dvx
