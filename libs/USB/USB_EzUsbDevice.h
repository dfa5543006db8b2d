#pragma once
// One open connection to a device file of the programmer's USB driver, and the
// enumeration of the programmers that are plugged in. The driver is the one
// the driver layer chose for the process (USB_DeviceDriver.h): the simulator
// or libusb.

#include "GLO_NonCopyable.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win {
class Event_t;
}

namespace usb {

class DeviceFileIntf_t;

// A programmer found plugged in: its device path, the driver's error code
// when it would not open (0 when it did): 32 when another program holds it,
// 5 when this user may not use it; and its USB ids.
struct ProgrammerFound_t {
    std::wstring path;
    std::uint32_t error = 0;
    UsbId_t id;
    // The programmer itself, where the driver tells it (one that opened).
    std::optional<DeviceIdentity_t> identity;

    friend bool operator==(const ProgrammerFound_t&, const ProgrammerFound_t&) = default;
};

// The programmers of the prefix's family among the names the driver gives
// (the 32 names of the prefix in index order, or on libusb those plugged in
// by their places on the bus): every name that is there, whether it opened
// or not. Only a name with no device behind it (2, 3, 21) is left out.
std::vector<ProgrammerFound_t> ProbeProgrammers(win::Event_t& abortEvent, const std::wstring& prefix);
// The device paths among those names that open, in the same order.
std::vector<std::wstring> EnumerateProgrammers(win::Event_t& abortEvent, const std::wstring& prefix);
std::vector<std::wstring> FindDataCardProgrammers(win::Event_t& abortEvent);
std::vector<std::wstring> FindAviationCardProgrammers(win::Event_t& abortEvent);

// Every control call is synchronous. After each one the abort event is
// polled: when it is set, glo::Terminate_t is raised whatever the call gave;
// otherwise a failed call raises usb::EzUsbDeviceError_t with the driver's
// error code. On USB a call still running when the abort event is set is
// cancelled, and one that takes longer than ProgrammerRequestTimeout
// (HeldRequestTimeout under an AbortHold_t) fails with 1460; a programmer
// that went away fails with 21, a stall with 1117.
class EzUsbDevice_t : private glo::NonCopyable_t {
public:
    // Opens the device file; usb::EzUsbDeviceError_t when it cannot. The abort
    // event stays the caller's and must outlive the connection.
    EzUsbDevice_t(win::Event_t& abortEvent, const std::wstring& devicePath);
    virtual ~EzUsbDevice_t();

    void BulkRead(std::uint32_t pipe, void* buffer, std::uint32_t size, std::uint32_t& received);
    void BulkWrite(std::uint32_t pipe, const void* data, std::uint32_t size, std::uint32_t& sent);
    void VendorRequestOut(std::uint8_t request, const void* data, std::uint32_t size, std::uint16_t value,
                          std::uint16_t index);
    // A failure carries a description of the request in its message.
    void VendorRequestIn(std::uint8_t request, void* buffer, std::uint32_t size, std::uint16_t value,
                         std::uint16_t index);
    void AbortPipe(std::uint32_t pipe);
    void Reset();

    const std::wstring& GetDevicePath() const { return m_devicePath; }
    // The device the connection is open on, where the driver tells it.
    std::optional<DeviceIdentity_t> Identify() const;

    // How long a request under a hold may take on USB: a Stop waits for the
    // held requests, so one that hangs must fail long before the request
    // time-out. Each held request moves one transfer unit (64 KB) at most.
    static constexpr std::uint32_t HeldRequestTimeout = 2000;  // milliseconds

    // While a hold lives, the abort event neither cancels nor ends the
    // connection's requests: for the few requests that must not stop half
    // way; one that hangs fails after HeldRequestTimeout. A set event
    // ends the first request after the last hold.
    class AbortHold_t : private glo::NonCopyable_t {
    public:
        explicit AbortHold_t(EzUsbDevice_t& device) : m_device(device) { ++m_device.m_abortHolds; }
        ~AbortHold_t() { --m_device.m_abortHolds; }

    private:
        EzUsbDevice_t& m_device;
    };

private:
    // Sends one control call and polls the abort event; the driver's error
    // code, 0 on success.
    std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize, std::uint32_t& returned);
    std::wstring DescribeRequest(std::uint8_t request, const void* buffer, std::uint32_t size,
                                 std::uint16_t value, std::uint16_t index) const;

    win::Event_t& m_abortEvent;
    unsigned m_abortHolds = 0;
    std::unique_ptr<DeviceFileIntf_t> m_file;
    std::wstring m_devicePath;
};

}  // namespace usb
