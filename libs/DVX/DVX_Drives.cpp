/*
 * Maps drive letters to volumes, splits drive paths and sorts removable drives by the state of
 * their device description. Enumerate drops the previous result, records the volumes' roots and
 * then enters each removable drive as having a description, lacking one, not ready or damaged, or
 * leaves it out if it cannot be examined. Parsed descriptions wait in the object until
 * TakeDescription hands them over. GetRoot and TakeDescription answer from the last enumeration,
 * while GetDriveRoot and GetDriveFreeBytes ask for the volumes anew.
 */
#include "DVX_Drives.h"

#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "ERR_FatalDialog.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_Utilities.h"
#include "WIN_Volumes.h"

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <sstream>

namespace dvx {

namespace {

bool DeviceFileExists(const std::wstring& path) { return win::FoundFile_t(path).IsFound(); }

wchar_t UpperLetter(wchar_t letter) {
    // Only a to z change, whatever the locale.
    return (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
}

// The fifth column of the table's line for the letter, when it holds a number.
glo::Optional_t<std::uint64_t> TableFreeBytes(wchar_t letter) {
    const char* table = std::getenv("VORLIX_VOLUME_TABLE");
    if (table == nullptr || table[0] == '\0') {
        return {};
    }
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        // The letter passed in must already be upper case, as only the table's side is raised.
        // Shorter lines are skipped; the first line for the letter decides, even when its number
        // turns out unusable.
        if (fields.size() < 5 || fields[0].size() != 1 || UpperLetter(static_cast<wchar_t>(fields[0][0])) != letter) {
            continue;
        }
        const std::string& text = fields[4];
        // strtoull would accept leading blanks and a minus sign, so anything but digits is refused
        // first. Twenty digits is the length of the largest 64-bit value, 18446744073709551615; a
        // larger number of that length is caught through errno below.
        if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
            return {};
        }
        // strtoull sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        return errno == 0 ? glo::Optional_t<std::uint64_t>(value) : glo::Optional_t<std::uint64_t>();
    }
    return {};
}

[[noreturn]] void InvalidName(const char* file, unsigned line, const std::wstring& path) {
    win::SetLastError(win::ErrorInvalidName);
    throw win::FileError_t(file, line, path);
}

}  // namespace

std::vector<afx::Volume_t> GetDriveVolumes() { return win::GetLetteredVolumes(); }

glo::Optional_t<std::wstring> GetDriveRoot(wchar_t letter) {
    const wchar_t upper = UpperLetter(letter);
    for (const afx::Volume_t& volume : GetDriveVolumes()) {
        if (volume.letter == upper) {
            return volume.root;
        }
    }
    return {};
}

std::wstring GetDriveDeviceFilePath(const std::wstring& root) {
    // Both "/mnt/e" and "/mnt/e/" give "/mnt/e/Vorlix/VorlixDevice.xml".
    return root + (!root.empty() && root.back() == L'/' ? L"" : L"/") + L"Vorlix/VorlixDevice.xml";
}

std::uint64_t GetDriveFreeBytes(wchar_t letter) {
    const wchar_t upper = UpperLetter(letter);
    const glo::Optional_t<std::wstring> root = GetDriveRoot(upper);
    // The drive has to exist even when the table holds a number for it.
    if (!root.IsSet()) {
        throw win::DeviceNotReadyError_t(__FILE__, __LINE__, std::wstring(1, upper) + L":", win::ErrorNotReady);
    }
    const glo::Optional_t<std::uint64_t> pinned = TableFreeBytes(upper);
    return pinned.IsSet() ? pinned.Get() : win::GetFreeDiskSpace(root.Get());
}

std::wstring DrivePath_t::GetDriveText() const { return std::wstring(1, letter) + L":"; }

DrivePath_t ParseDrivePath(const std::wstring& path) {
    const bool lettered = path.size() >= 2 && path[1] == L':' &&
                          ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
    if (!lettered) {
        InvalidName(__FILE__, __LINE__, path);
    }
    DrivePath_t parsed;
    parsed.letter = UpperLetter(path[0]);
    std::vector<std::wstring> names;
    std::wstring current;
    // Runs one step past the last character so that the final name is stored without a separator
    // after it. "E:\vorlix\vmapsupp.img" gives "vorlix" and "vmapsupp.img"; doubled separators add
    // no empty name, and "E:vorlix" reads like "E:\vorlix".
    for (std::size_t at = 2; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == L'\\' || path[at] == L'/') {
            if (!current.empty()) {
                names.push_back(current);
            }
            current.clear();
        } else {
            current += path[at];
        }
    }
    for (const std::wstring& name : names) {
        // A ".." would lead out of the folder it is looked up in, and an embedded null would cut
        // the name short once it is passed on as a C string.
        if (name == L"." || name == L".." || name.find(L'\0') != std::wstring::npos) {
            InvalidName(__FILE__, __LINE__, path);
        }
    }
    // "E:" and "E:\" name a drive but no file.
    if (names.empty()) {
        InvalidName(__FILE__, __LINE__, path);
    }
    parsed.name = names.back();
    names.pop_back();
    parsed.folders = names;
    return parsed;
}

