/*
 * Finds devices on the bus through libusb, opens them by their place and runs their transfers as
 * blocking requests that answer Windows error codes. LibusbDriver_t lists the bus, matches each
 * family's ids and keeps one LibusbDevice_t per open device, which the family's makeFile wraps in
 * a device file. The calling thread submits a transfer and waits; the event thread of the
 * process's one Context_t completes it and sets the event that wakes the caller. Devices and
 * drivers share the context, so it lasts as long as they do. Extra families must be registered
 * before a driver is made, because the driver takes a copy.
 */
#include "USB_LibusbDriver.h"

#include "GLO_Exception.h"
#include "WIN_ConstRegValue.h"
#include "WIN_DeviceHold.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"
#include "WIN_Wait.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace usb {

namespace {

// For the return codes of libusb calls; how a submitted transfer ended is a separate set of
// values, which FromTransferStatus translates.
std::uint32_t FromLibusbError(int error) {
    switch (error) {
    case LIBUSB_SUCCESS: return win::ErrorSuccess;
    case LIBUSB_ERROR_NO_DEVICE: return win::ErrorNotReady;
    case LIBUSB_ERROR_NOT_FOUND: return win::ErrorFileNotFound;
    case LIBUSB_ERROR_ACCESS: return win::ErrorAccessDenied;
    case LIBUSB_ERROR_BUSY: return win::ErrorSharingViolation;
    case LIBUSB_ERROR_TIMEOUT: return win::ErrorTimeout;
    case LIBUSB_ERROR_INTERRUPTED: return win::ErrorOperationAborted;
    case LIBUSB_ERROR_NO_MEM: return win::ErrorNotEnoughMemory;
    case LIBUSB_ERROR_NOT_SUPPORTED: return win::ErrorNotSupported;
    case LIBUSB_ERROR_INVALID_PARAM: return win::ErrorInvalidParameter;
    default: return win::ErrorIoDevice;  // I/O, pipe, overflow and others
    }
}

// As the maker's drivers report them: a device that went away is the drive
// that is not ready (21), a stalled request the device's error (1117).
std::uint32_t FromTransferStatus(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return win::ErrorSuccess;
    case LIBUSB_TRANSFER_NO_DEVICE: return win::ErrorNotReady;
    case LIBUSB_TRANSFER_TIMED_OUT: return win::ErrorTimeout;
    case LIBUSB_TRANSFER_CANCELLED: return win::ErrorOperationAborted;
    default: return win::ErrorIoDevice;  // error, stall, overflow
    }
}

// One libusb context per process with a thread that handles its events, so
// a request can wait for its transfer and its abort event together.
class Context_t {
public:
    // When libusb does not start, the context stays null and no thread runs. The thread starts in
    // the body, once all members it uses are initialised.
    Context_t() {
        if (libusb_init(&m_context) < 0) {
            m_context = nullptr;
            return;
        }
        m_events = std::thread([this] {
            // The call returns after it has handled events or was interrupted, so the stop flag is
            // read again on each round.
            while (!m_stop.load()) {
                libusb_handle_events_completed(m_context, nullptr);
            }
        });
    }
    Context_t(const Context_t&) = delete;
    Context_t& operator=(const Context_t&) = delete;
    ~Context_t() {
        if (m_context != nullptr) {
            // The flag is set before the interrupt so that the woken loop sees it and ends. The
            // thread is joined before libusb_exit because it still uses the context until then.
            m_stop.store(true);
            libusb_interrupt_event_handler(m_context);
            m_events.join();
            libusb_exit(m_context);
        }
    }

    // Nothing when libusb cannot start (no USB file system, for one).
    libusb_context* Get() const { return m_context; }

private:
    libusb_context* m_context = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_events;
};

// Created on the first call, which the language makes safe between threads. Drivers and devices
// hold their own shares, so the end of this static does not stop the event thread under them.
std::shared_ptr<Context_t> GetContext() {
    static const std::shared_ptr<Context_t> context = std::make_shared<Context_t>();
    return context;
}

