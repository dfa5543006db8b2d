#include "DVX_Palm.h"

#include "BIN_FileStream.h"
#include "DOC_FileHeader.h"
#include "DVX_Exception.h"
#include "DVX_UserData.h"
#include "GLO_String.h"
#include "IOA_Exception.h"
#include "IOA_Protocols.h"
#include "PLM_Exception.h"
#include "PLM_Libraries.h"
#include "PLM_PdaStatusFile.h"
#include "PLM_UserData.h"
#include "TUI_MessageBox.h"
#include "WDB_Database.h"
#include "WDB_RecordStream.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "pc/DVX_PalmLocationPane.h"
#include "pc/DVX_PalmXferDialog.h"
#include "pc/DVX_WaitCursor.h"
#include "WIN_SmartTempFile.h"
#include "DVX_DeviceSettings.h"

#include <algorithm>
#include <optional>

namespace dvx {

namespace {

constexpr std::uint32_t HandheldText = 8402;      // "iTrova"
constexpr std::uint32_t InternalStorageText = 8116;  // "Internal Storage"
constexpr std::uint32_t kPalmNoDataText = 5762;        // "The selected device has no %1$@ on it."
constexpr std::uint32_t TracksText = 5769;        // "tracks"
constexpr std::uint32_t OtherVersionText = 8408;  // "%1$@ cannot open this data ..."

constexpr int NoStatusCode = 0;
constexpr int DroppedStatusCode = 23;
constexpr int SettingsCodes[] = {0, 1, 24};

// The newest track file this program reads. Our header calls the number
// after the magic the file version and the one of record 'D' the data
// version (102 and 109 when this program writes).
constexpr std::uint16_t NewestFileVersion = 102;
constexpr std::uint16_t NewestDataVersion = 109;

struct ConduitCodes_t {
    const char* creator;
    std::vector<int> codes;
};

const std::vector<ConduitCodes_t>& ConduitTable() {
    static const std::vector<ConduitCodes_t> table = {
        {"TTRK", {8}},       // "TrackConduit"
        {"TFLT", {15}},      // "FlightBook"
        {"ITST", {10, 9}},   // "PdaStatusConduit"
        {"rgnL", {16, 17}},  // "XferRegionConduit"
    };
    return table;
}

bool IsRegistered(const std::string& creator) {
    try {
        const plm::Conduit_t conduit(creator);
        return true;
    } catch (const plm::ConError_t&) {
        return false;
    }
}

std::optional<ps1::PdaStatus_t> ReadStatus(const std::wstring& userName) {
    plm::PdaStatusFile_t file(plm::GetPdaStatusFilePath(userName));
    file.Read();
    return file.GetStatus();
}

// Application protocols with their data types, as a unit lists them.
ioa::Protocols_t StatusProtocols(const ps1::PdaStatus_t& status) {
    ioa::Protocols_t protocols;
    for (const ps1::AppProtocol_t& application : status.ProtocolCapabilities.Application) {
        protocols.Append({'A', application.Id.Get()});
        for (const ps1::Protocol_t& data : application.Data) {
            protocols.Append({'D', data.Id.Get()});
        }
    }
    return protocols;
}

}  // namespace

Palm_t::Palm_t(const std::wstring& userName, CapabilitiesFinderList_t& capabilities,
               tui::MessageBoxIntf_t* messageBox)
    : m_name(win::ResourceText(HandheldText) + L" (" + userName + L")"), m_userName(userName), m_messageBox(messageBox) {
    bool hasStatus = false;
    try {
        // Taken only once all of it is read: a damaged file gives nothing.
        const std::optional<ps1::PdaStatus_t> status = ReadStatus(userName);
        capabilities.FindCapabilities(StatusProtocols(*status), m_capabilities);
        m_capabilities.erase(DroppedStatusCode);
        if (status->DisplayName.IsSet()) {
            m_name = status->DisplayName.Get().Get() + L" (" + userName + L")";
        }
        hasStatus = true;
    } catch (const plm::Error_t&) {
    } catch (const xml::Exception_t&) {
    } catch (const ioa::Exception_t&) {
        // Valid by its schema, but its protocols are none a unit could list
        // (an application short of its data protocols): a damaged file.
    }
    if (!hasStatus) {
        m_capabilities = {NoStatusCode};
    }

    const plm::Libraries_t libraries;
    for (const ConduitCodes_t& conduit : ConduitTable()) {
        const bool registered = IsRegistered(conduit.creator);
        if (registered && !hasStatus) {
            m_capabilities.insert(conduit.codes.begin(), conduit.codes.end());
        } else if (!registered && hasStatus) {
            for (int code : conduit.codes) {
                m_capabilities.erase(code);
            }
        }
    }
}

Palm_t::~Palm_t() = default;

const std::wstring& Palm_t::GetName() { return m_name; }

const DataTypes_t& Palm_t::GetDataTypes() { return m_capabilities; }

bool Palm_t::HasSettingsFor(const int& type) {
    return std::find(std::begin(SettingsCodes), std::end(SettingsCodes), type) != std::end(SettingsCodes);
}

bool Palm_t::HasSettings(const DataTypes_t& types) {
    return std::any_of(types.begin(), types.end(), [this](int type) { return HasSettingsFor(type); });
}

tui::MessageBoxIntf_t& Palm_t::MessageBox() {
    if (m_messageBox == nullptr) {
        m_ownMessageBox = std::make_unique<tui::MessageBox_t>();
        m_messageBox = m_ownMessageBox.get();
    }
    return *m_messageBox;
}

QWidget* Palm_t::CreateSettingsPane(const DataTypes_t& types, QWidget* parent) {
    GLO_ASSERT(HasSettings(types));
    if (!m_pane) {
        const plm::Libraries_t libraries;
        m_pane = std::make_unique<PalmLocationPane_t>(plm::GetUserStorageLocations(m_userName),
                                                      DeviceSettings_t::Instance().PalmLocation().GetValue());
    }
    return m_pane->Create(parent);
}

std::wstring Palm_t::GetStorageLocation() {
    if (m_pane) {
        if (const std::optional<std::wstring> selected = m_pane->GetSelection()) {
            DeviceSettings_t::Instance().PalmLocation().Set(*selected);
            return *selected;
        }
    }
    return win::ResourceText(InternalStorageText);
}

std::uint32_t Palm_t::GetUnitId() {
    try {
        return ReadStatus(m_userName)->UnitId.Get();
    } catch (const xml::Exception_t& error) {
        throw glo::CommunicationsError_t(__FILE__, __LINE__, error.GetMessage());
    }
}

void Palm_t::ReadTrackFile(wdb::Database_t& database) {
    const std::wstring fileName = plm::GetTrackConduitFileName(m_userName);
    if (fileName.empty()) {
        return;
    }
    bin::ifstream file;
    file.open(fileName);
    if (!file.is_open()) {
        return;
    }
    std::optional<wdb::RecordStream_t> records;
    try {
        records.emplace(file);
    } catch (const doc::InvalidRecordTypeException_t&) {
        // A header of another layout: not one of our files.
    }
    const doc::FileHeader_t* header = records ? &records->GetHeader() : nullptr;
    if (header == nullptr || file.fail() || header->magic != doc::FileHeader_t::Magic || header->fileVersion > NewestFileVersion ||
        header->dataVersion > NewestDataVersion) {
        const std::wstring program = win::ApplicationInfo_t::Get().GetProductName();
        MessageBox().Show(glo::Format(win::ResourceText(OtherVersionText), {program}, __FILE__, __LINE__),
                          tui::MbOk | tui::MbIconExclamation, 0);
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    // A header alone holds no record: no tracks, not damage.
    if (file.peek() < 0 && !file.bad()) {
        return;
    }
    database.ReadRecords(*records);
}

void Palm_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    const plm::Libraries_t libraries;
    const win::SmartTempFile_t image(L"tmp");
    // The worker reads a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    PalmXferDialog_t dialog(image.GetPath(), std::make_shared<const wdb::Database_t>(data), types, m_userName,
                            GetStorageLocation());
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

wdb::Database_t* Palm_t::Receive(const DataTypes_t&) {
    const plm::Libraries_t libraries;
    const WaitCursor_t waitCursor;
    std::unique_ptr<wdb::Database_t> database = NewDatabaseFromPreferences();
    bool damaged = false;
    try {
        ReadTrackFile(*database);
    } catch (const plm::Exception_t&) {
        // No track file to be had: what was read so far is the answer.
    } catch (...) {
        // A damaged file is told as the other readers tell one; what was
        // read before the damage still comes.
        if (!TellDamagedUserData(MessageBox())) {
            throw;
        }
        damaged = true;
    }
    if (database->GetMaps().empty() && database->GetWaypoints().empty() && database->GetRoutes().empty() &&
        database->GetTracks().empty()) {
        if (!damaged) {
            MessageBox().Show(
                glo::Format(win::ResourceText(kPalmNoDataText), {win::ResourceText(TracksText)}, __FILE__, __LINE__),
                tui::MbOk | tui::MbIconExclamation, 0);
        }
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
    database->CompleteTransaction();
    return database.release();
}

}  // namespace dvx
