// unity: alone (file-local names that another source of its target defines too)
#include "DEVSIM_Driver.h"

#include "DEVSIM_CardProgrammer.h"
#include "DEVSIM_DeviceFile.h"
#include "DEVSIM_Devices.h"
#include "USB_DeviceDriver.h"
#include "WIN_Error.h"
#include "WIN_Event.h"

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace devsim {

namespace {

struct RequestHook_t {
    std::mutex lock;
    std::function<void(std::uint32_t)> hook;
};

RequestHook_t& GetRequestHook() {
    static RequestHook_t hook;
    return hook;
}

// Copies the hook under the lock and runs the copy after releasing it, so a hook may itself call
// SetRequestHook without locking the mutex twice, and a slow hook does not hold up the requests of
// other threads.
void CallRequestHook(std::uint32_t code) {
    std::function<void(std::uint32_t)> hook;
    {
        RequestHook_t& current = GetRequestHook();
        std::lock_guard<std::mutex> hold(current.lock);
        hook = current.hook;
    }
    if (hook) {
        hook(code);
    }
}

// Owns one handle from OpenDevice and closes it on destruction; copying is off because two owners
// would close the same handle twice.
class SimulatedFile_t : public usb::DeviceFileIntf_t {
public:
    explicit SimulatedFile_t(Handle_t handle) : m_handle(handle) {}
    SimulatedFile_t(const SimulatedFile_t&) = delete;
    SimulatedFile_t& operator=(const SimulatedFile_t&) = delete;
    ~SimulatedFile_t() override { CloseDevice(m_handle); }

    // The simulated programmer answers at once, unless a fault leaves the
    // request without an answer: then it ends as the driver gives up on it,
    // cancelled by the abort event or failed at the time-out.
    std::uint32_t Control(std::uint32_t code, const void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                          std::uint32_t& done, const usb::DriverWait_t& wait) override {
        done = 0;
        CallRequestHook(code);
        if (DeviceIoControl(m_handle, code, in, inSize, out, outSize, &done)) {
            return win::ErrorSuccess;
        }
        // Read straight after the failed call, as another call on this thread could replace the
        // last error. NoAnswer is turned into a wait below and is not returned to the caller.
        const std::uint32_t error = win::GetLastError();
        if (error != NoAnswer) {
            return error;
        }
        // Waiting on the abort event also serves as the time-out: with a limit of 1000 ms, an
        // event set after 200 ms gives ErrorOperationAborted at that moment, and one that stays
        // unset gives ErrorTimeout after the full 1000 ms.
        if (wait.abort != nullptr) {
            return wait.abort->Wait(wait.timeout) ? win::ErrorOperationAborted : win::ErrorTimeout;
        }
        if (wait.timeout == win::Infinite) {
            // Nothing would ever end the request on the bus.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait.timeout));
        return win::ErrorTimeout;
    }
    // The programmers have no stream pipes.
    std::uint32_t Read(void*, std::uint32_t, std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        return win::ErrorInvalidFunction;
    }
    std::uint32_t Write(const void*, std::uint32_t, std::uint32_t& done, const usb::DriverWait_t&) override {
        done = 0;
        return win::ErrorInvalidFunction;
    }
    bool IsValid() const override { return IsOpenDevice(m_handle); }

private:
    const Handle_t m_handle;
};

constexpr char kProgrammerType[] = "card-programmer";

struct Kinds_t {
    std::mutex lock;
    std::map<std::string, EntryKind_t> byType;
};

// The static is built on the first call, so a kind can be registered during the static
// initialisation of another source, whatever the order.
Kinds_t& GetKinds() {
    static Kinds_t kinds;
    return kinds;
}

// Returns a copy, so the registry lock is free again before the caller runs the kind's open
// function.
std::optional<EntryKind_t> KindOfType(const std::string& type) {
    Kinds_t& kinds = GetKinds();
    std::lock_guard<std::mutex> hold(kinds.lock);
    const auto found = kinds.byType.find(type);
    return found == kinds.byType.end() ? std::nullopt : std::optional<EntryKind_t>(found->second);
}

// Yields nothing for an entry without a type line or with an unregistered type; such an entry
// compares unequal to every kind in ListDevices and is left out there.
std::optional<usb::DeviceKind_t> DeviceKindOf(const std::string& name) {
    const std::optional<std::string> type = ReadEntryType(EntryPath(name));
    if (!type) {
        return std::nullopt;
    }
    if (*type == kProgrammerType) {
        return usb::DeviceKind_t::CardProgrammer;
    }
    const std::optional<EntryKind_t> kind = KindOfType(*type);
    return kind ? std::optional<usb::DeviceKind_t>(kind->kind) : std::nullopt;
}

// "\\.\NAME" with NAME an entry name, else nothing.
std::optional<std::string> EntryNameOf(const std::wstring& path) {
    const std::wstring prefix = DevicePathPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::string name;
    // Keeps plain ASCII characters, so narrowing to char loses nothing; both bounds are tested
    // because wchar_t is signed on some platforms. "\\.\prog1" gives "prog1", while "\\.\a.b"
    // fails the name check for its dot.
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] <= 0 || path[i] >= 0x80) {
            return std::nullopt;
        }
        name += static_cast<char>(path[i]);
    }
    return IsValidEntryName(name) ? std::optional<std::string>(name) : std::nullopt;
}

