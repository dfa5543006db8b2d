/*
 * Finds the unit's device file on removable drives or in the user's data folder, picks single
 * values out of its text, and keeps a small record beside each map image. Drive lookups go through
 * DriveFolders, which walks the drive list afresh on each call, so two calls in a row may see
 * different drives. Text lookups step through repeated elements with NextElement and compare
 * trimmed, caseless values. Image facts come from the image itself where it can be checked, which
 * also refreshes the record; the record answers when that check fails. Writer and reader of the
 * record share one byte layout and must change together.
 */
#include "DeviceFiles.h"

#include "FileOperations.h"

#include "InstallActions.h"
#include "SetupText.h"
#include "TextUtilities.h"
#include "UnitMapActions.h"

#include "GLO_String.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Has to stay an array, not a pointer: GetDeviceDriveRoot takes its length with sizeof. The
// trailing "/" belongs to it, since file names are appended directly.
const wchar_t DeviceFolder[] = L"Vorlix/";
const wchar_t DeviceFile[] = L"VorlixDevice.xml";
// The record's texts are scrambled so that they are not read as plain text.
constexpr std::uint8_t RecordKey = 0xA7;

// Follows symbolic links and accepts regular files only, so a folder of the same name counts as
// missing, as does a path that stat cannot reach.
bool Exists(const std::wstring& path) {
    struct stat info {};
    return ::stat(setuptext::Native(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::wstring Trim(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    // Blank text must leave here, because the substr below would throw on npos.
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// Tags, keys and suffixes are ASCII: compared without the locale, whose
// letter pairs may differ (in Turkish, ".IMG" is not ".img" in capitals).
bool EqualNoCase(const std::wstring& a, const std::wstring& b) { return glo::EqualAsciiNoCase(a, b); }

// Removable drives, in the order of the drive list, whose device file is there.
std::vector<std::wstring> DriveFolders(bool firstOnly) {
    std::vector<std::wstring> roots, found;
    CInstallActions::GetDriveRoots(roots);
    for (const std::wstring& root : roots) {
        if (CInstallActions::GetDriveType(root) != DRIVE_REMOVABLE) continue;
        // Root and folder are joined without a separator, so the drive list's roots have to end in
        // "/".
        if (!Exists(root + DeviceFolder + DeviceFile)) continue;
        found.push_back(root + DeviceFolder);
        // Stopping at the first hit spares the remaining drives a file system access.
        if (firstOnly) break;
    }
    return found;
}

// Decimal digits only (a sign where allowed), after trimming.
bool ParseDecimal(const std::wstring& text, bool allowSign, long long& value) {
    const std::wstring t = Trim(text);
    std::size_t at = 0;
    bool negative = false;
    if (allowSign && !t.empty() && (t[0] == L'-' || t[0] == L'+')) {
        negative = t[0] == L'-';
        at = 1;
    }
    // Catches empty text as well as a lone sign, which would otherwise parse as 0.
    if (at >= t.size()) return false;
    long long v = 0;
    for (; at < t.size(); ++at) {
        if (t[at] < L'0' || t[at] > L'9') return false;
        v = v * 10 + (t[at] - L'0');
        // Checked after each digit, so the sum cannot overflow however long the text is:
        // "4294967295" passes, "4294967296" fails at its last digit. The caller's value stays
        // untouched on failure.
        if (v > 0xFFFFFFFFLL) return false;
    }
    value = negative ? -v : v;
    return true;
}

// The next element's text at or after the position; npos when there is none.
std::size_t NextElement(const std::wstring& text, std::size_t from, const std::wstring& tag, std::wstring& value) {
    // A position past the end would make substr throw; this ends the callers' loops instead.
    if (from >= text.size()) return std::wstring::npos;
    const int at = GetTagValue(text.substr(from), tag, value);
    if (at <= 0) return std::wstring::npos;
    // The result of GetTagValue counts from the substring, so the start is added back. The new
    // position lies just behind the value, always beyond the old one, which is what lets the
    // callers' loops end.
    return from + static_cast<std::size_t>(at) + value.size();
}

// Looks through the update elements in text order and compares one child element with the key; the
// first match decides. Both public lookups use it with the two tags swapped, part number to file
// name and back.
bool FindUpdate(const std::wstring& deviceText, const std::wstring& keyTag, const std::wstring& key,
                const std::wstring& valueTag, std::wstring& value) {
    value.clear();
    // "None" is searched for anywhere in the key and with its case, so "None-1" finds nothing
    // either, while "none" is looked up as an ordinary key.
    if (key.empty() || key.find(L"None") != std::wstring::npos) return false;
    std::wstring update;
    for (std::size_t at = 0; (at = NextElement(deviceText, at, L"<UpdateFile>", update)) != std::wstring::npos;) {
        // Declared inside the loop so that an element without the key tag cannot match by the
        // value of the element before it.
        std::wstring candidate;
        GetTagValue(update, keyTag, candidate);
        if (EqualNoCase(Trim(candidate), Trim(key))) {
            GetTagValue(update, valueTag, value);
            return true;
        }
    }
    return false;
}

// Lowest byte first, whatever the machine's own order: 300 (0x12C) becomes 2C 01 00 00. ReadU32
// reverses this.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

bool ReadU32(std::istream& in, std::uint32_t& v) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    // The top byte is widened to unsigned first, since shifting an int of 128 or more by 24 would
    // reach the sign bit.
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

// A scrambled text up to its scrambled "%", within the field.
bool ReadRecordText(std::istream& in, std::size_t field, std::string& text) {
    text.clear();
    for (;;) {
        const int c = in.get();
        if (c == EOF) return false;
        const char plain = static_cast<char>(static_cast<std::uint8_t>(c) ^ RecordKey);
        if (plain == '%') return true;
        // Leaves room for the terminator, matching the writer's limit: with a field of 20, 19
        // bytes are accepted and a twentieth that is not "%" fails. It also bounds the memory a
        // damaged record can take.
        if (text.size() + 1 >= field) return false;
        text.push_back(plain);
    }
}

}  // namespace

std::wstring CDeviceFiles::AppDataDeviceFilePath() {
    std::string base;
    // A variable that is set but empty counts as unset, so HOME is used then.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        base = data;
    } else if (const char* home = std::getenv("HOME")) {
        base = std::string(home) + "/.local/share";
    }
    return setuptext::Wide(base) + L"/VORLIX/Devices/Roamly PC/" + DeviceFile;
}

int CDeviceFiles::CountDeviceFilesOnDrives() { return static_cast<int>(DriveFolders(false).size()); }

bool CDeviceFiles::FindDeviceFolderOnDrives(std::wstring& folder) {
    const auto found = DriveFolders(true);
    if (found.empty()) return false;
    folder = found.front();
    return true;
}

bool CDeviceFiles::GetDeviceDriveRoot(std::wstring& root) {
    std::wstring folder;
    if (!FindDeviceFolderOnDrives(folder)) return false;
    // Cuts the folder's 7 characters off the end: the array holds 8 with its terminating null.
    // "/media/x/Vorlix/" gives "/media/x/", with the final "/" kept.
    root = folder.substr(0, folder.size() - (sizeof DeviceFolder / sizeof(wchar_t) - 1));
    return true;
}

bool CDeviceFiles::GetDeviceFilePathOnDrive(std::wstring& path) {
    std::wstring folder;
    if (!FindDeviceFolderOnDrives(folder)) return false;
    path = folder + DeviceFile;
    return true;
}

bool CDeviceFiles::GetDeviceFilePathInAppData(std::wstring& path) {
    const std::wstring candidate = AppDataDeviceFilePath();
    // access alone would also accept a readable folder; Exists limits the answer to a regular
    // file. The output is set only after both tests.
    if (::access(setuptext::Native(candidate).c_str(), R_OK) != 0 || !Exists(candidate)) return false;
    path = candidate;
    return true;
}

bool CDeviceFiles::ReadDeviceFileOnDrive(std::wstring& text) {
    std::wstring path;
    return GetDeviceFilePathOnDrive(path) && ReadTextFile(path, text);
}

bool CDeviceFiles::ReadDeviceFileInAppData(std::wstring& text) {
    std::wstring path;
    return GetDeviceFilePathInAppData(path) && ReadTextFile(path, text);
}

bool CDeviceFiles::IsDeviceFileOnDrive() {
    std::wstring path;
    return GetDeviceFilePathOnDrive(path);
}

bool CDeviceFiles::IsDeviceFileInAppData() { return Exists(AppDataDeviceFilePath()); }

bool CDeviceFiles::GetDeviceIdOnDrive(std::int32_t& id) {
    id = 0;
    std::wstring text, value;
    if (!ReadDeviceFileOnDrive(text) || GetTagValue(text, L"Id", value) == 0) return false;
    long long number = 0;
    // ParseDecimal allows magnitudes up to 4294967295 with either sign, so the signed 32-bit range
    // has to be checked here before the cast.
    if (!ParseDecimal(value, true, number) || number < INT32_MIN || number > INT32_MAX) return false;
    id = static_cast<std::int32_t>(number);
    return true;
}

bool CDeviceFiles::GetDeviceIdInAppData(std::uint32_t& id) {
    id = 0;
    std::wstring text, value;
    if (!ReadDeviceFileInAppData(text) || GetTagValue(text, L"Id", value) == 0) return false;
    long long number = 0;
    // No sign is allowed here, so "-1" fails in ParseDecimal instead of wrapping to a large id.
    if (!ParseDecimal(value, false, number) || number >= 0xFFFFFFFFLL) return false;
    id = static_cast<std::uint32_t>(number);
    return true;
}

bool CDeviceFiles::HasAsrDataType() {
    std::wstring text, dataType;
    if (!ReadDeviceFileOnDrive(text)) return false;
    for (std::size_t at = 0; (at = NextElement(text, at, L"<DataType>", dataType)) != std::wstring::npos;) {
        // A fresh string for each element, so that one without a name is not judged by the name
        // before it.
        std::wstring name;
        GetTagValue(dataType, L"<Name>", name);
        if (EqualNoCase(Trim(name), L"ASR")) return true;
    }
    return false;
}

bool CDeviceFiles::FindUpdateFileName(const std::wstring& partNumber, const std::wstring& deviceText,
                                      std::wstring& fileName) {
    return FindUpdate(deviceText, L"<PartNumber>", partNumber, L"<FileName>", fileName);
}

bool CDeviceFiles::FindUpdatePartNumber(const std::wstring& deviceText, const std::wstring& fileName,
                                        std::wstring& partNumber) {
    return FindUpdate(deviceText, L"<FileName>", fileName, L"<PartNumber>", partNumber);
}

bool CDeviceFiles::ImageRecordPath(const std::wstring& imagePath, std::wstring& recordPath) {
    // Only the dot's place is tested: "a/map.img" gives "a/map.REC", while "map.jpeg" fails
    // because its fourth character from the end is "j". The size test keeps the index from running
    // below zero and demands at least one character before the extension.
    if (imagePath.size() <= 4 || imagePath[imagePath.size() - 4] != L'.') return false;
    recordPath = imagePath.substr(0, imagePath.size() - 4) + L".REC";
    return true;
}

bool CDeviceFiles::GetImageInfo(const std::wstring& imagePath, std::wstring& partNumber, std::wstring& description,
                                int& version) {
    std::wstring part, text;
    int number = 0;
    // The check fills locals, so the caller's outputs take its values only when it succeeds.
    if (CUnitMapActions::CheckUnitMapImage(imagePath, part, number, text)) {
        partNumber = part;
        description = text;
        version = number;
        // The result is ignored on purpose: the facts are already known, and a folder that cannot
        // be written to must not make the lookup fail.
        WriteImageRecord(imagePath, partNumber, description, version);
        return true;
    }
    return ReadImageRecord(imagePath, partNumber, description, version);
}

// Layout: the number 1, then path, part number and description, each scrambled and closed by a
// scrambled "%", then the version. The numbers are not scrambled. All bytes are gathered in memory
// first, so a text that is refused leaves an existing record as it was.
bool CDeviceFiles::WriteImageRecord(const std::wstring& imagePath, const std::wstring& partNumber,
                                    const std::wstring& description, int version) {
    std::wstring recordPath;
    if (!ImageRecordPath(imagePath, recordPath)) return false;
    const std::string texts[3] = {setuptext::Native(imagePath), setuptext::Native(partNumber),
                                  setuptext::Native(description)};
    const std::size_t fields[3] = {RecordPathField, RecordPartField, RecordDescriptionField};
    std::string bytes;
    PutU32(bytes, 1);
    for (int i = 0; i < 3; ++i) {
        // A text that would not fit its field, or that holds the terminator,
        // could not be read back whole.
        if (texts[i].size() >= fields[i] || texts[i].find('%') != std::string::npos) return false;
        for (char c : texts[i] + "%") bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(c) ^ RecordKey));
    }
    PutU32(bytes, static_cast<std::uint32_t>(version));

    return setupfiles::ReplaceFile(setuptext::Native(recordPath), bytes, 0644);
}

