#pragma once
// The storage location pane of the handhelds in the device dialog: a list of
// the locations with their free or used space, built empty and disabled;
// the device kind fills it when maps are chosen and clears it otherwise.

#include "AFX_Dialog.h"
#include "GLO_Optional.h"
#include "PPD_DeviceLocationList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tui {
class MessageBoxIntf_t;
}

namespace ppd {

class SettingsDialog_t : public afx::NoRegDialog_t {
public:
    static constexpr std::uint32_t TemplateId = 8261;
    static constexpr std::uint32_t LocationList = 8262;

    // Keeps a pointer to each location of the list (which must stay as it
    // is while the pane lives) and creates the pane as a child of the
    // parent, with the control id 8261.
    template <class Location>
    SettingsDialog_t(QWidget* parent, const std::vector<Location>& locations, bool showFree,
                     const std::wstring& preselected)
        : SettingsDialog_t(parent, Pointers(locations), showFree, preselected) {}
    SettingsDialog_t(QWidget* parent, std::vector<const LocationIntf_t*> locations, bool showFree,
                     const std::wstring& preselected);

    // The rows anew; the preselected location is selected (Preselect, else
    // the first of the preselected name, exact case), else the first row.
    // Without locations the list stays disabled.
    void Fill();
    // The location to select, for lists where names repeat.
    void Preselect(std::size_t index) { m_preselectedIndex = index; }
    // No rows, disabled.
    void Clear();
    bool IsEnabled() const;
    // The index of the selected location (0 when none is selected); nothing
    // when the list has no rows.
    glo::Optional_t<std::size_t> GetSelection() const;

protected:
    bool OnInitDialog() override;

private:
    template <class Location>
    static std::vector<const LocationIntf_t*> Pointers(const std::vector<Location>& locations) {
        std::vector<const LocationIntf_t*> pointers;
        for (const Location& location : locations) {
            pointers.push_back(&location);
        }
        return pointers;
    }

    std::vector<const LocationIntf_t*> m_locations;
    bool m_showFree;
    std::wstring m_preselected;
    glo::Optional_t<std::size_t> m_preselectedIndex;
};

// The size column's text of a location: in free-space mode its free space
// plus its used space (the old data there is replaced), nothing when the
// free space is not known; else its used space.
std::wstring SizeText(const LocationIntf_t& location, bool showFree);

// The Pocket PC device kind's pane: the locations of the kind, read once,
// and the pane over them.
class DeviceLocationPane_t : public glo::NonCopyable_t {
public:
    DeviceLocationPane_t(QWidget* parent, Device_t& device, bool showFree, const std::wstring& preselected,
                         std::uint8_t kind, tui::MessageBoxIntf_t* messageBox = nullptr);

    // A copy of the selected location; nothing when there is none.
    glo::Optional_t<TrovaStorageLocation_t> GetSelectedLocation() const;

    const DeviceLocationList_t& GetList() const { return m_list; }
    SettingsDialog_t& GetPane() { return m_pane; }

private:
    DeviceLocationList_t m_list;
    SettingsDialog_t m_pane;
};

}  // namespace ppd
