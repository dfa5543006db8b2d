// The finders of the two kinds of USB card programmer.

#include "DVX_AvtnCardProgrammer.h"
#include "DVX_ConnectionFinders.h"
#include "DVX_DataCardProgrammer.h"
#include "TUI_MessageBoxIntf.h"
#include "USB_EzUsbDevice.h"
#include "WIN_Error.h"
#include "WIN_Event.h"
#include "WIN_Utilities.h"
#include "impl/DVX_AppendDevice.h"

#include <functional>

namespace dvx {

namespace {

using Create_t = std::function<glo::AutoPtr_t<Device_t>(const std::wstring& name, const usb::ProgrammerFound_t& found)>;

constexpr std::uint32_t NoPermissionText = 8454;
// "<name> (serial number <serial>)"
constexpr std::uint32_t NameAndSerialText = 8469;

// Adds a text to a list of them joined by ", ", once.
void AddOnce(std::wstring& list, const std::wstring& text) {
    if ((L", " + list + L", ").find(L", " + text + L", ") == std::wstring::npos) {
        list += (list.empty() ? L"" : L", ") + text;
    }
}

// Tells that programmers of the family are there that this user may not
// open: their ids, and the rules Setup installs for them (for ids of no
// rule of Setup's, the rule of the family's own programmers).
void TellRefused(const std::vector<usb::ProgrammerFound_t>& refused, const std::wstring& prefix,
                 const std::wstring& name, tui::MessageBoxIntf_t& messageBox) {
    const std::vector<usb::UsbId_t> familyIds = usb::BuiltInProgrammerIds(prefix);
    std::wstring ids;
    std::wstring rules;
    for (const usb::ProgrammerFound_t& programmer : refused) {
        AddOnce(ids, usb::FormatUsbId(programmer.id));
        const usb::MakerDriver_t* driver = usb::FindMakerDriver(programmer.id);
        if (driver == nullptr && !familyIds.empty()) {
            driver = usb::FindMakerDriver(familyIds.front());
        }
        if (driver != nullptr) {
            AddOnce(rules, usb::SystemRulesPath(driver->driver));
        }
    }
    messageBox.Show(
        win::ResourceString_t(NoPermissionText, __FILE__, __LINE__).Format({name, ids, rules}, __FILE__, __LINE__),
        tui::MbIconExclamation, 0);
}

// The programmers plugged in, named by the text of the string, numbered from
// 1 when there are several, and followed by the programmer's serial number
// where it names one, so that the user sees which one is chosen. One held by
// another program is listed: its transfer tells that it is in use. One this
// user may not open is told, with its ids and the rule that would open it,
// and left out: it can never be used as it is.
void FindProgrammers(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox, const std::wstring& prefix,
                     std::uint32_t nameString, const Create_t& create) {
    std::vector<usb::ProgrammerFound_t> found;
    {
        win::Event_t event(true, false);
        found = usb::ProbeProgrammers(event, prefix);
    }
    const std::wstring name = win::ResourceString_t(nameString, __FILE__, __LINE__).GetText();
    std::vector<usb::ProgrammerFound_t> listed;
    std::vector<usb::ProgrammerFound_t> refused;
    for (const usb::ProgrammerFound_t& programmer : found) {
        (programmer.error != win::ErrorAccessDenied ? listed : refused).push_back(programmer);
    }
    if (!refused.empty()) {
        TellRefused(refused, prefix, name, messageBox);
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        std::wstring shown = listed.size() < 2 ? name : name + L" " + std::to_wstring(i + 1);
        if (listed[i].identity && !listed[i].identity->serial.empty()) {
            shown = win::ResourceString_t(NameAndSerialText, __FILE__, __LINE__)
                        .Format({shown, listed[i].identity->serial}, __FILE__, __LINE__);
        }
        impl::AppendDevice(devices, create(shown, listed[i]));
    }
}

}  // namespace

void DataCardDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) {
    FindProgrammers(devices, messageBox, usb::DataCardProgrammerPrefix, 8404,
                    [this](const std::wstring& name, const usb::ProgrammerFound_t& found) {
                        return CreateDevice(name, found.path);
                    });
}

glo::AutoPtr_t<Device_t> DataCardDeviceFinder_t::CreateDevice(const std::wstring& name,
                                                               const std::wstring& devicePath) {
    return glo::AutoPtr_t<Device_t>(new DataCardProgrammer_t(name, devicePath));
}

// The card image goes only to the programmer found: the device keeps what
// tells it from another at its place.
void AviationDataCardDeviceFinder_t::Find(DeviceList_t& devices, tui::MessageBoxIntf_t& messageBox) {
    FindProgrammers(devices, messageBox, usb::AviationCardProgrammerPrefix, 8414,
                    [this](const std::wstring& name, const usb::ProgrammerFound_t& found) {
                        glo::AutoPtr_t<Device_t> device = CreateDevice(name, found.path);
                        if (auto* programmer = dynamic_cast<AvtnCardProgrammer_t*>(device.GetUnchecked())) {
                            programmer->SetProgrammerIdentity(found.identity);
                        }
                        return device;
                    });
}

glo::AutoPtr_t<Device_t> AviationDataCardDeviceFinder_t::CreateDevice(const std::wstring& name,
                                                                       const std::wstring& devicePath) {
    return glo::AutoPtr_t<Device_t>(new AvtnCardProgrammer_t(name, devicePath));
}

}  // namespace dvx
