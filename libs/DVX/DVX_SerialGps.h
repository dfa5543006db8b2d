#pragma once
// A GPS unit on a serial port, found by the serial search. Its links run on
// the port at 9600 baud; the workers change the rate for uploads themselves.

#include "DVX_DeviceDescription.h"
#include "DVX_Gps.h"
#include "DVX_SerialRateSteps.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xfr {
struct FoundDevice_t;
}

namespace bio {
struct UnitLinkArgs_t;
}

namespace dvx {

class SerialRatePane_t;

class SerialGps_t : public Gps_t {
public:
    static constexpr std::uint32_t LinkRate = 9600;

    // From the search's record: its unit name, port, protocols and product
    // data; nothing is said to the unit.
    SerialGps_t(const xfr::FoundDevice_t& found, CapabilitiesFinderList_t& capabilities);
    ~SerialGps_t() override;

    const std::wstring& GetName() override;
    // The upload rate (kept in "SerialBaudRate") matters for the codes 0,
    // 12, 13, 16 and 17.
    bool HasSettings(const DataTypes_t& types) override;
    bool HasSettingsFor(const int& type) override;
    using Gps_t::Receive;
    using Gps_t::Send;
    // Through the transfer dialog at the chosen upload rate (direction 0);
    // dvx::IncompleteTransfer_t unless it ends with OK.
    void Send(const wdb::Database_t& data, const DataTypes_t& types) override;
    // Through the transfer dialog (direction 1), into a new database the
    // caller owns; dvx::IncompleteTransfer_t unless the dialog ends with OK.
    wdb::Database_t* Receive(const DataTypes_t& types) override;

    // Asked of the unit on a link of their own (device command 14, device
    // command 5, the image list), under the unit lock.
    std::uint32_t GetUnitId() override;
    glo::Time_t GetDateTime() override;
    bio::ImageList_t& GetImageList(bio::ImageList_t& list) override;
    // Through the image dialogs (direction 0 sends, 1 receives);
    // dvx::IncompleteTransfer_t unless the dialog ends with OK.
    void SendImage(const bio::Image_t& image, const std::wstring& path) override;
    void SendImages(bio::ImageList_t& images, const std::wstring& folder) override;
    void ReceiveImage(const bio::Image_t& image, const std::wstring& path) override;
    void ReceiveImages(bio::ImageList_t& images, const std::wstring& folder) override;
    void GetScreenShot(std::vector<std::uint8_t>& bitmapInfo, std::vector<std::uint8_t>& bits) override;

    // The upload rate pane, made once.
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    // The rate chosen in the pane, then also kept as "SerialBaudRate";
    // 115200 without a pane or a choice.
    std::uint32_t GetBaudRate();

    glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t& abort) override;
    const std::wstring& GetPortName() const { return m_portName; }

    // The unit's own forms of the serial rate steps of its upload worker
    // (DVX_SerialRateSteps.h), on a link to this unit.
    virtual bool NegotiateBaudRate(ios::SerialLink_t& link, bool hasA001, std::uint32_t chosenRate,
                                   const RateText_t& show);
    virtual void ShowBaudRate(ios::SerialLink_t& link, const RateText_t& show);
    virtual void RestoreDefaultBaud(ios::SerialLink_t& link, win::Event_t& abort, const RateText_t& show);

private:
    // Where the image workers find the unit.
    bio::UnitLinkArgs_t ImageLink();
    void TransferWithDialog(int direction, std::shared_ptr<wdb::Database_t> database, const DataTypes_t& types);

    std::wstring m_name;
    std::wstring m_portName;
    std::unique_ptr<SerialRatePane_t> m_pane;
};

}  // namespace dvx
