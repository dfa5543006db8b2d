// The finders of each connection kind are not built yet: every search through
// one of them is a programming error (glo::Assert_t, which the device finder
// reports as a failed finder). Each finder's own source replaces its part
// here. Resetting has nothing to forget while no drive was ever enumerated,
// and a serial finder holds no search until the serial search can run.

#include "DVX_ConnectionFinders.h"

#include "XFR_SerialSearch.h"

#include <utility>

namespace dvx {

// Throws before the device list or the message box is touched, so devices added by earlier finders
// remain in the list unchanged. The parameters are unnamed because nothing reads them.
void UsbFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
// Callers get the exception, not an empty pointer, so there is no result to test.
glo::AutoPtr_t<Device_t> UsbFinder_t::CreateDevice(const std::wstring&) { throw glo::Assert_t(__FILE__, __LINE__); }

void PalmDeviceFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
glo::AutoPtr_t<Device_t> PalmDeviceFinder_t::CreateDevice(const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void WindowsMobileDeviceFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}
glo::AutoPtr_t<Device_t> WindowsMobileDeviceFinder_t::CreateDevice(const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}
glo::AutoPtr_t<Device_t> WindowsMobileDeviceFinder_t::CreatePocketPD() { throw glo::Assert_t(__FILE__, __LINE__); }

void DataCardDeviceFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
glo::AutoPtr_t<Device_t> DataCardDeviceFinder_t::CreateDevice(const std::wstring&, const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void AviationDataCardDeviceFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}
glo::AutoPtr_t<Device_t> AviationDataCardDeviceFinder_t::CreateDevice(const std::wstring&, const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void VorlixMassStorageFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
// Defined here because this class derives from FinderIntf_t directly and declares its own Reset.
// The class has no fields, so calling it at any time, or repeatedly, changes nothing.
void VorlixMassStorageFinder_t::Reset() {}
glo::AutoPtr_t<Device_t> VorlixMassStorageFinder_t::CreateDevice(wchar_t, const std::wstring&, const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void ProxyVorlixMassStorageFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}
glo::AutoPtr_t<Device_t> ProxyVorlixMassStorageFinder_t::CreateDevice(const std::wstring&, const std::wstring&,
                                                                      const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void RemovableMediaFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
// Also a direct child of FinderIntf_t without fields, hence the same empty body.
void RemovableMediaFinder_t::Reset() {}
glo::AutoPtr_t<Device_t> RemovableMediaFinder_t::CreateDevice(wchar_t, const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void WaygoProxyDeviceFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
glo::AutoPtr_t<Device_t> WaygoProxyDeviceFinder_t::CreateDevice(const std::wstring&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void SymbianDeviceFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }

// Stores the flag only; m_search is left default-constructed.
SerialFinder_t::SerialFinder_t(bool first) : m_first(first) {}

// Written out because the declared destructor keeps the compiler from supplying a move
// constructor. The flag is copied, so the source keeps its value, while the search is moved. The
// Finder_t base is default-constructed, not taken from other: any state added to that base would
// not travel along.
SerialFinder_t::SerialFinder_t(SerialFinder_t&& other) noexcept
    : m_first(other.m_first), m_search(std::move(other.m_search)) {}

// Defaulted here and not in the header, which only forward-declares SerialSearch_t. The include of
// XFR_SerialSearch.h completes the type at the point where m_search is destroyed.
SerialFinder_t::~SerialFinder_t() = default;

// Neither m_first nor m_search is consulted before the throw, so the outcome is the same for a
// first search and a later one.
void SerialFinder_t::Find(DeviceList_t&, tui::MessageBoxIntf_t&) { throw glo::Assert_t(__FILE__, __LINE__); }
glo::AutoPtr_t<Device_t> SerialFinder_t::CreateDevice(const xfr::FoundDevice_t&) {
    throw glo::Assert_t(__FILE__, __LINE__);
}

}  // namespace dvx