bool CDeviceFiles::ReadImageRecord(const std::wstring& imagePath, std::wstring& partNumber,
                                   std::wstring& description, int& version) {
    partNumber.clear();
    description.clear();
    std::wstring recordPath;
    if (!ImageRecordPath(imagePath, recordPath)) return false;
    std::ifstream in(setuptext::Native(recordPath), std::ios::binary);
    std::uint32_t header = 0, number = 0;
    std::string path, part, text;
    // The order of the reads is the format, and the short-circuit stops at the first failure.
    // Header and path are read just to reach the fields behind them; their values are not compared
    // with anything.
    if (!in || !ReadU32(in, header) || !ReadRecordText(in, RecordPathField, path) ||
        !ReadRecordText(in, RecordPartField, part) || !ReadRecordText(in, RecordDescriptionField, text) ||
        !ReadU32(in, number)) {
        return false;
    }
    // Outputs are set once the whole record has been read, so a cut-off record yields no
    // half-filled result.
    partNumber = setuptext::Wide(part);
    description = setuptext::Wide(text);
    version = static_cast<int>(number);
    return true;
}

bool CDeviceFiles::DeleteImageRecord(const std::wstring& imagePath) {
    // A record that was not there gives false too, since unlink fails then.
    std::wstring recordPath;
    return ImageRecordPath(imagePath, recordPath) && ::unlink(setuptext::Native(recordPath).c_str()) == 0;
}

