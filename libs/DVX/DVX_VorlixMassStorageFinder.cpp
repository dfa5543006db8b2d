// The finders of the drives: mass-storage units of the maker (a drive with a
// readable description) and plain removable drives. The drives are examined
// once per search, by whichever of the two runs first.

#include "DVX_ConnectionFinders.h"
#include "DVX_Drives.h"
#include "DVX_Exception.h"
#include "DVX_RemovableMedia.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixMassStorage.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_Error.h"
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

// Hands out the description the drive enumeration read, once; reads the file
// for any other path, or when there is none.
class ReadDescription_t : public VorlixDeviceFileFactoryIntf_t {
public:
    ReadDescription_t(glo::AutoPtr_t<VorlixDeviceFileIntf_t> read, std::wstring path)
        : m_read(std::move(read)), m_path(std::move(path)) {}

    glo::AutoPtr_t<VorlixDeviceFileIntf_t> Create(const std::wstring& path) override {
        if (m_read.GetUnchecked() != nullptr && path == m_path) {
            return std::move(m_read);
        }
        return VorlixDeviceFileFactory_t().Create(path);
    }

private:
    glo::AutoPtr_t<VorlixDeviceFileIntf_t> m_read;
    std::wstring m_path;
};

}  // namespace

void VorlixMassStorageFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    const Drives_t& drives = EnumeratedDrives();
    for (const auto& [letter, name] : drives.GetWithDeviceFile()) {
        // A unit that fails now (its description read again, say, after it
        // was pulled) is left out alone; the other units are still listed.
        try {
            impl::AppendDevice(devices, CreateDevice(letter, name, GetDriveDeviceFilePath(drives.GetRoot(letter))));
        } catch (const InvalidVorlixDeviceFile_t&) {
        } catch (const win::Error_t&) {
        }
    }
}

void VorlixMassStorageFinder_t::Reset() { Drives_t::Get().Forget(); }

glo::AutoPtr_t<Device_t> VorlixMassStorageFinder_t::CreateDevice(wchar_t driveLetter, const std::wstring& name,
                                                                  const std::wstring& deviceFilePath) {
    // From the description the enumeration read: the unit as it was found,
    // even when it is pulled before it is built.
    ReadDescription_t factory(Drives_t::Get().TakeDescription(driveLetter), deviceFilePath);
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
