#pragma once
// Events over an eventfd. A manual-reset event stays signalled until reset; an
// auto-reset event releases one wait and is reset by it. Setting a signalled
// event again changes nothing. Duplicates of the handle (Handle_t::Duplicate)
// are the same event: setting, resetting and waiting through them works alike.

#include "WIN_Handle.h"

#include <cstdint>

namespace win {

class Event_t {
public:
    // Failure: win::Error_t.
    Event_t(bool manualReset, bool initiallySignalled);
    // Takes over a handle of an existing event (a duplicate, typically), so
    // code that waits on an Event_t can share an event it was handed as a
    // handle; its reset kind stays the handle's. An invalid handle:
    // win::Error_t.
    explicit Event_t(Handle_t event);

    void Set();
    void Reset();
    // True when the event was signalled, false on time-out (win::Infinite waits
    // without limit); a failed wait throws win::Error_t.
    bool Wait(std::uint32_t milliseconds) const;

    const Handle_t& GetHandle() const { return m_handle; }
    operator Waitable_t() const { return m_handle.GetWaitable(); }

private:
    Handle_t m_handle;
};

// Set and reset through any handle of an event; failure: win::Error_t.
void SetEvent(const Handle_t& event);
void ResetEvent(const Handle_t& event);

}  // namespace win
