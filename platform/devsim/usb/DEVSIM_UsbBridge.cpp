/*
 * Answers usbfs ioctls from umockdev clients by turning them into DeviceIoControl calls on one
 * opened device. Attach connects a node's signals to OnIoctl, which hands the request to Handle; a
 * submitted URB goes on to Submit, where Run carries it out at once, and its result then waits in
 * m_done until the same client reaps it. OnClosed drops what a vanished client left there. m_lock
 * guards the hook, the attached handlers and m_done, but is released while the hook or Run works,
 * so a hook that waits does not hold up requests arriving on another thread.
 */
#include "DEVSIM_UsbBridge.h"

#include "DEVSIM_DeviceFile.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace devsim {

// Owns one reference to the resolved URB, taken over from Handle through Submit. It is dropped
// when the URB is reaped, when its client vanishes or when the bridge is destroyed.
struct UsbBridge_t::Urb_t {
    UMockdevIoctlData* data = nullptr;  // referenced
    ~Urb_t() {
        if (data != nullptr) {
            g_object_unref(data);
        }
    }
};

// The user data of both signal connections made by one Attach, carrying the bridge and the tag
// into the static callbacks. The signals hold its bare address, so it must not move while
// connected; that is why m_served stores pointers and can grow freely.
struct UsbBridge_t::Served_t {
    UsbBridge_t* bridge = nullptr;
    int tag = 0;
    UMockdevIoctlBase* handler = nullptr;
    ~Served_t() {
        if (handler != nullptr) {
            // Disconnected before the reference goes: if something else still holds the handler,
            // its signals would otherwise call back with a pointer to a destroyed object.
            g_signal_handlers_disconnect_by_data(handler, this);
            g_object_unref(handler);
        }
    }
};

namespace {

// What the usbfs of the kernel offers that the bridge does: bulk transfers
// of any length in one URB, and the reap of a URB after its device left.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

constexpr std::uint8_t kTransferControl = USBDEVFS_URB_TYPE_CONTROL;
constexpr std::uint8_t kTransferBulk = USBDEVFS_URB_TYPE_BULK;
// Bit 7 of a USB endpoint address is the direction, so these are endpoint 2 towards the host and
// endpoint 2 away from it.
constexpr std::uint8_t kBulkIn = 0x82;
constexpr std::uint8_t kBulkOut = 0x02;
// In a control URB the setup packet takes the first 8 bytes of the buffer and the data stage
// follows it.
constexpr std::size_t kSetupSize = 8;
constexpr std::uint8_t kSerialString = 3;
constexpr std::uint16_t kUsEnglish = 0x0409;

// Follows the pointer stored at the offset to a block of the client's memory of that length. The
// caller owns the returned reference and must unref it or hand it on; a failure gives null, with
// the GError already freed.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error != nullptr) {
        g_error_free(error);
        return nullptr;
    }
    return resolved;
}

// The string descriptor of the text (UTF-16LE, as USB strings are).
std::vector<std::uint8_t> StringDescriptor(const std::wstring& text) {
    // The first byte is a placeholder for the total length, which is known only once the text is
    // in; the second is the descriptor type, 3 for a string. "AB" gives 6, 3, 0x41, 0, 0x42, 0.
    std::vector<std::uint8_t> bytes{0, 3};
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
    }
    bytes[0] = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), 255));
    bytes.resize(bytes[0]);
    return bytes;
}

}  // namespace

UsbBridge_t::UsbBridge_t(const std::string& entryName, const std::wstring& serial)
    : m_entry(entryName), m_serial(serial) {
    // The handle is not checked here. If it is InvalidHandle, URBs are still accepted, but Run
    // ends each of them with -ENODEV.
    m_handle = OpenDevice(std::wstring(DevicePathPrefix) + std::wstring(entryName.begin(), entryName.end()));
}

UsbBridge_t::~UsbBridge_t() {
    // Each key of m_done carries the reference that Submit took on the client, so it is given back
    // here for clients that have not vanished yet.
    for (auto& [client, urbs] : m_done) {
        urbs.clear();
        g_object_unref(client);
    }
    if (m_handle != InvalidHandle) {
        CloseDevice(m_handle);
    }
}

bool UsbBridge_t::Attach(UMockdevTestbed* testbed, const std::string& node, int tag, std::string& error) {
    auto served = std::make_unique<Served_t>();
    served->bridge = this;
    served->tag = tag;
    served->handler = umockdev_ioctl_base_new();
    // Both signals are connected before the node is attached, since requests may arrive as soon as
    // it is. If the attach fails, the destructor of served undoes the connections.
    g_signal_connect(served->handler, "handle-ioctl", G_CALLBACK(&UsbBridge_t::OnIoctl), served.get());
    g_signal_connect(served->handler, "client-vanished", G_CALLBACK(&UsbBridge_t::OnClosed), served.get());
    GError* failure = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), served->handler, &failure)) {
        error = failure != nullptr ? failure->message : "umockdev refused the node";
        g_clear_error(&failure);
        return false;
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_served.push_back(std::move(served));
    return true;
}

