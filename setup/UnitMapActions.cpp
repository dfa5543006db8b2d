// unity: alone (file-local names that another test source of its program defines too)
#include "UnitMapActions.h"

#include "DeviceFiles.h"
#include "IMG_Exception.h"
#include "IMG_PlotabDiskImage.h"
#include "SetupText.h"
#include "TextUtilities.h"

#include <cstdio>

namespace {

std::wstring Trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// The "BaseName" and "FileExtension" of the description's maps.
bool MapNames(const std::wstring& text, const wchar_t* extensionParent, std::wstring& base, std::wstring& extension) {
    // The base name is looked up below PreProgrammedMaps for both callers; only the extension's
    // parent differs. An element that is present but empty counts as missing.
    return GetElementValue(text, L"PreProgrammedMaps", L"BaseName", base) && !base.empty() &&
           GetElementValue(text, extensionParent, L"FileExtension", extension) && !extension.empty();
}

// Number 0 stands for the name without a digit: "map" and "img" give map.img, then map1.img,
// map2.img and so on.
std::wstring Candidate(const std::wstring& base, int number, const std::wstring& extension) {
    return number == 0 ? base + L"." + extension : base + std::to_wstring(number) + L"." + extension;
}

void DumpBytes(const std::uint8_t* data, std::size_t count, std::size_t sizeField) {
    // Returns before the line end too, so a refused count prints nothing at all, while a count of
    // 0 still ends the line.
    if (count > sizeField) return;
    for (std::size_t i = 0; i < count; ++i) std::printf("%02X ", data[i]);
    std::printf("\n");
}

}  // namespace

int CUnitMapActions::VersionHundredths(double version) {
    // The version is major + minor / 100 in floating point: 1.15 x 100 comes
    // out just below 115, which truncation alone would make 114.
    return static_cast<int>(version * 100 + 1e-6);
}

bool CUnitMapActions::CheckUnitMapImage(const std::wstring& imagePath, std::wstring& partNumber, int& version,
                                        std::wstring& description) {
    try {
        IMG_PlotabDiskImage image;
        image.Reserved(1);
        image.LoadImage(setuptext::Native(imagePath).c_str());
        partNumber = Trim(setuptext::Wide(image.GetPartNumber()));
        version = VersionHundredths(image.GetVersion());
        description = Trim(setuptext::Wide(image.GetDescription()));
        return true;
    } catch (const IMG_Exception& e) {
        // Only IMG_Exception becomes a false result; an exception of another type goes on to the
        // caller.
        setuptext::DebugOutput(setuptext::Wide(e.FormatText()));
        return false;
    }
}

// Tries the unit, then a drive, then the user folder. Once a source's id matches and its
// description is read, its result is final: a missing name or file there returns false and does
// not lead on to the next source.
bool CUnitMapActions::ListUnitMapFiles(std::uint32_t unitId, std::vector<std::wstring>& list) {
    list.clear();
    if (setupunit::IsUnitPluggedIn() && setupunit::GetUnitId() == unitId) {
        // A connected unit yields part numbers, not paths, and the result is true even when
        // neither kind is found. With both capabilities present each kind costs three packets, so
        // with the id query this branch pauses at least 3.5 seconds.
        for (std::uint8_t kind : {std::uint8_t{49}, std::uint8_t{77}}) {
            std::wstring shortNumber, partNumber;
            if (setupunit::GetProductInventoryPartNumber(kind, shortNumber, partNumber)) list.push_back(partNumber);
        }
        return true;
    }

    std::int32_t driveId = 0;
    std::wstring text, base, extension, path;
    // The drive's id is signed and is compared by its bits: -1 matches 4294967295.
    if (CDeviceFiles::GetDeviceIdOnDrive(driveId) && static_cast<std::uint32_t>(driveId) == unitId &&
        CDeviceFiles::ReadDeviceFileOnDrive(text)) {
        if (!MapNames(text, L"BaseMaps", base, extension)) return false;
        // All ten names are tried and gaps are allowed: map.img, map1.img and map3.img are all
        // listed.
        for (int number = 0; number <= 9; ++number)
            if (CDeviceFiles::FindFileOnDrives(Candidate(base, number, extension), path)) list.push_back(path);
        return !list.empty();
    }

    std::uint32_t userId = 0;
    if (CDeviceFiles::GetDeviceIdInAppData(userId) && userId == unitId && CDeviceFiles::ReadDeviceFileInAppData(text)) {
        if (!MapNames(text, L"PreProgrammedMaps", base, extension)) return false;
        if (!CDeviceFiles::FindFileOnDrives(Candidate(base, 0, extension), path)) return false;
        list.push_back(path);
        // Here the file without a number must exist and the first gap ends the list: of map.img,
        // map1.img and map3.img only the first two are taken.
        for (int number = 1; number <= 9; ++number) {
            if (!CDeviceFiles::FindFileOnDrives(Candidate(base, number, extension), path)) break;
            list.push_back(path);
        }
        return true;
    }
    return false;
}

void CUnitMapActions::DumpPacket(const setupunit::DevicePacket_t& packet) {
    const std::uint8_t* b = packet.bytes;
    const unsigned type = b[0];
    const unsigned id = b[4] | (b[5] << 8);
    // The top byte is widened before the shift; as an int, a value of 0x80 or more would reach the
    // sign bit.
    const unsigned long size = b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<unsigned long>(b[11]) << 24);
    const std::string dashes(55, '-');
    std::printf("%s\n", dashes.c_str());
    std::printf("Packet Type = %d\nPacket ID = %d\nPacket Size = %lu\nPacket Data = ", static_cast<int>(type),
                static_cast<int>(id), size);
    // Only what the buffer holds: a size field beyond it prints no data.
    const std::size_t room = sizeof packet.bytes - 12;
    // The buffer has room for 4084 data bytes. A size of 5000 is passed with a limit of 0, which
    // makes DumpBytes refuse it.
    DumpBytes(b + 12, size, size <= room ? size : 0);
    std::printf("%s\n", dashes.c_str());
    std::fflush(stdout);
}
