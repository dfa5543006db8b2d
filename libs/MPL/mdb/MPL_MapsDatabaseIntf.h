#pragma once
// The place where the files of a map product's maps lie (a map set image, a
// map card or a folder bundle), seen through one interface, and the reference
// the map reader is handed to reach one image's files.

#include "FIL_FileIntf.h"
#include "GLO_SmartPtr.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dsk {
class Directory_t;
}

namespace mpl {

class MapsDatabaseIntf_t : public glo::RefCounter_t {
public:
    // Latitude then longitude, in semicircles.
    using Position_t = std::pair<std::int32_t, std::int32_t>;

    ~MapsDatabaseIntf_t() override = default;

    // Copies one file of the database into a directory of a disk image.
    virtual void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const = 0;
    // Copies one file of the database to a file of the host.
    virtual void CopyToFile(const std::wstring& name, const std::wstring& path) const = 0;
    virtual bool HasFile(const std::wstring& name) const = 0;
    virtual std::vector<std::wstring> GetFileNames() const = 0;
    // The base name of every map.
    virtual std::vector<std::wstring> GetMapNames() const = 0;
    // Base names of the ".MDR" files.
    virtual std::vector<std::wstring> GetIndexNames() const = 0;
    // Base names of the ".SRT" files.
    virtual std::vector<std::wstring> GetSortNames() const = 0;
    // The name of the map to use for a product (its upper 16 bits are the
    // family id) at a position and a resolution in bits.
    virtual std::wstring FindMap(std::uint32_t productId, const Position_t& position,
                                 std::uint8_t resolution) const = 0;
    virtual fil::FilePtr_t OpenFile(const std::wstring& name) const = 0;
    // Names the database in messages.
    virtual std::wstring GetName() const = 0;
    virtual bool HasFiles() const = 0;
    // True when each map keeps its subfiles in one ".VMP" package.
    virtual bool IsPackaged() const = 0;
};

using MapsDatabasePtr_t = glo::SmartPtr_t<const MapsDatabaseIntf_t>;

// What the reader opens a map image's files through: the maps database, or,
// for subfiles that are plain files of their own, the folder they lie in.
// Copies share the database.
struct MapImageRef_t {
    MapImageRef_t() = default;
    MapImageRef_t(const MapsDatabasePtr_t& database, const std::wstring& folder, std::uint16_t familyId)
        : database(database), folder(folder), familyId(familyId) {}

    // Empty when the subfiles are plain files.
    MapsDatabasePtr_t database;
    // Put in front of a subfile's name when it is opened as a plain file;
    // empty when the subfiles come from the database.
    std::wstring folder;
    std::uint16_t familyId = 0;
};

}  // namespace mpl
