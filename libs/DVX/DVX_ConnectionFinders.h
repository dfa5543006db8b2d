#pragma once
// The finders of each connection kind, in the order of the program's finder
// list (MakeFinderList builds them through these constructors). What each one
// looks for, the device it builds and the failures it absorbs belong to the
// finders themselves; CreateDevice builds one device from what Find
// discovered.

#include "DVX_Finder.h"
#include "GLO_AutoPtr.h"

#include <string>
#include <vector>

namespace xfr {
struct FoundDevice_t;
class SerialSearch_t;
}  // namespace xfr

namespace dvx {

// USB GPS units.
class UsbFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& devicePath);

protected:
    // The units at these device paths, in order.
    void FindUnits(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox, const std::vector<std::wstring>& paths);
};

// Palm handhelds, one per HotSync user.
class PalmDeviceFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& userName);
};

// Windows Mobile devices and Pocket PCs.
class WindowsMobileDeviceFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& deviceFilePath);
    virtual glo::AutoPtr_t<Device_t> CreatePocketPD();
};

// USB data card programmers.
class DataCardDeviceFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& name, const std::wstring& devicePath);
};

// USB aviation data card programmers.
class AviationDataCardDeviceFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& name, const std::wstring& devicePath);
};

// Drives that carry a valid device description file.
class VorlixMassStorageFinder_t : public FinderIntf_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    void Reset() override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(wchar_t driveLetter, const std::wstring& name,
                                                  const std::wstring& deviceFilePath);
};

// Device folders that other programs of the maker keep for their units.
class ProxyVorlixMassStorageFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& unitFolder, const std::wstring& name,
                                                  const std::wstring& deviceFilePath);
};

// Removable drives without a valid device description file, and drives that
// are not ready.
class RemovableMediaFinder_t : public FinderIntf_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    void Reset() override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(wchar_t driveLetter, const std::wstring& name);
};

// The device described by the Waygo status file.
class WaygoProxyDeviceFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const std::wstring& statusFilePath);
};

// Symbian phones; their devices are built inside Find.
class SymbianDeviceFinder_t : public Finder_t {
public:
    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
};

// GPS units on serial ports. Building it starts the serial search at once;
// Find collects it, waiting at most 3000 ms for a first search and 10000 ms
// otherwise.
class SerialFinder_t : public Finder_t {
public:
    explicit SerialFinder_t(bool first);
    // Hands the search over to the new object.
    SerialFinder_t(SerialFinder_t&& other) noexcept;
    // Stops the search, ignoring any failure.
    ~SerialFinder_t() override;

    void Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) override;
    virtual glo::AutoPtr_t<Device_t> CreateDevice(const xfr::FoundDevice_t& found);

private:
    bool m_first;
    glo::AutoPtr_t<xfr::SerialSearch_t> m_search;
};

}  // namespace dvx
