// unity: alone (file-local names that another test source of its program defines too)
#include "USB_EzUsbDevice.h"

#include "GLO_Exception.h"
#include "USB_Bytes.h"
#include "USB_DeviceDriver.h"
#include "USB_Exception.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "impl/USB_WireBlocks.h"

#include <cwchar>
#include <sstream>

namespace usb {

namespace {

// Gives lower-case digits without a prefix, so 64 becomes "40"; 16 characters are ample for the 8
// digits of a 32-bit value and the terminator.
std::wstring Hex(unsigned value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%x", value);
    return text;
}

}  // namespace

// Tries to open each name the driver lists under the prefix. An entry with ErrorSuccess carries
// what Identify returned, and one with another code carries no identity.
std::vector<ProgrammerFound_t> ProbeProgrammers(win::Event_t& abortEvent, const std::wstring& prefix) {
    std::vector<ProgrammerFound_t> found;
    for (const ProgrammerName_t& name : GetDeviceDriver().ProgrammerNames(prefix, ProgrammerNameCount)) {
        const std::wstring& path = name.path;
        try {
            // The probe lives only inside the try block, so its device file is closed again before
            // the next name is tried and before a caller opens one of the paths.
            EzUsbDevice_t probe(abortEvent, path);
            found.push_back({path, win::ErrorSuccess, name.id, probe.Identify()});
        } catch (const EzUsbDeviceError_t& failure) {
            // Only "not there" means no programmer: one held by another
            // program or closed to this user is there, and the user is to
            // learn why it cannot be used.
            const std::uint32_t code = failure.GetCode();
            if (code != win::ErrorFileNotFound && code != win::ErrorPathNotFound && code != win::ErrorNotReady) {
                found.push_back({path, code, name.id, std::nullopt});
            }
        }
    }
    return found;
}

std::vector<std::wstring> EnumerateProgrammers(win::Event_t& abortEvent, const std::wstring& prefix) {
    std::vector<std::wstring> paths;
    for (const ProgrammerFound_t& programmer : ProbeProgrammers(abortEvent, prefix)) {
        // Programmers that are present but cannot be opened are dropped here; a caller who wants
        // their error codes must use ProbeProgrammers.
        if (programmer.error == win::ErrorSuccess) {
            paths.push_back(programmer.path);
        }
    }
    return paths;
}

std::vector<std::wstring> FindDataCardProgrammers(win::Event_t& abortEvent) {
    return EnumerateProgrammers(abortEvent, DataCardProgrammerPrefix);
}

std::vector<std::wstring> FindAviationCardProgrammers(win::Event_t& abortEvent) {
    return EnumerateProgrammers(abortEvent, AviationCardProgrammerPrefix);
}

// The driver's device file is opened for writing only and unshared; neither
// backend needs access flags.
EzUsbDevice_t::EzUsbDevice_t(win::Event_t& abortEvent, const std::wstring& devicePath)
    : m_abortEvent(abortEvent), m_devicePath(devicePath) {
    std::uint32_t error = 0;
    // Open reports failure by an empty result and a code in error. The throw leaves no half-open
    // object, as a constructor that throws yields no device.
    m_file = GetDeviceDriver().Open(devicePath, error);
    if (!m_file) {
        throw EzUsbDeviceError_t(__FILE__, __LINE__, error);
    }
}

// Closing a device file cannot fail in a way that concerns the owner.
EzUsbDevice_t::~EzUsbDevice_t() = default;

std::optional<DeviceIdentity_t> EzUsbDevice_t::Identify() const { return m_file->Identify(); }

// The requests below all pass through here. Driver errors come back as a code, which the callers
// turn into EzUsbDeviceError_t; only an abort is thrown from here.
std::uint32_t EzUsbDevice_t::Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize, std::uint32_t& returned) {
    // Cleared first, so that the caller's count is defined even if the driver sets none.
    returned = 0;
    // A request that hangs, or is still running when the abort event is
    // set, is cancelled; a held one is not cancelled, but hangs no longer
    // than its own short time-out.
    const bool held = m_abortHolds != 0;
    // A held request is given no event to watch, so it can run to its end while the abort event is
    // set; the short time-out bounds it instead.
    const DriverWait_t wait = held ? DriverWait_t{nullptr, HeldRequestTimeout}
                                   : DriverWait_t{&m_abortEvent, ProgrammerRequestTimeout};
    const std::uint32_t error = m_file->Control(code, in, inSize, out, outSize, returned, wait);
    // The event is polled after the request whatever its result, so an abort wins over an error
    // code and also over a request that succeeded.
    if (!held && m_abortEvent.Wait(0)) {
        throw glo::Terminate_t(__FILE__, __LINE__);
    }
    return error;
}

