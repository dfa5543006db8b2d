#include "USB_Bytes.h"

#include <cwchar>

namespace usb {

void HexDump(const std::uint8_t* begin, const std::uint8_t* end, std::wostream& out) {
    std::size_t offset = 0;
    for (const std::uint8_t* p = begin; p != end; ++p, ++offset) {
        wchar_t cell[16];
        if (offset % 16 == 0) {
            std::swprintf(cell, 16, L"%04zx: ", offset);
            out << cell;
        }
        std::swprintf(cell, 16, L"%02x ", *p);
        out << cell;
        if (offset % 16 == 15) {
            out << L"  \n";
        }
    }
    if (offset % 16 != 0) {
        for (std::size_t missing = offset % 16; missing < 16; ++missing) {
            out << L"   ";
        }
        out << L"  \n";
    }
}

}  // namespace usb
