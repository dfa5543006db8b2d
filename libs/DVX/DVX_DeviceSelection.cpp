/*
 * Turns the devices of a search into a sorted list with one choice, and remembers that choice
 * between runs. A search has two halves, BeginSearch, which empties the list and makes the
 * finders, and EndSearch, which takes the devices found, lists the capable ones and chooses;
 * Search runs both with the finders in between. Entries hold plain pointers into the list that the
 * device finder owns, so both are replaced together. Listeners hear of a change when
 * NotifyListeners is called, not from the search or from Select.
 */
#include "DVX_DeviceSelection.h"

#include "DVX_DeviceDialogListener.h"
#include "DVX_DeviceSettings.h"
#include "GLO_String.h"
#include "TUI_MessageBoxIntf.h"
#include "USB_DeviceIds.h"
#include "WIN_Locale.h"
#include "WIN_Utilities.h"

#include <algorithm>

namespace dvx {

// The height follows the settings pane both ways, but the width never drops below the current one.
// With initial 300x100, placeholder 320x10 and a pane of 340x120, a window 300 wide becomes
// 320x230; when the pane goes, it becomes 320x100.
PaneSize_t GetPaneSize(const PaneSize_t& current, const PaneSize_t& initial,
                       const glo::Optional_t<PaneSize_t>& settingsPane, const PaneSize_t& placeholder) {
    int extraWidth = 0;
    int extraHeight = 0;
    if (settingsPane.IsSet()) {
        const PaneSize_t& pane = settingsPane.Get();
        extraHeight = pane.height + placeholder.height;
        extraWidth = pane.width > placeholder.width ? pane.width - placeholder.width : 0;
    }
    return PaneSize_t{std::max(current.width, initial.width + extraWidth), initial.height + extraHeight};
}

namespace {

// The names the finders give the two kinds of card programmer.
constexpr std::uint32_t ProgrammerNameText = 8404;
constexpr std::uint32_t AviationProgrammerNameText = 8414;

}  // namespace

// Tells names that depend on the order of a search from lasting ones. For a family name X, "X" and
// "X 2" count but "X 2b" does not; a device path prefix counts only with digits and nothing else
// after it.
bool NamesAProgrammerByItsPlace(const std::wstring& remembered) {
    const glo::NoCaseCompare_t compare(win::UserDefaultLocale());
    // A device path of the family and an index, or the family's name with
    // its number among those found.
    const auto startsWith = [&](const std::wstring& head) {
        return remembered.size() > head.size() && compare.Equal(remembered.substr(0, head.size()), head);
    };
    const auto numberAfter = [&](const std::wstring& head) {
        return startsWith(head) && remembered.find_first_not_of(L"0123456789", head.size()) == std::wstring::npos;
    };
    for (const wchar_t* prefix : {usb::DataCardProgrammerPrefix, usb::AviationCardProgrammerPrefix}) {
        if (numberAfter(prefix)) {
            return true;
        }
    }
    for (const std::uint32_t name : {ProgrammerNameText, AviationProgrammerNameText}) {
        const std::wstring family = win::ResourceString_t(name, __FILE__, __LINE__).GetText();
        if (compare.Equal(remembered, family) || numberAfter(family + L" ")) {
            return true;
        }
    }
    return false;
}

DeviceSelection_t::DeviceSelection_t(int wantedType, const glo::Optional_t<std::uint32_t>& wantedUnitId)
    : m_wantedTypes{wantedType}, m_wantedUnitId(wantedUnitId) {}

DeviceSelection_t::~DeviceSelection_t() = default;

bool DeviceSelection_t::IsCapable(Device_t* device) {
    GLO_ASSERT(device != nullptr);
    const DataTypes_t& types = device->GetDataTypes();
    return std::any_of(m_wantedTypes.begin(), m_wantedTypes.end(), [&](int type) { return types.count(type) != 0; });
}

glo::SmartPtr_t<Finders_t> DeviceSelection_t::CreateFinders(bool first) { return MakeFinderList(first); }

// Shows no message for an empty list, unlike FindDevice. The flag is set after the search, because
// BeginSearch reads it to ask CreateFinders for the first search's finders.
void DeviceSelection_t::RunFirstSearch(tui::MessageBoxIntf_t& messageBox) {
    Search(messageBox);
    m_firstSearchDone = true;
}

void DeviceSelection_t::FindDevice(tui::MessageBoxIntf_t& messageBox) {
    ReportEmptyList(Search(messageBox), messageBox);
}

void DeviceSelection_t::ReportEmptyList(std::size_t found, tui::MessageBoxIntf_t& messageBox) {
    if (!m_entries.empty()) {
        return;
    }
    // The count covers every device found, capable or not: 8411 is shown when devices were found
    // but none could be listed, 8410 when there were none at all.
    const std::uint32_t text = found > 0 ? 8411 : 8410;
    messageBox.Show(win::ResourceString_t(text, __FILE__, __LINE__).GetText(), tui::MbOk, 0);
}

std::size_t DeviceSelection_t::Search(tui::MessageBoxIntf_t& messageBox) {
    const glo::SmartPtr_t<Finders_t> finders = BeginSearch();
    glo::AutoPtr_t<DeviceList_t> devices(new DeviceList_t);
    RunFinders(*devices, *finders, messageBox, true);
    return EndSearch(std::move(devices));
}

// Until EndSearch there is no choice, so GetSelectedDevice returns null while the finders run
// instead of pointing at a deleted device.
glo::SmartPtr_t<Finders_t> DeviceSelection_t::BeginSearch() {
    const glo::SmartPtr_t<Finders_t> finders = CreateFinders(!m_firstSearchDone);
    GLO_ASSERT(!finders.IsNull());
    // The entries point at the devices that go here.
    m_entries.clear();
    m_selection = -1;
    m_deviceFinder.Adopt(glo::AutoPtr_t<DeviceList_t>(new DeviceList_t));
    return finders;
}

std::size_t DeviceSelection_t::EndSearch(glo::AutoPtr_t<DeviceList_t> found) {
    m_entries.clear();
    m_selection = -1;
    m_deviceFinder.Adopt(std::move(found));
    const DeviceList_t& devices = m_deviceFinder.GetDevices();

    Device_t* unitMatch = nullptr;
    for (Device_t* device : devices) {
        GLO_ASSERT(device != nullptr);
        if (IsCapable(device)) {
            AddEntry(device, unitMatch);
        }
    }

    // The wanted unit comes first, then the remembered device, then the first entry; an empty list
    // leaves the choice at -1.
    if (unitMatch != nullptr) {
        m_selection = FindEntry(unitMatch);
    } else {
        const std::wstring remembered = DeviceSettings_t::Instance().LastDevice().GetValue();
        m_selection = FindEntry(remembered);
        // A programmer remembered by its place in a search names none now:
        // another in the list may be any programmer, and the user chooses.
        if (m_selection < 0 && !m_entries.empty() && !NamesAProgrammerByItsPlace(remembered)) {
            m_selection = 0;
        }
    }
    return devices.size();
}

void DeviceSelection_t::AddEntry(Device_t* device, Device_t*& unitMatch) {
    // Every read comes before the entry is added: a device that fails to
    // answer is left out whole.
    try {
        Entry_t entry{device->GetName(), device, device->GetIdentity()};
        // The order of the tests matters: GetUnitId is asked only of a device that lists
        // DataUnitId, since the default in Device_t throws glo::Assert_t, which the catch below
        // does not name.
        const bool matches = m_wantedUnitId.IsSet() && device->GetDataTypes().count(DataUnitId) != 0 &&
                             device->GetUnitId() == m_wantedUnitId.Get();
        // The list keeps its entries in alphabetical order, a new entry after
        // equal ones.
        const glo::NoCaseCompare_t less(win::UserDefaultLocale());
        const auto at =
            std::upper_bound(m_entries.begin(), m_entries.end(), entry.name,
                             [&](const std::wstring& name, const Entry_t& e) { return less(name, e.name); });
        m_entries.insert(at, std::move(entry));
        // Kept as a pointer, not an index, because later entries may be inserted before this one.
        // If several devices match, the last one wins.
        if (matches) {
            unitMatch = device;
        }
    } catch (const glo::CommunicationsError_t&) {
    }
}

int DeviceSelection_t::FindEntry(const Device_t* device) const {
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry_t& e) { return e.device == device; });
    return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
}

