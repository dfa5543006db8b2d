/*
 * Chooses the one device driver that the process uses, either libusb or a registered simulator,
 * and works out the folders that simulated devices and hold files live in. The choice is made on
 * the first request, from the settings, the environment and the contents of the device folder, and
 * is then kept. A simulator therefore has to be registered before anything asks for the driver,
 * its backend or its availability.
 */
#include "USB_DeviceDriver.h"

#include "USB_LibusbDriver.h"
#include "WIN_ConstRegValue.h"
#include "WIN_HostPath.h"
#include "WIN_RegKey.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace usb {

namespace {

// The lock guards the other three fields. Once chosen is set, nothing here replaces it, so
// references handed out by GetDeviceDriver stay valid.
struct Drivers_t {
    std::mutex lock;
    std::shared_ptr<DeviceDriverIntf_t> simulator;
    std::shared_ptr<DeviceDriverIntf_t> chosen;
    DriverBackend_t backend = DriverBackend_t::Libusb;
};

// A local static is built on first use, so a registration made while other static objects are
// being initialised finds it ready.
Drivers_t& GetDrivers() {
    static Drivers_t drivers;
    return drivers;
}

// A settings key that cannot be read leaves the choice automatic.
std::wstring ReadDriverSetting() {
    try {
        const win::ConstRegValue_t<std::wstring> value(win::GetProgramSettingsKey(), DriverSetting);
        return value.IsSet() ? value.GetValue() : std::wstring();
    } catch (const glo::Exception_t&) {
        return std::wstring();
    }
}

bool IsDeviceFolderSet() {
    const char* dir = std::getenv("VORLIX_DEVICE_DIR");
    return dir != nullptr && *dir != '\0';
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    // The passwd entry lies in storage that the C library reuses, so the folder is copied into the
    // returned string at once.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}

}  // namespace

std::vector<ProgrammerName_t> DeviceDriverIntf_t::ProgrammerNames(const std::wstring& prefix, unsigned count) {
    const std::vector<UsbId_t> ids = BuiltInProgrammerIds(prefix);
    std::vector<ProgrammerName_t> names;
    for (unsigned index = 0; index < count; ++index) {
        // All names share the first built-in id of the prefix, or a default one when it has none.
        names.push_back(ProgrammerName_t{prefix + std::to_wstring(index), ids.empty() ? UsbId_t{} : ids.front()});
    }
    return names;
}

HoldPlace_t DeviceDriverIntf_t::GetHoldPlace(const std::wstring& path) {
    // Both kinds of slash end a folder part, so a path ending in "\abc0" gives the file
    // "abc0.lock". A path that ends in a slash gives an empty place, which ProgrammerHold_t takes
    // as nothing to hold.
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (name.empty()) {
        return HoldPlace_t{};
    }
    return HoldPlace_t{GetDeviceFolder().string(), win::HostPath(name + L".lock").string(), false};
}

DriverBackend_t ChooseDriverBackend(const std::wstring& setting, bool deviceFolderSet, bool deviceFolderHasEntries,
                                    bool simulatorAvailable) {
    // The order decides conflicts: without a simulator even a setting that asks for one gives
    // libusb, and a setting of libusb wins over a device folder that is set or has entries.
    if (!simulatorAvailable || setting == LibusbBackendName) {
        return DriverBackend_t::Libusb;
    }
    if (setting == SimulatorBackendName || deviceFolderSet || deviceFolderHasEntries) {
        return DriverBackend_t::Simulator;
    }
    return DriverBackend_t::Libusb;
}

void RegisterSimulatorDriver(std::shared_ptr<DeviceDriverIntf_t> driver) {
    Drivers_t& drivers = GetDrivers();
    std::lock_guard<std::mutex> hold(drivers.lock);
    // The first registration wins; later ones are ignored.
    if (!drivers.simulator) {
        drivers.simulator = std::move(driver);
    }
}

DeviceDriverIntf_t& GetDeviceDriver() {
    Drivers_t& drivers = GetDrivers();
    // The lock is kept through the whole choice, so two threads cannot each make a driver. If
    // making one throws, chosen stays empty and the next call tries again.
    std::lock_guard<std::mutex> hold(drivers.lock);
    if (!drivers.chosen) {
        drivers.backend = ChooseDriverBackend(ReadDriverSetting(), IsDeviceFolderSet(), HasDeviceEntries(GetDeviceFolder()),
                                              drivers.simulator != nullptr);
        drivers.chosen = drivers.backend == DriverBackend_t::Simulator ? drivers.simulator : MakeLibusbDriver();
    }
    return *drivers.chosen;
}

DriverBackend_t GetDriverBackend() {
    // Called before the lock is taken, because it takes the same non-recursive mutex itself.
    GetDeviceDriver();
    Drivers_t& drivers = GetDrivers();
    std::lock_guard<std::mutex> hold(drivers.lock);
    return drivers.backend;
}

bool IsDriverAvailable() { return GetDriverBackend() == DriverBackend_t::Simulator || IsLibusbAvailable(); }

bool HasDeviceEntries(const std::filesystem::path& folder) {
    constexpr std::size_t MaxNameLength = 64;
    std::error_code error;
    // A missing or unreadable folder sets the error and counts as having no entries.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The dot is not among the allowed characters, so a ".lock" file that GetHoldPlace puts in
        // this folder does not count as a device and cannot switch the choice to the simulator.
        const bool named = !name.empty() && name.size() <= MaxNameLength &&
                           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                               std::string::npos;
        std::error_code ignored;
        if (named && entry->is_regular_file(ignored)) {
            return true;
        }
    }
    return false;
}

std::filesystem::path GetDeviceFolder() {
    if (IsDeviceFolderSet()) {
        return std::filesystem::path(std::getenv("VORLIX_DEVICE_DIR"));
    }
    // A relative XDG_DATA_HOME is ignored, as it would make the folder depend on the working
    // directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::filesystem::path(data) / "vorlix" / "devices";
    }
    return std::filesystem::path(HomeFolder()) / ".local" / "share" / "vorlix" / "devices";
}

}  // namespace usb
