/*
 * Supplies the base bodies for operations that a kind leaves alone. Questions about settings panes
 * answer no, the pane update does nothing and the identity falls back on the name, while
 * transfers, images and unit queries throw glo::Assert_t. Each throw stands on its own line, so
 * the reported line tells which overload was reached. No state is kept here.
 */
#include "DVX_Device.h"

#include "WDB_Database.h"

namespace dvx {

// The defaults of the operations a kind does not support: calling one is a
// programming error, reported at the line of the default.

Device_t::~Device_t() = default;

// With this answer DeviceSelection_t::GetSettingsPaneDevice yields null for the device, so it
// offers no pane.
bool Device_t::HasSettings(const DataTypes_t&) { return false; }

bool Device_t::HasSettingsFor(const int&) { return false; }

// A kind that overrides HasSettings to say yes must override this as well.
QWidget* Device_t::CreateSettingsPane(const DataTypes_t&, QWidget*) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::UpdateSettingsPane(const DataTypes_t&, QWidget*) {}

bool Device_t::IsSettingsPaneEmpty() { return false; }

void Device_t::Send(const wdb::Database_t&, const DataTypes_t&, const thr::CancelRequested_t&, TransferProgress_t&,
                    tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void Device_t::Send(const wdb::Database_t&, const DataTypes_t&, tui::ProgressDlgIntf_t&, tui::MessageBoxIntf_t&,
                    const win::Event_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void Device_t::Send(const wdb::Database_t&, const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::Receive(wdb::Database_t&, const DataTypes_t&, const thr::CancelRequested_t&, TransferProgress_t&,
                       tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

glo::AutoPtr_t<wdb::Database_t> Device_t::Receive(const DataTypes_t&, tui::ProgressDlgIntf_t&, tui::MessageBoxIntf_t&,
                                                  const win::Event_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

wdb::Database_t* Device_t::Receive(const DataTypes_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

std::uint32_t Device_t::GetUnitId() { throw glo::Assert_t(__FILE__, __LINE__); }

glo::Time_t Device_t::GetDateTime() { throw glo::Assert_t(__FILE__, __LINE__); }

bio::ImageList_t& Device_t::GetImageList(bio::ImageList_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::SendImage(const bio::Image_t&, const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::SendImages(bio::ImageList_t&, const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::ReceiveImage(const bio::Image_t&, const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::ReceiveImages(bio::ImageList_t&, const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

void Device_t::GetScreenShot(std::vector<std::uint8_t>&, std::vector<std::uint8_t>&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

// GetName is virtual, so a kind that overrides just the name gets a matching identity.
// DeviceSelection_t::FindEntry relies on that equality when it falls back on comparing names
// without regard to case.
std::wstring Device_t::GetIdentity() { return GetName(); }

void Device_t::SetName(const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

// Throws rather than returning an empty value: a kind that merely cannot tell its capacity has to
// override this and return the absent one.
glo::Optional_t<std::uint64_t> Device_t::GetMapCapacity() { throw glo::Assert_t(__FILE__, __LINE__); }

ioa::ProductInventory_t Device_t::GetProductInventory() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace dvx
