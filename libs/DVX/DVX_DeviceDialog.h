#pragma once
// The "Find Device" pane that a page embeds to let the user pick a device: a
// drop-down list of the devices found, a "Find Device" button to search
// again, and below the list the settings pane of the chosen device, for which
// the pane grows. The first search runs by itself 50 ms after the pane is
// created. A search's finders run on a worker while the window serves the
// user, the list saying "Searching for devices..." meanwhile; the finders'
// messages are shown on the window's thread. The rules (what is listed, chosen, reported and remembered) are
// those of dvx::DeviceSelection_t.
//
//   dvx::DeviceDialog_t devices(dvx::DataFlightPlanCard);
//   devices.Create(1021, page);          // in place of the page's control 1021
//   devices.AddListener(this);           // told of every change of choice
//   ...
//   dvx::Device_t* chosen = devices.GetSelectedDevice();
//   devices.RememberSelectedDevice();    // on Next
//
// The devices belong to the pane and live until its next search: nobody keeps
// a device pointer across a search.

#include "AFX_Dialog.h"
#include "DVX_DeviceSelection.h"
#include "GLO_Optional.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <memory>

namespace tui {
class MessageBoxIntf_t;
}

namespace dvx {

class DeviceDialogListener_t;

class DeviceDialog_t : public afx::EmbeddedDialog_t {
public:
    static constexpr std::uint32_t TemplateId = 8413;
    static constexpr std::uint32_t FindDeviceButton = 8415;
    static constexpr std::uint32_t DeviceList = 8414;
    static constexpr std::uint32_t SettingsPlaceholder = 8416;
    static constexpr std::uint32_t Introduction = 8418;
    static constexpr std::uint32_t SettingsFrame = 8417;
    static constexpr std::uint32_t DeviceLabel = 8440;

    // The wanted data type, and a unit to choose by its id.
    explicit DeviceDialog_t(int dataType, const glo::Optional_t<std::uint32_t>& unitId = {});
    // The devices (and their settings panes) go first, then the window.
    ~DeviceDialog_t() override;

    // Creates the pane as a child of the parent in place of its placeholder.
    void Create(std::uint32_t placeholderId, QWidget* parent);

    void AddListener(DeviceDialogListener_t* listener);
    void RemoveListener(DeviceDialogListener_t* listener);
    // The chosen device, or null; it stays the pane's.
    Device_t* GetSelectedDevice() const;
    // Stores the chosen device as "LastDevice": its identity
    // (Device_t::GetIdentity), which is its name unless it has a lasting one.
    void RememberSelectedDevice();

    // True when the device shares a data type with the wanted one.
    virtual bool IsCapable(Device_t* device);
    // The finders of a search: dvx::MakeFinderList.
    virtual glo::SmartPtr_t<Finders_t> CreateFinders(bool first);

    const DeviceSelection_t& GetSelection() const;
    // While a search's finders are at work.
    bool IsSearching() const;

protected:
    bool OnInitDialog() override;
    void OnCommand(std::uint32_t controlId, std::uint32_t notifyCode) override;
    void OnTimer(std::uint32_t id) override;
    void OnDestroy() override;

    void OnFindDevice();
    void OnDeviceChanged();
    // Where the messages of a search go: a message box on the UI thread.
    virtual tui::MessageBoxIntf_t& GetMessageBox();

private:
    class Rules_t;
    struct Window_t;
    struct Search_t;

    // Starts a search (none while one runs): the devices and the list of
    // the last one go, the list says that a search runs, and the finders
    // run on a worker. Its end refills the list and, for a search the user
    // asked for, says why it is empty when it is.
    void StartSearch(bool asked);
    void EndSearch();
    void FillList();

    std::unique_ptr<Window_t> m_window;
    glo::Optional_t<afx::Size_t> m_initialSize;
    std::unique_ptr<Rules_t> m_rules;
    std::unique_ptr<Search_t> m_search;
    std::uint32_t m_timerId = 0;
    int m_paneIndex = -1;
};

}  // namespace dvx
