#include "DVX_Drives.h"

#include "DVX_Exception.h"
#include "DVX_VorlixDeviceFileFactory.h"
#include "ERR_FatalDialog.h"
#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_File.h"
#include "WIN_Volumes.h"


namespace dvx {

namespace {

bool DeviceFileExists(const std::wstring& path) { return win::FoundFile_t(path).IsFound(); }

}  // namespace

std::vector<afx::Volume_t> GetDriveVolumes() { return win::GetLetteredVolumes(); }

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
