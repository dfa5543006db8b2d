#pragma once
// Finders, one per connection kind, append the devices they recognise to a
// device list. A finder list is made for one search (MakeFinderList) and run
// in its fixed order (RunFinders); a finder that fails costs only its own
// devices.

#include "DVX_Device.h"
#include "GLO_AutoPtr.h"
#include "GLO_NonCopyable.h"
#include "GLO_PointerVector.h"
#include "GLO_SmartPtr.h"

namespace tui {
class MessageBoxIntf_t;
}

namespace dvx {

// An ordered list of owned devices: clearing it deletes them; destroying it
// clears it and ignores any failure while doing so.
using DeviceList_t = glo::PointerVector_t<Device_t>;

class FinderIntf_t {
public:
    // Appends the devices found; may show messages through the box.
    virtual void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) = 0;
    // Called on every finder before a search.
    virtual void Reset() = 0;
    virtual ~FinderIntf_t() = default;

protected:
    FinderIntf_t() = default;
    FinderIntf_t(const FinderIntf_t&) = default;
    FinderIntf_t& operator=(const FinderIntf_t&) = default;
};

// The base of the finders that need no reset.
class Finder_t : public FinderIntf_t {
public:
    void Reset() override {}
};

// An owning list of finders, shared for one search.
class Finders_t : public glo::RefCounter_t, public glo::NonCopyable_t {
public:
    Finders_t() = default;
    ~Finders_t() override = default;

    void Add(glo::AutoPtr_t<FinderIntf_t> finder);
    const glo::PointerVector_t<FinderIntf_t>& GetFinders() const { return m_finders; }

private:
    glo::PointerVector_t<FinderIntf_t> m_finders;
};

// The program's finders in search order; the serial finder comes last and only
// while the serial search setting "DoSerial" is true. First is true for the
// automatic first search of a device dialog and for the search at start-up.
glo::SmartPtr_t<Finders_t> MakeFinderList(bool first);

// Clears the devices when asked to, resets every finder, then runs each one's
// Find in list order. A glo::Exception_t escaping a finder is shown once as
// string 5793 and the next finder runs; devices appended before the failure
// stay. Exceptions of other families pass.
void RunFinders(DeviceList_t& devices, Finders_t& finders, tui::MessageBoxIntf_t& messageBox, bool clear);

// A search with the program's finders into the list, cleared first.
void FindDevices(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox, bool first);
// The same search under the name the application uses at start-up.
inline void SearchDevices(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox, bool first) {
    FindDevices(devices, messageBox, first);
}

}  // namespace dvx