// Success does not mean a full buffer: received may be below size, and the caller has to compare
// the two.
void EzUsbDevice_t::BulkRead(std::uint32_t pipe, void* buffer, std::uint32_t size, std::uint32_t& received) {
    const impl::PipeBlock_t block = impl::EncodePipeBlock(pipe);
    if (const std::uint32_t error = Control(impl::ControlBulkRead, block.data(), block.size(), buffer, size, received)) {
        throw EzUsbDeviceError_t(__FILE__, __LINE__, error);
    }
}

void EzUsbDevice_t::BulkWrite(std::uint32_t pipe, const void* data, std::uint32_t size, std::uint32_t& sent) {
    const impl::PipeBlock_t block = impl::EncodePipeBlock(pipe);
    // The data travels in the output buffer, which the driver only reads.
    if (const std::uint32_t error = Control(impl::ControlBulkWrite, block.data(), block.size(),
                                            const_cast<void*>(data), size, sent)) {
        throw EzUsbDeviceError_t(__FILE__, __LINE__, error);
    }
}

void EzUsbDevice_t::VendorRequestOut(std::uint8_t request, const void* data, std::uint32_t size,
                                     std::uint16_t value, std::uint16_t index) {
    // The first argument gives the direction, 0 for data to the device and 1 in VendorRequestIn
    // for data from it.
    const impl::VendorRequestBlock_t block = impl::EncodeVendorRequest(0, request, value, index);
    std::uint32_t returned = 0;
    // The count in returned is dropped, so a caller learns of failure only through the exception.
    if (const std::uint32_t error = Control(impl::ControlVendorRequest, block.data(), block.size(),
                                            const_cast<void*>(data), size, returned)) {
        throw EzUsbDeviceError_t(__FILE__, __LINE__, error);
    }
}

void EzUsbDevice_t::VendorRequestIn(std::uint8_t request, void* buffer, std::uint32_t size, std::uint16_t value,
                                    std::uint16_t index) {
    const impl::VendorRequestBlock_t block = impl::EncodeVendorRequest(1, request, value, index);
    std::uint32_t returned = 0;
    if (const std::uint32_t error =
            Control(impl::ControlVendorRequest, block.data(), block.size(), buffer, size, returned)) {
        // The error is built as a named object because the request's description must be appended
        // before it is thrown. Buffer contents in that text are whatever the failed request left
        // there.
        EzUsbDeviceError_t failure(__FILE__, __LINE__, error);
        failure.AppendMessage(DescribeRequest(request, buffer, size, value, index));
        throw failure;
    }
}

void EzUsbDevice_t::AbortPipe(std::uint32_t pipe) {
    const impl::PipeBlock_t block = impl::EncodePipeBlock(pipe);
    std::uint32_t returned = 0;
    // The pipe block is the whole request; there is no data to move, hence the null buffer of size
    // 0.
    if (const std::uint32_t error = Control(impl::ControlAbortPipe, block.data(), block.size(), nullptr, 0, returned)) {
        throw EzUsbDeviceError_t(__FILE__, __LINE__, error);
    }
}

// Goes through Control like any other request, so a pending abort that is not held ends it in
// Terminate_t even if the reset went through.
void EzUsbDevice_t::Reset() {
    std::uint32_t returned = 0;
    if (const std::uint32_t error = Control(impl::ControlReset, nullptr, 0, nullptr, 0, returned)) {
        throw EzUsbDeviceError_t(__FILE__, __LINE__, error);
    }
}

std::wstring EzUsbDevice_t::DescribeRequest(std::uint8_t request, const void* buffer, std::uint32_t size,
                                            std::uint16_t value, std::uint16_t index) const {
    // Both the pointer and the file behind it are checked, so the text can be built whatever state
    // the device is in.
    const bool valid = m_file && m_file->IsValid();
    std::wostringstream text;
    text << L"Device Name: " << m_devicePath << L"\nHandle: " << (valid ? L"Valid" : L"Invalid") << L"\nRequest: "
         << Hex(request) << L"\nBuffer: \n";
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // A null buffer gives an empty range whatever size says, so nothing is read through it; the
    // size is still printed below.
    HexDump(bytes, bytes + (bytes != nullptr ? size : 0), text);
    text << L"Buffer Size: " << Hex(size) << L"\nValue: " << Hex(value) << L"\nIndex: " << Hex(index);
    return text.str();
}

}  // namespace usb
