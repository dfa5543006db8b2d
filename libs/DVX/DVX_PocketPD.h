#pragma once
// A Pocket PC running the maker's PDA program, reached through the PDA
// library: its waypoints, the sixteen waypoint category names and tracks move
// directly; the map-management user data of a storage location comes back
// with a receive.

#include "DVX_Device.h"
#include "DVX_DeviceDescription.h"
#include "PPD_Device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dvx {

class CapabilitiesFinderList_t;

class PocketPD_t : public Device_t {
public:
    // The storage locations the settings pane offers, read once from the
    // PDA program; the selection is the saved "PpdLocation" at its saved
    // place (path, or number where the handheld gives no path) when it is
    // there, else the first location of that name, else the first. A list
    // that cannot be read is told with its message (on the GUI thread, where
    // the pane is made) and is empty.
    class LocationList_t {
    public:
        LocationList_t(ppd::Device_t& device, bool showFree, const std::wstring& saved, std::uint8_t kind,
                       const std::wstring& savedPlace = std::wstring());
        const std::vector<ppd::TrovaStorageLocation_t>& GetLocations() const { return m_locations; }
        glo::Optional_t<ppd::TrovaStorageLocation_t> GetSelectedLocation() const;
        glo::Optional_t<std::size_t> GetSelectedIndex() const { return m_selected; }
        // The name a row shows: locations of one name are told apart by
        // their places.
        std::wstring GetRowName(std::size_t index) const;
        void Select(std::size_t index);
        bool ShowsFreeSpace() const { return m_showFree; }
        std::uint8_t GetKind() const { return m_kind; }
        bool IsEnabled() const { return m_enabled; }
        // Emptied and disabled, or refilled from the device and enabled.
        void Enable(bool enabled);

    private:
        void Fill();

        ppd::Device_t& m_device;
        bool m_showFree;
        std::wstring m_saved;
        std::wstring m_savedPlace;
        std::uint8_t m_kind;
        std::vector<ppd::TrovaStorageLocation_t> m_locations;
        glo::Optional_t<std::size_t> m_selected;
        bool m_enabled = true;
    };

    // The PDA library's exceptions (ppd::InitializationError_t,
    // ppd::UnknownApiVersion_t, ppd::Exception_t) pass to the finder.
    explicit PocketPD_t(CapabilitiesFinderList_t& capabilities);
    ~PocketPD_t() override;

    const std::wstring& GetName() override;
    const DataTypes_t& GetDataTypes() override;
    // Settings for the data types 0, 1, 5 and 24; the storage location is
    // kept in "PpdLocation".
    bool HasSettings(const DataTypes_t& types) override;
    bool HasSettingsFor(const int& type) override;
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    void UpdateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    bool IsSettingsPaneEmpty() override;

    using Device_t::Receive;
    using Device_t::Send;
    // Waypoints of class 0, the category names and tracks; a failure is
    // shown and ends in glo::ExitThread_t after the dialog is closed, the
    // abort event ends quietly. Data the device refused is a partial
    // transfer, shown and ended alike.
    void Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
              tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;
    // A new database the caller owns; nothing after an abort. A receive
    // that got nothing names what it lacked and ends in glo::ExitThread_t.
    glo::AutoPtr_t<wdb::Database_t> Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                            tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) override;

    // On the UI thread: the transfer dialog, whose worker also moves the map
    // set image (built in a temporary file) or the location's map list. Not
    // completed: dvx::IncompleteTransfer_t.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    // A new database the caller owns.
    wdb::Database_t* Receive(const DataTypes_t& types) override;

    std::uint32_t GetUnitId() override;
    // Free bytes plus the map set image already at the selected location.
    glo::Optional_t<std::uint64_t> GetMapCapacity() override;

    // The pane's location list, once CreateSettingsPane made it.
    LocationList_t* GetLocationList() { return m_locations.get(); }

private:
    class Transfer_t;
    struct Pane_t;

    // The location the exchange uses when maps are asked for; the saved
    // name and place updated. dvx::IncompleteTransfer_t after its message when the
    // pane lists none.
    glo::Optional_t<ppd::TrovaStorageLocation_t> ChooseLocation(const DataTypes_t& types,
                                                                tui::MessageBoxIntf_t& messageBox);

    // The storage location step, then the transfer dialog over the database.
    void RunDialog(int direction, const DataTypes_t& types, const std::shared_ptr<wdb::Database_t>& database);

    std::unique_ptr<ppd::Device_t> m_device;
    DataTypes_t m_types;
    std::wstring m_name;
    std::unique_ptr<LocationList_t> m_locations;
    std::unique_ptr<Pane_t> m_pane;
};

}  // namespace dvx
