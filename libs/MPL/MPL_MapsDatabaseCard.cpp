/*
 * Serves the files of a single map out of a card image that may hold others. The constructor scans
 * the root directory of partition 0 once and keeps the matching file names and their extensions;
 * the name queries answer from these two containers and do not read the directory again. OpenFile
 * goes back to the partition for the contents.
 */
#include "MPL_MapsDatabaseCard.h"

#include "DSK_Directory.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_Partition.h"
#include "DSK_PrivPartition.h"
#include "GLO_String.h"
#include "MPL_Exception.h"
#include "WIN_Locale.h"

namespace mpl {

MapsDatabaseCard_t::MapsDatabaseCard_t(const dsk::DiskPtr_t& disk, const std::wstring& mapName)
    : m_disk(disk), m_partition(nullptr) {
    GLO_ASSERT(!m_disk.IsNull());
    // The map files lie in partition 0: an image without one is damaged.
    if (m_disk->GetPartitionCount() == 0) {
        throw dsk::BadStream_t(__FILE__, __LINE__);
    }
    // A plain pointer that this class uses but never deletes.
    m_partition = m_disk->GetPartition(0);
    const glo::LocaleId_t locale = win::UserDefaultLocale();
    const std::wstring wanted = glo::ToUpper(mapName, locale);
    dsk::Directory_t& root = *m_partition->GetRootDirectory();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::wstring name = it->GetName();
        const std::size_t dot = name.rfind(L'.');
        if (dot == std::wstring::npos) {
            continue;
        }
        // Cut at the last dot, so "A.B.TRE" has the base "A.B" and belongs to a map of that name,
        // not to "A".
        const std::wstring base = glo::ToUpper(name.substr(0, dot), locale);
        if (base != wanted) {
            continue;
        }
        // The name is kept as the directory spells it, and HasFile compares it exactly; only the
        // match with the map name ignores case.
        m_fileNames.insert(name);
        // The base is stored upper-cased. emplace keeps the first entry when an extension comes up
        // twice, but here each would carry the same base anyway.
        m_extensions.emplace(glo::ToUpper(name.substr(dot), locale), base);
    }
    m_packaged = m_extensions.count(L".VMP") != 0;
}

MapsDatabaseCard_t::~MapsDatabaseCard_t() = default;

void MapsDatabaseCard_t::CopyToDisk(const std::wstring& /*name*/, dsk::Directory_t& /*directory*/) const {
    GLO_ASSERT(false);
}

void MapsDatabaseCard_t::CopyToFile(const std::wstring& /*name*/, const std::wstring& /*path*/) const {
    GLO_ASSERT(false);
}

bool MapsDatabaseCard_t::HasFile(const std::wstring& name) const { return m_fileNames.count(name) != 0; }

std::vector<std::wstring> MapsDatabaseCard_t::GetFileNames() const {
    return std::vector<std::wstring>(m_fileNames.begin(), m_fileNames.end());
}

// The extension must be given in upper case with its dot, as the keys are stored. The result holds
// one name or none.
std::vector<std::wstring> MapsDatabaseCard_t::BaseOf(const wchar_t* extension) const {
    const auto found = m_extensions.find(extension);
    return found != m_extensions.end() ? std::vector<std::wstring>{found->second} : std::vector<std::wstring>{};
}

std::vector<std::wstring> MapsDatabaseCard_t::GetMapNames() const {
    // Detail files come first, packaged ones only when there are none. The list has exactly one
    // name whenever this returns, so FindMap answers from a table of one without opening the map.
    std::vector<std::wstring> names = BaseOf(L".TRE");
    if (names.empty()) {
        names = BaseOf(L".VMP");
    }
    if (names.empty()) {
        throw MapException_t(__FILE__, __LINE__, NoMapsMessage(GetName()));
    }
    return names;
}

std::vector<std::wstring> MapsDatabaseCard_t::GetIndexNames() const { return BaseOf(L".MDR"); }

std::vector<std::wstring> MapsDatabaseCard_t::GetSortNames() const { return BaseOf(L".SRT"); }

fil::FilePtr_t MapsDatabaseCard_t::OpenFile(const std::wstring& name) const {
    return fil::FilePtr_t(new dsk::File_t(name, *m_partition->GetRootDirectory(), dsk::File_t::ModeRead, m_disk));
}

std::wstring MapsDatabaseCard_t::GetName() const { return m_disk->GetMediaName(); }

}  // namespace mpl
