#pragma once
// Ends a begun read or write on every way out of it, so that no failure
// leaves the programmer inside a transfer. On a failure path the end
// request's own failure is dropped: the first failure is the one reported.

#include "USB_DataCardDevice.h"

namespace usb::impl {

class EndRequest_t {
public:
    using End_t = void (DataCardDevice_t::*)();

    EndRequest_t(DataCardDevice_t& device, End_t end) : m_device(device), m_end(end) {}
    EndRequest_t(const EndRequest_t&) = delete;
    EndRequest_t& operator=(const EndRequest_t&) = delete;
    ~EndRequest_t() {
        if (m_pending) {
            try {
                (m_device.*m_end)();
            } catch (...) {
                // a destructor running for another failure must not throw
            }
        }
    }

    // The end request of the successful path; its failure is reported.
    void Send() {
        m_pending = false;
        (m_device.*m_end)();
    }
    // For a request that is begun again later: ends it only when it is open.
    bool IsPending() const { return m_pending; }
    void Reopened() { m_pending = true; }

private:
    DataCardDevice_t& m_device;
    End_t m_end;
    bool m_pending = true;
};

}  // namespace usb::impl
