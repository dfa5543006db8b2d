#pragma once
// A simulated card programmer of the device folder on the USB bus of a
// umockdev test bed: the programmer answers the USB requests that reach the
// test bed's device node through the kernel's usbfs interface, as a
// programmer plugged into a port answers its host, so that the libusb
// backend runs against it without hardware.
//
// The usbfs requests are taken as the kernel takes them: an URB is done as
// it is submitted and waits, with its result, until the process that
// submitted it reaps it (each open of the node reaps its own). A control
// URB is the vendor request its setup packet names, a bulk URB on endpoint
// 0x82 reads pipe 0 and one on 0x02 writes pipe 1 (the programmer's bulk
// endpoints in descriptor order); the standard request for string 3 in US
// English is the serial number the bridge was given. Claiming and letting
// go of an interface (a claim that would take it from a driver of the
// kernel's too: none is bound), clearing a halt and resetting an endpoint
// succeed; a reset of the device resets the programmer. A request the programmer
// refuses ends its URB with a stall. Any other request is no usbfs request
// (ENOTTY).
//
// A bridge may stand on several test beds at once, one for each process
// that should be told apart: each names its own, and the request hook tells
// which test bed a request came through.

#include <umockdev.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class UsbBridge_t {
public:
    // The entry NAME of the device folder ("vrlx1200-0"); serial is the
    // USB serial number (string 3) its descriptor names.
    UsbBridge_t(const std::string& entryName, const std::wstring& serial);
    ~UsbBridge_t();
    UsbBridge_t(const UsbBridge_t&) = delete;
    UsbBridge_t& operator=(const UsbBridge_t&) = delete;

    // Serves the test bed's device node ("/dev/bus/usb/001/002") from now
    // on; requests through it are told to the hook with the tag. False
    // with a word in error when umockdev refuses.
    bool Attach(UMockdevTestbed* testbed, const std::string& node, int tag, std::string& error);

    // Called on the test bed's thread with the tag as each request reaches
    // the programmer, before it is answered: a test may wait there, which
    // holds that test bed's requests alone.
    void SetRequestHook(std::function<void(int tag)> hook);

    struct Urb_t;
    struct Served_t;

private:
    static gboolean OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    static void OnClosed(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);
    bool Handle(UMockdevIoctlClient* client, int tag);
    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* urb, int tag);
    std::int32_t Run(std::uint8_t type, std::uint8_t endpoint, std::uint8_t* buffer, std::int32_t length,
                     std::int32_t& done);

    std::string m_entry;
    std::wstring m_serial;
    std::intptr_t m_handle = -1;
    std::mutex m_lock;
    std::function<void(int tag)> m_hook;
    std::vector<std::unique_ptr<Served_t>> m_served;
    // The URBs done and not yet reaped, of each open of the node.
    std::map<UMockdevIoctlClient*, std::vector<std::unique_ptr<Urb_t>>> m_done;
};

}  // namespace devsim
