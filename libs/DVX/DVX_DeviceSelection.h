#pragma once
// The rules of the device dialog, apart from its window: which devices a
// search lists and in which order, which one is chosen, when the user is told
// that nothing was found, how the pane grows for a settings pane, who is told
// of a change, and what is remembered.
//
// The list holds an entry only for a device whose every read (its name, and
// its unit id when one is wanted) succeeded, so no entry is ever without its
// device. The devices belong to the selection's device finder and live until
// the next search.

#include "DVX_DataTypes.h"
#include "DVX_DeviceFinder.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tui {
class MessageBoxIntf_t;
}

namespace dvx {

class DeviceDialogListener_t;

// A window size in pixels.
struct PaneSize_t {
    int width = 0;
    int height = 0;

    friend bool operator==(const PaneSize_t&, const PaneSize_t&) = default;
};

// The size of the device pane after a change of choice: never narrower than
// it is, and as high as its initial height plus the settings pane shown
// below the list (with the placeholder's height) when there is one.
PaneSize_t GetPaneSize(const PaneSize_t& current, const PaneSize_t& initial,
                       const glo::Optional_t<PaneSize_t>& settingsPane, const PaneSize_t& placeholder);

// Whether a remembered choice names a card programmer by its place in a
// search (a device path of a family and an index, or the family's name and
// number), as the program's earlier versions remembered one: unless that
// names a listed device still, nothing is preselected for it.
bool NamesAProgrammerByItsPlace(const std::wstring& remembered);

class DeviceSelection_t : public glo::NonCopyable_t {
public:
    struct Entry_t {
        std::wstring name;
        Device_t* device = nullptr;  // owned by the device finder
        std::wstring identity;       // the device's GetIdentity
    };

    // The wanted type, and a unit to choose by its id.
    DeviceSelection_t(int wantedType, const glo::Optional_t<std::uint32_t>& wantedUnitId);
    virtual ~DeviceSelection_t();

    // True when the device's data types and the wanted ones share a number.
    virtual bool IsCapable(Device_t* device);
    // The finders of a search; first while the first search is not done.
    virtual glo::SmartPtr_t<Finders_t> CreateFinders(bool first);

    // The automatic first search; shows no message of its own.
    void RunFirstSearch(tui::MessageBoxIntf_t& messageBox);
    // A search the user asked for: Search, then ReportEmptyList.
    void FindDevice(tui::MessageBoxIntf_t& messageBox);
    // After a search the user asked for that left the list empty, says why:
    // 8411 when devices were found (none capable or readable), else 8410.
    void ReportEmptyList(std::size_t found, tui::MessageBoxIntf_t& messageBox);
    // Runs the finders, lists the capable devices in alphabetical order and
    // chooses one; returns the number of devices found, capable or not.
    std::size_t Search(tui::MessageBoxIntf_t& messageBox);
    // Search in two halves, for finders run on another thread. The first,
    // on the window's thread: the entries, the choice and the devices of the
    // last search go, and the finders of this one come. The second, back on
    // it, with the devices those finders found: the capable ones listed and
    // one chosen; the number found, capable or not.
    glo::SmartPtr_t<Finders_t> BeginSearch();
    std::size_t EndSearch(glo::AutoPtr_t<DeviceList_t> found);
    bool IsFirstSearchDone() const { return m_firstSearchDone; }
    void SetFirstSearchDone() { m_firstSearchDone = true; }

    const std::vector<Entry_t>& GetEntries() const { return m_entries; }
    // The chosen entry, -1 for none.
    int GetSelection() const { return m_selection; }
    // The user's choice (-1 for none).
    void Select(int index);
    // The chosen device, or null.
    Device_t* GetSelectedDevice() const;
    // Stores the chosen device's identity (its name, or what tells it from
    // others of its name, Device_t::GetIdentity) as "LastDevice".
    void RememberSelectedDevice();

    // The device whose settings pane goes with the current choice, or null.
    Device_t* GetSettingsPaneDevice() const;

    // Adds a listener and tells it the current choice at once.
    void AddListener(DeviceDialogListener_t* listener);
    void RemoveListener(DeviceDialogListener_t* listener);
    void NotifyListeners();

    const DataTypes_t& GetWantedTypes() const { return m_wantedTypes; }
    DeviceFinder_t& GetDeviceFinder() { return m_deviceFinder; }

private:
    void AddEntry(Device_t* device, Device_t*& unitMatch);
    int FindEntry(const Device_t* device) const;
    // The entry of the remembered device: by its identity, else by its name.
    int FindEntry(const std::wstring& remembered) const;

    DeviceFinder_t m_deviceFinder;
    DataTypes_t m_wantedTypes;
    glo::Optional_t<std::uint32_t> m_wantedUnitId;
    bool m_firstSearchDone = false;
    std::set<DeviceDialogListener_t*> m_listeners;
    std::vector<Entry_t> m_entries;
    int m_selection = -1;
};

}  // namespace dvx
