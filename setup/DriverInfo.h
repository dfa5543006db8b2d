#pragma once
// The maker's USB drivers as Setup installs them on Linux: one udev rules
// file per driver. The medium's folder "USB_Drivers" holds them in an
// architecture folder ("I386", or "Amd64" for a 32-bit Setup on a 64-bit
// system) beside the checksum list SHA256SUMS ("<sha256>  I386/<name>.rules"
// per line); Setup keeps a local copy in /var/lib/vorlix/USB_Drivers and
// installs each rule as /etc/udev/rules.d/60-vorlix-<driver>.rules (every
// system path below the root prefix of the platform facts).
//
// A rules file begins with its header line ("# Vorlix USB driver <driver>")
// and carries its version in a line "# Version: a.b.c.d"; the version that
// counts is the most significant half, a × 65536 + b.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setupdrivers {

// The maker's USB vendor id (the rules and the hardware ids name it).
inline constexpr std::uint16_t VendorId = 0xF1E7;
// The device-interface class of the maker's GPS units, and the class texts
// kept with the two kinds of table.
inline constexpr wchar_t GpsInterfaceClass[] = L"{6C1E2D9A-4B7F-4E0C-9A51-3F2B8D7C1E04}";
inline constexpr wchar_t GpsTableClass[] = L"{6C1E2D9A-4B7F-4E0C-9A51-3F2B8D7C1E04}";
inline constexpr wchar_t AviationTableClass[] = L"{0E5B7C31-92D4-4A6E-B1F8-7D3C5A290F16}";

inline constexpr char HeaderPrefix[] = "# Vorlix USB driver ";
inline constexpr char VersionPrefix[] = "# Version: ";
inline constexpr char ChecksumList[] = "SHA256SUMS";

// The version of a rules file's text (0 without a valid version line), and
// its header line's driver.
std::uint32_t VersionOfRules(const std::string& text);
std::string HeaderOf(const std::string& driver);
// The first line of a file (at most 4 KiB read), without its line end.
std::string FirstLine(const std::string& path);

// The hash of a checksum list for a path relative to its folder; empty when
// the list does not name it.
std::string ListedChecksum(const std::string& listText, const std::string& relativePath);
// Every path a checksum list names, in its order.
std::vector<std::string> ListedPaths(const std::string& listText);
std::string Sha256Hex(std::string_view bytes);

// The vendor and product of a hardware id "USB\VID_vvvv&PID_pppp"; false
// for any other text.
bool ParseHardwareId(const std::wstring& hardwareId, std::uint16_t& vendor, std::uint16_t& product);

// Creation time of a file in nanoseconds: its birth time where the file
// system keeps one, else its modification time; false when it is missing.
bool CreationTime(const std::string& path, std::int64_t& nanoseconds);

}  // namespace setupdrivers

// One driver of a table.
struct CDriverFileEntry {
    std::wstring driverName;     // "<driver>.rules", or the installed name in the system table
    std::wstring driverFolder;   // ends in "/"
    std::wstring infName;        // unused on Linux: the rules file is the whole package
    std::wstring infFolder;
    std::wstring catalogName;
    std::wstring catalogFolder;
    std::wstring hardwareId;     // "USB\VID_F1E7&PID_0003"; empty for a driver without devices
    std::wstring description;    // empty: never installed on its own
    std::uint32_t version = 0;
    bool present = false;
    std::wstring relativePath;   // below the driver root: "I386/vrlxusb.rules" (checksum list)
    std::wstring driver;         // the driver's own name: "vrlxusb"
};

class CDriverInfo {
public:
    enum Naming { MediumNames, SystemNames };

    // Builds the table of the kind (0 aviation, 1 GPS and, unless IsWow64,
    // card programmers) for the folder: with the architecture flag the
    // files lie in its architecture folder; system names are the installed
    // rules' names. The versions are read at once.
    CDriverInfo(const std::wstring& folder, int kind, bool architectureFolder, Naming naming = MediumNames);
    virtual ~CDriverInfo() = default;

    std::vector<CDriverFileEntry>& Entries() { return m_entries; }
    const std::vector<CDriverFileEntry>& Entries() const { return m_entries; }
    const std::wstring& ClassGuid() const { return m_classGuid; }
    int Kind() const { return m_kind; }

    void ReadVersions();
    bool AnyPresent() const;
    bool AllPresent() const;

    // The medium's, local copy's and system's folders.
    static std::wstring MediumFolder();
    static std::wstring LocalFolder();
    static std::wstring SystemFolder();

private:
    std::vector<CDriverFileEntry> m_entries;
    std::wstring m_classGuid;
    int m_kind = 0;
};
