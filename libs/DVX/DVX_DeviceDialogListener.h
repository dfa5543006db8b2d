#pragma once
// Told whenever the choice of the device dialog changes.

namespace dvx {

class DeviceDialogListener_t {
public:
    virtual ~DeviceDialogListener_t() = default;
    virtual void OnDeviceChanged() = 0;

protected:
    DeviceDialogListener_t() = default;
    DeviceDialogListener_t(const DeviceDialogListener_t&) = default;
    DeviceDialogListener_t& operator=(const DeviceDialogListener_t&) = default;
};

}  // namespace dvx
