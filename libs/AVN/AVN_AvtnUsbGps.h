#pragma once
// A GPS unit on USB as an aviation target. Before each transfer, and when the
// unit goes away while it prepares a region, the link is opened anew to the
// unit found again by its unit id, which may have come back under another
// device path.

#include "AVN_AvtnGps.h"

#include <memory>
#include <string>

namespace iou {
class UsbLink_t;
}

namespace avn {

class AvtnUsbGps_t : public AvtnGps_t {
public:
    // The link's time-out once re-created: the unit may take a while after
    // coming back.
    static constexpr std::uint32_t RecreatedLinkTimeout = 6000;

    // Opens the device and reads the unit's aviation database information;
    // failures as for the serial target.
    AvtnUsbGps_t(const std::wstring& devicePath, win::Event_t& abortEvent);
    ~AvtnUsbGps_t() override;

    const std::wstring& GetDevicePath() const { return m_devicePath; }

    // A size the unit's transfer method cannot take is refused first (the
    // database size text); then a new link, and the region by the unit's
    // transfer method; failures pass unmapped.
    void Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                  thr::PhasedProgress_t<ioa::Phase_t>& progress) override;
    // Drops this target's link first.
    glo::AutoPtr_t<AvtnDevice_t> Clone(win::Event_t& abortEvent) override;
    iol::Link_t& GetLink() override;

    // Drops the link and opens a new one to the unit of the same unit id;
    // the not responding text when it is not found or cannot be opened;
    // glo::Terminate_t when the abort event is set while it looks.
    void RecreateLink();

    // Test hook: how long RecreateLink looks for the unit (milliseconds).
    void SetLookupTime(std::uint32_t milliseconds) { m_lookupTime = milliseconds; }

private:
    std::wstring m_devicePath;
    std::unique_ptr<iou::UsbLink_t> m_link;
    std::uint32_t m_lookupTime;
};

}  // namespace avn
