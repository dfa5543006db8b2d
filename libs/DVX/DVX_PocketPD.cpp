// The direct exchange opens a PDA library device of its own for its whole
// length, beside the one the device kind keeps for its name, unit id and
// storage locations.

#include "DVX_PocketPD.h"

#include "DVX_CapabilitiesFinder.h"
#include "DVX_CbxFile.h"
#include "DVX_DeviceSettings.h"
#include "DVX_Exception.h"
#include "DVX_GpsTransfers.h"
#include "DVX_IOAProgressAdapter.h"
#include "DVX_PocketPDRecords.h"
#include "BIN_MemStream.h"
#include "GLO_String.h"
#include "IOA_Protocols.h"
#include "IOD_Channel.h"
#include "IOD_Exception.h"
#include "IOD_Waypoint.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "TUI_MessageBoxIntf.h"
#include "TUI_ProgressDlgIntf.h"
#include "WDB_Database.h"
#include "WDB_WaypointCategoryNames.h"
#include "WDB_WaypointPreferences.h"
#include "WIN_Encoding.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

#include <QListWidget>
#include <QPointer>

#include <algorithm>

namespace dvx {

namespace {

constexpr int Maps = 0;
constexpr int Waypoints = 1;
constexpr int Tracks = 4;
constexpr int CustomPoints = 24;
// Track points travel in chunks of at most this many records.
constexpr std::uint32_t PointChunk = 500;

constexpr std::uint32_t NotFoundText = 8214;
constexpr std::uint32_t CommunicationsText = 8216;
constexpr std::uint32_t PartialTransferText = 8223;
constexpr std::uint32_t NoLocationsText = 8222;

std::wstring Format1(std::uint32_t id, const std::wstring& argument) {
    return win::ResourceString_t(id, __FILE__, __LINE__).Format1(argument, __FILE__, __LINE__);
}

bool Has(const DataTypes_t& types, int type) { return types.count(type) != 0; }

wdb::Database_t* NewDatabase() {
    const wdb::WaypointPreferences_t& preferences = wdb::WaypointPreferences_t::Instance();
    return new wdb::Database_t(glo::TrimRight(preferences.GetNamePrefix()), preferences.GetMaxNameLength());
}

std::wstring ToWide(const std::string& narrow) {
    return glo::TrimRight(glo::NarrowToWide(narrow, win::UserAnsiCodePage(), true));
}

}  // namespace

// --------------------------------------------------------------- locations

PocketPD_t::LocationList_t::LocationList_t(ppd::Device_t& device, bool showFree, const std::wstring& saved,
                                           std::uint8_t kind)
    : m_device(device), m_showFree(showFree), m_saved(saved), m_kind(kind) {
    Fill();
}

void PocketPD_t::LocationList_t::Fill() {
    std::vector<ppd::TrovaStorageLocation_t> all;
    m_device.GetStorageLocations(all, m_kind);
    m_locations.clear();
    std::copy_if(all.begin(), all.end(), std::back_inserter(m_locations),
                 [this](const ppd::TrovaStorageLocation_t& location) { return location.GetKind() == m_kind; });
    m_selected.Reset();
    for (std::size_t i = 0; i < m_locations.size(); ++i) {
        if (m_locations[i].GetName() == m_saved) {
            m_selected = i;
        }
    }
    if (!m_selected.IsSet() && !m_locations.empty()) {
        m_selected = std::size_t{0};
    }
}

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
    explicit Pane_t(LocationList_t& list) : m_list(list), m_widget(new QListWidget()) {
        QObject::connect(m_widget, &QListWidget::currentRowChanged, [this](int row) {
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
        const QSignalBlocker quiet(m_widget);
        m_widget->clear();
        const glo::Optional_t<ppd::TrovaStorageLocation_t> selected = m_list.GetSelectedLocation();
        for (const ppd::TrovaStorageLocation_t& location : m_list.GetLocations()) {
            const std::uint64_t bytes = m_list.ShowsFreeSpace() ? location.GetFreeSpace().Get() : location.GetUsedSpace();
            m_widget->addItem(QString::fromStdWString(location.GetName() + L" (" + std::to_wstring(bytes / 1024) +
                                                      L" KB)"));
            if (selected.IsSet() && selected.Get().GetName() == location.GetName()) {
                m_widget->setCurrentRow(m_widget->count() - 1);
            }
        }
        m_widget->setEnabled(m_list.IsEnabled());
    }

    LocationList_t& m_list;
    QPointer<QListWidget> m_widget;
};

// --------------------------------------------------------------- the device

PocketPD_t::PocketPD_t(CapabilitiesFinderList_t& capabilities) : m_device(ppd::CreateDevice()) {
    GLO_ASSERT(m_device != nullptr);
    m_name = ppd::Connection_t::Instance().GetName();
    const glo::Optional_t<ioa::Protocols_t>& protocols = m_device->GetProtocols();
    if (protocols.IsSet()) {
        capabilities.FindCapabilities(protocols.Get(), m_types);
    } else {
        m_types = {0, 2, 4, 5, 6, 8, 9, 10, 23};
    }
}

PocketPD_t::~PocketPD_t() = default;

const std::wstring& PocketPD_t::GetName() { return m_name; }

const DataTypes_t& PocketPD_t::GetDataTypes() { return m_types; }

bool PocketPD_t::HasSettingsFor(const int& type) {
    return type == Maps || type == Waypoints || type == 5 || type == CustomPoints;
}

bool PocketPD_t::HasSettings(const DataTypes_t& types) {
    return std::any_of(types.begin(), types.end(), [this](int type) { return HasSettingsFor(type); });
}

QWidget* PocketPD_t::CreateSettingsPane(const DataTypes_t& types, QWidget* parent) {
    GLO_ASSERT(HasSettings(types));
    if (!m_locations) {
        const std::uint8_t kind = Has(types, CustomPoints) ? 2 : 1;
        const bool showFree = Has(types, Maps) || Has(types, Waypoints) || Has(types, CustomPoints);
        m_locations = std::make_unique<LocationList_t>(*m_device, showFree,
                                                       DeviceSettings_t::Instance().PpdLocation().GetValue(), kind);
        m_pane = std::make_unique<Pane_t>(*m_locations);
        m_pane->m_widget->setParent(parent);
    }
    return m_pane->m_widget.data();
}

void PocketPD_t::UpdateSettingsPane(const DataTypes_t& types, QWidget*) {
    if (!m_locations) {
        return;
    }
    const bool maps = Has(types, Maps);
    if (maps != m_locations->IsEnabled()) {
        m_locations->Enable(maps);
        if (m_pane && m_pane->m_widget) {
            m_pane->Refresh();
        }
    }
}

bool PocketPD_t::IsSettingsPaneEmpty() { return !m_locations || m_locations->GetLocations().empty(); }

std::uint32_t PocketPD_t::GetUnitId() { return m_device->GetUnitId(); }

glo::Optional_t<std::uint64_t> PocketPD_t::GetMapCapacity() {
    if (!m_locations) {
        return glo::Optional_t<std::uint64_t>();
    }
    const glo::Optional_t<ppd::TrovaStorageLocation_t> location = m_locations->GetSelectedLocation();
    if (!location.IsSet() || !location.Get().GetFreeSpace().IsSet()) {
        return glo::Optional_t<std::uint64_t>();
    }
    return glo::Optional_t<std::uint64_t>(location.Get().GetFreeSpace().Get() + location.Get().GetUsedSpace());
}

glo::Optional_t<ppd::TrovaStorageLocation_t> PocketPD_t::ChooseLocation(const DataTypes_t& types,
                                                                        tui::MessageBoxIntf_t& messageBox) {
    if (!m_locations || !Has(types, Maps)) {
        return glo::Optional_t<ppd::TrovaStorageLocation_t>();
    }
    glo::Optional_t<ppd::TrovaStorageLocation_t> location = m_locations->GetSelectedLocation();
    if (!location.IsSet()) {
        messageBox.Show(Format1(NoLocationsText, GetName()), tui::MbOk, 0);
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    DeviceSettings_t::Instance().PpdLocation().Set(location.Get().GetName());
    return location;
}

// --------------------------------------------------------------- exchanges

// One direct exchange: its own library device, the progress and the abort
// test before every item.
class PocketPD_t::Transfer_t {
public:
    Transfer_t(tui::ProgressDlgIntf_t& dialog, int direction, const std::wstring& name, const win::Event_t& abort)
        : m_progress(dialog, direction, name), m_abort(abort), m_device(ppd::CreateDevice()) {
        GLO_ASSERT(m_device != nullptr);
    }

    void CheckAbort() {
        if (m_abort.Wait(0)) {
            m_device->AbandonWriteStream();
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
    }

    // True when the device took everything.
    bool SendWaypoints(const wdb::Database_t& data);
    void SendCategoryNames();
    bool SendTracks(const wdb::Database_t& data);

    void ReceiveCbx(const ppd::TrovaStorageLocation_t& location, wdb::Database_t& data);
    void ReceiveWaypoints(wdb::Database_t& data);
    void ReceiveCategoryNames();
    bool ReceiveTracks(wdb::Database_t& data);

    IOAProgressAdapter_t& Progress() { return m_progress; }

private:
    void InsertTrackPart(wdb::Database_t& data, const wdb::TrackId_t& key, std::uint32_t& counter,
                         wdb::Track_t& track);

    IOAProgressAdapter_t m_progress;
    const win::Event_t& m_abort;
    std::unique_ptr<ppd::Device_t> m_device;
};

bool PocketPD_t::Transfer_t::SendWaypoints(const wdb::Database_t& data) {
    const auto& waypoints = data.GetWaypoints();
    const auto count = static_cast<std::uint32_t>(std::count_if(waypoints.begin(), waypoints.end(), [](const auto& w) {
        return w.first.GetType() == wdb::WaypointType_t::User;
    }));
    if (count == 0) {
        return true;
    }
    m_progress.SetPhase(ioa::Phase_t::Waypoints, count);
    for (const auto& [key, waypoint] : waypoints) {
        CheckAbort();
        if (key.GetType() != wdb::WaypointType_t::User) {
            continue;
        }
        m_progress.Advance(1);
        std::unique_ptr<ppd::TrovaWaypoint_t> record = m_device->NewWaypoint();
        GLO_ASSERT(record != nullptr);
        record->FromDatabase(key, waypoint);
        if (!m_device->PutWaypoint(*record)) {
            return false;
        }
    }
    return true;
}

void PocketPD_t::Transfer_t::SendCategoryNames() {
    m_progress.SetPhase(ioa::Phase_t::WaypointCategories, 1);
    CheckAbort();
    std::vector<std::wstring> names = wdb::WaypointCategoryNames_t::Instance().GetNames();
    names.resize(wdb::WaypointCategoryNames_t::Count);
    (void)m_device->PutWaypointCategories(names);
    m_progress.Advance(1);
}

bool PocketPD_t::Transfer_t::SendTracks(const wdb::Database_t& data) {
    std::uint64_t total = 0;
    for (const auto& [key, track] : data.GetTracks()) {
        total += 1 + track.GetPointCount();
    }
    if (total == 0) {
        return true;
    }
    bool whole = true;
    m_progress.SetPhase(ioa::Phase_t::Tracks, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)));
    for (const auto& [key, track] : data.GetTracks()) {
        CheckAbort();
        const auto count = static_cast<std::uint32_t>(track.GetPointCount());
        std::uint32_t handle = ppd::RefusedTrack;
        const bool put = m_device->PutTrack(EncodeTrackDescription(key, track, count), handle);
        m_progress.Advance(1);
        if (!put || handle == ppd::RefusedTrack) {
            whole = false;
            continue;
        }
        std::vector<ppd::TrackPointRecord_t> chunk;
        std::uint32_t sent = 0;
        auto point = track.begin();
        do {
            const std::uint32_t n = std::min(PointChunk, count - sent);
            chunk.assign(n, ppd::TrackPointRecord_t{});
            for (std::uint32_t i = 0; i < n; ++i, ++point) {
                CheckAbort();
                chunk[i] = EncodeTrackPoint(*point, sent + i == 0);
            }
            if (!m_device->PutTrackPoints(handle, chunk)) {
                whole = false;
            }
            m_progress.Advance(n);
            sent += n;
        } while (sent < count);
    }
    return whole;
}

void PocketPD_t::Transfer_t::ReceiveCbx(const ppd::TrovaStorageLocation_t& location, wdb::Database_t& data) {
    m_progress.SetPhase(ioa::Phase_t::UserDataTransfer, 2);
    std::vector<std::uint8_t> bytes;
    m_device->GetLocationCbx(location, bytes);
    m_progress.Advance(1);
    bin::imemstream in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ReadCbxRecords(in, data);
    m_progress.Advance(1);
}

void PocketPD_t::Transfer_t::ReceiveWaypoints(wdb::Database_t& data) {
    const std::uint32_t count = m_device->GetWaypointCount();
    m_progress.SetPhase(ioa::Phase_t::Waypoints, count);
    for (std::uint32_t index = 0; index < count; ++index) {
        CheckAbort();
        std::unique_ptr<ppd::TrovaWaypoint_t> record = m_device->GetWaypoint(index);
        if (!record) {
            continue;
        }
        m_progress.Advance(1);
        wdb::WaypointId_t key;
        wdb::Waypoint_t waypoint = iod::DefaultWaypointRecord();
        key.SetName(ToWide(record->ToDatabase(key, waypoint)));
        // Two device waypoints under one key are both kept.
        if (data.HasWaypoint(key.GetName())) {
            data.MakeUniqueWaypointId(key);
        }
        data.InsertWaypoint(key, waypoint);
    }
}

void PocketPD_t::Transfer_t::ReceiveCategoryNames() {
    m_progress.SetPhase(ioa::Phase_t::WaypointCategories, 1);
    CheckAbort();
    wdb::WaypointCategoryNames_t& categories = wdb::WaypointCategoryNames_t::Instance();
    std::vector<std::wstring> names = categories.GetNames();
    names.resize(wdb::WaypointCategoryNames_t::Count);
    m_device->GetWaypointCategories(names);
    for (std::size_t i = 0; i < wdb::WaypointCategoryNames_t::Count && i < names.size(); ++i) {
        categories.SetName(i, names[i]);
    }
    m_progress.Advance(1);
}

void PocketPD_t::Transfer_t::InsertTrackPart(wdb::Database_t& data, const wdb::TrackId_t& key, std::uint32_t& counter,
                                            wdb::Track_t& track) {
    if (track.GetPointCount() == 0) {
        return;
    }
    data.InsertTrack(iod::MakeFreeTrackName(key, counter, data), track);
    track.ClearPoints();
}

bool PocketPD_t::Transfer_t::ReceiveTracks(wdb::Database_t& data) {
    const std::uint32_t count = m_device->GetTrackCount();
    std::vector<ppd::TrackDescription_t> descriptions;
    std::uint64_t total = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        CheckAbort();
        std::unique_ptr<ppd::TrackDescription_t> description = m_device->GetTrackDescription(index);
        descriptions.push_back(description ? *description : ppd::TrackDescription_t{});
        total += GetTrackPointCount(descriptions.back());
    }
    m_progress.SetPhase(ioa::Phase_t::Tracks, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)));
    bool whole = true;
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint32_t points = GetTrackPointCount(descriptions[index]);
        if (points == 0) {
            continue;
        }
        CheckAbort();
        wdb::Track_t track;
        const wdb::TrackId_t key(ToWide(DecodeTrackDescription(descriptions[index], track)));
        std::uint32_t counter = 0;
        std::vector<ppd::TrackPointRecord_t> chunk;
        for (std::uint32_t fetched = 0; fetched < points;) {
            CheckAbort();
            const std::uint32_t n = std::min(PointChunk, points - fetched);
            chunk.assign(n, ppd::TrackPointRecord_t{});
            if (m_device->GetTrackPoints(ppd::TrackPointRequest_t{index, fetched, n}, chunk)) {
                for (const ppd::TrackPointRecord_t& record : chunk) {
                    CheckAbort();
                    bool newTrack = false;
                    const wdb::Trackpoint_t point = DecodeTrackPoint(record, newTrack);
                    if (newTrack) {
                        InsertTrackPart(data, key, counter, track);
                    }
                    track.AppendTrackpoint(point);
                }
            } else {
                whole = false;
            }
            m_progress.Advance(n);
            fetched += n;
        }
        InsertTrackPart(data, key, counter, track);
    }
    return whole;
}

