#pragma once
// The serial search settings under the program's settings key: which serial
// ports the search for GPS units examines, if any.

#include "GLO_NonCopyable.h"
#include "SPO_Enumerate.h"
#include "WIN_ConstRegValue.h"

#include <string>

namespace dvx {

class SerialSearchSettings_t : public glo::NonCopyable_t, public spo::SerialSearchSettingsIntf_t {
public:
    // The one object over the program's settings key, built on first use.
    static SerialSearchSettings_t& Instance();

    explicit SerialSearchSettings_t(const win::RegKey_t& key);

    // The one port to examine while "DoAutoSerial" is false.
    win::RegValue_t<std::wstring>& SerialPort() { return m_serialPort; }
    // Whether serial ports are searched at all.
    win::RegValue_t<bool>& DoSerial() { return m_doSerial; }
    // Whether every serial port of the machine is examined.
    win::RegValue_t<bool>& DoAutoSerial() { return m_doAutoSerial; }

    bool GetDoSerial() const override { return m_doSerial.GetValue(); }
    bool GetDoAutoSerial() const override { return m_doAutoSerial.GetValue(); }
    std::wstring GetSerialPort() const override { return m_serialPort.GetValue(); }

private:
    win::RegValue_t<std::wstring> m_serialPort;
    win::RegValue_t<bool> m_doSerial;
    win::RegValue_t<bool> m_doAutoSerial;
};

}  // namespace dvx