// Runs on the event thread. Once the event is set the waiting thread may go on and free the
// transfer, so nothing here may touch it after Set.
void LIBUSB_CALL OnTransferDone(libusb_transfer* transfer) {
    static_cast<win::Event_t*>(transfer->user_data)->Set();
}

// A transfer must not be freed while libusb works on it; Run keeps to this by returning only when
// the transfer has ended or was never submitted.
struct TransferDeleter_t {
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using Transfer_t = std::unique_ptr<libusb_transfer, TransferDeleter_t>;

// Owns an open handle with its interface already claimed; the destructor gives both back. Transfer
// and ControlTransfer prepare a libusb transfer and leave submitting, waiting and cancelling to
// Run. Several threads may have requests running at once.
class LibusbDevice_t : public UsbDevice_t {
public:
    LibusbDevice_t(std::shared_ptr<Context_t> context, libusb_device_handle* handle, int interfaceNumber,
                   std::vector<Endpoint_t> endpoints, DeviceIdentity_t identity)
        : m_context(std::move(context)), m_handle(handle), m_interface(interfaceNumber),
          m_endpoints(std::move(endpoints)), m_identity(std::move(identity)) {}
    LibusbDevice_t(const LibusbDevice_t&) = delete;
    LibusbDevice_t& operator=(const LibusbDevice_t&) = delete;
    ~LibusbDevice_t() override {
        // The interface goes back before the handle that claimed it is closed. Members are
        // destroyed after this body, so the context is still there for both calls.
        libusb_release_interface(m_handle, m_interface);  // a device that went away refuses; nothing to do
        libusb_close(m_handle);
    }

    const std::vector<Endpoint_t>& GetEndpoints() const override { return m_endpoints; }

    std::uint32_t Transfer(const Endpoint_t& endpoint, void* data, std::uint32_t size, std::uint32_t& done,
                           const DriverWait_t& wait) override {
        done = 0;
        // libusb counts lengths as int, hence the upper limit. Null data with size 0 is allowed
        // and sends or asks for a zero-length packet.
        if (size > INT_MAX || (data == nullptr && size != 0)) {
            return win::ErrorInvalidParameter;
        }
        Transfer_t transfer(libusb_alloc_transfer(0));
        if (!transfer) {
            return win::ErrorNotEnoughMemory;
        }
        win::Event_t finished(true, false);
        auto* bytes = static_cast<unsigned char*>(data);
        // The two fill calls differ only in the transfer type; the direction is in bit 7 of the
        // endpoint address.
        if (endpoint.type == EndpointType_t::Interrupt) {
            libusb_fill_interrupt_transfer(transfer.get(), m_handle, endpoint.address, bytes, static_cast<int>(size),
                                           OnTransferDone, &finished, Timeout(wait));
        } else {
            libusb_fill_bulk_transfer(transfer.get(), m_handle, endpoint.address, bytes, static_cast<int>(size),
                                      OnTransferDone, &finished, Timeout(wait));
        }
        const std::uint32_t error = Run(transfer.get(), finished, endpoint.address, wait);
        // Set whatever the outcome, so a request that timed out or was cancelled still reports the
        // bytes moved before it ended.
        done = static_cast<std::uint32_t>(transfer->actual_length);
        // This comes after Run, when the transfer is no longer in flight. The result of clearing
        // is ignored: the caller gets the error of the stall.
        if (transfer->status == LIBUSB_TRANSFER_STALL) {
            libusb_clear_halt(m_handle, endpoint.address);  // the next request finds the pipe open again
        }
        return error;
    }

