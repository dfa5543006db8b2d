#pragma once
// Test support: another program that has a simulated USB unit open - a
// process of its own that opens the unit through the driver layer and holds
// it until this object goes; as another user where one is given (for a test
// run by root).

#include "USB_DeviceDriver.h"

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace gpssim {

class OtherProgramHolding_t {
public:
    explicit OtherProgramHolding_t(const std::wstring& devicePath, std::optional<std::pair<uid_t, gid_t>> user = {}) {
        if (::pipe(m_held) != 0 || ::pipe(m_release) != 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            // Its own ends only: the release is seen when the test closes
            // the last write end.
            ::close(m_held[0]);
            ::close(m_release[1]);
            if (user && (::setgroups(0, nullptr) != 0 || ::setresgid(user->second, user->second, user->second) != 0 ||
                         ::setresuid(user->first, user->first, user->first) != 0)) {
                ::_exit(1);
            }
            std::uint32_t error = 0;
            const auto held = usb::GetDeviceDriver().Open(devicePath, error);
            const char said = held ? 'y' : 'n';
            char go = 0;
            const bool told = ::write(m_held[1], &said, 1) == 1 && ::read(m_release[0], &go, 1) >= 0;
            ::_exit(told ? 0 : 1);
        }
        char said = 0;
        m_holding = m_child > 0 && ::read(m_held[0], &said, 1) == 1 && said == 'y';
    }
    ~OtherProgramHolding_t() { Release(); }
    OtherProgramHolding_t(const OtherProgramHolding_t&) = delete;
    OtherProgramHolding_t& operator=(const OtherProgramHolding_t&) = delete;

    // Whether the other program got the unit.
    bool IsHolding() const { return m_holding; }

    // The other program lets go and ends; true when it ended in order.
    bool Release() {
        if (m_release[1] >= 0) {
            ::close(m_release[1]);
            m_release[1] = -1;
        }
        int status = -1;
        if (m_child > 0 && ::waitpid(m_child, &status, 0) == m_child) {
            m_child = -1;
        }
        for (int* end : {&m_held[0], &m_held[1], &m_release[0]}) {
            if (*end >= 0) {
                ::close(*end);
                *end = -1;
            }
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int m_held[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_holding = false;
};

}  // namespace gpssim
