#include "DVX_ConnectionFinders.h"
#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixMassStorage.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

namespace dvx {

namespace {

// A unit folder counts when its description can be read.
bool HasReadableDescription(const std::wstring& deviceFile) {
    try {
        if (!win::FoundFile_t(deviceFile).IsFound()) {
            return false;
        }
        VorlixDeviceFileFactory_t().Create(deviceFile);
        return true;
    } catch (const InvalidVorlixDeviceFile_t&) {
        return false;
    } catch (const win::Error_t&) {
        return false;
    }
}

}  // namespace

void ProxyVorlixMassStorageFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    // The maker's other programs keep a folder per unit here. One that cannot
    // be made (a read-only home, something else in its place) holds no unit:
    // this finder's own folder is no device's failure, and the search goes on.
    std::wstring folder;
    try {
        folder = win::GetMakerAppDataFolder(L"Devices");
    } catch (const win::Error_t&) {
        return;
    }
    for (win::FoundFile_t entry(folder + L"*"); entry.IsFound(); entry.FindNext()) {
        const std::wstring name = entry.GetName();
        if (!entry.IsDirectory() || name == L"." || name == L"..") {
            continue;
        }
        const std::wstring unitFolder = folder + name;
        const std::wstring deviceFile = unitFolder + L"/VorlixDevice.XML";
        if (HasReadableDescription(deviceFile)) {
            impl::AppendDevice(devices, CreateDevice(unitFolder, name, deviceFile));
        }
    }
}

glo::AutoPtr_t<Device_t> ProxyVorlixMassStorageFinder_t::CreateDevice(const std::wstring& unitFolder,
                                                                       const std::wstring& name,
                                                                       const std::wstring& deviceFilePath) {
    VorlixDeviceFileFactory_t factory;
    return glo::AutoPtr_t<Device_t>(new VorlixMassStorage_t(unitFolder, name, deviceFilePath, factory));
}

}  // namespace dvx