    std::uint32_t ControlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                  std::uint16_t index, void* data, std::uint16_t size, std::uint32_t& done,
                                  const DriverWait_t& wait) override {
        done = 0;
        if (data == nullptr && size != 0) {
            return win::ErrorInvalidParameter;
        }
        Transfer_t transfer(libusb_alloc_transfer(0));
        if (!transfer) {
            return win::ErrorNotEnoughMemory;
        }
        const bool in = (requestType & LIBUSB_ENDPOINT_IN) != 0;
        // libusb wants the 8-byte setup packet and the data stage in one block, so 64 bytes of
        // data need 72. The caller's data is copied in before an OUT request and copied out after
        // an IN request.
        std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + size);
        libusb_fill_control_setup(buffer.data(), requestType, request, value, index, size);
        if (!in && size != 0) {
            std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, size);
        }
        win::Event_t finished(true, false);
        // The fill call takes the transfer's length from the setup packet, so the packet has to be
        // written first.
        libusb_fill_control_transfer(transfer.get(), m_handle, buffer.data(), OnTransferDone, &finished,
                                     Timeout(wait));
        // Control requests are recorded under endpoint 0, the default pipe, so CancelTransfers(0)
        // reaches them.
        const std::uint32_t error = Run(transfer.get(), finished, 0, wait);
        // For control transfers libusb counts only the data stage, without the setup packet. The
        // limit keeps the copy below within the caller's buffer.
        done = static_cast<std::uint32_t>(std::min<int>(transfer->actual_length, size));
        if (in && done != 0) {
            std::memcpy(data, buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, done);
        }
        return error;
    }

    // Run removes a transfer under the same lock before its owner frees it, so every pointer seen
    // here is still alive. Cancelling is only a request: each waiting Run returns once its own
    // transfer has ended.
    void CancelTransfers(std::uint8_t endpointAddress) override {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [transfer, address] : m_inFlight) {
            if (address == endpointAddress) {
                libusb_cancel_transfer(transfer);
            }
        }
    }

    std::uint32_t Reset() override {
        const int result = libusb_reset_device(m_handle);
        // Not found: the device came back as another one and this handle is gone.
        return result == LIBUSB_ERROR_NOT_FOUND ? win::ErrorNotReady : FromLibusbError(result);
    }

    const DeviceIdentity_t& GetIdentity() const override { return m_identity; }

private:
    // libusb measures the time-out itself and reads 0 as no limit, which is how Infinite is passed
    // on.
    static unsigned Timeout(const DriverWait_t& wait) { return wait.timeout == win::Infinite ? 0 : wait.timeout; }

    // Submits the transfer and waits until it has finished: by itself, or
    // cancelled once the abort event is set.
    std::uint32_t Run(libusb_transfer* transfer, win::Event_t& finished, std::uint8_t endpointAddress,
                      const DriverWait_t& wait) {
        {
            // Submitting and recording under one lock leaves no gap in which CancelTransfers could
            // miss a running transfer. The transfer may finish before it is recorded; the event is
            // then already set and the wait below ends at once.
            std::lock_guard<std::mutex> hold(m_lock);
            if (const int submitted = libusb_submit_transfer(transfer); submitted < 0) {
                return FromLibusbError(submitted);
            }
            m_inFlight.emplace_back(transfer, endpointAddress);
        }
        // The wait has no limit of its own because libusb ends the transfer when its time-out runs
        // out, and that sets the event too.
        const std::uint32_t woken = wait.abort != nullptr
                                        ? win::WaitForMultiple({finished, *wait.abort}, false, win::Infinite)
                                        : win::WaitForSingle(finished, win::Infinite);
        // Cancelling returns before the transfer has ended, and until then libusb may use the
        // buffer, the transfer and the event, all of which the caller gives up after this. So the
        // second wait is needed. If the transfer completed just before the cancel, its status says
        // so and the request succeeds.
        if (woken != win::WaitObject0) {
            libusb_cancel_transfer(transfer);
            finished.Wait(win::Infinite);
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The lock is taken anew because it was not held during the wait; otherwise one
            // waiting request would block all others on the device, and CancelTransfers as well.
            m_inFlight.erase(std::find(m_inFlight.begin(), m_inFlight.end(), std::pair(transfer, endpointAddress)));
        }
        return FromTransferStatus(transfer->status);
    }

    const std::shared_ptr<Context_t> m_context;
    libusb_device_handle* const m_handle;
    const int m_interface;
    const std::vector<Endpoint_t> m_endpoints;
    const DeviceIdentity_t m_identity;
    std::mutex m_lock;
    // Transfers submitted and not yet seen to end, each with its endpoint address. Guarded by
    // m_lock; the transfers belong to the requests that wait for them.
    std::vector<std::pair<libusb_transfer*, std::uint8_t>> m_inFlight;
};

