#pragma once
// The driver layer of the maker's USB devices (the card programmers and the
// GPS units): device files opened by name and driven by device I/O control
// requests (devices with a stream interface also by reads and writes), behind
// one interface with two backends: the simulator of the device folder
// (platform code registers it) and libusb for real hardware
// (USB_LibusbDriver.h).
//
// The backend is chosen once per process, on first use, from the setting
// "UsbDriver" under the program's settings key: "simulator", "libusb", or
// (missing, empty or anything else) automatic: the simulator when
// $VORLIX_DEVICE_DIR is set or the device folder has entries, else libusb.
// A program that does not carry the simulator always gets libusb.

#include "USB_DeviceIds.h"
#include "WIN_Wait.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace win {
class Event_t;
}

namespace usb {

// What a request waits for besides its own completion. A request whose abort
// event is set while it runs is cancelled and fails with 995 (operation
// aborted); one that takes longer than the time-out fails with 1460. The
// simulated programmers answer at once, but for a request a fault leaves
// unanswered, which ends as these say; a simulated GPS unit's interrupt pipe
// waits for its unit as the hardware's does.
struct DriverWait_t {
    const win::Event_t* abort = nullptr;
    std::uint32_t timeout = win::Infinite;  // milliseconds
};

// What tells one physical device from another of its kind: its USB ids and
// the serial number its descriptor names (empty when it names none).
struct DeviceIdentity_t {
    UsbId_t id;
    std::wstring serial;
    friend bool operator==(const DeviceIdentity_t&, const DeviceIdentity_t&) = default;
};

// One open device file. Every request is synchronous and leaves nothing
// pending when it returns; it answers a Windows error code (0 on success) and
// the bytes the driver returned or moved.
class DeviceFileIntf_t {
public:
    virtual ~DeviceFileIntf_t() = default;

    // A device I/O control request: the input block, and the output buffer
    // (which, as with the maker's drivers, may carry data to the device).
    virtual std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                                  std::uint32_t outSize, std::uint32_t& done, const DriverWait_t& wait) = 0;
    // File reads and writes (a device's stream pipes); 1 (invalid function)
    // for a device that has none.
    virtual std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t& done, const DriverWait_t& wait) = 0;
    virtual std::uint32_t Write(const void* data, std::uint32_t size, std::uint32_t& done,
                                const DriverWait_t& wait) = 0;
    // Whether the handle still names an open device file.
    virtual bool IsValid() const = 0;
    // Cancels the requests in flight on this device file, whichever thread
    // waits for them; each fails with 995. A device whose requests never wait
    // has nothing to cancel.
    virtual void Cancel() {}
    // The device this file is open on, where the driver can tell (libusb);
    // nothing where it names every device by itself (the simulator).
    virtual std::optional<DeviceIdentity_t> Identify() const { return std::nullopt; }
};

// The kinds of device the maker's drivers serve.
enum class DeviceKind_t { CardProgrammer, GpsUnit };

// Where the hold of a device lies (win::DeviceHold_t): the hold file's folder
// and name, and whether the file goes with its hold (a file of a shared
// folder that would be litter) or stays.
struct HoldPlace_t {
    std::string folder;
    std::string name;
    bool removed = false;
};

// A name under which a card programmer may be opened, with the ids of the
// programmer it names.
struct ProgrammerName_t {
    std::wstring path;
    UsbId_t id;
    friend bool operator==(const ProgrammerName_t&, const ProgrammerName_t&) = default;
};

class DeviceDriverIntf_t {
public:
    virtual ~DeviceDriverIntf_t() = default;

    // Opens a device path ("\\.\vrlx1300-0", "usb:1-4"); nothing, and the
    // Windows error code, when it cannot (2: there is no such device).
    virtual std::unique_ptr<DeviceFileIntf_t> Open(const std::wstring& path, std::uint32_t& error) = 0;
    // The paths of the devices present of a prefix: those whose path begins
    // with it, or on libusb, where every path is a place on the bus, those
    // of the families whose prefix begins with it.
    virtual std::vector<std::wstring> List(const std::wstring& prefix) = 0;
    // The paths of the devices of a kind present, in the order the driver
    // finds them.
    virtual std::vector<std::wstring> ListDevices(DeviceKind_t kind) = 0;
    // The names to try for the programmers of a family (its prefix), in the
    // order to try them. Where a driver names its devices by an index, the
    // prefix followed by 0 to count - 1, each with the family's built-in ids
    // (this default); where it names them by their place on the bus
    // (libusb), the family's programmers present with their own ids.
    virtual std::vector<ProgrammerName_t> ProgrammerNames(const std::wstring& prefix, unsigned count);
    // Where the hold of the device at a path lies, for every user and
    // program of the machine that may use it. Where a driver's devices are
    // entries of the device folder (this default), "NAME.lock" beside the
    // entry, kept; where they are places on the bus (libusb), the machine's
    // lock folder (win::MachineLockFolder) with a file named by the place
    // ("usb:1-4.2": "vorlix-usb-1-4.2.lock"), made and removed by each hold.
    // Nothing (an empty name) for a path that names no device.
    virtual HoldPlace_t GetHoldPlace(const std::wstring& path);
};

enum class DriverBackend_t { Simulator, Libusb };

// The setting that chooses the backend, and its two words.
inline constexpr wchar_t DriverSetting[] = L"UsbDriver";
inline constexpr wchar_t SimulatorBackendName[] = L"simulator";
inline constexpr wchar_t LibusbBackendName[] = L"libusb";

// The driver that serves this process.
DeviceDriverIntf_t& GetDeviceDriver();
DriverBackend_t GetDriverBackend();
// Whether the driver can reach devices at all: the simulator always can,
// libusb when it starts (it cannot without a USB file system).
bool IsDriverAvailable();

// The simulator makes itself available through this before the first use of
// the driver; a later registration changes nothing.
void RegisterSimulatorDriver(std::shared_ptr<DeviceDriverIntf_t> driver);

// The rule of the choice: the setting's text, whether $VORLIX_DEVICE_DIR is
// set, whether the device folder has entries, whether the simulator is there.
DriverBackend_t ChooseDriverBackend(const std::wstring& setting, bool deviceFolderSet, bool deviceFolderHasEntries,
                                    bool simulatorAvailable);

// The simulator's device folder: $VORLIX_DEVICE_DIR, else
// $XDG_DATA_HOME/vorlix/devices, else ~/.local/share/vorlix/devices.
std::filesystem::path GetDeviceFolder();

// Whether the folder holds a device entry: a file whose name is letters,
// digits, "-" and "_" only (at most 64). The files kept beside an entry
// (NAME.card, NAME.lock ...) are none.
bool HasDeviceEntries(const std::filesystem::path& folder);

}  // namespace usb
