// The direct exchange opens a PDA library device of its own for its whole
// length, beside the one the device kind keeps for its name, unit id and
// storage locations.

#include "DVX_PocketPD.h"

#include "DVX_CapabilitiesFinder.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Exception.h"
#include "DVX_GpsTransfers.h"
#include "DVX_IOAProgressAdapter.h"
#include "DVX_PocketPDExchange.h"
#include "DVX_UserData.h"
#include "GLO_String.h"
#include "IOA_Protocols.h"
#include "IOD_Exception.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "WDB_Database.h"
#include "WIN_Event.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "TUI_MessageBox.h"
#include "WIN_SmartTempFile.h"
#include "impl/DVX_AppendDevice.h"
#include "pc/DVX_PpdXferDialog.h"
#include "pc/PPD_SettingsDialog.h"

#include "AFX_DialogWindow.h"

#include <QListWidget>
#include <QPointer>

#include <algorithm>

namespace dvx {

namespace {

// Both texts take the handheld's name as their one argument, filled in by Format1.
constexpr std::uint32_t PartialTransferText = 8297;
constexpr std::uint32_t NoLocationsText = 8298;

std::wstring Format1(std::uint32_t id, const std::wstring& argument) {
    return win::ResourceString_t(id, __FILE__, __LINE__).Format1(argument, __FILE__, __LINE__);
}

// Beside the name of the location chosen last ("PpdLocation"), where it is:
// two locations may share a name, and only this tells which one the user
// chose.
constexpr wchar_t SavedPlaceValue[] = L"PpdLocationPlace";

// Where a location is: its path, or for a handheld that gives none its
// number.
std::wstring PlaceOf(const ppd::TrovaStorageLocation_t& location) {
    // The "#" keeps a number apart from a path in the saved setting: a location without a path and
    // with number 3 gives "#3", while one with a path gives that path unchanged. ChooseLocation
    // stores this text and Fill compares with it, so a change in the form makes places saved
    // earlier stop matching.
    return location.GetPath().empty() ? L"#" + std::to_wstring(location.GetNumber()) : location.GetPath();
}

// An empty result makes Fill skip the match by place and go by the saved name alone.
std::wstring SavedPlace() { return ReadOptionalSetting(SavedPlaceValue); }

// Lets Transfer_t check the pointer inside its initializer list, before the exchange takes a
// reference to the device.
ppd::Device_t& Made(const std::unique_ptr<ppd::Device_t>& device) {
    GLO_ASSERT(device != nullptr);
    return *device;
}

}  // namespace

// --------------------------------------------------------------- locations

PocketPD_t::LocationList_t::LocationList_t(ppd::Device_t& device, bool showFree, const std::wstring& saved,
                                           std::uint8_t kind, const std::wstring& savedPlace)
    : m_device(device), m_showFree(showFree), m_saved(saved), m_savedPlace(savedPlace), m_kind(kind) {
    // The saved name, place and kind must be in their members by now, since Fill filters and
    // selects by them.
    Fill();
}

void PocketPD_t::LocationList_t::Fill() {
    // Read as the handhelds' pane reads it: a list that cannot be read is
    // told (8214 to 8216) and stays empty, so the pane shows none.
    const ppd::DeviceLocationList_t read(m_device, m_showFree, m_kind);
    // This refers into the local list read above, so the entries to keep are copied into
    // m_locations before the function returns.
    const std::vector<ppd::TrovaStorageLocation_t>& all = read.GetLocations();
    m_locations.clear();
    // Only locations of m_kind are kept. Every index used by this class and by the pane counts in
    // this filtered list, not in the handheld's own.
    std::copy_if(all.begin(), all.end(), std::back_inserter(m_locations),
                 [this](const ppd::TrovaStorageLocation_t& location) { return location.GetKind() == m_kind; });
    // The saved location by its name and place; else the first of its name
    // (a name saved alone); else the first.
    m_selected.Reset();
    const auto named = [this](const ppd::TrovaStorageLocation_t& location) { return location.GetName() == m_saved; };
    // With "Card" saved at place "#2" and two locations named "Card" at "#1" and "#2", this finds
    // index 1. With no place saved it finds nothing, and the search by name below takes index 0.
    auto found = std::find_if(m_locations.begin(), m_locations.end(), [&](const ppd::TrovaStorageLocation_t& location) {
        return !m_savedPlace.empty() && named(location) && PlaceOf(location) == m_savedPlace;
    });
    if (found == m_locations.end()) {
        found = std::find_if(m_locations.begin(), m_locations.end(), named);
    }
    if (found != m_locations.end()) {
        m_selected = static_cast<std::size_t>(found - m_locations.begin());
    } else if (!m_locations.empty()) {
        // A saved location that is no longer there falls back on the first one, so the selection
        // stays unset only when the list is empty.
        m_selected = std::size_t{0};
    }
}

std::wstring PocketPD_t::LocationList_t::GetRowName(std::size_t index) const {
    GLO_ASSERT(index < m_locations.size());
    const std::wstring& name = m_locations[index].GetName();
    // The count includes the row itself, so more than 1 means another location shares the name.
    // Two locations named "Card", the second without a path and with number 2, show that second
    // one as "Card (#2)"; a name that occurs once stands alone.
    const auto same = std::count_if(m_locations.begin(), m_locations.end(),
                                    [&](const ppd::TrovaStorageLocation_t& location) { return location.GetName() == name; });
    return same > 1 ? name + L" (" + PlaceOf(m_locations[index]) + L")" : name;
}

// Gives a copy, which stays valid when a later Fill or Enable replaces the list. It is unset while
// the list is disabled as well as when nothing is selected.
glo::Optional_t<ppd::TrovaStorageLocation_t> PocketPD_t::LocationList_t::GetSelectedLocation() const {
    if (!m_enabled || !m_selected.IsSet()) {
        return glo::Optional_t<ppd::TrovaStorageLocation_t>();
    }
    return glo::Optional_t<ppd::TrovaStorageLocation_t>(m_locations[m_selected.Get()]);
}

void PocketPD_t::LocationList_t::Select(std::size_t index) {
    GLO_ASSERT(index < m_locations.size());
    m_selected = index;
}

// Enabling reads the locations from the handheld again and selects by the name and place given to
// the constructor, so a row picked before the list was disabled is not carried over. The flag is
// set last: if Fill throws, the list keeps its former state.
void PocketPD_t::LocationList_t::Enable(bool enabled) {
    if (enabled) {
        Fill();
    } else {
        m_locations.clear();
        m_selected.Reset();
    }
    m_enabled = enabled;
}

// The list the user picks from: the names with free or used space.
struct PocketPD_t::Pane_t {
    // The pane keeps a reference to the list and writes the user's choice straight into it, so the
    // list must live as long as the widget can signal.
    explicit Pane_t(LocationList_t& list) : m_list(list), m_widget(new QListWidget()) {
        QObject::connect(m_widget, &QListWidget::currentRowChanged, [this](int row) {
            // Qt reports row -1 when no row is current, for instance on an emptied widget; such a
            // row must not reach Select, which asserts its range.
            if (row >= 0 && static_cast<std::size_t>(row) < m_list.GetLocations().size()) {
                m_list.Select(static_cast<std::size_t>(row));
            }
        });
        Refresh();
    }
    ~Pane_t() {
        // A parent that went first took the widget with it.
        delete m_widget.data();
    }

