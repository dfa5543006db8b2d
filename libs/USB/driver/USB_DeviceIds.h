#pragma once
// The maker's USB devices as the driver layer names and finds them: the path
// prefixes of the card programmers' two families and of the GPS units, their
// vendor and product ids, the settings that add ids, and the maker's drivers
// as udev rules.
//
// One list: the ids here are the ones the libusb backend searches for, the
// ones Setup's presence check finds (through the same driver layer), and the
// ones Setup's udev rules open to their users (the rules files are written
// from MakerDrivers at build time). The ids of a setting are searched for
// besides the built-in ones; no rule of Setup names them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace usb {

// The two families of programmers, told apart by the prefix their finders
// ask for. The simulator names the devices of a family by the prefix and an
// index 0 to 31 in decimal; the libusb backend names every device by where
// it is plugged in (GpsUnitPathPrefix below), so that a name stays with one
// programmer whatever else is plugged in or out.
inline constexpr wchar_t DataCardProgrammerPrefix[] = L"\\\\.\\vrlx1200-";
inline constexpr wchar_t AviationCardProgrammerPrefix[] = L"\\\\.\\vrlx1300-";
inline constexpr unsigned ProgrammerNameCount = 32;

struct UsbId_t {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    bool operator==(const UsbId_t&) const = default;
};

// "f1e7:1300": lower-case hexadecimal, as udev rules and lsusb write ids.
std::wstring FormatUsbId(const UsbId_t& id);

// The maker's vendor id, and the product ids of its devices.
inline constexpr std::uint16_t MakerVendorId = 0xF1E7;
inline constexpr std::uint16_t GpsUnitProduct = 0x0003;
inline constexpr std::uint16_t DataCardProgrammerProduct = 0x1200;
inline constexpr std::uint16_t AviationCardProgrammerProduct = 0x1300;
// The programmers before their firmware is loaded; the program never speaks
// to them, but Setup's rules open them as well.
inline constexpr std::uint16_t DataCardProgrammerLoaderProduct = 0x0200;
inline constexpr std::uint16_t HighSpeedProgrammerLoaderProduct = 0x0400;
inline constexpr std::uint16_t AviationCardProgrammerLoaderProduct = 0x0300;

inline constexpr std::array<UsbId_t, 1> DataCardProgrammerIds{{{MakerVendorId, DataCardProgrammerProduct}}};
inline constexpr std::array<UsbId_t, 1> AviationCardProgrammerIds{{{MakerVendorId, AviationCardProgrammerProduct}}};

inline constexpr wchar_t DataCardProgrammerIdsSetting[] = L"UsbDataCardProgrammers";
inline constexpr wchar_t AviationCardProgrammerIdsSetting[] = L"UsbAviationCardProgrammers";

// GPS units on libusb are named by where they are plugged in: the prefix,
// the bus number, "-" and the port numbers from the root hub joined by "."
// ("usb:1-4", "usb:3-1.2"), all in decimal. They are searched for by the
// maker's id, whose driver's rule Setup installs, and by the ids of the
// setting. The card programmers on libusb are named the same way.
inline constexpr wchar_t GpsUnitPathPrefix[] = L"usb:";
inline constexpr std::array<UsbId_t, 1> GpsUnitIds{{{MakerVendorId, GpsUnitProduct}}};
inline constexpr wchar_t GpsUnitIdsSetting[] = L"UsbGpsDevices";

// The built-in ids of a programmer family's prefix; none for another text.
std::vector<UsbId_t> BuiltInProgrammerIds(const std::wstring& prefix);

// The group the udev rules give the devices' nodes to (mode 0660).
inline constexpr char ProgrammerUdevGroup[] = "plugdev";

// The tables of Setup's drivers: aviation (0) and GPS with the data card
// programmers (1).
enum class DriverTable_t { Aviation = 0, Gps = 1 };

// One of the maker's USB drivers as Setup installs it: a rules file
// "<driver>.rules" on the medium, installed as SystemRulesPath(driver). A
// driver without devices (product 0) carries no rule.
struct MakerDriver_t {
    const wchar_t* driver;
    std::uint16_t product;
    const wchar_t* description;
    DriverTable_t table;
    bool programmerOnly;  // in the GPS table, left out where the programmers are
};

inline constexpr MakerDriver_t MakerDrivers[] = {
    {L"vrlxusb", GpsUnitProduct, L"Vorlix USB GPS", DriverTable_t::Gps, false},
    {L"vrlxgen", 0, L"", DriverTable_t::Gps, false},
    {L"vrlx0200", DataCardProgrammerLoaderProduct, L"Vorlix USB Data Card Programmer (install)", DriverTable_t::Gps,
     true},
    {L"vrlx0400", HighSpeedProgrammerLoaderProduct, L"Vorlix USB HS Data Card Programmer (install)",
     DriverTable_t::Gps, true},
    {L"vrlx1200", DataCardProgrammerProduct, L"Vorlix USB Data Card Programmer", DriverTable_t::Gps, true},
    {L"vrlx0300", AviationCardProgrammerLoaderProduct, L"Vorlix Aviation USB Data Card Programmer(install)",
     DriverTable_t::Aviation, false},
    {L"vrlx1300", AviationCardProgrammerProduct, L"Vorlix Aviation USB Data Card Programmer",
     DriverTable_t::Aviation, false},
};

// The version every rules file carries, and the name and folder Setup
// installs a driver's rules file under.
inline constexpr char MakerRulesVersion[] = "1.0.0.0";
inline constexpr wchar_t SystemRulesFolder[] = L"/etc/udev/rules.d";
std::wstring SystemRulesName(const std::wstring& driver);
std::wstring SystemRulesPath(const std::wstring& driver);

// The driver whose rule opens a device of these ids; nothing for ids of no
// driver.
const MakerDriver_t* FindMakerDriver(const UsbId_t& id);

// The text of a driver's rules file: its header line, its version line, a
// comment and, for a driver with devices, the rule.
std::string MakeRulesText(const MakerDriver_t& driver);

// How long one request to a programmer on USB may take before it fails with
// 1460; an erase status block comes only once its block is erased.
inline constexpr std::uint32_t ProgrammerRequestTimeout = 30000;  // milliseconds

// The ids of a setting's text; pairs that are not two hexadecimal numbers of
// at most four digits joined by ":" are skipped.
std::vector<UsbId_t> ParseUsbIds(const std::wstring& text);

}  // namespace usb
