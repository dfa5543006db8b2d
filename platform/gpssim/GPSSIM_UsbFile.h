#pragma once
// The USB front end of the simulated GPS unit: a device file of the USB
// driver layer (USB_DeviceDriver.h, requests of USB_GpsControls.h) for the
// entry "\\.\NAME", standing before the same unit model as every front end.
//
// The transport is the unit's USB protocol: every packet is a 12-byte header
// (layer, three reserved bytes, packet id, two reserved bytes, data size;
// little-endian) and its data. The PC writes packets on the bulk OUT pipe, in
// pieces; a zero-length write is taken and traced. The unit answers
//   layer 0, id 5  (start a session)  → 6 with the unit id on the interrupt pipe
//   layer 0, id 16 (size request)     → 17 with usb.max-transfer on the interrupt pipe
//   layer 20                          → the unit model's answers on the bulk IN pipe,
//                                       announced by the layer-0 packet 2 (data
//                                       available) on the interrupt pipe
// An interrupt read waits until the unit has something to say; a bulk read
// never waits: after the unit's last packet it returns no bytes, which ends
// the burst. A piece that fills a read exactly and ends its packet is
// followed by a read of no bytes, as on the wire.
//
// Faults of the entry: fault.no-session, fault.no-max-transfer, fault.slow
// (answers come late), and removing the entry (every later request fails
// with 21, the device that is not ready). One device file per unit at a
// time, whichever user opens it: a second open fails with 32, and one of a
// user who may not change the device folder with 5. With trace on, each write appends
// "usb out SIZE" to NAME.trace.

#include "USB_DeviceDriver.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace gpssim {

// The device file of the unit whose entry is given; nothing and a Windows
// error code when it cannot be opened (2: no such entry, 13: no GPS unit's
// entry, 32: open already, 5: closed to this user).
std::unique_ptr<usb::DeviceFileIntf_t> OpenUsbUnit(const std::filesystem::path& entry, std::uint32_t& error);

// Makes the units reachable through the simulator backend of the driver
// layer ("gps-unit" entries); every program and test that links gpssim does
// this at start-up.
void RegisterUsbFrontEnd();

// Test hook: called as each request of this process (a control request, a
// read or a write) reaches a unit through this front end, before the unit
// looks at it, so that a test can tell when a transfer reached the unit.
// Empty: none.
void SetUsbRequestHook(std::function<void()> hook);

}  // namespace gpssim