    void Refresh() {
        // Clearing and refilling the widget changes its current row. With its signals blocked,
        // that cannot call Select and overwrite the selection that is restored below.
        const QSignalBlocker quiet(m_widget);
        m_widget->clear();
        const std::vector<ppd::TrovaStorageLocation_t>& locations = m_list.GetLocations();
        for (std::size_t i = 0; i < locations.size(); ++i) {
            // The room a map set has there, as the room check counts it.
            const std::wstring size = ppd::SizeText(locations[i], m_list.ShowsFreeSpace());
            const std::wstring name = m_list.GetRowName(i);
            m_widget->addItem(QString::fromStdWString(size.empty() ? name : name + L" (" + size + L")"));
        }
        if (const glo::Optional_t<std::size_t> selected = m_list.GetSelectedIndex(); selected.IsSet()) {
            // Rows are added in the order of the locations, so the selected index is also the row
            // number.
            m_widget->setCurrentRow(static_cast<int>(selected.Get()));
        }
        m_widget->setEnabled(m_list.IsEnabled());
    }

    LocationList_t& m_list;
    QPointer<QListWidget> m_widget;
};

// --------------------------------------------------------------- the device

PocketPD_t::PocketPD_t(CapabilitiesFinderList_t& capabilities) : m_device(ppd::CreateDevice()) {
    GLO_ASSERT(m_device != nullptr);
    // The name is kept in a member because GetName returns a reference to it.
    m_name = ppd::Connection_t::Instance().GetName();
    const glo::Optional_t<ioa::Protocols_t>& protocols = m_device->GetProtocols();
    if (protocols.IsSet()) {
        capabilities.FindCapabilities(protocols.Get(), m_types);
    } else {
        // When the handheld reports no protocols there is nothing to derive the types from, so
        // this fixed set stands in.
        m_types = {0, 2, 4, 5, 6, 8, 9, 10, 23};
    }
}

PocketPD_t::~PocketPD_t() = default;

const std::wstring& PocketPD_t::GetName() { return m_name; }

const DataTypes_t& PocketPD_t::GetDataTypes() { return m_types; }

bool PocketPD_t::HasSettingsFor(const int& type) {
    // These types also decide whether CreateSettingsPane may be called, since it asserts
    // HasSettings.
    return type == DataMaps || type == DataWaypoints || type == 5 || type == DataCustomPoi;
}

bool PocketPD_t::HasSettings(const DataTypes_t& types) {
    return std::any_of(types.begin(), types.end(), [this](int type) { return HasSettingsFor(type); });
}

QWidget* PocketPD_t::CreateSettingsPane(const DataTypes_t& types, QWidget* parent) {
    GLO_ASSERT(HasSettings(types));
    // The list and its pane are made once. Later calls return the same widget, and the kind and
    // the free or used display stay as the first call's types set them.
    if (!m_locations) {
        // Custom POI decides the kind even when other types are sent with it: maps together with
        // custom POI list kind 2, maps alone kind 1.
        const std::uint8_t kind = HasDataType(types, DataCustomPoi) ? 2 : 1;
        const bool showFree = HasDataType(types, DataMaps) || HasDataType(types, DataWaypoints) || HasDataType(types, DataCustomPoi);
        // The list is made before the pane, whose constructor already reads it to fill its rows.
        m_locations = std::make_unique<LocationList_t>(
            *m_device, showFree, DeviceSettings_t::Instance().PpdLocation().GetValue(), kind, SavedPlace());
        m_pane = std::make_unique<Pane_t>(*m_locations);
        m_pane->m_widget->setParent(parent);
    }
    return m_pane->m_widget.data();
}

void PocketPD_t::UpdateSettingsPane(const DataTypes_t& types, QWidget*) {
    if (!m_locations) {
        return;
    }
    // Only maps keep the list enabled; with waypoints alone it is emptied and greyed. Acting just
    // on a change avoids reading the handheld again on each call and keeps the user's choice while
    // maps stay selected.
    const bool maps = HasDataType(types, DataMaps);
    if (maps != m_locations->IsEnabled()) {
        m_locations->Enable(maps);
        // The parent may have deleted the widget already, and Refresh uses it without a check.
        if (m_pane && m_pane->m_widget) {
            m_pane->Refresh();
        }
    }
}

// Also true before the pane is made and while the list is disabled, since disabling clears the
// locations.
bool PocketPD_t::IsSettingsPaneEmpty() { return !m_locations || m_locations->GetLocations().empty(); }

std::uint32_t PocketPD_t::GetUnitId() { return m_device->GetUnitId(); }

glo::Optional_t<std::uint64_t> PocketPD_t::GetMapCapacity() {
    if (!m_locations) {
        return glo::Optional_t<std::uint64_t>();
    }
    // The capacity is that of the selected location and is unset, rather than zero, when nothing
    // is selected or the free space is not known.
    const glo::Optional_t<ppd::TrovaStorageLocation_t> location = m_locations->GetSelectedLocation();
    if (!location.IsSet() || !location.Get().GetFreeSpace().IsSet()) {
        return glo::Optional_t<std::uint64_t>();
    }
    // Used space counts as available too: 300 free and 50 used give a capacity of 350.
    return glo::Optional_t<std::uint64_t>(location.Get().GetFreeSpace().Get() + location.Get().GetUsedSpace());
}

glo::Optional_t<ppd::TrovaStorageLocation_t> PocketPD_t::ChooseLocation(const DataTypes_t& types,
                                                                        tui::MessageBoxIntf_t& messageBox) {
    // An unset result here means that no location is needed or no pane was made, not a failure. A
    // caller that goes on to transfer maps has to check it.
    if (!m_locations || !HasDataType(types, DataMaps)) {
        return glo::Optional_t<ppd::TrovaStorageLocation_t>();
    }
    glo::Optional_t<ppd::TrovaStorageLocation_t> location = m_locations->GetSelectedLocation();
    // Maps need a location. The user is told here, so the exception carries no further message.
    if (!location.IsSet()) {
        messageBox.Show(Format1(NoLocationsText, GetName()), tui::MbOk, 0);
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // Name and place are saved together, because Fill looks for a location that matches both. This
    // happens before the transfer starts, so the choice is remembered even if the transfer then
    // fails.
    DeviceSettings_t::Instance().PpdLocation().Set(location.Get().GetName());
    win::GetProgramSettingsKey().SetString(SavedPlaceValue, PlaceOf(location.Get()));
    return location;
}

// --------------------------------------------------------------- dialogs

void PocketPD_t::RunDialog(int direction, const DataTypes_t& types, const std::shared_ptr<wdb::Database_t>& database) {
    // Declared before the dialog and so destroyed after it: the dialog is given only the path.
    const win::SmartTempFile_t image(L"tmp");
    tui::MessageBox_t messageBox;
    const glo::Optional_t<ppd::TrovaStorageLocation_t> location = ChooseLocation(types, messageBox);
    PpdXferDialog_t dialog(direction, image.GetPath(), database, types, location);
    // Any result other than OK becomes an exception, so Send and Receive return normally only
    // after a completed dialog.
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

void PocketPD_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The worker sends a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    RunDialog(DirectionToUnit, types, std::make_shared<wdb::Database_t>(data));
}

wdb::Database_t* PocketPD_t::Receive(const DataTypes_t& types) {
    // Shared with the dialog, so the database stays alive for a holder that outlasts this call,
    // even when RunDialog throws.
    const std::shared_ptr<wdb::Database_t> received(NewDatabaseFromPreferences());
    RunDialog(DirectionFromUnit, types, received);
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    // The unique_ptr still owns the copy here, so it is freed if this call throws; only release
    // hands it to the caller.
    database->CompleteTransaction();
    return database.release();
}

// --------------------------------------------------------------- exchanges

// One direct exchange: its own library device, the progress adapter and the
// shared steps.
class PocketPD_t::Transfer_t {
public:
    // The members are built in the order of their declaration: the exchange takes the progress
    // adapter and the device by reference, so both must exist before it and be destroyed after it.
    // Moving it up in the class would break this.
    Transfer_t(tui::ProgressDlgIntf_t& dialog, int direction, const std::wstring& name, const win::Event_t& abort)
        : m_progress(dialog, direction, name),
          m_device(ppd::CreateDevice()),
          m_exchange(Made(m_device), m_progress, abort, PpdExchange_t::Rules_t()) {}

    PpdExchange_t& Exchange() { return m_exchange; }
    IOAProgressAdapter_t& Progress() { return m_progress; }
    // True when the handheld took or gave everything.
    bool Whole() const { return !m_exchange.GetRefusals().Any(); }

private:
    IOAProgressAdapter_t m_progress;
    std::unique_ptr<ppd::Device_t> m_device;
    PpdExchange_t m_exchange;
};

namespace {

// Shows the failure's message (when it has one), closes the dialog and ends
// with glo::ExitThread_t; a stop ends quietly (false); everything else
// passes on unchanged.
bool EndFailedExchange(std::exception_ptr failure, tui::ProgressDlgIntf_t& dialog,
                       tui::MessageBoxIntf_t& messageBox) {
    // Throwing the failure again sorts it by type. The empty handlers let the listed kinds go on
    // to the message and the closing below; a type without a handler leaves the function from
    // here, with the dialog still open.
    try {
        std::rethrow_exception(failure);
    } catch (const glo::Terminate_t&) {
        return false;
    } catch (const glo::ExitThread_t&) {
    } catch (const ppd::Exception_t&) {
    } catch (const iod::InvalidUserData_t&) {
    }
    // An error while making or showing the message is dropped, so that the dialog is still closed
    // and the thread still ends.
    try {
        std::wstring text;
        std::uint32_t icon = 0;
        if (PpdFailureMessage(failure, text, icon)) {
            messageBox.Show(text, icon | tui::MbOk, 0);
        }
    } catch (...) {
    }
    // A failing Close must not replace the ExitThread_t thrown below, which is what the caller's
    // thread ends by.
    try {
        dialog.Close();
    } catch (...) {
    }
    throw glo::ExitThread_t();
}

// Does not return: after the message it leaves by ExitThread_t, so the code after a call runs only
// when nothing was refused.
void ShowPartial(const std::wstring& device, tui::ProgressDlgIntf_t& dialog, tui::MessageBoxIntf_t& messageBox) {
    messageBox.Show(Format1(PartialTransferText, device), tui::MbIconExclamation | tui::MbOk, 0);
    dialog.Close();
    throw glo::ExitThread_t();
}

}  // namespace

void PocketPD_t::Send(const wdb::Database_t& data, const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                      tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    try {
        (void)ChooseLocation(types, messageBox);
        // Made inside the try block, so a failure to open the device is reported like one during
        // the exchange. Its destructor has run by the time a handler below shows a message.
        Transfer_t transfer(dialog, DirectionToUnit, GetName(), abort);
        if (HasDataType(types, DataWaypoints)) {
            transfer.Exchange().SendWaypoints(data);
            transfer.Exchange().SendCategoryNames();
        }
        if (HasDataType(types, DataTracks)) {
            transfer.Exchange().SendTracks(data);
        }
        // Refusals are looked at after all the requested types have been sent, so one refused item
        // does not keep the later types from being tried.
        if (!transfer.Whole()) {
            ShowPartial(GetName(), dialog, messageBox);
        }
        // Reached only when the handheld took everything, because ShowPartial throws.
        transfer.Progress().SetPhase(ioa::Phase_t::Complete, 0);
    } catch (const IncompleteTransfer_t&) {
        // When this comes from ChooseLocation the user has already been told, so it goes to the
        // caller as it is and the dialog is not closed here.
        throw;
    } catch (...) {
        // A stop by the user makes this return false, and Send then returns normally without the
        // Complete phase having been set. Every other failure leaves by an exception.
        EndFailedExchange(std::current_exception(), dialog, messageBox);
    }
}

glo::AutoPtr_t<wdb::Database_t> PocketPD_t::Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                                    tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    // The receive's own database: an earlier result stays its owner's.
    glo::AutoPtr_t<wdb::Database_t> data(NewDatabaseFromPreferences().release());
    try {
        const glo::Optional_t<ppd::TrovaStorageLocation_t> location = ChooseLocation(types, messageBox);
        Transfer_t transfer(dialog, DirectionFromUnit, GetName(), abort);
        if (HasDataType(types, DataMaps)) {
            // ChooseLocation gives no location when the settings pane was never made, so
            // CreateSettingsPane has to come before a direct receive of maps.
            GLO_ASSERT(location.IsSet());
            transfer.Exchange().ReceiveCbx(location.Get(), *data);
        }
        if (HasDataType(types, DataWaypoints)) {
            transfer.Exchange().ReceiveWaypoints(*data);
            transfer.Exchange().ReceiveCategoryNames();
        }
        if (HasDataType(types, DataTracks)) {
            transfer.Exchange().ReceiveTracks(*data);
        }
        // Judged by the database rather than by the steps run: one waypoint, route, track or map
        // is enough to count as data.
        const bool empty = data->GetWaypoints().empty() && data->GetRoutes().empty() && data->GetTracks().empty() &&
                           data->GetMaps().empty();
        // There are three outcomes besides a whole receive with data. Refusals with some data show
        // the message and still return the data; refusals with none show the same message and end
        // the thread; no refusals and no data show the text for an empty handheld and end the
        // thread.
        if (!transfer.Whole()) {
            // What came is kept; the user learns what did not come whole,
            // rather than that the handheld has nothing.
            messageBox.Show(FormatMissing(transfer.Exchange().GetRefusals(), GetName()),
                            tui::MbIconExclamation | tui::MbOk, 0);
            if (empty) {
                throw glo::ExitThread_t();
            }
        } else if (empty) {
            messageBox.Show(NoDataText(types), tui::MbIconExclamation | tui::MbOk, 0);
            // The dialog is still open at this point; the handler below passes the exception to
            // EndFailedExchange, which closes it.
            throw glo::ExitThread_t();
        }
        // Unlike Send, a receive that is only partly complete also gets here and is reported as
        // complete, once the user has seen what is missing.
        transfer.Progress().SetPhase(ioa::Phase_t::Complete, 0);
        return data;
    } catch (const IncompleteTransfer_t&) {
        throw;
    } catch (...) {
        // False means the user stopped the transfer. The caller then gets an empty pointer, and
        // whatever was read up to that moment is not handed over.
        if (!EndFailedExchange(std::current_exception(), dialog, messageBox)) {
            return glo::AutoPtr_t<wdb::Database_t>();
        }
    }
    return glo::AutoPtr_t<wdb::Database_t>();
}

}  // namespace dvx
