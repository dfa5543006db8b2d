#pragma once
// The simulator as the simulator backend of the USB driver layer
// (USB_DeviceDriver.h): device files of the device folder, opened by path.
// An entry's "type" line says what it simulates: the card programmers
// ("card-programmer") are this library's own, driven by the control requests
// of DEVSIM_DeviceFile.h; other kinds of device (the GPS units of
// platform/gpssim) register the type of their entries and how a device file
// of one opens.
//
// Every program and test that links devsim registers it at start-up
// (DEVSIM_DriverRegistration.cpp comes with the library); the driver layer
// then serves the process with it unless the setting "UsbDriver" asks for
// libusb or there is no device folder to simulate.

#include "USB_DeviceDriver.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace devsim {

// Offers the simulator to the driver layer; more calls change nothing.
void RegisterDriver();

// A kind of simulated device beside the card programmers: the "type" of its
// entries, the kind the driver layer lists it as, and how a device file of
// an entry opens (nothing and a Windows error code when it cannot).
struct EntryKind_t {
    std::string type;
    usb::DeviceKind_t kind = usb::DeviceKind_t::GpsUnit;
    std::function<std::unique_ptr<usb::DeviceFileIntf_t>(const std::filesystem::path& entry, std::uint32_t& error)>
        open;
};

// A second registration of a type replaces nothing.
void RegisterEntryKind(EntryKind_t kind);

// The value of an entry's "type" line; nothing when the file is missing or
// has none.
std::optional<std::string> ReadEntryType(const std::filesystem::path& entry);

// Test hook: called with the control code as each control request of this
// process reaches a simulated programmer, before the programmer looks at it,
// so that a test can stop, pull or fail a transfer at any request it counts
// (setting the caller's abort event, editing the entry). Empty: none.
void SetRequestHook(std::function<void(std::uint32_t code)> hook);

}  // namespace devsim
