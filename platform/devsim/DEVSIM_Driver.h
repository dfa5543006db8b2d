#pragma once
// The simulator as the simulator backend of the USB driver layer
// (USB_DeviceDriver.h): device files of the device folder, opened by path,
// driven by the control requests of DEVSIM_DeviceFile.h.
//
// Every program and test that links devsim registers it at start-up
// (DEVSIM_DriverRegistration.cpp comes with the library); the driver layer
// then serves the process with it unless the setting "UsbDriver" asks for
// libusb or there is no device folder to simulate.

namespace devsim {

// Offers the simulator to the driver layer; more calls change nothing.
void RegisterDriver();

}  // namespace devsim