int DeviceSelection_t::FindEntry(const std::wstring& remembered) const {
    if (remembered.empty()) {
        return -1;
    }
    // The device itself first: a programmer's name is only its place in the
    // search, which another programmer takes once one is unplugged.
    auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry_t& e) { return e.identity == remembered; });
    if (found == m_entries.end()) {
        const glo::NoCaseCompare_t compare(win::UserDefaultLocale());
        // Only a device whose identity is its name may match by name. One with a lasting identity
        // has to match that exactly, or a remembered name could pick another device that now bears
        // it.
        found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry_t& e) {
            return e.identity == e.name && compare.Equal(e.name, remembered);
        });
    }
    return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
}

void DeviceSelection_t::Select(int index) {
    // The size is cast to int so that -1, which stands for no choice, is not compared as a huge
    // unsigned number.
    GLO_ASSERT(index >= -1 && index < static_cast<int>(m_entries.size()));
    m_selection = index;
}

Device_t* DeviceSelection_t::GetSelectedDevice() const {
    return m_selection < 0 ? nullptr : m_entries[static_cast<std::size_t>(m_selection)].device;
}

void DeviceSelection_t::RememberSelectedDevice() {
    Device_t* device = GetSelectedDevice();
    // Without a choice the device stored earlier stays remembered.
    if (device != nullptr) {
        DeviceSettings_t::Instance().LastDevice().Set(device->GetIdentity());
    }
}

Device_t* DeviceSelection_t::GetSettingsPaneDevice() const {
    Device_t* device = GetSelectedDevice();
    return device != nullptr && device->HasSettings(m_wantedTypes) ? device : nullptr;
}

// The new listener is told at once, so it starts from the current choice. Adding it twice keeps a
// single entry in the set but tells it again.
void DeviceSelection_t::AddListener(DeviceDialogListener_t* listener) {
    GLO_ASSERT(listener != nullptr);
    m_listeners.insert(listener);
    listener->OnDeviceChanged();
}

void DeviceSelection_t::RemoveListener(DeviceDialogListener_t* listener) { m_listeners.erase(listener); }

void DeviceSelection_t::NotifyListeners() {
    // A listener may remove itself while it is told.
    const std::set<DeviceDialogListener_t*> listeners = m_listeners;
    for (DeviceDialogListener_t* listener : listeners) {
        // The copy keeps the loop valid while the set changes, and this test skips a listener that
        // an earlier one removed, which may already be gone. One added meanwhile is not in the
        // copy; AddListener has told it.
        if (m_listeners.count(listener) != 0) {
            listener->OnDeviceChanged();
        }
    }
}

}  // namespace dvx
