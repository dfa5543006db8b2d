/*
 * Serves the map files in the root directory of a disk image's partition 0. No listing is kept:
 * each query walks the directory through Root, and map, index and sort names are cut from the
 * entry names found there. The one cached result is whether the maps are packaged, which both
 * GetMapNames and IsPackaged may set under m_packagedLock. Copies go through WithFile, which hands
 * the matching entry to a callback.
 */
#include "MPL_MapsDatabaseImage.h"

#include "DSK_Directory.h"
#include "DSK_Exception.h"
#include "DSK_File.h"
#include "DSK_Partition.h"
#include "DSK_PrivPartition.h"
#include "MPL_Exception.h"
#include "MPL_FileMedia.h"

namespace mpl {

MapsDatabaseImage_t::MapsDatabaseImage_t(const dsk::DiskPtr_t& disk, const dsk::MediaPtr_t& medium)
    : m_disk(disk), m_medium(medium), m_partition(nullptr) {
    GLO_ASSERT(!m_disk.IsNull());
    // The map files lie in partition 0: an image without one is damaged.
    if (m_disk->GetPartitionCount() == 0) {
        throw dsk::BadStream_t(__FILE__, __LINE__);
    }
    m_partition = m_disk->GetPartition(0);
}

MapsDatabaseImage_t::~MapsDatabaseImage_t() = default;

dsk::Directory_t& MapsDatabaseImage_t::Root() const { return *m_partition->GetRootDirectory(); }

namespace {

// The image's entry of exactly that name that is a file, bound and closed;
// null when there is none.
template <typename Visit_t>
bool WithFile(dsk::Directory_t& root, const std::wstring& name, Visit_t visit) {
    // The walk ends at the first match. An exception from visit passes through to the caller of
    // the copy.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->IsDirectory() && it->GetName() == name) {
            visit(*it);
            return true;
        }
    }
    return false;
}

}  // namespace

void MapsDatabaseImage_t::CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const {
    WithFile(Root(), name, [&](dsk::File_t& source) {
        dsk::File_t target(name, directory, dsk::File_t::ModeWrite, dsk::DiskPtr_t());
        target.CopyFrom(source);
    });
}

void MapsDatabaseImage_t::CopyToFile(const std::wstring& name, const std::wstring& path) const {
    WithFile(Root(), name, [&](dsk::File_t& source) {
        // WithFile hands over a closed entry, so it is opened here and must be closed on both ways
        // out; after a failure the original exception goes on.
        source.Open(dsk::File_t::ModeRead);
        try {
            dsk::ExtractFile(source, path);
        } catch (...) {
            source.Close();
            throw;
        }
        source.Close();
    });
}

bool MapsDatabaseImage_t::HasFile(const std::wstring& name) const { return Root().IsFile(name); }

std::vector<std::wstring> MapsDatabaseImage_t::GetFileNames() const {
    std::vector<std::wstring> names;
    dsk::Directory_t& root = Root();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->IsDirectory()) {
            names.push_back(it->GetName());
        }
    }
    return names;
}

std::vector<std::wstring> MapsDatabaseImage_t::GetMapNames() const {
    std::vector<std::wstring> names;
    // Stays unset until a map entry is seen, so a directory without maps leaves the cached answer
    // alone. With several map entries the last one decides.
    glo::Optional_t<bool> packaged;
    dsk::Directory_t& root = Root();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::wstring entry = it->GetName();
        if (entry.find(L".VMP") != std::wstring::npos) {
            packaged = true;
        } else if (entry.find(L".TRE") != std::wstring::npos) {
            packaged = false;
        } else {
            continue;
        }
        // "ABC.TRE" gives "ABC". An entry that starts with the dot has no base name and adds
        // nothing to the list.
        const std::wstring base = entry.substr(0, entry.find(L'.'));
        if (!base.empty()) {
            names.push_back(base);
        }
    }
    if (packaged.IsSet()) {
        // Taken only for the assignment, after the walk. During FindMap the table lock is already
        // held at this point, so code holding m_packagedLock must not call FindMap.
        std::lock_guard<std::mutex> guard(m_packagedLock);
        m_packaged = packaged;
    }
    if (names.empty()) {
        throw MapException_t(__FILE__, __LINE__, NoMapsMessage(GetName()));
    }
    return names;
}

std::vector<std::wstring> MapsDatabaseImage_t::NamesUpToFirstDot(const wchar_t* extension) const {
    std::vector<std::wstring> names;
    dsk::Directory_t& root = Root();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::wstring entry = it->GetName();
        // The extension is matched by case and anywhere in the name, not only at its end. Names
        // come out in directory order, unsorted.
        if (entry.find(extension) != std::wstring::npos) {
            const std::wstring base = entry.substr(0, entry.find(L'.'));
            if (!base.empty()) {
                names.push_back(base);
            }
        }
    }
    return names;
}

std::vector<std::wstring> MapsDatabaseImage_t::GetIndexNames() const { return NamesUpToFirstDot(L".MDR"); }

std::vector<std::wstring> MapsDatabaseImage_t::GetSortNames() const { return NamesUpToFirstDot(L".SRT"); }

fil::FilePtr_t MapsDatabaseImage_t::OpenFile(const std::wstring& name) const {
    return fil::FilePtr_t(new dsk::File_t(name, Root(), dsk::File_t::ModeRead, m_disk));
}

std::wstring MapsDatabaseImage_t::GetName() const { return m_disk->GetMediaName(); }

bool MapsDatabaseImage_t::IsPackaged() const {
    // Held through the walk, so concurrent first calls scan once. GetMapNames takes the same
    // non-recursive mutex and must not be called from here.
    std::lock_guard<std::mutex> guard(m_packagedLock);
    if (!m_packaged.IsSet()) {
        bool packaged = false;
        dsk::Directory_t& root = Root();
        for (auto it = root.begin(); it != root.end() && !packaged; ++it) {
            const std::wstring entry = it->GetName();
            const std::size_t found = entry.find(L".VMP");
            // An entry beginning with a dot has no map name and does not count as a packaged map.
            // The loop stops at the first one that does.
            packaged = found != std::wstring::npos && entry.find(L'.') != 0;
        }
        m_packaged = packaged;
    }
    return m_packaged.Get();
}

void MapsDatabaseImage_t::SetPromptText(const std::wstring& text) const {
    // The cast yields null for another kind of medium and for a null pointer alike, so the
    // assertion covers a database built without a medium too.
    auto* fileMedium = dynamic_cast<FileMedia_t*>(m_medium.GetUnchecked());
    GLO_ASSERT(fileMedium != nullptr);
    fileMedium->SetPromptText(text);
}

}  // namespace mpl
