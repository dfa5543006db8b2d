// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_WindowsMobileDevice.h"

#include "DVX_DeviceSettings.h"
#include "DVX_Exception.h"
#include "DVX_MSTORGpsData.h"
#include "pc/DVX_MSTORXferDialog.h"
#include "pc/DVX_WindowsMobileLocationPane.h"
#include "DVX_UserData.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_WMDTransfer.h"
#include "TUI_MessageBox.h"
#include "PPD_Connection.h"
#include "PPD_Exception.h"
#include "PPD_RemoteFiles.h"
#include "WDB_Database.h"
#include "WIN_ConstRegValue.h"
#include "WIN_File.h"
#include "WIN_RegKey.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"
#include "XML_Namespaces.h"

#include <algorithm>
#include <vector>

namespace dvx {

namespace {

// Most bytes asked of the handheld in one read: with full reads a description of 25000 bytes comes
// as 10240, 10240 and 4520, and a further read that gives 0 ends the copy.
constexpr std::uint32_t kCopyBlock = 10240;

// Beside the name of the location chosen last ("WindowsMobileLocation"), its
// map file's path: two places on one card share a name, and only the path
// tells which one the user chose.
constexpr wchar_t SavedPathValue[] = L"WindowsMobileLocationPath";

std::wstring SavedPath() { return ReadOptionalSetting(SavedPathValue); }

// Built on the first call and kept until the program ends, so the returned reference stays good.
const SupportedFormats_t& MobileFormats() {
    static const SupportedFormats_t formats = {
        {L"GPSData", {xml::ns::Gpx11}},
        {L"SupplementalMaps", {L"IMG", L"IMG-Format1", L"IMG-Format2"}},
        {L"CustomPOI", {L"GPI0.0"}},
    };
    return formats;
}

// The description off the handheld, in blocks, into a local copy read once.
glo::AutoPtr_t<VorlixDeviceFileIntf_t> ReadDescription(const std::wstring& deviceFilePath,
                                                       VorlixDeviceFileFactory_t& factory) {
    const win::SmartTempFilePtr_t copy(new win::SmartTempFile_t(L"tmp"));
    std::unique_ptr<ppd::RemoteFileIntf_t> source = ppd::RemoteFiles_t::Instance().OpenExisting(deviceFilePath);
    // From here on the remote file is open, and both ways out have to close it: the normal one
    // after the description is made, the other in the handler at the end.
    try {
        {
            // The scope ends the local file's life before the factory opens the same path to read
            // it.
            win::File_t local(copy->GetPath(), win::GenericWrite, win::CreateAlways);
            std::vector<std::uint8_t> block(kCopyBlock);
            for (std::uint32_t count = source->Read(block.data(), kCopyBlock); count != 0;
                 count = source->Read(block.data(), kCopyBlock)) {
                // A short write would leave a cut-off description for the factory to read, so it
                // ends the copy with the exception type the constructor promises for a failed
                // copy.
                if (local.Write(block.data(), count) < count) {
                    throw ppd::Exception_t(__FILE__, __LINE__, ppd::Connection_t::Instance().GetName());
                }
            }
            local.Close();
        }
        glo::AutoPtr_t<VorlixDeviceFileIntf_t> description = factory.Create(copy->GetPath());
        // The description is complete by now, so a failing Close is ignored; let through, it would
        // reach the outer handler, close the file a second time and lose the description.
        try {
            source->Close();
        } catch (...) {
        }
        return description;
    } catch (...) {
        // Close may fail as well when the connection broke. Its exception ends in the inner
        // handler, so the throw below passes on the first failure and not this one.
        try {
            source->Close();
        } catch (...) {
        }
        throw;
    }
}

constexpr std::uint32_t NoLocationsText = 8298;

// The files a location may stand for, as the description offers them for
// the data types, and whether the pane shows their free or used space.
struct Candidates_t {
    FilePaths_t paths;
    bool showFree = true;
};

// The order of the tests decides for mixed types: a run with both DataMaps and DataMapsFromUnit
// gets the paths for sending and shows free space. The three branches cover the four types
// HasSettingsFor accepts; other types alone end in the assertion.
Candidates_t GetCandidates(const VorlixDeviceFileIntf_t& description, const DataTypes_t& types) {
    const std::vector<std::wstring> maps = {L"IMG-Format2", L"IMG-Format1", L"IMG"};
    if (HasDataType(types, DataMaps) || HasDataType(types, DataWaypoints)) {
        return {description.GetFirstFilePaths(L"SupplementalMaps", maps, L"Vorlix", L"temp", DirectionToUnit), true};
    }
    if (HasDataType(types, DataMapsFromUnit)) {
        return {description.GetFirstFilePaths(L"SupplementalMaps", maps, L"Vorlix", L"temp", DirectionFromUnit),
                false};
    }
    GLO_ASSERT(HasDataType(types, DataCustomPoi));
    return {description.GetFilePaths(L"CustomPOI", L"GPI0.0", L"Vorlix", L"poi", DirectionToUnit), true};
}

}  // namespace

// If ReadDescription throws, no device comes to be, but the m_connection built before it is
// destroyed again. The shared pointer takes over the description the AutoPtr_t releases.
WindowsMobileDevice_t::WindowsMobileDevice_t(const std::wstring& deviceFilePath, VorlixDeviceFileFactory_t& factory)
    : m_deviceFilePath(deviceFilePath),
      m_connection(ppd::Connection_t::Instance()),
      m_description(ReadDescription(deviceFilePath, factory).Release()) {}

// Defined here, where the pane's header is included: the class header only declares
// WindowsMobileLocationPane_t, and the unique_ptr needs the complete type to delete it.
WindowsMobileDevice_t::~WindowsMobileDevice_t() = default;

// An unset and an empty display name both give the fallback. Each call writes m_name anew, so the
// reference follows later calls; a caller that needs a lasting name takes a copy, as Send and
// Receive do.
const std::wstring& WindowsMobileDevice_t::GetName() {
    const glo::Optional_t<std::wstring> name = m_description->GetDisplayName();
    m_name = name.IsSet() && !name.Get().empty() ? name.Get() : L"Windows Mobile Device";
    return m_name;
}

const DataTypes_t& WindowsMobileDevice_t::GetDataTypes() { return m_description->GetDataTypes(MobileFormats()); }

// A type added here needs a branch in GetCandidates too, or making the pane for it alone fails the
// assertion there.
bool WindowsMobileDevice_t::HasSettingsFor(const int& type) {
    return type == DataMaps || type == DataWaypoints || type == DataMapsFromUnit || type == DataCustomPoi;
}

// One type with settings is enough; an empty list has none, so CreateSettingsPane must not be
// called with it.
bool WindowsMobileDevice_t::HasSettings(const DataTypes_t& types) {
    return std::any_of(types.begin(), types.end(), [this](int type) { return HasSettingsFor(type); });
}

QWidget* WindowsMobileDevice_t::CreateSettingsPane(const DataTypes_t& types, QWidget* parent) {
    GLO_ASSERT(HasSettings(types));
    // The first call's types fix the candidate paths and the kind of space shown; later calls
    // reuse the pane and only change whether it lists its locations.
    if (!m_pane) {
        const Candidates_t candidates = GetCandidates(*m_description, types);
        m_pane = std::make_unique<WindowsMobileLocationPane_t>(
            parent, m_deviceFilePath, candidates.paths, candidates.showFree, SavedPath(),
            DeviceSettings_t::Instance().WindowsMobileLocation().GetValue());
    }
    QWidget* window = m_pane->GetWindow(parent);
    // Built empty; the choice is there at once when maps are wanted.
    m_pane->ShowFor(HasDataType(types, DataMaps));
    return window;
}

void WindowsMobileDevice_t::UpdateSettingsPane(const DataTypes_t& types, QWidget*) {
    if (m_pane) {
        m_pane->ShowFor(HasDataType(types, DataMaps));
    }
}

bool WindowsMobileDevice_t::IsSettingsPaneEmpty() { return !m_pane || m_pane->GetList().GetLocations().empty(); }

// With 300 MB free and a map file of 200 MB in place the result is 500 MB. An unknown free space
// gives nothing rather than 200 MB, which would pass for a real limit.
glo::Optional_t<std::uint64_t> WindowsMobileDevice_t::GetMapCapacity() {
    if (!m_pane) {
        return {};
    }
    const glo::Optional_t<WindowsMobileLocation_t> location = m_pane->GetSelectedLocation();
    if (!location.IsSet() || !location.Get().GetFreeSpace().IsSet()) {
        return {};
    }
    return location.Get().GetFreeSpace().Get() + location.Get().GetUsedSpace();
}

glo::Optional_t<WindowsMobileLocation_t> WindowsMobileDevice_t::ChooseLocation(const DataTypes_t& types,
                                                                               tui::MessageBoxIntf_t& messageBox) {
    // Leaves before the settings are touched, so a run without maps keeps the location saved
    // earlier.
    if (!HasDataType(types, DataMaps)) {
        return {};
    }
    win::RegValue_t<std::wstring>& saved = DeviceSettings_t::Instance().WindowsMobileLocation();
    // A pane without a selection does not fall back to the saved location; only a device without a
    // pane asks FindLocation.
    const glo::Optional_t<WindowsMobileLocation_t> location =
        m_pane ? m_pane->GetSelectedLocation() : FindLocation(types, SavedPath(), saved.GetValue());
    if (!location.IsSet()) {
        const win::ResourceString_t text(NoLocationsText, __FILE__, __LINE__);
        messageBox.Show(text.Format1(GetName(), __FILE__, __LINE__), tui::MbOk, 0);
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // Name and path are saved as a pair because FindSaved first wants a place that matches both; a
    // new name beside an old path would fall back to the first place of that name.
    saved.Set(location.Get().GetName());
    win::GetProgramSettingsKey().SetString(SavedPathValue, location.Get().GetPath());
    return location;
}

glo::Optional_t<WindowsMobileLocation_t> WindowsMobileDevice_t::FindLocation(const DataTypes_t& types,
                                                                             const std::wstring& path,
                                                                             const std::wstring& name) const {
    // Building the list asks the handheld about each candidate's storage, so a place whose storage
    // is gone, such as a removed card, is not offered even when it was saved last.
    const WindowsMobileLocationList_t list(m_deviceFilePath, GetCandidates(*m_description, types).paths, true);
    const std::vector<WindowsMobileLocation_t>& offered = list.GetLocations();
    if (const glo::Optional_t<std::size_t> saved = list.FindSaved(path, name); saved.IsSet()) {
        // The result holds a copy of the place, as the list it comes from ends with this call.
        return offered[saved.Get()];
    }
    if (!offered.empty()) {
        return offered.front();
    }
    return {};
}

void WindowsMobileDevice_t::Send(const wdb::Database_t& data, const DataTypes_t& types,
                                 tui::ProgressDlgIntf_t& dialog, tui::MessageBoxIntf_t& messageBox,
                                 const win::Event_t& abort) {
    const std::wstring name = GetName();
    const std::unique_ptr<MSTORTransferIntf_t> transfer = MakeWMDTransfer(name);
    SendGpsData(GpsDataExchange_t{*transfer, *m_description, dialog, messageBox, abort, name, {}}, data, types);
}

glo::AutoPtr_t<wdb::Database_t> WindowsMobileDevice_t::Receive(const DataTypes_t& types,
                                                               tui::ProgressDlgIntf_t& dialog,
                                                               tui::MessageBoxIntf_t& messageBox,
                                                               const win::Event_t& abort) {
    // Owned from the start, so a failing ReceiveGpsData frees the partly filled database.
    glo::AutoPtr_t<wdb::Database_t> database(NewDatabaseFromPreferences().release());
    const std::wstring name = GetName();
    const std::unique_ptr<MSTORTransferIntf_t> transfer = MakeWMDTransfer(name);
    ReceiveGpsData(GpsDataExchange_t{*transfer, *m_description, dialog, messageBox, abort, name, {}}, *database,
                   types);
    return database;
}

std::uint32_t WindowsMobileDevice_t::GetUnitId() { return m_description->GetUnitId(); }

ioa::ProductInventory_t WindowsMobileDevice_t::GetProductInventory() { return m_description->GetProductInventory(); }

void WindowsMobileDevice_t::RunDialog(int direction, const DataTypes_t& types,
                                      const std::shared_ptr<wdb::Database_t>& database) {
    tui::MessageBox_t messageBox;
    // Chosen before the dialog opens: without a place for the maps the run ends before a transfer
    // is made.
    const glo::Optional_t<WindowsMobileLocation_t> location = ChooseLocation(types, messageBox);
    const std::shared_ptr<MSTORTransferIntf_t> transfer(MakeWMDTransfer(location, GetName()));
    MSTORXferDialog_t dialog(database, direction, types, transfer, m_description);
    // Any result but OK becomes an exception, so a normal return tells both callers that the
    // transfer is complete.
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

void WindowsMobileDevice_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The dialog gets a copy it can share with its worker, independent of how long the caller's
    // database lives.
    RunDialog(DirectionToUnit, types, std::make_shared<wdb::Database_t>(data));
}

wdb::Database_t* WindowsMobileDevice_t::Receive(const DataTypes_t& types) {
    // Starts out empty of received data; the dialog fills it through the shared pointer.
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    RunDialog(DirectionFromUnit, types, received);
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    // The unique_ptr still owns the copy here, so it is freed if this call throws; after the
    // release the caller has to delete it.
    database->CompleteTransaction();
    return database.release();
}

}  // namespace dvx
