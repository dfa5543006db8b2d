#pragma once
// The libusb backend of the driver layer: the maker's USB devices found by
// vendor and product id and named by where they are plugged in, each family
// of devices speaking its own set of control requests over the transfers of
// an open device. Transfers are asynchronous underneath: a
// request waits for its transfer, its abort event and its time-out together,
// and cancels the transfer before it returns, so none is ever left pending.
//
// The card programmers' two families and the GPS units are built in. The
// libusb types stay in the implementation.

#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace usb {

std::shared_ptr<DeviceDriverIntf_t> MakeLibusbDriver();
// Whether libusb starts in this process.
bool IsLibusbAvailable();

// An open USB device whose first interface the backend has claimed. Device
// files opened on the same device in one process share it, as two handles of
// one driver share one piece of hardware. Every transfer answers a Windows
// error code: 21 when the device has gone, 1117 for a stall (a stalled bulk
// pipe is cleared again) or another transfer error, 1460 on time-out, 995
// when cancelled.
class UsbDevice_t {
public:
    enum class EndpointType_t : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };
    struct Endpoint_t {
        std::uint8_t address = 0;  // bit 7 set: from the device
        EndpointType_t type = EndpointType_t::Bulk;
        std::uint16_t maxPacketSize = 0;
        bool IsIn() const { return (address & 0x80) != 0; }
    };

    virtual ~UsbDevice_t() = default;

    // The claimed interface's endpoints in descriptor order.
    virtual const std::vector<Endpoint_t>& GetEndpoints() const = 0;
    // A bulk or interrupt transfer; its direction is the endpoint's.
    virtual std::uint32_t Transfer(const Endpoint_t& endpoint, void* data, std::uint32_t size, std::uint32_t& done,
                                   const DriverWait_t& wait) = 0;
    // A control transfer on the default pipe; bit 7 of the request type gives
    // the direction of the data stage.
    virtual std::uint32_t ControlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                          std::uint16_t index, void* data, std::uint16_t size, std::uint32_t& done,
                                          const DriverWait_t& wait) = 0;
    // Cancels the transfers in flight on the endpoint, of every device file
    // of this device; each of them fails with 995.
    virtual void CancelTransfers(std::uint8_t endpointAddress) = 0;
    // A USB reset of the device; it keeps its address and claimed interface.
    virtual std::uint32_t Reset() = 0;
    // Its ids and serial number, read when it was opened.
    virtual const DeviceIdentity_t& GetIdentity() const = 0;
};

// A family of devices: the prefix its finders ask for it by, its built-in
// ids, the setting that adds ids, and the device file it speaks (nothing
// when the device lacks what the file needs: the open fails with 50). Every
// device is named by where it is plugged in ("usb:BUS-PORTS",
// USB_DeviceIds.h), and a name opens the device at that place with the file
// of the first family whose ids it has. A device of an exclusive family has
// one open device file at a time; a second open fails with 32 (a sharing
// violation).
struct UsbFamily_t {
    std::wstring prefix;
    std::vector<UsbId_t> ids;
    std::wstring idsSetting;
    std::function<std::unique_ptr<DeviceFileIntf_t>(std::shared_ptr<UsbDevice_t>)> makeFile;
    DeviceKind_t kind = DeviceKind_t::CardProgrammer;
    bool exclusive = false;
};

// Adds a family beside the card programmers'; effective for libusb drivers
// made afterwards.
void RegisterUsbFamily(UsbFamily_t family);

// The device file of a card programmer: the programmer driver's control
// requests (USB_ProgrammerControls.h) as vendor requests and bulk transfers.
std::unique_ptr<DeviceFileIntf_t> MakeProgrammerFile(std::shared_ptr<UsbDevice_t> device);

// The device file of a GPS unit (USB_GpsControls.h) on the unit's interface
// with an interrupt IN, a bulk IN and a bulk OUT endpoint: the version
// request answers LibusbInterfaceVersion, the packet size is bulk OUT's
// largest packet, interrupt reads take the interrupt pipe, reads and writes
// the bulk pipes. Nothing for a device without those endpoints.
std::unique_ptr<DeviceFileIntf_t> MakeGpsUnitFile(std::shared_ptr<UsbDevice_t> device);

}  // namespace usb