// A device of a family as the bus lists it.
struct Found_t {
    std::uint8_t bus = 0;
    // From the root hub outwards; empty when libusb gives no port numbers.
    std::vector<std::uint8_t> ports;
    // The number the device has on its bus at present. With the bus number it is the key of the
    // driver's open devices, while the name is made from the ports.
    std::uint8_t address = 0;
    UsbId_t id;
    std::uint8_t serialIndex = 0;  // of the serial number's string; 0: none
    libusb_device* device = nullptr;  // referenced while the list lives
};

// A snapshot of the bus that holds a reference to each device in it. A Found_t taken from it must
// not be used after the list is gone.
class DeviceList_t {
public:
    explicit DeviceList_t(libusb_context* context) {
        // libusb would take a null context for its default one, so it is not asked at all then. A
        // negative count is an error; both cases give an empty list.
        const ssize_t count = context != nullptr ? libusb_get_device_list(context, &m_list) : 0;
        m_count = count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    DeviceList_t(const DeviceList_t&) = delete;
    DeviceList_t& operator=(const DeviceList_t&) = delete;
    ~DeviceList_t() {
        if (m_list != nullptr) {
            // The 1 also drops the reference to each device; a device opened meanwhile is kept by
            // its handle.
            libusb_free_device_list(m_list, 1);
        }
    }

    // The devices with one of the ids, ordered by bus and port path.
    std::vector<Found_t> Matching(const std::vector<UsbId_t>& ids) const {
        std::vector<Found_t> found;
        for (std::size_t i = 0; i < m_count; ++i) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(m_list[i], &descriptor) != LIBUSB_SUCCESS ||
                std::find(ids.begin(), ids.end(), UsbId_t{descriptor.idVendor, descriptor.idProduct}) == ids.end()) {
                continue;
            }
            Found_t device;
            device.bus = libusb_get_bus_number(m_list[i]);
            device.address = libusb_get_device_address(m_list[i]);
            device.id = UsbId_t{descriptor.idVendor, descriptor.idProduct};
            device.serialIndex = descriptor.iSerialNumber;
            std::uint8_t ports[8];
            const int depth = libusb_get_port_numbers(m_list[i], ports, sizeof ports);
            // A negative depth is an error and gives an empty port path.
            device.ports.assign(ports, ports + std::max(depth, 0));
            device.device = m_list[i];
            found.push_back(std::move(device));
        }
        // Port paths compare number by number, so 1-1.2 comes before 1-2, and 1-4 before 1-4.1.
        // The address decides only where bus and ports are equal.
        std::sort(found.begin(), found.end(), [](const Found_t& a, const Found_t& b) {
            return std::tie(a.bus, a.ports, a.address) < std::tie(b.bus, b.ports, b.address);
        });
        return found;
    }

private:
    libusb_device** m_list = nullptr;
    std::size_t m_count = 0;
};

