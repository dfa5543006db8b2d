// unity: alone (file-local names that another test source of its program defines too)
#include "UdevControl.h"

#include "ChildProcess.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Guards only the pointer that Get() and Replace() use, not the calls on the object. A reference
// from Get() therefore lives only as long as its object, which after Replace() belongs to the
// caller.
std::mutex g_lock;

// Built on first use, so the system's control is there without a set-up call. Callers hold g_lock.
std::unique_ptr<CUdevControl>& Current() {
    static std::unique_ptr<CUdevControl> control = std::make_unique<CUdevControl>();
    return control;
}

// Empty when udevadm is not found or does not start. The arguments come by value because the
// program's path is put in front of them.
std::optional<int> RunUdevadm(std::vector<std::string> arguments) {
    const std::string program = CChildProcess::FindProgram("udevadm");
    if (program.empty()) {
        return std::nullopt;
    }
    arguments.insert(arguments.begin(), program);
    CChildProcess child;
    if (!child.Start(arguments, CChildProcess::User::Same)) {
        return std::nullopt;
    }
    return child.Reap();
}

// Padded to four lower-case digits, the way sysfs writes the ids that udevadm compares as text:
// 0x1a gives "001a".
std::string Hex4(std::uint16_t value) {
    char text[8] = {};
    std::snprintf(text, sizeof text, "%04x", unsigned{value});
    return text;
}

}  // namespace

bool CUdevControl::Reload() const {
    const std::optional<int> code = RunUdevadm({"control", "--reload"});
    return code && *code == 0;
}

bool CUdevControl::Trigger(std::uint16_t vendor, std::uint16_t product) const {
    const std::optional<int> code = RunUdevadm({"trigger", "--action=add", "--subsystem-match=usb",
                                                "--attr-match=idVendor=" + Hex4(vendor),
                                                "--attr-match=idProduct=" + Hex4(product)});
    return code && *code == 0;
}

const CUdevControl& CUdevControl::Get() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return *Current();
}

std::unique_ptr<CUdevControl> CUdevControl::Replace(std::unique_ptr<CUdevControl> control) {
    const std::lock_guard<std::mutex> hold(g_lock);
    std::unique_ptr<CUdevControl> previous = std::move(Current());
    // The move above left the pointer null; it is refilled under the same lock, so Get() never
    // dereferences null.
    Current() = control ? std::move(control) : std::make_unique<CUdevControl>();
    return previous;
}