namespace {

// Shows the failure's message (when it has one), closes the dialog and ends
// with glo::ExitThread_t; a stop ends quietly (false); everything else
// passes on unchanged.
bool EndFailedExchange(std::exception_ptr failure, const std::wstring& device, tui::ProgressDlgIntf_t& dialog,
                       tui::MessageBoxIntf_t& messageBox) {
    auto show = [&](const std::wstring& text, std::uint32_t icon) {
        try {
            messageBox.Show(text, icon | tui::MbOk, 0);
        } catch (...) {
        }
    };
    try {
        std::rethrow_exception(failure);
    } catch (const glo::Terminate_t&) {
        return false;
    } catch (const glo::ExitThread_t&) {
    } catch (const ppd::InitializationError_t& e) {
        show(Format1(NotFoundText, e.GetDeviceName()), tui::MbIconError);
    } catch (const ppd::UnknownApiVersion_t& e) {
        show(win::ResourceString_t(8215, __FILE__, __LINE__)
                 .Format({e.GetDeviceName(), impl::ProductName()}, __FILE__, __LINE__),
             tui::MbIconError);
    } catch (const ppd::Exception_t& e) {
        show(Format1(CommunicationsText, e.GetDeviceName()), tui::MbIconError);
    } catch (const iod::InvalidUserData_t& e) {
        if (e.GetKind() >= iod::InvalidUserData_t::Waypoint && e.GetKind() <= iod::InvalidUserData_t::Track) {
            show(Format1(8427 + static_cast<std::uint32_t>(e.GetKind()), ToWide(e.GetRawName())),
                 tui::MbIconExclamation);
        }
    }
    try {
        dialog.Close();
    } catch (...) {
    }
    (void)device;
    throw glo::ExitThread_t();
}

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
        Transfer_t transfer(dialog, DirectionToUnit, GetName(), abort);
        bool whole = true;
        if (Has(types, Waypoints)) {
            whole = transfer.SendWaypoints(data);
            transfer.SendCategoryNames();
        }
        if (Has(types, Tracks)) {
            whole = transfer.SendTracks(data) && whole;
        }
        if (!whole) {
            ShowPartial(GetName(), dialog, messageBox);
        }
        transfer.Progress().SetPhase(ioa::Phase_t::Complete, 0);
    } catch (const IncompleteTransfer_t&) {
        throw;
    } catch (...) {
        EndFailedExchange(std::current_exception(), GetName(), dialog, messageBox);
    }
}

