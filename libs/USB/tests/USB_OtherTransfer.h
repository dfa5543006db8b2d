#pragma once
// Test support: another transfer that holds a card programmer - a process of
// its own, or a thread of this one - from its making until it goes.

#include "USB_ProgrammerHold.h"

#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

namespace usbtest {

class OtherTransfer_t {
public:
    OtherTransfer_t(const std::wstring& devicePath, bool process) {
        if (process) {
            int held[2];
            int go[2];
            if (::pipe(held) != 0 || ::pipe(go) != 0) {
                return;
            }
            m_child = ::fork();
            if (m_child == 0) {
                ::close(go[1]);
                char said = 'n';
                std::optional<usb::ProgrammerHold_t> hold;
                try {
                    hold.emplace(devicePath);
                    said = 'y';
                } catch (...) {
                }
                char byte = 0;
                ::_exit(::write(held[1], &said, 1) == 1 && ::read(go[0], &byte, 1) >= 0 ? 0 : 1);
            }
            ::close(held[1]);
            ::close(go[0]);
            m_release = go[1];
            char said = 0;
            m_holding = ::read(held[0], &said, 1) == 1 && said == 'y';
            ::close(held[0]);
            return;
        }
        std::promise<bool> held;
        std::future<bool> holding = held.get_future();
        m_thread = std::thread([this, devicePath, held = std::move(held)]() mutable {
            try {
                const usb::ProgrammerHold_t hold(devicePath);
                held.set_value(true);
                m_go.get_future().wait();
            } catch (...) {
                held.set_value(false);
            }
        });
        m_holding = holding.get();
    }
    ~OtherTransfer_t() {
        if (m_child > 0) {
            ::close(m_release);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_thread.joinable()) {
            m_go.set_value();
            m_thread.join();
        }
    }
    OtherTransfer_t(const OtherTransfer_t&) = delete;
    OtherTransfer_t& operator=(const OtherTransfer_t&) = delete;

    bool IsHolding() const { return m_holding; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    std::thread m_thread;
    std::promise<void> m_go;
    bool m_holding = false;
};

}  // namespace usbtest
