#pragma once
// A umockdev test bed made inside the test process, so that a test plugs USB
// devices in and pulls them out while the program runs: each device is a
// sysfs entry and a device node that umockdev's preload library shows to
// libusb, and plugging in or out sends the uevent udev would send. A device
// speaks by replaying a usbmon capture (libs/USB/tests/umockdev's
// make_capture.py). The process must run with umockdev's preload library
// (umockdev-wrapper), and the test bed must exist before libusb starts.

#include <umockdev.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace test {

class UsbTestbed_t {
public:
    UsbTestbed_t() : m_testbed(MakeTestbed()) {}
    UsbTestbed_t(const UsbTestbed_t&) = delete;
    UsbTestbed_t& operator=(const UsbTestbed_t&) = delete;
    ~UsbTestbed_t() { g_object_unref(m_testbed); }

    // A device on bus 1 at the port ("4", "1.2") with the address and ids,
    // and one interface with a bulk IN (0x82) and a bulk OUT (0x02)
    // endpoint, as the card programmers have; it answers from the capture
    // (none: it is only opened). With a serial number, its descriptor names
    // string 3 for it (which the capture answers). Returns its sysfs path.
    std::string Plug(const std::string& port, unsigned address, std::uint16_t vendor, std::uint16_t product,
                     const std::string& capture = std::string(), const std::string& serial = std::string()) {
        const std::string sysfs = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + port;
        char node[32];
        std::snprintf(node, sizeof node, "bus/usb/001/%03u", address);
        char ids[64];
        std::snprintf(ids, sizeof ids, "%04x/%x/100", vendor, product);
        char descriptor[48];
        std::snprintf(descriptor, sizeof descriptor, "12010002FF000040%02X%02X%02X%02X00010000%02X01", vendor & 0xFFu,
                      vendor >> 8, product & 0xFFu, product >> 8, serial.empty() ? 0u : 3u);
        char attributes[64];
        std::snprintf(attributes, sizeof attributes, "A: idVendor=%04x\nA: idProduct=%04x\n", vendor, product);
        const std::string serialAttribute = serial.empty() ? std::string() : "A: serial=" + serial + "\n";
        const std::string description =
            "P: " + sysfs.substr(4) + "\nN: " + node + "\nE: DEVNAME=/dev/" + node +
            "\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: SUBSYSTEM=usb\nE: BUSNUM=001\nE: DEVNUM=" +
            std::string(node + 12) + "\nE: PRODUCT=" + ids + "\nA: busnum=1\nA: devnum=" + std::to_string(address) +
            "\n" + attributes + serialAttribute +
            "A: bcdDevice=0100\nA: speed=480\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n"
            "A: bNumInterfaces= 1\nA: bDeviceClass=ff\nH: descriptors=" + descriptor +
            "0902200001010080320904000002FF0000000705820200020007050202000200\n";
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error)) {
            Fail("cannot add " + sysfs, error);
        }
        if (!capture.empty() && !umockdev_testbed_load_pcap(m_testbed, sysfs.c_str(), capture.c_str(), &error)) {
            Fail("cannot load " + capture, error);
        }
        umockdev_testbed_uevent(m_testbed, sysfs.c_str(), "add");
        return sysfs;
    }

    // Pulls the device out: udev's remove event, then its entry goes.
    void Unplug(const std::string& sysfs) {
        umockdev_testbed_uevent(m_testbed, sysfs.c_str(), "remove");
        umockdev_testbed_remove_device(m_testbed, sysfs.c_str());
    }

    // The device node's path in the test bed (mode changes act on it).
    std::string NodePath(unsigned address) const {
        char node[64];
        std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", address);
        return std::string(umockdev_testbed_get_root_dir(m_testbed)) + node;
    }

    UMockdevTestbed* Get() const { return m_testbed; }
    // The test bed's folder, which $UMOCKDEV_DIR names to the processes
    // that use it.
    std::string Root() const {
        gchar* root = umockdev_testbed_get_root_dir(m_testbed);
        const std::string path = root != nullptr ? root : "";
        g_free(root);
        return path;
    }

    // Waits (at most 5 s) until libusb has taken the last uevents, as seen
    // by the condition.
    static bool WaitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 500; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

private:
    // In /tmp: its device nodes' sockets are named below the test bed's
    // folder, and a test's own temporary folder makes those names longer
    // than a socket's name may be.
    static UMockdevTestbed* MakeTestbed() {
        const char* given = std::getenv("TMPDIR");
        const std::string kept = given != nullptr ? given : "";
        ::setenv("TMPDIR", "/tmp", 1);
        UMockdevTestbed* testbed = umockdev_testbed_new();
        if (given != nullptr) {
            ::setenv("TMPDIR", kept.c_str(), 1);
        }
        return testbed;
    }

    [[noreturn]] static void Fail(const std::string& what, GError* error) {
        const std::string message = what + ": " + (error != nullptr ? error->message : "");
        g_clear_error(&error);
        throw std::runtime_error(message);
    }

    UMockdevTestbed* m_testbed;
};

}  // namespace test
