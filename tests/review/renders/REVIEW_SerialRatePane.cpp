// A serial GPS unit's upload rate pane, with the rate kept from last time.

#include "DVX_CapabilitiesFinder.h"
#include "DVX_DeviceSettings.h"
#include "DVX_SerialGps.h"
#include "REVIEW_Render.h"
#include "XFR_FoundDevice.h"

#include <QWidget>

// Describes a serial unit by hand and grabs its settings pane with 10 pixels of window around it.
// The rate of 38400 is stored before CreateSettingsPane, so that the pane can pick it up as it is
// built.
SKYFERRY_REVIEW_RENDER("serial-rate-pane") {
    xfr::FoundDevice_t found;
    found.portName = L"/dev/ttyS0";
    found.unitName = L"Trail 20";
    found.protocols.Append({'A', 10});
    dvx::SerialGps_t unit(found, dvx::CapabilitiesFinderList_t::Get());
    dvx::DeviceSettings_t::Instance().SerialBaudRate().Set(L"38400");
    QWidget window;
    window.setWindowTitle("Device Settings");
    QWidget* pane = unit.CreateSettingsPane({0}, &window);
    pane->move(10, 10);
    pane->show();
    window.resize(pane->width() + 20, pane->height() + 20);
    return review::GrabWindow(window);
}
