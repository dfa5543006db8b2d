#pragma once
// The device manager's side of a driver install: udev re-reads its rules and
// replays the add events of the devices with given ids. Behind a class that a
// test replaces, as the other system facts are.

#include <cstdint>
#include <memory>

class CUdevControl {
public:
    virtual ~CUdevControl() = default;
    // "udevadm control --reload"; true when udev took the request.
    virtual bool Reload() const;
    // "udevadm trigger --action=add" for the USB devices of the vendor and
    // product; true when udevadm ran without error.
    virtual bool Trigger(std::uint16_t vendor, std::uint16_t product) const;

    static const CUdevControl& Get();
    // Installs another control (null: the system's again) and returns the previous one.
    static std::unique_ptr<CUdevControl> Replace(std::unique_ptr<CUdevControl> control);
};