// The serial number of an open device, as its string descriptor in US
// English holds it; empty when it names none or does not answer. Characters
// outside the printable ASCII range are kept as they are (one code unit
// each): the number only tells devices apart.
std::wstring ReadSerialNumber(libusb_device_handle* handle, std::uint8_t index) {
    // String index 0 holds the table of languages, not a text, so it must not be read as a serial
    // number.
    if (index == 0) {
        return std::wstring();
    }
    constexpr std::uint16_t UsEnglish = 0x0409;
    unsigned char bytes[255] = {};
    const int length = libusb_get_string_descriptor(handle, index, UsEnglish, bytes, sizeof bytes);
    std::wstring serial;
    // The first two bytes are the descriptor's length and type; without them there is no text.
    if (length < 2 || bytes[1] != LIBUSB_DT_STRING) {
        return serial;
    }
    // The smaller of the bytes received and the length the descriptor claims is used. A length of
    // 10 gives four characters, from offsets 2, 4, 6 and 8; an odd byte at the end is dropped.
    const int end = std::min<int>(length, bytes[0]);
    for (int i = 2; i + 1 < end; i += 2) {
        serial += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return serial;
}

// The endpoints of the first interface's first setting, in descriptor order.
std::vector<UsbDevice_t::Endpoint_t> ReadEndpoints(libusb_device* device, int& interfaceNumber) {
    std::vector<UsbDevice_t::Endpoint_t> endpoints;
    libusb_config_descriptor* config = nullptr;
    // A device without a readable active configuration is described by its first one. When that
    // fails too, the list is empty and interfaceNumber keeps the caller's value.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return endpoints;
    }
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& setting = config->interface[0].altsetting[0];
        // The number comes from the descriptor because it need not equal the interface's position
        // in the list, and claiming goes by number.
        interfaceNumber = setting.bInterfaceNumber;
        for (int i = 0; i < setting.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
            // The packet size is stored as the descriptor has it, including the extra bits of
            // high-speed endpoints; code that needs bytes must mask them off.
            endpoints.push_back(UsbDevice_t::Endpoint_t{
                endpoint.bEndpointAddress,
                static_cast<UsbDevice_t::EndpointType_t>(endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK),
                endpoint.wMaxPacketSize});
        }
    }
    libusb_free_config_descriptor(config);
    return endpoints;
}

// Built on the first call, so a registration during static initialisation finds it ready. Use it
// only under GetFamiliesLock.
std::vector<UsbFamily_t>& GetExtraFamilies() {
    static std::vector<UsbFamily_t> families;
    return families;
}

std::mutex& GetFamiliesLock() {
    static std::mutex lock;
    return lock;
}

// The ids of a family: its built-in ones and those of its setting.
std::vector<UsbId_t> FamilyIds(const UsbFamily_t& family) {
    // Starts from a copy, so the family's own list stays as it is. An id that appears twice does
    // no harm, since matching only asks whether an id is in the list.
    std::vector<UsbId_t> ids = family.ids;
    if (!family.idsSetting.empty()) {
        try {
            const win::ConstRegValue_t<std::wstring> value(win::GetProgramSettingsKey(), family.idsSetting);
            if (value.IsSet()) {
                for (const UsbId_t& id : ParseUsbIds(value.GetValue())) {
                    ids.push_back(id);
                }
            }
        } catch (const glo::Exception_t&) {
            // an unreadable setting adds nothing
        }
    }
    return ids;
}

// The name of a device: where it is plugged in ("usb:1-4", "usb:3-1.2"). A
// name stays with the device while it stays plugged in, whatever else comes
// or goes, and names no other device meanwhile: the choice made from a list
// reaches that device or none.
std::wstring DeviceName(const Found_t& device) {
    // The first port follows a "-", each further one a "."; a device without port numbers gets the
    // bus number alone.
    std::wstring name = GpsUnitPathPrefix + std::to_wstring(device.bus);
    for (std::size_t i = 0; i < device.ports.size(); ++i) {
        name += (i == 0 ? L"-" : L".") + std::to_wstring(device.ports[i]);
    }
    return name;
}

class LibusbDriver_t : public DeviceDriverIntf_t {
public:
    explicit LibusbDriver_t(std::vector<UsbFamily_t> families) : m_context(GetContext()) {
        for (UsbFamily_t& family : families) {
            // The ids are worked out before the family is moved away. Settings are read here only,
            // so a later change reaches just the drivers made after it.
            std::vector<UsbId_t> ids = FamilyIds(family);
            m_families.push_back(Family_t{std::move(family), std::move(ids)});
        }
    }

