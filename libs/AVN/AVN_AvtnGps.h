#pragma once
// A GPS unit of the maker as an aviation target, on a serial port or on USB.
// The targets speak the application protocol: the unit's product data and
// protocol list tell whether it takes navigation and TAWS database updates;
// its aviation database information (from the unit, or from the built-in
// table for older products) says how a region goes to it.

#include "AVN_AvtnDevice.h"
#include "GLO_Optional.h"
#include "IOA_AVDChannel.h"
#include "WIN_Event.h"

#include <string>
#include <vector>

namespace iol {
class Link_t;
}

namespace avn {

extern const std::wstring GpsNotRespondingText;
extern const std::wstring GpsErrorStatusText;
extern const std::wstring GpsNoNavDataText;
extern const std::wstring GpsNoTawsText;
extern const std::wstring GpsNotSupportedText;
extern const std::wstring GpsDatabaseSizeText;

class AvtnGps_t : public AvtnDevice_t {
public:
    // The first description of the unit's product data, "GPS Device"
    // without one; failures pass unmapped.
    std::wstring GetName() override;
    // A901 followed by D901 or D902, or a product of the built-in table.
    void CheckNavDataSupport() override;
    // A901 followed by D902.
    void CheckTawsSupport() override;
    std::int32_t GetProductId() override;
    std::uint32_t GetUnitId() override;
    std::wstring GetFinishText() override;
    // Asked once; the unit's own, or the built-in table's with the unit's id.
    // A unit with neither is not supported (avn::AvtnDeviceError_t, style 64).
    ioa::UnitAVDInfo_t GetUnitAvdInfo() override;
    // Asked until the unit reports at least one database.
    std::vector<TawsDatabase_t> GetTawsDatabases() override;
    void GetCompletionMessage(tui::ProgressDlgIntf_t& dialog) override;
    // A GPS unit takes no card image: glo::Assert_t.
    void WriteCardImage(const std::wstring& imagePath, win::Event_t& event,
                        thr::PhasedProgress_t<usb::Phase_t>& progress) override;

    // The target's link; glo::Assert_t when it holds none (after Clone).
    virtual iol::Link_t& GetLink() = 0;

protected:
    explicit AvtnGps_t(win::Event_t& abortEvent);

    // The target's own abort event (its duplicate), for the links it opens.
    win::Event_t& GetAbortEvent() { return m_abortEvent; }
    // A database the unit's transfer method cannot take is refused with
    // GpsDatabaseSizeText (style 48) before anything reaches the unit: the
    // aviation database transfer clears the unit's database first.
    void CheckTransferSize(std::uint32_t size);

private:
    win::Event_t m_abortEvent;
    glo::Optional_t<ioa::UnitAVDInfo_t> m_unitInfo;
    std::vector<TawsDatabase_t> m_taws;
};

}  // namespace avn