void UsbBridge_t::SetRequestHook(std::function<void(int tag)> hook) {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

gboolean UsbBridge_t::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    const auto* served = static_cast<const Served_t*>(self);
    // FALSE tells umockdev that the request was not handled; Handle returns false only where it
    // could not resolve the client's memory and has not completed the request.
    return served->bridge->Handle(client, served->tag) ? TRUE : FALSE;
}

void UsbBridge_t::OnClosed(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    UsbBridge_t& bridge = *static_cast<const Served_t*>(self)->bridge;
    const std::lock_guard<std::mutex> guard(bridge.m_lock);
    const auto found = bridge.m_done.find(client);
    // A client that never submitted a URB has no entry, and so no reference to give back.
    if (found != bridge.m_done.end()) {
        bridge.m_done.erase(found);
        g_object_unref(client);
    }
}

bool UsbBridge_t::Handle(UMockdevIoctlClient* client, int tag) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // The request number itself encodes the size of its argument, for example 4 bytes for the
    // 32-bit capabilities word.
    const std::size_t size = _IOC_SIZE(request);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* data = Resolve(arg, 0, size);
        if (data == nullptr) {
            return false;
        }
        std::memcpy(data->data, &kCapabilities, sizeof kCapabilities);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(data);
        return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: umockdev_ioctl_client_complete(client, 0, 0); return true;
    case USBDEVFS_RESET: {
        // Copied under the lock and called outside it: a hook may wait for long, and
        // SetRequestHook may replace m_hook meanwhile.
        std::function<void(int)> hook;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            hook = m_hook;
        }
        if (hook) {
            hook(tag);
        }
        std::uint32_t done = 0;
        DeviceIoControl(m_handle, control::Reset, nullptr, 0, nullptr, 0, &done);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* urb = Resolve(arg, 0, size);
        if (urb == nullptr) {
            return false;
        }
        // Submit takes over the reference to urb, so there is no unref here. It returns with the
        // result already queued, which lets a reap that follows the completion find it.
        Submit(client, urb, tag);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    case USBDEVFS_DISCARDURB:
        // Every URB is done as it is submitted: none is left to discard.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        std::unique_ptr<Urb_t> next;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_done.find(client);
            if (found != m_done.end() && !found->second.empty()) {
                // Taken from the front, so a client reaps its URBs in the order in which they were
                // queued.
                next = std::move(found->second.front());
                found->second.erase(found->second.begin());
            }
        }
        // Both reap requests answer EAGAIN when nothing waits; neither blocks here.
        if (!next) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        UMockdevIoctlData* data = Resolve(arg, 0, size);
        if (data == nullptr) {
            return false;
        }
        // The client is handed the address of its own URB, by which it recognises the transfer.
        // next keeps the block referenced until the request is completed.
        umockdev_ioctl_data_set_ptr(data, 0, next->data);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(data);
        return true;
    }
    case USBDEVFS_GETDRIVER:
        // No driver of the kernel's is bound to the programmer.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return true;
    default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return true;
    }
}

void UsbBridge_t::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* data, int tag) {
    auto urb = std::make_unique<Urb_t>();
    urb->data = data;
    auto* fields = reinterpret_cast<usbdevfs_urb*>(data->data);
    // The buffer field is a pointer into the client's memory and has to be resolved separately. A
    // URB without data has nothing to resolve and goes to Run with a null buffer.
    UMockdevIoctlData* buffer = fields->buffer_length > 0
                                    ? Resolve(data, offsetof(usbdevfs_urb, buffer),
                                              static_cast<std::size_t>(fields->buffer_length))
                                    : nullptr;
    std::function<void(int)> hook;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        hook = m_hook;
    }
    if (hook) {
        hook(tag);
    }
    // The resolve moved the URB's fields' copy: looked at again.
    fields = reinterpret_cast<usbdevfs_urb*>(data->data);
    std::int32_t done = 0;
    // The result travels in the URB itself: status is 0 or a negative errno value, and
    // actual_length counts the bytes moved. The submit ioctl succeeds even when the transfer
    // failed.
    fields->status = Run(fields->type, fields->endpoint, buffer != nullptr ? buffer->data : nullptr,
                         fields->buffer_length, done);
    fields->actual_length = done;
    if (buffer != nullptr) {
        g_object_unref(buffer);
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    // The open of the node is kept until it closes: its URBs are its own.
    const auto [at, added] = m_done.try_emplace(client);
    // Only a client's first URB takes a reference, matching the single unref in OnClosed or the
    // destructor. It also keeps the address from being reused by another client while it serves as
    // a key.
    if (added) {
        g_object_ref(client);
    }
    at->second.push_back(std::move(urb));
}