// The outputs describe the other image, not the first one. True means that the other image is the
// older of a matching pair, whether or not a ".sum" file was there to delete.
bool CDeviceFiles::RemoveSumOfOlderImage(const std::wstring& imagePath, const std::wstring& otherImagePath,
                                         std::wstring& partNumber, std::wstring& description, int& version) {
    if (!GetImageInfo(otherImagePath, partNumber, description, version)) return false;
    std::wstring part, text;
    int number = 0;
    // Unlike the other image, this one must pass the check itself; its record is not consulted.
    if (!CUnitMapActions::CheckUnitMapImage(imagePath, part, number, text)) return false;
    // Equal versions do not count as older: 250 against 310 goes on, 310 against 310 stops.
    if (part.substr(0, 5) != partNumber.substr(0, 5) || version >= number) return false;
    // The suffix is tested without case; the path keeps its own, since names
    // on this system differ by case.
    const std::size_t n = otherImagePath.size();
    if (n >= 4 && EqualNoCase(otherImagePath.substr(n - 4), L".img")) {
        const std::wstring sum = otherImagePath.substr(0, n - 4) + L".sum";
        ::unlink(setuptext::Native(sum).c_str());
    }
    return true;
}

bool CDeviceFiles::RemoveSumOfOlderImage(const std::wstring& imagePath, const std::wstring& otherImagePath) {
    // For callers that need just the answer; the other image's facts are dropped.
    std::wstring part, text;
    int version = 0;
    return RemoveSumOfOlderImage(imagePath, otherImagePath, part, text, version);
}

bool CDeviceFiles::FindFileOnDrives(const std::wstring& name, std::wstring& path) {
    // Names come from a file on the unit: nothing may lead out of the folder.
    if (name.empty() || name.find(L'/') != std::wstring::npos || name.find(L"..") != std::wstring::npos)
        return false;
    std::vector<std::wstring> roots;
    CInstallActions::GetDriveRoots(roots);
    for (const std::wstring& root : roots) {
        if (CInstallActions::GetDriveType(root) != DRIVE_REMOVABLE) continue;
        // The first drive in list order wins, and the output stays unchanged when no drive has the
        // file.
        if (Exists(root + DeviceFolder + name)) {
            path = root + DeviceFolder + name;
            return true;
        }
    }
    return false;
}
