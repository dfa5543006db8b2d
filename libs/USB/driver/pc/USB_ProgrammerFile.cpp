// The card programmer's driver requests on a USB device: the vendor request
// block becomes a control transfer on the default pipe, the bulk pipes are
// the endpoints of the programmer's interface in descriptor order.

#include "USB_LibusbDriver.h"
#include "USB_ProgrammerControls.h"
#include "WIN_Error.h"

#include <optional>

namespace usb {

namespace {

// Serves driver-style requests by turning each control code into a call on the shared USB device.
// Control is the working entry: bulk and abort codes first resolve their parameter block to an
// endpoint through Pipe, while vendor requests are unpacked into the fields of a control transfer.
// Stream reads and writes are refused. The object keeps no state besides the device pointer, and
// results come back as Windows error codes with the byte count in done.
class ProgrammerFile_t : public DeviceFileIntf_t {
public:
    explicit ProgrammerFile_t(std::shared_ptr<UsbDevice_t> device) : m_device(std::move(device)) {}

    std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                          std::uint32_t& done, const DriverWait_t& wait) override {
        // Cleared before any check, so a refused request reports zero bytes and not the caller's
        // old value.
        done = 0;
        if (outSize != 0 && out == nullptr) {
            return win::ErrorInvalidParameter;
        }
        const auto* block = static_cast<const std::uint8_t*>(in);
        switch (code) {
        case control::BulkRead:
        case control::BulkWrite: {
            const bool read = code == control::BulkRead;
            const UsbDevice_t::Endpoint_t* pipe = Pipe(block, inSize);
            // The null test must come first, since the other two read through the pointer. The
            // direction has to match the code: a BulkWrite naming an IN endpoint is refused before
            // any transfer starts.
            if (pipe == nullptr || pipe->IsIn() != read || pipe->type != UsbDevice_t::EndpointType_t::Bulk) {
                return win::ErrorInvalidParameter;
            }
            // The out buffer serves both directions: a bulk write sends its bytes from there,
            // because the input block only names the pipe.
            return m_device->Transfer(*pipe, out, outSize, done, wait);
        }
        case control::VendorRequest: return VendorRequest(block, inSize, out, outSize, done, wait);
        case control::AbortPipe: {
            const UsbDevice_t::Endpoint_t* pipe = Pipe(block, inSize);
            if (pipe == nullptr) {
                return win::ErrorInvalidParameter;
            }
            // Cancelling goes by endpoint address, not by the pipe index carried in the block.
            m_device->CancelTransfers(pipe->address);
            return win::ErrorSuccess;
        }
        case control::Reset: return m_device->Reset();
        default: return win::ErrorInvalidFunction;
        }
    }

    // The programmer has no stream pipes of its own.
    std::uint32_t Read(void*, std::uint32_t, std::uint32_t& done, const DriverWait_t&) override {
        done = 0;
        return win::ErrorInvalidFunction;
    }
    std::uint32_t Write(const void*, std::uint32_t, std::uint32_t& done, const DriverWait_t&) override {
        done = 0;
        return win::ErrorInvalidFunction;
    }

    bool IsValid() const override { return true; }
    std::optional<DeviceIdentity_t> Identify() const override { return m_device->GetIdentity(); }

private:
    // The endpoint a 4-byte pipe block names, if there is one.
    const UsbDevice_t::Endpoint_t* Pipe(const std::uint8_t* block, std::uint32_t size) const {
        if (block == nullptr || size != control::PipeBlockSize) {
            return nullptr;
        }
        // Little-endian index into the endpoint list: bytes 01 00 00 00 give 1, the second
        // endpoint. An index equal to the list's size is already out of range and gives null.
        const std::uint32_t pipe = std::uint32_t{block[0]} | (std::uint32_t{block[1]} << 8) |
                                   (std::uint32_t{block[2]} << 16) | (std::uint32_t{block[3]} << 24);
        const auto& endpoints = m_device->GetEndpoints();
        return pipe < endpoints.size() ? &endpoints[pipe] : nullptr;
    }

    // Direction, type, recipient, reserved, request, padding, value, index.
    std::uint32_t VendorRequest(const std::uint8_t* block, std::uint32_t size, void* data, std::uint32_t dataSize,
                                std::uint32_t& done, const DriverWait_t& wait) {
        // The limits keep each field within its bits of the request type, 1 for direction, 2 for
        // type and 5 for recipient, so none spills into its neighbour. A size of 0x10000 would be
        // cut to 0 by the 16-bit cast below.
        if (block == nullptr || size != control::VendorRequestBlockSize || block[0] > 1 || block[1] > 3 ||
            block[2] > 31 || dataSize > 0xFFFF) {
            return win::ErrorInvalidParameter;
        }
        // Direction 1, type 2, recipient 0 gives 0x80 | 0x40 | 0 = 0xC0.
        const auto requestType = static_cast<std::uint8_t>((block[0] << 7) | (block[1] << 5) | block[2]);
        const auto value = static_cast<std::uint16_t>(block[6] | (block[7] << 8));
        const auto index = static_cast<std::uint16_t>(block[8] | (block[9] << 8));
        return m_device->ControlTransfer(requestType, block[4], value, index, data,
                                         static_cast<std::uint16_t>(dataSize), done, wait);
    }

    std::shared_ptr<UsbDevice_t> m_device;
};

}  // namespace

std::unique_ptr<DeviceFileIntf_t> MakeProgrammerFile(std::shared_ptr<UsbDevice_t> device) {
    return std::make_unique<ProgrammerFile_t>(std::move(device));
}

}  // namespace usb