// Carries out one transfer synchronously and returns the URB status. -EPIPE is how usbfs reports a
// stall, -EINVAL marks a URB of a type, endpoint or length not supported here. done stays 0 unless
// the transfer succeeds.
std::int32_t UsbBridge_t::Run(std::uint8_t type, std::uint8_t endpoint, std::uint8_t* buffer, std::int32_t length,
                              std::int32_t& done) {
    done = 0;
    if (m_handle == InvalidHandle) {
        return -ENODEV;
    }
    std::uint32_t returned = 0;
    if (type == kTransferBulk && (endpoint == kBulkIn || endpoint == kBulkOut)) {
        const std::uint8_t pipe[4] = {static_cast<std::uint8_t>(endpoint == kBulkIn ? 0 : 1), 0, 0, 0};
        if (!DeviceIoControl(m_handle, endpoint == kBulkIn ? control::BulkRead : control::BulkWrite, pipe,
                             sizeof pipe, buffer, static_cast<std::uint32_t>(length), &returned)) {
            return -EPIPE;
        }
        done = static_cast<std::int32_t>(returned);
        return 0;
    }
    // A control URB needs at least the whole setup packet, since the lines below read its 8 bytes
    // unconditionally.
    if (type != kTransferControl || buffer == nullptr || length < static_cast<std::int32_t>(kSetupSize)) {
        return -EINVAL;
    }
    const std::uint8_t requestType = buffer[0];
    const std::uint8_t request = buffer[1];
    // The 16-bit setup fields are little-endian: bytes 0x03, 0x03 give the value 0x0303, and 0x09,
    // 0x04 give the index 0x0409.
    const std::uint16_t value = static_cast<std::uint16_t>(buffer[2] | (buffer[3] << 8));
    const std::uint16_t index = static_cast<std::uint16_t>(buffer[4] | (buffer[5] << 8));
    const std::uint16_t wanted = static_cast<std::uint16_t>(buffer[6] | (buffer[7] << 8));
    std::uint8_t* stage = buffer + kSetupSize;
    // The data stage is bounded by both the setup packet and the buffer: 64 bytes wanted in a URB
    // of 40 leave room for 40 - 8 = 32.
    const auto room = std::min<std::uint32_t>(wanted, static_cast<std::uint32_t>(length) - kSetupSize);
    const bool in = (requestType & 0x80) != 0;
    // Bits 5 and 6 give the kind of request, 0 being standard. A requestType of 0xC0 is inward
    // with kind 2 and recipient 0.
    const unsigned kind = (requestType >> 5) & 3;
    if (kind == 0) {
        // A standard request: the serial number's string (and the list of
        // languages) is all a host asks of a programmer once it is open.
        std::vector<std::uint8_t> answer;
        // The value holds the descriptor type in its high byte and the string's number in its low
        // byte. String 0 is the list of languages, here the 4 bytes 4, 3, 0x09, 0x04.
        if (in && request == 6 && (value >> 8) == 3 && (value & 0xFF) == 0) {
            answer = {4, 3, kUsEnglish & 0xFF, kUsEnglish >> 8};
        } else if (in && request == 6 && value == ((3 << 8) | kSerialString) && index == kUsEnglish &&
                   !m_serial.empty()) {
            answer = StringDescriptor(m_serial);
        } else {
            return -EPIPE;
        }
        // A short request gets only the beginning: a host that asks for 2 bytes learns the full
        // length from the first and can ask again.
        done = static_cast<std::int32_t>(std::min<std::size_t>(answer.size(), room));
        std::memcpy(stage, answer.data(), static_cast<std::size_t>(done));
        return 0;
    }
    // Repacks the setup packet for the device: direction, kind, recipient, request, then value and
    // index low byte first. The length is left out because it goes along as room. Requests of
    // every kind but standard take this path.
    const std::uint8_t block[10] = {static_cast<std::uint8_t>(in ? 1 : 0), static_cast<std::uint8_t>(kind),
                                    static_cast<std::uint8_t>(requestType & 31), 0, request, 0,
                                    static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8),
                                    static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>(index >> 8)};
    if (!DeviceIoControl(m_handle, control::VendorRequest, block, sizeof block, stage, room, &returned)) {
        return -EPIPE;
    }
    // Counts the data stage alone, without the setup packet, and never more than the buffer has
    // room for.
    done = static_cast<std::int32_t>(std::min<std::uint32_t>(returned, room));
    return 0;
}

}  // namespace devsim
