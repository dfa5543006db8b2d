/*
 * The constructor returns only once the other side has reported whether it got the hold, so a test
 * can check IsHolding() and go straight on to contend for the device.
 */
#pragma once
// Test support: another transfer that holds a card programmer - a process of
// its own, or a thread of this one - from its making until it goes.

#include "TEST_Users.h"
#include "USB_ProgrammerHold.h"

#include <future>
#include <memory>
#include <string>
#include <thread>

namespace usbtest {

class OtherTransfer_t {
public:
    OtherTransfer_t(const std::wstring& devicePath, bool process) {
        if (process) {
            m_process = std::make_unique<testsupport::HoldingProcess_t>(
                [devicePath] {
                    try {
                        // Not deleted, so the hold isn't released when this step returns.
                        new usb::ProgrammerHold_t(devicePath);
                        return true;
                    } catch (...) {
                        return false;
                    }
                },
                false);
            m_holding = m_process->StepPassed();
            return;
        }
        std::promise<bool> held;
        std::future<bool> holding = held.get_future();
        m_thread = std::thread([this, devicePath, held = std::move(held)]() mutable {
            try {
                const usb::ProgrammerHold_t hold(devicePath);
                held.set_value(true);
                // The hold is a local of this thread, so waiting here keeps it until the
                // destructor fulfils m_go.
                m_go.get_future().wait();
            } catch (...) {
                held.set_value(false);
            }
        });
        m_holding = holding.get();
    }
    ~OtherTransfer_t() {
        // A thread whose hold failed has finished but is still joinable; joining also means the
        // hold is gone before destruction ends.
        if (m_thread.joinable()) {
            m_go.set_value();
            m_thread.join();
        }
    }
    // The thread captures this, so the object must stay where it was built.
    OtherTransfer_t(const OtherTransfer_t&) = delete;
    OtherTransfer_t& operator=(const OtherTransfer_t&) = delete;

    bool IsHolding() const { return m_holding; }

private:
    std::unique_ptr<testsupport::HoldingProcess_t> m_process;
    std::thread m_thread;
    std::promise<void> m_go;
    bool m_holding = false;
};

}  // namespace usbtest
