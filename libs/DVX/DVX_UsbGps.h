#pragma once
// A GPS unit on USB. Made once per unit the USB finder sees: the object asks
// the unit for its name, product data and protocol list at once, and opens a
// new USB link for every later exchange. Its own operations (unit id, time,
// image list) take the unit lock like the common exchanges, so nothing a
// second thread starts ever interleaves with them at the unit. The image
// operations run their dialogs, whose workers open links of their own.

#include "DVX_DeviceDescription.h"
#include "DVX_Gps.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bio {
struct UnitLinkArgs_t;
}

namespace dvx {

class UsbGps_t : public Gps_t {
public:
    // Opens the unit and reads its product data and protocol list;
    // glo::Timeout_t when it does not answer, iou::FutureApi_t for a driver
    // newer than the program supports.
    UsbGps_t(const std::wstring& devicePath, CapabilitiesFinderList_t& capabilities);
    ~UsbGps_t() override;

    const std::wstring& GetName() override;

    using Gps_t::Receive;
    using Gps_t::Send;
    // Through the transfer dialog (direction 0); dvx::IncompleteTransfer_t
    // unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    // Through the transfer dialog (direction 1), into a new database the
    // caller owns; dvx::IncompleteTransfer_t unless the dialog ends with OK.
    wdb::Database_t* Receive(const DataTypes_t& types) override;

    // The id the USB link learns when it opens.
    std::uint32_t GetUnitId() override;
    // The unit's date and time (device command 5).
    glo::Time_t GetDateTime() override;
    bio::ImageList_t& GetImageList(bio::ImageList_t& list) override;
    // Through the image dialogs (direction 0 sends, 1 receives);
    // dvx::IncompleteTransfer_t unless the dialog ends with OK.
    void SendImage(const bio::Image_t& image, const std::wstring& path) override;
    void SendImages(bio::ImageList_t& images, const std::wstring& folder) override;
    void ReceiveImage(const bio::Image_t& image, const std::wstring& path) override;
    void ReceiveImages(bio::ImageList_t& images, const std::wstring& folder) override;
    void GetScreenShot(std::vector<std::uint8_t>& bitmapInfo, std::vector<std::uint8_t>& bits) override;

    glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t& abort) override;
    const std::wstring& GetDevicePath() const { return m_devicePath; }

private:
    // Where the image workers find the unit.
    bio::UnitLinkArgs_t ImageLink();
    std::wstring m_name;
    std::wstring m_devicePath;
};

}  // namespace dvx