bool SameDriveName(const std::wstring& left, const std::wstring& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t at = 0; at < left.size(); ++at) {
        // Compares character by character under the C locale's rules, so spellings of different
        // length, such as "ß" and "SS", never match.
        if (std::towupper(static_cast<wint_t>(left[at])) != std::towupper(static_cast<wint_t>(right[at]))) {
            return false;
        }
    }
    return true;
}

namespace {

// The probe's second look; a drive that cannot be looked at any more counts
// as one whose description is gone.
bool StillThere(const Drives_t::FileProbe_t& probe, const std::wstring& path) {
    try {
        return probe(path);
    } catch (const win::Error_t&) {
        return false;
    }
}

}  // namespace

Drives_t::Drives_t() = default;

Drives_t::~Drives_t() = default;

Drives_t& Drives_t::Get() {
    static Drives_t drives;
    return drives;
}

void Drives_t::Enumerate() { Enumerate(GetDriveVolumes(), DeviceFileExists); }

void Drives_t::Enumerate(const std::vector<afx::Volume_t>& volumes, const FileProbe_t& probe) {
    Forget();
    for (const afx::Volume_t& volume : volumes) {
        // Fixed drives are recorded too, so GetRoot is not limited to the removable ones.
        m_roots[volume.letter] = volume.root;
    }
    for (const auto& [letter, name] : afx::RemovableDrivesOf(volumes)) {
        GLO_ASSERT(!name.empty());
        const std::wstring path = GetDriveDeviceFilePath(m_roots[letter]);
        try {
            if (!probe(path)) {
                m_withoutDeviceFile[letter] = name;
                continue;
            }
            // The letter is listed only after its description was read. If Create raises, an empty
            // description stays under the letter, and TakeDescription returns null for it just as
            // for an unknown letter.
            m_descriptions[letter].reset(VorlixDeviceFileFactory_t().Create(path).Release());
            m_withDeviceFile[letter] = name;
        } catch (const InvalidVorlixDeviceFile_t& failure) {
            // A unit pulled, or its description taken away, between the look
            // and the read is a drive without one now, not a damaged one.
            if (!StillThere(probe, path)) {
                m_withoutDeviceFile[letter] = name;
                continue;
            }
            // The failure ends here, so one damaged drive does not keep the others from being
            // examined.
            m_badDeviceFile[letter] = name;
            err::NonFatalError_t logged(failure);
        } catch (const win::DeviceNotReadyError_t&) {
            m_notReady[letter] = name;
        } catch (const win::Error_t&) {
            // The drive cannot be looked at: it is left out of this search.
        }
    }
    // Set last: an exception not handled above leaves the object marked as not enumerated.
    m_enumerated = true;
}

void Drives_t::Forget() {
    m_enumerated = false;
    m_withDeviceFile.clear();
    m_withoutDeviceFile.clear();
    m_notReady.clear();
    m_badDeviceFile.clear();
    m_roots.clear();
    // Destroys the descriptions nobody took; those already handed out belong to their takers and
    // live on.
    m_descriptions.clear();
}

glo::AutoPtr_t<VorlixDeviceFileIntf_t> Drives_t::TakeDescription(wchar_t letter) {
    const auto kept = m_descriptions.find(letter);
    if (kept == m_descriptions.end()) {
        return glo::AutoPtr_t<VorlixDeviceFileIntf_t>();
    }
    // Ownership passes to the caller, so a second call for the letter returns null until the next
    // Enumerate.
    glo::AutoPtr_t<VorlixDeviceFileIntf_t> description(kept->second.release());
    m_descriptions.erase(kept);
    return description;
}

std::wstring Drives_t::GetRoot(wchar_t letter) const {
    const auto root = m_roots.find(letter);
    // The letter must come from the last enumeration, in the case stored there; unlike
    // GetDriveRoot, this neither raises it to upper case nor reports a missing drive.
    GLO_ASSERT(root != m_roots.end());
    return root->second;
}

}  // namespace dvx
