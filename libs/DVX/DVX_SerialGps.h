#pragma once
// A GPS unit on a serial port, found by the serial search. Its links run on
// the port at 9600 baud; the workers change the rate for uploads themselves.

#include "DVX_DeviceDescription.h"
#include "DVX_Gps.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xfr {
struct FoundDevice_t;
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
    // The upload rate pane, made once.
    QWidget* CreateSettingsPane(const DataTypes_t& types, QWidget* parent) override;
    // The rate chosen in the pane, then also kept as "SerialBaudRate";
    // 115200 without a pane or a choice.
    std::uint32_t GetBaudRate();

    glo::AutoPtr_t<iol::Link_t> OpenLink(win::Event_t& abort) override;
    const std::wstring& GetPortName() const { return m_portName; }

private:
    std::wstring m_name;
    std::wstring m_portName;
    std::unique_ptr<SerialRatePane_t> m_pane;
};

}  // namespace dvx
