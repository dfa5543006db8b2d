/*
 * Converts USB ids to and from text, looks them up in the header's constant tables and builds the
 * text of a udev rules file from them. ParseUsbIds splits a setting's text into words and keeps
 * the pairs that ParseHex16 accepts. FormatUsbId writes ids in a fixed width, and MakeRulesText
 * relies on that when it cuts the vendor and product back out. The functions keep no state, so
 * they can be called in any order.
 */
#include "USB_DeviceIds.h"

#include <cwchar>
#include <cwctype>
#include <optional>

namespace usb {

namespace {

// At most four digits keep the sum within 16 bits: "13a0" grows through 0x1, 0x13 and 0x13a to
// 0x13a0. A sign or an "0x" makes the text invalid.
std::optional<std::uint16_t> ParseHex16(const std::wstring& text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (wchar_t c : text) {
        if (!std::iswxdigit(static_cast<wint_t>(c)) || c > 0x7F) {
            return std::nullopt;
        }
        // Digits sort below letters in ASCII, so one comparison tells them apart; 'F' becomes 'f'
        // - 'a' + 10 = 15.
        const unsigned digit = c <= L'9' ? c - L'0' : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10);
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

std::string Ascii(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

std::wstring FormatUsbId(const UsbId_t& id) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%04x:%04x", unsigned{id.vendor}, unsigned{id.product});
    return text;
}

std::vector<UsbId_t> BuiltInProgrammerIds(const std::wstring& prefix) {
    if (prefix == DataCardProgrammerPrefix) {
        return std::vector<UsbId_t>(DataCardProgrammerIds.begin(), DataCardProgrammerIds.end());
    }
    if (prefix == AviationCardProgrammerPrefix) {
        return std::vector<UsbId_t>(AviationCardProgrammerIds.begin(), AviationCardProgrammerIds.end());
    }
    return {};
}

std::wstring SystemRulesName(const std::wstring& driver) { return L"60-vorlix-" + driver + L".rules"; }

std::wstring SystemRulesPath(const std::wstring& driver) {
    return std::wstring(SystemRulesFolder) + L"/" + SystemRulesName(driver);
}

const MakerDriver_t* FindMakerDriver(const UsbId_t& id) {
    // Product 0 marks a table entry without devices, so an id with product 0 must not match that
    // entry.
    if (id.vendor != MakerVendorId || id.product == 0) {
        return nullptr;
    }
    for (const MakerDriver_t& driver : MakerDrivers) {
        if (driver.product == id.product) {
            return &driver;
        }
    }
    return nullptr;
}

std::string MakeRulesText(const MakerDriver_t& driver) {
    std::string text = "# Vorlix USB driver " + Ascii(driver.driver) + "\n# Version: " + MakerRulesVersion + "\n";
    if (driver.product == 0) {
        return text + "# (no devices: the generic part the other drivers share)\n";
    }
    const std::string id = Ascii(FormatUsbId(UsbId_t{MakerVendorId, driver.product}));
    text += "# " + Ascii(driver.description) + " (" + id + "): its device nodes belong to the " +
            ProgrammerUdevGroup + "\n# group and to the user at the desktop, so programs reach them without root.\n";
    // In "f1e7:1300" the vendor is characters 0 to 3 and the product starts at 5, after the colon.
    return text + "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" + id.substr(0, 4) +
           "\", ATTR{idProduct}==\"" + id.substr(5) + "\", MODE=\"0660\", GROUP=\"" + ProgrammerUdevGroup +
           "\", TAG+=\"uaccess\"\n";
}

std::vector<UsbId_t> ParseUsbIds(const std::wstring& text) {
    std::vector<UsbId_t> ids;
    std::wstring word;
    auto take = [&] {
        const std::size_t colon = word.find(L':');
        if (colon != std::wstring::npos) {
            const auto vendor = ParseHex16(word.substr(0, colon));
            const auto product = ParseHex16(word.substr(colon + 1));
            if (vendor && product) {
                ids.push_back(UsbId_t{*vendor, *product});
            }
        }
        word.clear();
    };
    for (wchar_t c : text) {
        if (c == L',' || c == L';' || std::iswspace(static_cast<wint_t>(c))) {
            take();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it, so it is taken here.
    take();
    return ids;
}

}  // namespace usb
