#pragma once
// Processes, of one user or of two, on one card programmer through the real
// libusb backend: the programmer is a simulated one of the device folder
// (devsim), plugged into port 1-1 of a umockdev test bed of each process,
// which a bridge (DEVSIM_UsbBridge.h) serves, so that every process sees
// the same programmer at the same place on the bus, and each process's
// requests are told apart by its test bed. A process that takes a side
// (SideEnvironment, EnterSide) has settings, data and temporary folders of
// its own, as a user's program has: the libusb backend, and no device folder at all, so
// that nothing but the machine's hold can keep two sides apart. The lock
// folder is shared (as /run/lock is) and open to every user.
//
// Run under umockdev's preload library (umockdev-wrapper). The world's test
// beds have threads of their own: a side's process is started afresh, or
// forked before the world was made, never forked from a process that has
// them (a lock another thread held at the fork would stay held).

#include "DEVSIM_UsbBridge.h"
#include "TEST_UsbTestbed.h"
#include "TEST_Users.h"
#include "USB_DeviceDriver.h"
#include "USB_DeviceIds.h"
#include "WIN_RegKey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace holdtest {

class LibusbWorld_t {
public:
    // Where the sides find the programmer.
    static constexpr wchar_t Path[] = L"usb:1-1";

    // The programmer's entry lies in base/devices; base is open to every
    // user.
    LibusbWorld_t(const std::filesystem::path& base, const std::string& entry, std::uint16_t product, int sides)
        : m_base(base) {
        ::setenv("VORLIX_DEVICE_DIR", (base / "devices").c_str(), 1);
        m_bridge = std::make_unique<devsim::UsbBridge_t>(entry, L"VX-0001");
        std::filesystem::create_directories(base / "locks");
        ::chmod((base / "locks").c_str(), 01777);
        ::setenv("VORLIX_LOCK_DIR", (base / "locks").c_str(), 1);
        for (int side = 0; side < sides; ++side) {
            auto testbed = std::make_unique<test::UsbTestbed_t>();
            testbed->Plug("1", 2, usb::MakerVendorId, product, std::string(), "VX-0001");
            std::string error;
            if (!m_bridge->Attach(testbed->Get(), "/dev/bus/usb/001/002", side, error)) {
                throw std::runtime_error("the bridge: " + error);
            }
            OpenToAll(testbed->Root());
            m_testbeds.push_back(std::move(testbed));
            const std::filesystem::path own = SideFolder(side);
            for (const char* folder : {"registry", "data", "tmp"}) {
                std::filesystem::create_directories(own / folder);
            }
            OpenToAll(own);
        }
    }

    devsim::UsbBridge_t& Bridge() { return *m_bridge; }

    // The environment of a side's process, to be set before it does
    // anything (a process started afresh, or forked while this one had no
    // other thread): its test bed, folders of its own, no device folder.
    std::vector<std::pair<std::string, std::string>> SideEnvironment(int side) const {
        const std::filesystem::path own = SideFolder(side);
        return {{"UMOCKDEV_DIR", m_testbeds[static_cast<std::size_t>(side)]->Root()},
                {"VORLIX_REGISTRY_DIR", (own / "registry").string()},
                {"XDG_DATA_HOME", (own / "data").string()},
                {"TMPDIR", (own / "tmp").string()},
                {"VORLIX_DEVICE_DIR", ""},
                {"XDG_RUNTIME_DIR", ""}};
    }

    // The world as a side's process enters it: the environment (where not
    // given already), the user (nobody where asked, whose the side's own
    // folders become), and the libusb backend in its settings. False when
    // that cannot be.
    static bool EnterSide(const std::vector<std::pair<std::string, std::string>>& environment, bool asNobody) {
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                ::unsetenv(name.c_str());
            } else {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
        }
        if (asNobody) {
            uid_t uid = 0;
            gid_t gid = 0;
            if (!testsupport::NobodyIds(uid, gid)) {
                return false;
            }
            for (const char* variable : {"VORLIX_REGISTRY_DIR", "XDG_DATA_HOME", "TMPDIR"}) {
                const std::filesystem::path own = std::getenv(variable);
                ::chown(own.c_str(), uid, gid);
                for (const auto& entry : std::filesystem::recursive_directory_iterator(own)) {
                    ::lchown(entry.path().c_str(), uid, gid);
                }
            }
            if (!testsupport::BecomeNobody()) {
                return false;
            }
        }
        win::GetProgramSettingsKey().SetString(usb::DriverSetting, usb::LibusbBackendName);
        return true;
    }

private:
    std::filesystem::path SideFolder(int side) const { return m_base / ("side-" + std::to_string(side)); }

    // Every folder open to every user, every file too (the test bed's
    // sockets are written to be reached).
    static void OpenToAll(const std::filesystem::path& root) {
        ::chmod(root.c_str(), 0777);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            ::chmod(entry.path().c_str(), 0777);
        }
    }

    std::filesystem::path m_base;
    std::unique_ptr<devsim::UsbBridge_t> m_bridge;
    std::vector<std::unique_ptr<test::UsbTestbed_t>> m_testbeds;
};

}  // namespace holdtest
