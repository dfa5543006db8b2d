// The finders of the two kinds of USB card programmer.

#include "DVX_AvtnCardProgrammer.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DataCardProgrammer.h"
#include "USB_EzUsbDevice.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

#include <functional>

namespace dvx {

namespace {

using Search_t = std::vector<std::wstring> (*)(win::Event_t&);
using Create_t = std::function<glo::AutoPtr_t<Device_t>(const std::wstring& name, const std::wstring& path)>;

// The programmers the card layer can open, named by the text of the string,
// numbered from 1 when there are several.
void FindProgrammers(DeviceList_t& devices, Search_t search, std::uint32_t nameString, const Create_t& create) {
    std::vector<std::wstring> paths;
    {
        win::Event_t event(true, false);
        paths = search(event);
    }
    const std::wstring name = win::ResourceString_t(nameString, __FILE__, __LINE__).GetText();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        impl::AppendDevice(devices, create(paths.size() < 2 ? name : name + L" " + std::to_wstring(i + 1), paths[i]));
    }
}

}  // namespace

void DataCardDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    FindProgrammers(devices, usb::FindDataCardProgrammers, 8404,
                    [this](const std::wstring& name, const std::wstring& path) { return CreateDevice(name, path); });
}

glo::AutoPtr_t<Device_t> DataCardDeviceFinder_t::CreateDevice(const std::wstring& name,
                                                               const std::wstring& devicePath) {
    return glo::AutoPtr_t<Device_t>(new DataCardProgrammer_t(name, devicePath));
}

void AviationDataCardDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t&) {
    FindProgrammers(devices, usb::FindAviationCardProgrammers, 8414,
                    [this](const std::wstring& name, const std::wstring& path) { return CreateDevice(name, path); });
}

glo::AutoPtr_t<Device_t> AviationDataCardDeviceFinder_t::CreateDevice(const std::wstring& name,
                                                                       const std::wstring& devicePath) {
    return glo::AutoPtr_t<Device_t>(new AvtnCardProgrammer_t(name, devicePath));
}

}  // namespace dvx
