#pragma once
// The maker's USB devices as the driver layer names and finds them: the path
// prefixes of the card programmers' two families and of the GPS units, their
// vendor and product ids, and the settings that add ids.
//
// The maker's own ids of its programmers are not known here, so the built-in
// lists are empty: the libusb backend finds a programmer once its ids are in
// the setting of its family under the program's settings key, as
// "VVVV:PPPP" pairs in hexadecimal separated by commas or blanks. The udev
// rule of the programmers (udev/cardprogrammer.rules) lists the built-in ids;
// a test keeps the two alike.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace usb {

// The two families of programmers, told apart by their device names: the
// prefix followed by an index 0 to 31 in decimal. The libusb backend gives
// the devices of a family these names in the order it finds them.
inline constexpr wchar_t DataCardProgrammerPrefix[] = L"\\\\.\\vrlx1200-";
inline constexpr wchar_t AviationCardProgrammerPrefix[] = L"\\\\.\\vrlx1300-";
inline constexpr unsigned ProgrammerNameCount = 32;

struct UsbId_t {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool operator==(const UsbId_t&) const = default;
};

inline constexpr std::array<UsbId_t, 0> DataCardProgrammerIds{};
inline constexpr std::array<UsbId_t, 0> AviationCardProgrammerIds{};

inline constexpr wchar_t DataCardProgrammerIdsSetting[] = L"UsbDataCardProgrammers";
inline constexpr wchar_t AviationCardProgrammerIdsSetting[] = L"UsbAviationCardProgrammers";

// GPS units on libusb are named by where they are plugged in: the prefix,
// the bus number, "-" and the port numbers from the root hub joined by "."
// ("usb:1-4", "usb:3-1.2"), all in decimal. Their ids come from the setting
// only; none is built in.
inline constexpr wchar_t GpsUnitPathPrefix[] = L"usb:";
inline constexpr std::array<UsbId_t, 0> GpsUnitIds{};
inline constexpr wchar_t GpsUnitIdsSetting[] = L"UsbGpsDevices";

// The group the udev rule gives the programmers' device nodes to (mode 0660).
inline constexpr char ProgrammerUdevGroup[] = "plugdev";

// How long one request to a programmer on USB may take before it fails with
// 1460; an erase status block comes only once its block is erased.
inline constexpr std::uint32_t ProgrammerRequestTimeout = 30000;  // milliseconds

// The ids of a setting's text; pairs that are not two hexadecimal numbers of
// at most four digits joined by ":" are skipped.
std::vector<UsbId_t> ParseUsbIds(const std::wstring& text);

}  // namespace usb
