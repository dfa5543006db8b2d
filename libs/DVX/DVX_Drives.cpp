#include "DVX_Drives.h"

#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "ERR_FatalDialog.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_File.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dvx {

namespace {

std::uint32_t DriveTypeNamed(const std::string& name) {
    static const std::map<std::string, std::uint32_t> types = {{"removable", afx::DriveRemovable},
                                                               {"fixed", afx::DriveFixed},
                                                               {"remote", afx::DriveRemote},
                                                               {"cdrom", afx::DriveCdrom},
                                                               {"ramdisk", afx::DriveRamdisk}};
    const auto type = types.find(name);
    return type == types.end() ? afx::DriveUnknown : type->second;
}

// A line that is not understood is no volume.
std::vector<afx::Volume_t> ReadVolumeTable(const std::string& path) {
    std::vector<afx::Volume_t> volumes;
    std::ifstream table(path);
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        const std::wstring letter =
            fields.empty() ? std::wstring() : glo::NarrowToWide(fields[0], glo::Utf8CodePage, true);
        if (fields.size() < 3 || letter.size() != 1 || letter[0] < L'A' || letter[0] > L'Z' || fields[2].empty()) {
            continue;
        }
        afx::Volume_t volume;
        volume.letter = letter[0];
        volume.type = DriveTypeNamed(fields[1]);
        volume.root = glo::NarrowToWide(fields[2], glo::Utf8CodePage, true);
        if (volume.root.back() != L'/') {
            volume.root += L'/';
        }
        volume.label = fields.size() > 3 ? glo::NarrowToWide(fields[3], glo::Utf8CodePage, true) : std::wstring();
        volumes.push_back(volume);
    }
    return volumes;
}

bool DeviceFileExists(const std::wstring& path) { return win::FoundFile_t(path).IsFound(); }

}  // namespace

std::vector<afx::Volume_t> GetDriveVolumes() {
    const char* table = std::getenv("VORLIX_VOLUME_TABLE");
    return table != nullptr && table[0] != '\0' ? ReadVolumeTable(table) : afx::GetVolumes();
}

glo::Optional_t<std::wstring> GetDriveRoot(wchar_t letter) {
    const wchar_t upper = (letter >= L'a' && letter <= L'z') ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
    for (const afx::Volume_t& volume : GetDriveVolumes()) {
        if (volume.letter == upper) {
            return volume.root;
        }
    }
    return {};
}

std::wstring GetDriveDeviceFilePath(const std::wstring& root) {
    return root + (!root.empty() && root.back() == L'/' ? L"" : L"/") + L"Vorlix/VorlixDevice.xml";
}

Drives_t& Drives_t::Get() {
    static Drives_t drives;
    return drives;
}

void Drives_t::Enumerate() { Enumerate(GetDriveVolumes(), DeviceFileExists); }

void Drives_t::Enumerate(const std::vector<afx::Volume_t>& volumes, const FileProbe_t& probe) {
    Forget();
    for (const afx::Volume_t& volume : volumes) {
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
            VorlixDeviceFileFactory_t().Create(path);
            m_withDeviceFile[letter] = name;
        } catch (const InvalidVorlixDeviceFile_t& failure) {
            m_badDeviceFile[letter] = name;
            err::NonFatalError_t logged(failure);
        } catch (const win::DeviceNotReadyError_t&) {
            m_notReady[letter] = name;
        } catch (const win::Error_t&) {
            // The drive cannot be looked at: it is left out of this search.
        }
    }
    m_enumerated = true;
}

void Drives_t::Forget() {
    m_enumerated = false;
    m_withDeviceFile.clear();
    m_withoutDeviceFile.clear();
    m_notReady.clear();
    m_badDeviceFile.clear();
    m_roots.clear();
}

std::wstring Drives_t::GetRoot(wchar_t letter) const {
    const auto root = m_roots.find(letter);
    GLO_ASSERT(root != m_roots.end());
    return root->second;
}

}  // namespace dvx
