#pragma once
// The card programmer held for one transfer (win::DeviceHold_t) where its
// driver says (usb::DeviceDriverIntf_t::GetHoldPlace): a simulated
// programmer beside its entry in the device folder, which every program that
// uses the folder's programmers looks at; a programmer on USB in the
// machine's lock folder, named by its place on the bus, which every user's
// program looks at whatever their own folders. A path that names no device
// holds nothing.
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
    // usb::ProgrammerHoldRefused_t when this user may not hold it,
    // usb::ProgrammerHoldPlanted_t when something no transfer can hold
    // stands in the hold file's place; either way nothing is sent to the
    // programmer.
    explicit ProgrammerHold_t(const std::wstring& devicePath,
                              win::DeviceHold_t::Mode_t mode = win::DeviceHold_t::Mode_t::Take);
    ~ProgrammerHold_t();
    ProgrammerHold_t(const ProgrammerHold_t&) = delete;
    ProgrammerHold_t& operator=(const ProgrammerHold_t&) = delete;

private:
    std::unique_ptr<win::DeviceHold_t> m_hold;
};

}  // namespace usb
