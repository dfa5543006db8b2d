#include "USB_DeviceIds.h"

#include <cwctype>
#include <optional>

namespace usb {

namespace {

std::optional<std::uint16_t> ParseHex16(const std::wstring& text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (wchar_t c : text) {
        if (!std::iswxdigit(static_cast<wint_t>(c)) || c > 0x7F) {
            return std::nullopt;
        }
        const unsigned digit = c <= L'9' ? c - L'0' : (std::towlower(static_cast<wint_t>(c)) - L'a' + 10);
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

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
    take();
    return ids;
}

}  // namespace usb
