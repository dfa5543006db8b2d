#pragma once
// A GPS unit on a serial port as an aviation target. The link stays at 9600
// baud; a region goes at the rate chosen in the unit's settings, and the
// unit and the port come back to 9600 afterwards whatever happened.

#include "AVN_AvtnGps.h"

#include <memory>
#include <string>

namespace ios {
class SerialLink_t;
}

namespace avn {

class AvtnSerialGps_t : public AvtnGps_t {
public:
    // Opens the port at 9600 baud and reads the unit's aviation database
    // information: a port or unit that does not answer, a port another
    // program holds (told so), or a unit that takes no aviation databases,
    // fails the construction (avn::AvtnDeviceError_t).
    AvtnSerialGps_t(const std::wstring& portName, std::uint32_t baudRate, win::Event_t& abortEvent);
    ~AvtnSerialGps_t() override;

    const std::wstring& GetPortName() const { return m_portName; }
    std::uint32_t GetBaudRate() const { return m_baudRate; }

    // A size the unit's transfer method cannot take is refused first (the
    // database size text). On a new link: the product data at 9600, the
    // region at the target's rate by the unit's transfer method, then 9600
    // again. Only a link that cannot be opened is mapped (the not responding
    // text, or the port's own for a port another program holds); the
    // protocol's failures pass as they are.
    void Transfer(bin::istream& data, std::uint32_t region, std::uint32_t size,
                  thr::PhasedProgress_t<ioa::Phase_t>& progress) override;
    // Drops this target's link first: the port is the clone's.
    glo::AutoPtr_t<AvtnDevice_t> Clone(win::Event_t& abortEvent) override;
    iol::Link_t& GetLink() override;

private:
    void OpenLink();

    std::wstring m_portName;
    std::uint32_t m_baudRate;
    std::unique_ptr<ios::SerialLink_t> m_link;
};

}  // namespace avn