glo::AutoPtr_t<wdb::Database_t> PocketPD_t::Receive(const DataTypes_t& types, tui::ProgressDlgIntf_t& dialog,
                                                    tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort) {
    // The receive's own database: an earlier result stays its owner's.
    glo::AutoPtr_t<wdb::Database_t> data(NewDatabase());
    try {
        const glo::Optional_t<ppd::TrovaStorageLocation_t> location = ChooseLocation(types, messageBox);
        Transfer_t transfer(dialog, DirectionFromUnit, GetName(), abort);
        if (Has(types, Maps)) {
            GLO_ASSERT(location.IsSet());
            transfer.ReceiveCbx(location.Get(), *data);
        }
        if (Has(types, Waypoints)) {
            transfer.ReceiveWaypoints(*data);
            transfer.ReceiveCategoryNames();
        }
        bool whole = true;
        if (Has(types, Tracks)) {
            whole = transfer.ReceiveTracks(*data);
        }
        if (data->GetWaypoints().empty() && data->GetRoutes().empty() && data->GetTracks().empty() &&
            data->GetMaps().empty()) {
            messageBox.Show(NoDataText(types), tui::MbIconExclamation | tui::MbOk, 0);
            throw glo::ExitThread_t();
        }
        if (!whole) {
            // What came is kept; the user learns that it is not all.
            messageBox.Show(Format1(PartialTransferText, GetName()), tui::MbIconExclamation | tui::MbOk, 0);
        }
        transfer.Progress().SetPhase(ioa::Phase_t::Complete, 0);
        return data;
    } catch (const IncompleteTransfer_t&) {
        throw;
    } catch (...) {
        if (!EndFailedExchange(std::current_exception(), GetName(), dialog, messageBox)) {
            return glo::AutoPtr_t<wdb::Database_t>();
        }
    }
    return glo::AutoPtr_t<wdb::Database_t>();
}

}  // namespace dvx
