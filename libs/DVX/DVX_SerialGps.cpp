#include "DVX_SerialGps.h"

#include "IOS_SerialLink.h"
#include "XFR_FoundDevice.h"

#include <algorithm>

namespace dvx {

namespace {

constexpr int SettingsCodes[] = {0, 12, 13, 16, 17};

}  // namespace

SerialGps_t::SerialGps_t(const xfr::FoundDevice_t& found, CapabilitiesFinderList_t& capabilities)
    : m_name(found.unitName), m_portName(found.portName) {
    Initialize(found.protocols, found.productData, capabilities);
}

SerialGps_t::~SerialGps_t() = default;

const std::wstring& SerialGps_t::GetName() { return m_name; }

bool SerialGps_t::HasSettingsFor(const int& type) {
    return std::find(std::begin(SettingsCodes), std::end(SettingsCodes), type) != std::end(SettingsCodes);
}

bool SerialGps_t::HasSettings(const DataTypes_t& types) {
    return std::any_of(types.begin(), types.end(), [this](int type) { return HasSettingsFor(type); });
}

// The rate pane comes with the serial unit's dialogs.
QWidget* SerialGps_t::CreateSettingsPane(const DataTypes_t&, QWidget*) { throw glo::Assert_t(__FILE__, __LINE__); }

glo::AutoPtr_t<iol::Link_t> SerialGps_t::OpenLink(win::Event_t& abort) {
    return glo::AutoPtr_t<iol::Link_t>(new ios::SerialLink_t(abort, m_portName, LinkRate));
}

}  // namespace dvx
