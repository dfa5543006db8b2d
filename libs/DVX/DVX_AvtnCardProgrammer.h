#pragma once
// The USB aviation data card programmer, the target of the flight plan
// wizard's card image. The aviation layer reaches the programmer through its
// device path.

#include "DVX_Device.h"
#include "USB_DeviceDriver.h"

#include <optional>
#include <string>

namespace dvx {

class AvtnCardProgrammer_t : public Device_t {
public:
    AvtnCardProgrammer_t(const std::wstring& name, const std::wstring& devicePath);
    ~AvtnCardProgrammer_t() override;

    const std::wstring& GetName() override;
    // {17, 42}.
    const DataTypes_t& GetDataTypes() override;
    // The device path: the name is only the programmer's place in a search.
    std::wstring GetIdentity() override;
    virtual const std::wstring& GetDevicePath() const;

    // The programmer that was found at the path (its USB ids and serial
    // number), where the driver tells it: a card is written only by that
    // programmer, never by another plugged in at its place since.
    const std::optional<usb::DeviceIdentity_t>& GetProgrammerIdentity() const { return m_programmer; }
    void SetProgrammerIdentity(const std::optional<usb::DeviceIdentity_t>& programmer) { m_programmer = programmer; }

private:
    std::wstring m_name;
    std::wstring m_devicePath;
    std::optional<usb::DeviceIdentity_t> m_programmer;
};

}  // namespace dvx