class SimulatorDriver_t : public usb::DeviceDriverIntf_t {
public:
    std::unique_ptr<usb::DeviceFileIntf_t> Open(const std::wstring& path, std::uint32_t& error) override {
        // An entry of a registered kind opens as that kind; everything else
        // as a card programmer, which refuses what is none.
        if (const std::optional<std::string> name = EntryNameOf(path)) {
            // ReadEntryType is used instead of ReadEntry, which throws on a type other than the
            // card programmer's and so would reject the entries of registered kinds.
            const std::optional<std::string> type = ReadEntryType(EntryPath(*name));
            if (type && *type != kProgrammerType) {
                if (const std::optional<EntryKind_t> kind = KindOfType(*type)) {
                    // Set before the call, so an opener has to write a code only when it fails.
                    error = win::ErrorSuccess;
                    return kind->open(EntryPath(*name), error);
                }
            }
        }
        const Handle_t handle = OpenDevice(path);
        if (handle == InvalidHandle) {
            error = win::GetLastError();
            return nullptr;
        }
        error = win::ErrorSuccess;
        return std::make_unique<SimulatedFile_t>(handle);
    }

    std::vector<std::wstring> List(const std::wstring& prefix) override {
        std::vector<std::wstring> paths;
        // Qualified because the member ListDevices would otherwise hide the namespace's function
        // of the same name.
        for (const std::string& name : devsim::ListDevices()) {
            std::wstring path = PathOf(name);
            if (path.compare(0, prefix.size(), prefix) == 0) {
                paths.push_back(std::move(path));
            }
        }
        return paths;
    }

    std::vector<std::wstring> ListDevices(usb::DeviceKind_t kind) override {
        std::vector<std::wstring> paths;
        for (const std::string& name : devsim::ListDevices()) {
            if (DeviceKindOf(name) == kind) {
                paths.push_back(PathOf(name));
            }
        }
        return paths;
    }

private:
    static std::wstring PathOf(const std::string& name) {
        return DevicePathPrefix + std::wstring(name.begin(), name.end());
    }
};

}  // namespace

void RegisterDriver() { usb::RegisterSimulatorDriver(std::make_shared<SimulatorDriver_t>()); }

void SetRequestHook(std::function<void(std::uint32_t code)> hook) {
    RequestHook_t& current = GetRequestHook();
    std::lock_guard<std::mutex> hold(current.lock);
    current.hook = std::move(hook);
}

void RegisterEntryKind(EntryKind_t kind) {
    Kinds_t& kinds = GetKinds();
    std::lock_guard<std::mutex> hold(kinds.lock);
    // Copied out first, since the whole kind is then moved into the map. emplace leaves a type
    // that is already there as it is.
    const std::string type = kind.type;
    kinds.byType.emplace(type, std::move(kind));
}

// Scans for the first "type" line and passes over comments, lines without "=" and other keys, so
// files that ParseEntry would refuse can still be classified. For a missing file the loop does not
// run at all.
std::optional<std::string> ReadEntryType(const std::filesystem::path& entry) {
    std::ifstream in(entry, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const std::size_t equals = line.find('=', first);
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(first, equals - first);
        // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase
        // empties the string. The trimming of the value below relies on the same effect.
        key.erase(key.find_last_not_of(" \t") + 1);
        if (key != "type") {
            continue;
        }
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        return value;
    }
    return std::nullopt;
}

}  // namespace devsim
