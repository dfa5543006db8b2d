/*
 * Carries out each exchange with one USB unit over a link opened for it. The constructor reads the
 * protocols and product data in a first short session and hands them to Initialize once that link
 * is closed. User data goes through a modal dialog whose worker shares ownership of the database,
 * and anything but OK becomes an exception. Image and screen shot calls pass the device path to
 * dialogs of their own, while the unit id and image list are read directly under the unit lock.
 */
#include "DVX_UsbGps.h"

#include "BIO_Channel.h"
#include "DVX_UserData.h"
#include "IOA_Channel.h"
#include "IOU_UsbLink.h"
#include "WDB_Database.h"
#include "WIN_SmartTempFile.h"
#include "WIN_Utilities.h"
#include "pc/DVX_GpsImageDialogs.h"
#include "pc/DVX_GpsXferDialog.h"

#include <memory>

#include <string>

namespace dvx {

namespace {

constexpr std::uint32_t UnitIdText = 5852;  // "Unit ID"

// Runs the transfer dialog; the temporary file for the map set image goes
// with it in every case.
void RunTransferDialog(int direction, std::shared_ptr<wdb::Database_t> database, const DataTypes_t& types,
                       const std::wstring& devicePath) {
    // Declared before the dialog and so destroyed after it: the path stays good for as long as the
    // dialog lives.
    const win::SmartTempFile_t image(L"tmp");
    UsbGpsXferDialog_t dialog(direction, image.GetPath(), std::move(database), types, devicePath);
    // Every other ending, a cancel included, throws, so the code after a call of this function
    // runs only for a completed transfer.
    if (dialog.DoModal() != afx::IdOk) {
        throw IncompleteTransfer_t(__FILE__, __LINE__);
    }
}

}  // namespace

UsbGps_t::UsbGps_t(const std::wstring& devicePath, CapabilitiesFinderList_t& capabilities)
    : m_devicePath(devicePath) {
    ioa::Protocols_t protocols;
    ioa::ProductData_t productData;
    {
        // The enclosing block closes the channel and the link before Initialize runs. The event is
        // local, so nobody outside can stop this session through it.
        win::Event_t abort(true, false);
        iou::UsbLink_t link(abort, m_devicePath);
        ioa::Channel_t channel(link);
        protocols = channel.GetProtocols();
        productData = channel.GetProductData();
        // For unit id 3301 and the English text this gives "Unit ID 3301".
        const std::wstring suffix = win::ResourceString_t(UnitIdText, __FILE__, __LINE__).GetText() + L" " +
                                    std::to_wstring(link.GetUnitId());
        m_name = channel.GetDisplayName(suffix);
    }
    Initialize(protocols, productData, capabilities);
}

UsbGps_t::~UsbGps_t() = default;

const std::wstring& UsbGps_t::GetName() { return m_name; }

void UsbGps_t::Send(const wdb::Database_t& data, const DataTypes_t& types) {
    // The worker sends a copy of its own, so that one outliving the dialog's
    // stop wait reads nothing the caller has freed.
    RunTransferDialog(DirectionToUnit, std::make_shared<wdb::Database_t>(data), types, m_devicePath);
}

wdb::Database_t* UsbGps_t::Receive(const DataTypes_t& types) {
    const std::shared_ptr<wdb::Database_t> received = NewDatabaseFromPreferences();
    RunTransferDialog(DirectionFromUnit, received, types, m_devicePath);
    // The worker has ended with the transfer; the caller owns its copy.
    auto database = std::make_unique<wdb::Database_t>(*received);
    database->CompleteTransaction();
    // Released last, so that a failure in the copy or in CompleteTransaction still frees the
    // database.
    return database.release();
}

glo::AutoPtr_t<iol::Link_t> UsbGps_t::OpenLink(win::Event_t& abort) {
    return glo::AutoPtr_t<iol::Link_t>(new iou::UsbLink_t(abort, m_devicePath));
}

std::uint32_t UsbGps_t::GetUnitId() {
    // Taken first and so released last, after the link is closed; the next thread does not open
    // its link while this one is still open.
    const win::CriticalSectionLock_t lock(GetUnitLock());
    win::Event_t abort(true, false);
    const iou::UsbLink_t link(abort, m_devicePath);
    return link.GetUnitId();
}

glo::Time_t UsbGps_t::GetDateTime() {
    ioa::TimeData_t time;
    // The function fills a local by reference, so it has to run before Exchange returns.
    Exchange([&time](ioa::Channel_t& channel) { time = channel.GetTimeData(); });
    return glo::Time_t(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

bio::ImageList_t& UsbGps_t::GetImageList(bio::ImageList_t& list) {
    const win::CriticalSectionLock_t lock(GetUnitLock());
    win::Event_t abort(true, false);
    iou::UsbLink_t link(abort, m_devicePath);
    bio::Channel_t channel(link);
    // Replaces whatever the caller's list held; the reference returned is to that same list.
    list = channel.GetImageList();
    return list;
}

bio::UnitLinkArgs_t UsbGps_t::ImageLink() {
    // Only the path is filled in; the other members stay as their construction leaves them.
    bio::UnitLinkArgs_t unit;
    unit.devicePath = m_devicePath;
    return unit;
}

void UsbGps_t::SendImage(const bio::Image_t& image, const std::wstring& path) {
    RunSingleImageDialog(ImageLink(), DirectionToUnit, image, path);
}

void UsbGps_t::SendImages(bio::ImageList_t& images, const std::wstring& folder) {
    RunImageListDialog(ImageLink(), DirectionToUnit, images, folder);
}

void UsbGps_t::ReceiveImage(const bio::Image_t& image, const std::wstring& path) {
    RunSingleImageDialog(ImageLink(), DirectionFromUnit, image, path);
}

void UsbGps_t::ReceiveImages(bio::ImageList_t& images, const std::wstring& folder) {
    RunImageListDialog(ImageLink(), DirectionFromUnit, images, folder);
}

void UsbGps_t::GetScreenShot(std::vector<std::uint8_t>& bitmapInfo, std::vector<std::uint8_t>& bits) {
    RunScreenShotDialog(ImageLink(), bitmapInfo, bits);
}

}  // namespace dvx
