#pragma once
// The card programmer held for one transfer (win::DeviceHold_t): its hold
// file "NAME.lock" beside the programmer's entry in the device folder, which
// every program that uses the folder's programmers looks at (a programmer on
// USB is held by the driver's claim as well). Without the folder there is
// nothing to share, and nothing is held.
//
// Every open of a card holds its programmer from before its first request
// until the card object goes, joining a hold that its own thread has on the
// programmer already (Join). A transfer that opens the card more than once,
// or must not be joined by another in its thread, takes the hold itself
// first (Take): then no other transfer comes between its opens.

#include "WIN_DeviceHold.h"

#include <memory>
#include <string>

namespace usb {

class ProgrammerHold_t {
public:
    // usb::ProgrammerInUse_t while another transfer holds the programmer,
    // usb::ProgrammerHoldRefused_t when this user may not hold it; either
    // way nothing is sent to the programmer.
    explicit ProgrammerHold_t(const std::wstring& devicePath,
                              win::DeviceHold_t::Mode_t mode = win::DeviceHold_t::Mode_t::Take);
    ~ProgrammerHold_t();
    ProgrammerHold_t(const ProgrammerHold_t&) = delete;
    ProgrammerHold_t& operator=(const ProgrammerHold_t&) = delete;

private:
    std::unique_ptr<win::DeviceHold_t> m_hold;
};

}  // namespace usb
