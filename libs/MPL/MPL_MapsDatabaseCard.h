#pragma once
// The maps database of one map of a map card: the files of the card image's
// partition 0 whose base name (cut at the last dot) is the map's name.

#include "DSK_Disk.h"
#include "MPL_MapsDatabase.h"

#include <map>
#include <set>

namespace dsk {
class Partition_t;
}

namespace mpl {

class MapsDatabaseCard_t : public MapsDatabaseImpl_t {
public:
    // The map name and the files' base names are compared upper-cased in the
    // user's locale.
    MapsDatabaseCard_t(const dsk::DiskPtr_t& disk, const std::wstring& mapName);
    ~MapsDatabaseCard_t() override;

    // Not supported on a card: glo::Assert_t.
    void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const override;
    void CopyToFile(const std::wstring& name, const std::wstring& path) const override;
    bool HasFile(const std::wstring& name) const override;
    std::vector<std::wstring> GetFileNames() const override;
    std::vector<std::wstring> GetMapNames() const override;
    std::vector<std::wstring> GetIndexNames() const override;
    std::vector<std::wstring> GetSortNames() const override;
    fil::FilePtr_t OpenFile(const std::wstring& name) const override;
    std::wstring GetName() const override;
    bool HasFiles() const override { return !m_fileNames.empty(); }
    bool IsPackaged() const override { return m_packaged; }

private:
    std::vector<std::wstring> BaseOf(const wchar_t* extension) const;

    dsk::DiskPtr_t m_disk;
    dsk::Partition_t* m_partition;
    bool m_packaged = false;
    std::set<std::wstring> m_fileNames;
    std::map<std::wstring, std::wstring> m_extensions;
};

}  // namespace mpl
