// The driver tables and what they read of rules files.

#include "DriverInfo.h"

#include "InstallActions.h"
#include "SetupText.h"

#include "USB_DeviceIds.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <sstream>

namespace setupdrivers {

namespace {

// Bounds what is read of a rules file into memory; a version line beyond this point is not seen.
constexpr std::size_t LargestRulesFile = 64 * 1024;

// Returns at most the limit's bytes. A missing file and an empty one both give empty text, so
// callers cannot tell them apart.
std::string ReadSmallFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::string();
    }
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // A file shorter than the limit sets the stream's fail state, yet gcount still holds the bytes
    // that arrived, so the text is cut to those.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

bool ParseNumber(const std::string& text, std::uint32_t& value) {
    // Five digits are enough for 65535 and cannot overflow the sum; the range test at the end then
    // refuses 65536 to 99999.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value <= 0xFFFF;
}

}  // namespace

std::uint32_t VersionOfRules(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The prefix must stand at the very start of the line; an indented one is passed over.
        if (line.rfind(VersionPrefix, 0) != 0) {
            continue;
        }
        std::istringstream parts(line.substr(sizeof VersionPrefix - 1));
        std::string part;
        std::uint32_t numbers[4] = {};
        int count = 0;
        while (std::getline(parts, part, '.')) {
            if (count == 4 || !ParseNumber(part, numbers[count])) {
                // The first line with the prefix decides: if it is malformed, the result is 0 and
                // later lines are not tried. The count is tested first, so a fifth part never
                // reaches the array.
                return 0;
            }
            ++count;
        }
        return count == 4 ? (numbers[0] << 16) | numbers[1] : 0;
    }
    return 0;
}

std::string HeaderOf(const std::string& driver) { return HeaderPrefix + driver; }

// A missing file gives an empty line, and a line longer than the read limit comes back cut.
std::string FirstLine(const std::string& path) {
    std::string text = ReadSmallFile(path, 4096);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) {
        text.resize(end);
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    return text;
}

namespace {

// "<64 hex digits><blank><blank or *><path>", as sha256sum writes it.
bool IsListLine(const std::string& line) {
    // 67 is 64 digits, two separators and at least one character of path, which therefore starts
    // at index 66. The size test comes first because the indexes after it rely on it.
    return line.size() >= 67 && line[64] == ' ' && (line[65] == ' ' || line[65] == '*') &&
           std::all_of(line.begin(), line.begin() + 64, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::vector<std::string> ListedPaths(const std::string& listText) {
    std::vector<std::string> paths;
    std::istringstream lines(listText);
    std::string line;
    while (std::getline(lines, line)) {
        if (IsListLine(line)) {
            paths.push_back(line.substr(66));
        }
    }
    return paths;
}

std::string ListedChecksum(const std::string& listText, const std::string& relativePath) {
    std::istringstream lines(listText);
    std::string line;
    while (std::getline(lines, line)) {
        if (!IsListLine(line)) {
            continue;
        }
        // The rest of the line must equal the path exactly, case included; the first matching line
        // wins.
        if (line.compare(66, std::string::npos, relativePath) == 0) {
            std::string hash = line.substr(0, 64);
            for (char& c : hash) {
                // Lists may hold capitals, while Sha256Hex returns small letters; lowering them
                // here lets the two be compared directly.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            return hash;
        }
    }
    return std::string();
}

std::string Sha256Hex(std::string_view bytes) {
    const QByteArray hash = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                     QCryptographicHash::Sha256);
    return hash.toHex().toStdString();
}

bool ParseHardwareId(const std::wstring& hardwareId, std::uint16_t& vendor, std::uint16_t& product) {
    unsigned v = 0;
    unsigned p = 0;
    wchar_t rest = 0;
    // The form has exactly 21 characters, as in "USB\VID_F1E7&PID_0003". The third conversion is
    // there to fail: a result of 3 would mean that text follows the product.
    if (hardwareId.size() != 21 || std::swscanf(hardwareId.c_str(), L"USB\\VID_%4x&PID_%4x%lc", &v, &p, &rest) != 2) {
        return false;
    }
    vendor = static_cast<std::uint16_t>(v);
    product = static_cast<std::uint16_t>(p);
    return true;
}

bool CreationTime(const std::string& path, std::int64_t& nanoseconds) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return false;
    }
    // The call can succeed without a birth time; the returned mask tells whether the file system
    // supplied one.
    const statx_timestamp& time = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
    nanoseconds = time.tv_sec * 1000000000LL + time.tv_nsec;
    return true;
}

}  // namespace setupdrivers

