#pragma once
// The device settings under the program's settings key, shared by the device
// dialog and the device kinds. Building the object reads every value once and
// writes a missing one (or one of the wrong type) back at once with its
// default.

#include "GLO_NonCopyable.h"
#include "WIN_ConstRegValue.h"

#include <string>

namespace dvx {

class DeviceSettings_t : public glo::NonCopyable_t {
public:
    // The one object over the program's settings key, built on first use.
    static DeviceSettings_t& Instance();

    // The same values under another key.
    explicit DeviceSettings_t(const win::RegKey_t& key);

    // The name of the device chosen last in the device dialog.
    win::RegValue_t<std::wstring>& LastDevice() { return m_lastDevice; }
    win::RegValue_t<std::wstring>& PpdLocation() { return m_ppdLocation; }
    win::RegValue_t<std::wstring>& PalmLocation() { return m_palmLocation; }
    win::RegValue_t<std::wstring>& SerialBaudRate() { return m_serialBaudRate; }
    win::RegValue_t<bool>& TurnOff() { return m_turnOff; }
    win::RegValue_t<bool>& RouteCalcData() { return m_routeCalcData; }
    win::RegValue_t<std::wstring>& WindowsMobileLocation() { return m_windowsMobileLocation; }

private:
    win::RegValue_t<std::wstring> m_lastDevice;
    win::RegValue_t<std::wstring> m_ppdLocation;
    win::RegValue_t<std::wstring> m_palmLocation;
    win::RegValue_t<std::wstring> m_serialBaudRate;
    win::RegValue_t<bool> m_turnOff;
    win::RegValue_t<bool> m_routeCalcData;
    win::RegValue_t<std::wstring> m_windowsMobileLocation;
};

// A string of the program's settings that is never written with a default:
// empty when it is not set or cannot be read.
std::wstring ReadOptionalSetting(const wchar_t* name);

}  // namespace dvx
