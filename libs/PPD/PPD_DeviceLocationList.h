#pragma once
// The storage locations of one kind that the PDA program offers, read from
// the handheld once, when the list is built. A failure to read them is shown
// to the user; the list then holds what came before it.

#include "GLO_NonCopyable.h"
#include "PPD_Device.h"

#include <cstdint>
#include <vector>

namespace tui {
class MessageBoxIntf_t;
}

namespace ppd {

class DeviceLocationList_t : public glo::NonCopyable_t {
public:
    // showFree is the pane's mode: free space (true) or used space. The
    // failures go to the message box, the application's own when none is
    // given (then the caller must be the GUI thread).
    DeviceLocationList_t(Device_t& device, bool showFree, std::uint8_t kind,
                         tui::MessageBoxIntf_t* messageBox = nullptr);

    // Reads the list anew under the wait cursor.
    void Refresh();

    const std::vector<TrovaStorageLocation_t>& GetLocations() const { return m_locations; }
    bool ShowsFreeSpace() const { return m_showFree; }
    std::uint8_t GetKind() const { return m_kind; }

private:
    std::vector<TrovaStorageLocation_t> m_locations;
    Device_t& m_device;
    bool m_showFree;
    std::uint8_t m_kind;
    tui::MessageBoxIntf_t* m_messageBox;
};

}  // namespace ppd
