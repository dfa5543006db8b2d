// The finders of the drives: mass-storage units of the maker (a drive with a
// readable description) and plain removable drives. The drives are examined
// once per search, by whichever of the two runs first.

#include "DVX_ConnectionFinders.h"
#include "DVX_Drives.h"
#include "DVX_RemovableMedia.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixMassStorage.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

namespace {

Drives_t& EnumeratedDrives() {
    Drives_t& drives = Drives_t::Get();
    if (!drives.IsEnumerated()) {
        drives.Enumerate();
    }
    return drives;
}

}  // namespace

void VorlixMassStorageFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    const Drives_t& drives = EnumeratedDrives();
    for (const auto& [letter, name] : drives.GetWithDeviceFile()) {
        impl::AppendDevice(devices, CreateDevice(letter, name, GetDriveDeviceFilePath(drives.GetRoot(letter))));
    }
}

void VorlixMassStorageFinder_t::Reset() { Drives_t::Get().Forget(); }

glo::AutoPtr_t<Device_t> VorlixMassStorageFinder_t::CreateDevice(wchar_t driveLetter, const std::wstring& name,
                                                                  const std::wstring& deviceFilePath) {
    VorlixDeviceFileFactory_t factory;
    return glo::AutoPtr_t<Device_t>(
        new VorlixMassStorage_t(std::wstring(1, driveLetter) + L":", name, deviceFilePath, factory));
}

void RemovableMediaFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) {
    const Drives_t& drives = EnumeratedDrives();
    for (const auto& [letter, name] : drives.GetWithoutDeviceFile()) {
        impl::AppendDevice(devices, CreateDevice(letter, name));
    }
    // A unit whose description cannot be read is still a drive.
    for (const auto& [letter, name] : drives.GetBadDeviceFile()) {
        messageBox.Show(win::ResourceString_t(8445, __FILE__, __LINE__).Format1(name, __FILE__, __LINE__),
                        tui::MbIconExclamation, 0);
        impl::AppendDevice(devices, CreateDevice(letter, name));
    }
    for (const auto& [letter, name] : drives.GetNotReady()) {
        impl::AppendDevice(devices, CreateDevice(letter, name));
    }
}

void RemovableMediaFinder_t::Reset() { Drives_t::Get().Forget(); }

glo::AutoPtr_t<Device_t> RemovableMediaFinder_t::CreateDevice(wchar_t driveLetter, const std::wstring& name) {
    return glo::AutoPtr_t<Device_t>(new RemovableMedia_t(driveLetter, name));
}

}  // namespace dvx