    std::unique_ptr<DeviceFileIntf_t> Open(const std::wstring& path, std::uint32_t& error) override {
        // This stands for every way out that finds no device; Share and the result of makeFile
        // replace it once the place has matched.
        error = win::ErrorFileNotFound;
        if (path.compare(0, std::wcslen(GpsUnitPathPrefix), GpsUnitPathPrefix) != 0) {
            return nullptr;
        }
        // Held from listing to the end of the open, so two threads opening one device cannot both
        // find it closed and open it twice.
        std::lock_guard<std::mutex> hold(m_lock);
        const DeviceList_t list(m_context->Get());
        // The first family whose ids the device at that place has speaks to it.
        for (const Family_t& family : m_families) {
            for (const Found_t& found : list.Matching(family.ids)) {
                if (DeviceName(found) != path) {
                    continue;
                }
                std::shared_ptr<UsbDevice_t> device = Share(found, family.family.exclusive, error);
                if (!device) {
                    return nullptr;
                }
                // When makeFile returns nothing, its reference to the device is dropped, and a
                // device that no other file uses is closed again.
                std::unique_ptr<DeviceFileIntf_t> file = family.family.makeFile(std::move(device));
                error = file ? win::ErrorSuccess : win::ErrorNotSupported;
                return file;
            }
        }
        return nullptr;
    }

    std::vector<std::wstring> List(const std::wstring& prefix) override {
        std::vector<std::wstring> paths;
        for (const ProgrammerName_t& name : Names([&](const UsbFamily_t& family) {
                 // The family's prefix must begin with the text asked for, so "\\.\vrlx" finds
                 // both programmer families, an empty text finds every family, and a text longer
                 // than the prefix finds none.
                 return family.prefix.compare(0, prefix.size(), prefix) == 0;
             })) {
            paths.push_back(name.path);
        }
        return paths;
    }

    std::vector<std::wstring> ListDevices(DeviceKind_t kind) override {
        std::vector<std::wstring> paths;
        for (const ProgrammerName_t& name : Names([&](const UsbFamily_t& family) { return family.kind == kind; })) {
            paths.push_back(name.path);
        }
        return paths;
    }

    // A place on the bus is the device's while it stays plugged in: its
    // hold is the machine's, named by the place, and every user's program
    // finds it there, whatever their own folders.
    HoldPlace_t GetHoldPlace(const std::wstring& path) override {
        const std::size_t prefix = std::wcslen(GpsUnitPathPrefix);
        // Only digits, "-" and "." may follow the prefix, which keeps path separators out of the
        // lock file's name. Whether a device is plugged in there is not checked.
        if (path.compare(0, prefix, GpsUnitPathPrefix) != 0 || path.size() == prefix ||
            path.find_first_not_of(L"0123456789-.", prefix) != std::wstring::npos) {
            return HoldPlace_t{};
        }
        return HoldPlace_t{win::MachineLockFolder(), win::MachineLockName("usb", path.substr(prefix)), true};
    }

    std::vector<ProgrammerName_t> ProgrammerNames(const std::wstring& prefix, unsigned) override {
        // The whole prefix has to match here, unlike in List. The count is ignored because names
        // come from the bus, not from an index.
        return Names([&](const UsbFamily_t& family) {
            return family.kind == DeviceKind_t::CardProgrammer && family.prefix == prefix;
        });
    }

private:
    // The ids here include those of the setting, whereas family.ids has only the ones the family
    // was made with; searches must use the former.
    struct Family_t {
        UsbFamily_t family;
        std::vector<UsbId_t> ids;
    };

    // The devices present of the families chosen, each family's in the
    // order of their places on the bus.
    template <typename Choose>
    std::vector<ProgrammerName_t> Names(Choose choose) {
        std::vector<ProgrammerName_t> names;
        // The lock is not recursive, so a caller must not hold m_lock already.
        std::lock_guard<std::mutex> hold(m_lock);
        const DeviceList_t list(m_context->Get());
        for (const Family_t& family : m_families) {
            if (!choose(family.family)) {
                continue;
            }
            for (const Found_t& found : list.Matching(family.ids)) {
                names.push_back(ProgrammerName_t{DeviceName(found), found.id});
            }
        }
        return names;
    }

