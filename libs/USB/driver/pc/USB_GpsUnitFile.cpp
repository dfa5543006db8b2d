// A GPS unit's driver requests on a USB device: the two information requests
// answered from the descriptors, the interrupt read on the interrupt IN
// endpoint, reads and writes on the bulk endpoints.

#include "USB_GpsControls.h"
#include "USB_LibusbDriver.h"
#include "WIN_Error.h"

#include <algorithm>

namespace usb {

namespace {

using Endpoint_t = UsbDevice_t::Endpoint_t;
using EndpointType_t = UsbDevice_t::EndpointType_t;

// The first match in descriptor order wins. The pointer leads into the caller's vector and is good
// only as long as that vector is.
const Endpoint_t* FindEndpoint(const std::vector<Endpoint_t>& endpoints, EndpointType_t type, bool in) {
    const auto found = std::find_if(endpoints.begin(), endpoints.end(), [&](const Endpoint_t& endpoint) {
        return endpoint.type == type && endpoint.IsIn() == in;
    });
    return found == endpoints.end() ? nullptr : &*found;
}

// Shifting byte by byte gives the same result on any host and needs no alignment of the buffer:
// 512 in two bytes is 00 02.
void PutLittleEndian(void* out, std::uint32_t value, std::uint32_t size) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

class GpsUnitFile_t : public DeviceFileIntf_t {
public:
    GpsUnitFile_t(std::shared_ptr<UsbDevice_t> device, const Endpoint_t& interruptIn, const Endpoint_t& bulkIn,
                  const Endpoint_t& bulkOut)
        : m_device(std::move(device)), m_interruptIn(interruptIn), m_bulkIn(bulkIn), m_bulkOut(bulkOut) {}

    std::uint32_t Control(std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outSize,
                          std::uint32_t& done, const DriverWait_t& wait) override {
        done = 0;
        // A null buffer of size 0 passes: the two information requests then fail as too small, and
        // the interrupt read becomes a transfer of no bytes.
        if (outSize != 0 && out == nullptr) {
            return win::ErrorInvalidParameter;
        }
        switch (code) {
        case gps::InterfaceVersion: return Answer(gps::LibusbInterfaceVersion, 4, out, outSize, done);
        // Bits 11 and 12 of a high-speed endpoint count extra transactions, not bytes.
        case gps::PacketSize: return Answer(m_bulkOut.maxPacketSize & 0x7FFu, 2, out, outSize, done);
        case gps::InterruptRead:
            // A buffer of 4096 bytes still asks for only 64, a smaller one for its own size.
            return m_device->Transfer(m_interruptIn, out, std::min(outSize, gps::InterruptPieceSize), done, wait);
        default: return win::ErrorInvalidFunction;
        }
    }

    std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t& done, const DriverWait_t& wait) override {
        return m_device->Transfer(m_bulkIn, buffer, size, done, wait);
    }

    // A write of no bytes is the zero-length packet that ends a transfer.
    std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done,
                        const DriverWait_t& wait) override {
        // Transfer takes one pointer type for both directions; on an OUT endpoint the data is only
        // read, so the cast changes nothing for the caller.
        return m_device->Transfer(m_bulkOut, const_cast<void*>(data), size, done, wait);
    }

    // The file shares ownership of the device, so the handle stays open as long as the file lives.
    // A unit that was unplugged shows in the error of the next transfer instead.
    bool IsValid() const override { return true; }

    // Cancelling goes by endpoint address on the shared device, so it reaches requests that other
    // threads are waiting for.
    void Cancel() override {
        for (const Endpoint_t* endpoint : {&m_interruptIn, &m_bulkIn, &m_bulkOut}) {
            m_device->CancelTransfers(endpoint->address);
        }
    }

private:
    static std::uint32_t Answer(std::uint32_t value, std::uint32_t size, void* out, std::uint32_t outSize,
                                std::uint32_t& done) {
        // Checked before anything is written: a buffer that is too small stays untouched, and done
        // keeps the 0 that Control gave it.
        if (outSize < size) {
            return win::ErrorInsufficientBuffer;
        }
        PutLittleEndian(out, value, size);
        done = size;
        return win::ErrorSuccess;
    }

    // Holding the device keeps it open; the endpoints are copies, so they do not depend on the
    // device's list.
    const std::shared_ptr<UsbDevice_t> m_device;
    const Endpoint_t m_interruptIn;
    const Endpoint_t m_bulkIn;
    const Endpoint_t m_bulkOut;
};

}  // namespace

std::unique_ptr<DeviceFileIntf_t> MakeGpsUnitFile(std::shared_ptr<UsbDevice_t> device) {
    const std::vector<Endpoint_t>& endpoints = device->GetEndpoints();
    const Endpoint_t* interruptIn = FindEndpoint(endpoints, EndpointType_t::Interrupt, true);
    const Endpoint_t* bulkIn = FindEndpoint(endpoints, EndpointType_t::Bulk, true);
    const Endpoint_t* bulkOut = FindEndpoint(endpoints, EndpointType_t::Bulk, false);
    if (interruptIn == nullptr || bulkIn == nullptr || bulkOut == nullptr) {
        return nullptr;
    }
    // Moving the pointer hands over ownership only. The device and its endpoint list stay where
    // they are, so the three pointers are still good while the constructor copies from them.
    return std::make_unique<GpsUnitFile_t>(std::move(device), *interruptIn, *bulkIn, *bulkOut);
}

}  // namespace usb