namespace {

// The vendor id is defined in two headers; this stops the build when just one of them is changed.
static_assert(setupdrivers::VendorId == usb::MakerVendorId);

// The rows of a table come from the one list of the maker's drivers, which
// the program's search and the rules files of the medium are made from too.
std::wstring HardwareId(std::uint16_t product) {
    if (product == 0) {
        return std::wstring();
    }
    wchar_t ids[32] = {};
    // Four digits with leading zeros keep the text at the length ParseHardwareId demands: product
    // 3 becomes "PID_0003".
    std::swprintf(ids, 32, L"USB\\VID_%04X&PID_%04X", unsigned{setupdrivers::VendorId}, unsigned{product});
    return ids;
}

}  // namespace

// A kind other than 0 or 1 leaves the table and its class text empty.
CDriverInfo::CDriverInfo(const std::wstring& folder, int kind, bool architectureFolder, Naming naming)
    : m_kind(kind) {
    // The folder may come with or without its final "/"; names are appended directly afterwards.
    const std::wstring base = folder.empty() || folder.back() != L'/' ? folder + L"/" : folder;
    const std::wstring architecture =
        architectureFolder ? std::wstring(CInstallActions::IsWow64() ? L"Amd64" : L"I386") + L"/" : std::wstring();
    const auto add = [&](const usb::MakerDriver_t& row) {
        CDriverFileEntry entry;
        entry.driver = row.driver;
        entry.driverName = naming == SystemNames ? usb::SystemRulesName(entry.driver) : entry.driver + L".rules";
        entry.driverFolder = base + architecture;
        // Keeps the medium's file name even in a table with system names, because the checksum
        // list names files that way.
        entry.relativePath = architecture + entry.driver + L".rules";
        entry.hardwareId = HardwareId(row.product);
        entry.description = row.description;
        m_entries.push_back(entry);
    };
    if (kind == 0 || kind == 1) {
        m_classGuid = kind == 0 ? setupdrivers::AviationTableClass : setupdrivers::GpsTableClass;
        const usb::DriverTable_t table = kind == 0 ? usb::DriverTable_t::Aviation : usb::DriverTable_t::Gps;
        // The data card programmers' rows only where a 32-bit system has them.
        for (const usb::MakerDriver_t& row : usb::MakerDrivers) {
            if (row.table == table && !(row.programmerOnly && CInstallActions::IsWow64())) {
                add(row);
            }
        }
    }
    ReadVersions();
}

// Can be called again after files were copied or removed: version and presence are both set anew
// for each entry. A file without a valid version line counts as not present, just like a missing
// one.
void CDriverInfo::ReadVersions() {
    for (CDriverFileEntry& entry : m_entries) {
        const std::string path = setuptext::Native(entry.driverFolder + entry.driverName);
        entry.version = setupdrivers::VersionOfRules(setupdrivers::ReadSmallFile(path, setupdrivers::LargestRulesFile));
        entry.present = entry.version != 0;
    }
}

bool CDriverInfo::AnyPresent() const {
    for (const CDriverFileEntry& entry : m_entries) {
        if (entry.present) {
            return true;
        }
    }
    return false;
}

bool CDriverInfo::AllPresent() const {
    for (const CDriverFileEntry& entry : m_entries) {
        if (!entry.present) {
            return false;
        }
    }
    // An empty table must not pass as complete, though the loop finds nothing absent in it.
    return !m_entries.empty();
}

// Joined without a separator, so the module folder has to end in "/", whereas the two folders
// below add their own. None of the three results ends in "/"; the constructor supplies it.
std::wstring CDriverInfo::MediumFolder() { return CInstallActions::GetModuleFolder() + L"USB_Drivers"; }

std::wstring CDriverInfo::LocalFolder() { return CInstallActions::GetSystemDrive() + L"/var/lib/vorlix/USB_Drivers"; }

std::wstring CDriverInfo::SystemFolder() { return CInstallActions::GetSystemFolder() + L"/udev/rules.d"; }
