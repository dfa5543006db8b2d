// unity: alone (file-local names that another test source of its program defines too)
#include "DVX_SerialGps.h"

#include "BIO_Channel.h"
#include "DVX_DeviceSettings.h"
#include "DVX_UserData.h"
#include "IOA_Channel.h"
#include "IOS_SerialLink.h"
#include "XFR_FoundDevice.h"
#include "WDB_Database.h"
#include "WIN_SmartTempFile.h"
#include "pc/DVX_GpsImageDialogs.h"
#include "pc/DVX_GpsXferDialog.h"
#include "pc/DVX_SerialRatePane.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace dvx {

namespace {

constexpr int SettingsCodes[] = {0, 12, 13, 16, 17};
constexpr std::uint32_t DefaultUploadRate = 115200;

}  // namespace

// Copies the name and port out of the record, so the unit does not depend on the record's
// lifetime.
SerialGps_t::SerialGps_t(const xfr::FoundDevice_t& found, CapabilitiesFinderList_t& capabilities)
    : m_name(found.unitName), m_portName(found.portName) {
    Initialize(found.protocols, found.productData, capabilities);
}

SerialGps_t::~SerialGps_t() = default;

const std::wstring& SerialGps_t::GetName() { return m_name; }

bool SerialGps_t::HasSettingsFor(const int& type) {
    return std::find(std::begin(SettingsCodes), std::end(SettingsCodes), type) != std::end(SettingsCodes);
}

// One matching type is enough: {5, 12} has settings because of 12, while {5} and an empty set have
// none.
bool SerialGps_t::HasSettings(const DataTypes_t& types) {
    return std::any_of(types.begin(), types.end(), [this](int type) { return HasSettingsFor(type); });
}

QWidget* SerialGps_t::CreateSettingsPane(const DataTypes_t& types, QWidget* parent) {
    GLO_ASSERT(HasSettings(types));
    // The stored rate is read only when the pane is first made. Later calls keep that object, and
    // Create runs again with the new parent.
    if (!m_pane) {
        m_pane = std::make_unique<SerialRatePane_t>(DeviceSettings_t::Instance().SerialBaudRate().GetValue());
    }
    return m_pane->Create(parent);
}

std::uint32_t SerialGps_t::GetBaudRate() {
    // A missing pane and a pane without a selection both end up as an empty optional, and the
    // default rate is then returned without being stored.
    const std::optional<std::wstring> selected = m_pane ? m_pane->GetSelection() : std::nullopt;
    if (!selected) {
        return DefaultUploadRate;
    }
    DeviceSettings_t::Instance().SerialBaudRate().Set(*selected);
    // The pane offers only numbers.
    std::size_t used = 0;
    // stoul stops at the first character that is no digit and reports how far it got. For "57600"
    // used is 5, the whole length; for "9600x" it would be 4 of 5, which the assertion refuses.
    const unsigned long rate = std::stoul(*selected, &used);
    GLO_ASSERT(used == selected->size());
    return static_cast<std::uint32_t>(rate);
}

void SerialGps_t::TransferWithDialog(int direction, std::shared_ptr<wdb::Database_t> database,
                                     const DataTypes_t& types) {
    // Declared before the dialog and so destroyed after it: the path handed over stays valid for
    // the whole modal run.
    const win::SmartTempFile_t image(L"tmp");
    // Asking for the rate also stores the pane's choice, so this happens before the dialog opens
    // and even if the transfer is then cancelled.
    const std::uint32_t rate = GetBaudRate();
    SerialGpsXferDialog_t dialog(direction, image.GetPath(), std::move(database), types, m_portName, rate);
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

void SerialGps_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The worker sends a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    TransferWithDialog(DirectionToUnit, std::make_shared<wdb::Database_t>(data), types);
}

wdb::Database_t* SerialGps_t::Receive(const DataTypes_t& types) {
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    TransferWithDialog(DirectionFromUnit, received, types);
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    // The transaction is completed on the caller's copy, not on the database the worker was given.
    // The unique_ptr keeps the copy until this has succeeded, so an exception here frees it.
    database->CompleteTransaction();
    return database.release();
}

std::uint32_t SerialGps_t::GetUnitId() {
    std::uint32_t id = 0;
    // The result comes back through the captured reference, so this relies on Exchange having run
    // the function by the time it returns.
    Exchange([&id](ioa::Channel_t& channel) { id = channel.GetUnitId(); });
    return id;
}

glo::Time_t SerialGps_t::GetDateTime() {
    ioa::TimeData_t time;
    Exchange([&time](ioa::Channel_t& channel) { time = channel.GetTimeData(); });
    return glo::Time_t(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

bio::ImageList_t& SerialGps_t::GetImageList(bio::ImageList_t& list) {
    // Locals are destroyed in reverse order: the channel goes first, then the link, the event and
    // last the lock. The port is therefore still under the unit lock while the link is torn down.
    const win::CriticalSectionLock_t lock(GetUnitLock());
    win::Event_t abort(true, false);
    ios::SerialLink_t link(abort, m_portName, LinkRate);
    bio::Channel_t channel(link);
    list = channel.GetImageList();
    return list;
}

// The caller owns the new link, which opens at LinkRate and not at the upload rate chosen in the
// pane.
glo::AutoPtr_t<iol::Link_t> SerialGps_t::OpenLink(win::Event_t& abort) {
    return glo::AutoPtr_t<iol::Link_t>(new ios::SerialLink_t(abort, m_portName, LinkRate));
}

// Goes through GetBaudRate, so receiving images or taking a screen shot stores the pane's choice
// just as sending does.
bio::UnitLinkArgs_t SerialGps_t::ImageLink() {
    bio::UnitLinkArgs_t unit;
    unit.portName = m_portName;
    unit.baudRate = GetBaudRate();
    return unit;
}

void SerialGps_t::SendImage(const bio::Image_t& image, const std::wstring& path) {
    RunSingleImageDialog(ImageLink(), DirectionToUnit, image, path);
}

void SerialGps_t::SendImages(bio::ImageList_t& images, const std::wstring& folder) {
    RunImageListDialog(ImageLink(), DirectionToUnit, images, folder);
}

void SerialGps_t::ReceiveImage(const bio::Image_t& image, const std::wstring& path) {
    RunSingleImageDialog(ImageLink(), DirectionFromUnit, image, path);
}

void SerialGps_t::ReceiveImages(bio::ImageList_t& images, const std::wstring& folder) {
    RunImageListDialog(ImageLink(), DirectionFromUnit, images, folder);
}

void SerialGps_t::GetScreenShot(std::vector<std::uint8_t>& bitmapInfo, std::vector<std::uint8_t>& bits) {
    RunScreenShotDialog(ImageLink(), bitmapInfo, bits);
}

}  // namespace dvx
