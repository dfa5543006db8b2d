#pragma once
// Runs finder lists and owns the devices of the latest search: each search
// with clearing on deletes the devices of the one before.

#include "DVX_Finder.h"
#include "GLO_AutoPtr.h"
#include "GLO_NonCopyable.h"

namespace dvx {

class DeviceFinder_t : public glo::NonCopyable_t {
public:
    DeviceFinder_t();
    virtual ~DeviceFinder_t() = default;

    void Find(Finders_t& finders, tui::MessageBoxIntf_t& messageBox, bool clear);
    DeviceList_t& GetDevices();
    // The devices of a search run elsewhere take the place of the last
    // search's, which are deleted.
    void Adopt(glo::AutoPtr_t<DeviceList_t> devices);

private:
    glo::AutoPtr_t<DeviceList_t> m_devices;
};

}  // namespace dvx