    // The open device of this process, or a new one; under the lock. A device
    // of an exclusive family that is open already is refused.
    std::shared_ptr<UsbDevice_t> Share(const Found_t& found, bool exclusive, std::uint32_t& error) {
        const auto key = std::make_pair(found.bus, found.address);
        // Looking up a new key leaves an empty entry, which reads as not open, just like an entry
        // whose last device file has closed. Either way the device is opened below and the entry
        // overwritten.
        if (std::shared_ptr<UsbDevice_t> open = m_open[key].lock()) {
            if (exclusive) {
                error = win::ErrorSharingViolation;
                return nullptr;
            }
            return open;
        }
        libusb_device_handle* handle = nullptr;
        // A device unplugged since the list was made is reported as not found (2), not as not
        // ready (21).
        if (const int opened = libusb_open(found.device, &handle); opened < 0) {
            error = opened == LIBUSB_ERROR_NO_DEVICE ? win::ErrorFileNotFound : FromLibusbError(opened);
            return nullptr;
        }
        // 0 remains the interface to claim when the descriptors cannot be read.
        int interfaceNumber = 0;
        std::vector<UsbDevice_t::Endpoint_t> endpoints = ReadEndpoints(found.device, interfaceNumber);
        // A claim fails with 32, for one, when someone else has the interface. No LibusbDevice_t
        // owns the handle yet, so it must be closed here.
        if (const int claimed = libusb_claim_interface(handle, interfaceNumber); claimed < 0) {
            libusb_close(handle);
            error = claimed == LIBUSB_ERROR_NO_DEVICE ? win::ErrorFileNotFound : FromLibusbError(claimed);
            return nullptr;
        }
        DeviceIdentity_t identity{found.id, ReadSerialNumber(handle, found.serialIndex)};
        auto device = std::make_shared<LibusbDevice_t>(m_context, handle, interfaceNumber, std::move(endpoints),
                                                       std::move(identity));
        // The map holds a weak pointer, so it does not keep the device open: the last device file
        // to go closes it.
        m_open[key] = device;
        return device;
    }

    const std::shared_ptr<Context_t> m_context;
    std::vector<Family_t> m_families;
    std::mutex m_lock;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::weak_ptr<UsbDevice_t>> m_open;
};

std::vector<UsbId_t> IdsOf(const auto& builtIn) { return std::vector<UsbId_t>(builtIn.begin(), builtIn.end()); }

}  // namespace

// The first call starts the context and its event thread, which then stay for the drivers made
// later.
bool IsLibusbAvailable() { return GetContext()->Get() != nullptr; }

void RegisterUsbFamily(UsbFamily_t family) {
    std::lock_guard<std::mutex> hold(GetFamiliesLock());
    GetExtraFamilies().push_back(std::move(family));
}

std::shared_ptr<DeviceDriverIntf_t> MakeLibusbDriver() {
    // The order counts, as Open uses the first family that has a device's ids. The programmer
    // families keep the defaults for kind and exclusive, so several files may share one
    // programmer, while a GPS unit takes only one.
    std::vector<UsbFamily_t> families{
        UsbFamily_t{DataCardProgrammerPrefix, BuiltInProgrammerIds(DataCardProgrammerPrefix),
                    DataCardProgrammerIdsSetting, MakeProgrammerFile},
        UsbFamily_t{AviationCardProgrammerPrefix, BuiltInProgrammerIds(AviationCardProgrammerPrefix),
                    AviationCardProgrammerIdsSetting, MakeProgrammerFile},
        UsbFamily_t{GpsUnitPathPrefix, IdsOf(GpsUnitIds), GpsUnitIdsSetting, MakeGpsUnitFile, DeviceKind_t::GpsUnit,
                    true},
    };
    {
        // Registered families come last, so a built-in family wins where both have an id. The lock
        // covers only the copy and is free again before the driver reads its settings.
        std::lock_guard<std::mutex> hold(GetFamiliesLock());
        families.insert(families.end(), GetExtraFamilies().begin(), GetExtraFamilies().end());
    }
    return std::make_shared<LibusbDriver_t>(std::move(families));
}

}  // namespace usb
