#pragma once
// What a map set will hold, settled before anything is built: the files each
// selected map puts into the set's one folder, each opened and each map read
// with the map reader, so that a damaged product, a product that can no
// longer be reached and two maps that need one file name are told before the
// device is written. The map set file builder keeps the same rules while it
// copies.
//
// The invariant: a name the set already holds is never opened again for
// writing. Two maps of one number (hobby maps and bought products do number
// their maps alike) need the same file names; a device cannot hold both, so
// the send is refused naming both maps and their products.

#include "GLO_Exception.h"
#include "MPL_MapsDatabaseIntf.h"
#include "TDB_Family.h"
#include "TDB_LeafRegion.h"
#include "TDB_Product.h"
#include "TUI_MessageBoxIntf.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <map>
#include <string>
#include <vector>

namespace dvx {

// Who puts a file into the set: a map of a product, or a family's own file.
struct SetFileOwner_t {
    std::wstring what;     // the map's name, or the family file's name
    std::wstring product;  // the product's (or family's) name
};

// Two maps (or a map and a family's file) that need one file name of the set.
class MapsClash_t : public glo::Exception_t {
public:
    MapsClash_t(const char* file, unsigned line, const std::wstring& fileName, const SetFileOwner_t& first,
                const SetFileOwner_t& second);

    const std::wstring& GetFileName() const { return m_fileName; }
    const SetFileOwner_t& GetFirst() const { return m_first; }
    const SetFileOwner_t& GetSecond() const { return m_second; }

private:
    std::wstring m_fileName;
    SetFileOwner_t m_first;
    SetFileOwner_t m_second;
};

// The folder of an installed product or family that can no longer be reached
// (its drive went away): the product is not damaged, it is not there.
class FolderUnreachable_t : public glo::Exception_t {
public:
    FolderUnreachable_t(const char* file, unsigned line, const std::wstring& folder);

    const std::wstring& GetFolder() const { return m_folder; }

private:
    std::wstring m_folder;
};

// The names of a set and who claimed each.
class SetNames_t {
public:
    // MapsClash_t when the name is taken.
    void Claim(const std::wstring& name, const SetFileOwner_t& owner);
    bool IsTaken(const std::wstring& name) const { return m_owners.count(name) != 0; }

private:
    std::map<std::wstring, SetFileOwner_t> m_owners;
};

// The installed product of a selected map; tdb::BadProductInstallation_t
// naming the map's product when the catalogue has none (its product file
// could not be used).
const tdb::Product_t& InstalledProductOf(const wdb::Map_t& map);
// The map as its product lists it, or null when the record is no map of its
// own; tdb::BadProductInstallation_t when the product lists none.
const tdb::LeafRegion_t* ListedMapOf(const tdb::Product_t& product, const wdb::Map_t& map);

// The names of the map's subfiles that go into the set: those its product
// lists (less routing and elevation subfiles left out), or, for a record
// that names none, what the database holds.
std::vector<std::wstring> MapFileNames(const mpl::MapsDatabaseIntf_t& database, const tdb::LeafRegion_t* listed,
                                       bool withoutRouting, bool withoutElevation);

// A map of the product could not be read as listed: FolderUnreachable_t when
// the product's folder can no longer be reached, else
// tdb::BadProductInstallation_t naming the product as the map names it.
[[noreturn]] void RaiseDamagedProduct(const char* file, unsigned line, const tdb::Product_t& product,
                                      const wdb::Map_t& map);
// A family's file could not be used: FolderUnreachable_t when the folder that
// holds it can no longer be reached, else tdb::BadProductInstallation_t naming
// the family.
[[noreturn]] void RaiseDamagedFamily(const char* file, unsigned line, const tdb::Family_t& family,
                                     const std::wstring& path);

// Opens each selected map's database and subfiles and reads each map with the
// map reader as the set will hold it; claims every file name of the set (the
// families' index, sort and traffic files included). A map that does not
// open, a listed subfile that is missing, of another size or no regular file:
// tdb::BadProductInstallation_t; a folder gone: FolderUnreachable_t; two maps
// needing one name: MapsClash_t. Asks for a product's disc through the message
// box; a set abort event: glo::Terminate_t.
void CheckSelectedMaps(tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort,
                       const wdb::Database_t& selection, bool includeElevation);

}  // namespace dvx
