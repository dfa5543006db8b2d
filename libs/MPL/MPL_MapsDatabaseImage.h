#pragma once
// The maps database of one map set image: partition 0 of a disk image holds
// the map files.

#include "DSK_Disk.h"
#include "GLO_Optional.h"
#include "MPL_MapsDatabase.h"

#include <mutex>

namespace dsk {
class Directory_t;
class Partition_t;
}  // namespace dsk

namespace mpl {

class MapsDatabaseImage_t : public MapsDatabaseImpl_t {
public:
    // The disk must be set (glo::Assert_t); its partition 0 is opened at once
    // (dsk::BadStream_t when the image has none).
    // The medium, when given, is the disk's: the one SetPromptText reaches.
    explicit MapsDatabaseImage_t(const dsk::DiskPtr_t& disk, const dsk::MediaPtr_t& medium = dsk::MediaPtr_t());
    ~MapsDatabaseImage_t() override;

    // Finds the file by its exact name in the root; nothing when it is absent.
    void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const override;
    void CopyToFile(const std::wstring& name, const std::wstring& path) const override;
    // fil::BadFileName_t for a name that is not 8.3.
    bool HasFile(const std::wstring& name) const override;
    std::vector<std::wstring> GetFileNames() const override;
    // Each map's name up to the first dot of its ".TRE" or ".VMP" entry;
    // mpl::MapException_t when there is none.
    std::vector<std::wstring> GetMapNames() const override;
    std::vector<std::wstring> GetIndexNames() const override;
    std::vector<std::wstring> GetSortNames() const override;
    // fil::FileNotFound_t when absent.
    fil::FilePtr_t OpenFile(const std::wstring& name) const override;
    // The image's path.
    std::wstring GetName() const override;
    bool HasFiles() const override { return true; }
    bool IsPackaged() const override;

    // The text later disk prompts for the image show; glo::Assert_t when the
    // image is not on a file medium.
    virtual void SetPromptText(const std::wstring& text) const;

    const dsk::DiskPtr_t& GetDisk() const { return m_disk; }

private:
    dsk::Directory_t& Root() const;
    std::vector<std::wstring> NamesUpToFirstDot(const wchar_t* extension) const;

    dsk::DiskPtr_t m_disk;
    dsk::MediaPtr_t m_medium;
    dsk::Partition_t* m_partition;
    mutable std::mutex m_packagedLock;
    mutable glo::Optional_t<bool> m_packaged;
};

}  // namespace mpl
