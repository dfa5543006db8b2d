#pragma once
// What a map set will hold, settled before anything is built: the files each
// selected map puts into the set's one folder, each opened and each map read
// with the map reader as the set will hold it, so that a damaged product, a
// product that can no longer be reached, two maps that need one file name or
// one map number, and maps the set cannot hold together are told before the
// device is written. The map set file builder adds its maps through the same
// plan while it copies.
//
// The invariants, kept by SetPlan_t:
//   - a name the set already holds is never taken again. Two maps of one
//     number (hobby maps and bought products do number their maps alike)
//     need the same file names; a device cannot hold both, so the send is
//     refused naming both maps and their products;
//   - a set holds one map per number: the reader opens a map of a set by its
//     number (the base name of its ".TRE" or ".VMP" entry), whatever files
//     carry it, and takes every file of that number as the map's; so each
//     file is claimed by its number for its map, and a subfile a product
//     lists under another map's number is refused as that map;
//   - a set holds its maps one way: the reader takes a set as packaged (each
//     map one ".VMP" package) or not as a whole, so a packaged map and a plain
//     one are refused together, naming both;
//   - every selected map opens with the reader from its files in the set,
//     read as the set is read.

#include "DSK_Directory.h"
#include "GLO_Exception.h"
#include "MPL_MapsDatabaseIntf.h"
#include "TDB_Family.h"
#include "TDB_LeafRegion.h"
#include "TDB_Product.h"
#include "TDB_ProductDir.h"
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

// Two maps of one map number (the base name the set opens them by), whose
// files need not share a name: one packaged, one plain.
class MapNumberClash_t : public glo::Exception_t {
public:
    MapNumberClash_t(const char* file, unsigned line, const std::wstring& number, const SetFileOwner_t& first,
                     const SetFileOwner_t& second);

    const std::wstring& GetNumber() const { return m_number; }
    const SetFileOwner_t& GetFirst() const { return m_first; }
    const SetFileOwner_t& GetSecond() const { return m_second; }

private:
    std::wstring m_number;
    SetFileOwner_t m_first;
    SetFileOwner_t m_second;
};

// A map kept as one package and a map kept as plain subfiles, which no set
// can hold together.
class MixedMaps_t : public glo::Exception_t {
public:
    MixedMaps_t(const char* file, unsigned line, const SetFileOwner_t& packaged, const SetFileOwner_t& plain);

    const SetFileOwner_t& GetPackaged() const { return m_packaged; }
    const SetFileOwner_t& GetPlain() const { return m_plain; }

private:
    SetFileOwner_t m_packaged;
    SetFileOwner_t m_plain;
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

// The installed product of a selected map; tdb::BadProductInstallation_t
// naming the map's product as the map names it when the catalogue has none
// or cannot use its product file.
const tdb::Product_t& InstalledProductOf(const wdb::Map_t& map, const tdb::ProductDir_t& products);
// The same in the process's catalogue, which a computer without any map
// product installed has not: that too is the map's product not installed.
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

// A selected map as the set holds it: the database its files are copied
// from, their names in the set, and its map entry ("NNNNNNNN.TRE" or
// ".VMP"), under which the map list names it.
struct SetMap_t {
    mpl::MapsDatabasePtr_t database;
    std::vector<std::wstring> files;
    std::wstring entry;
};

// The set as it will be built (see the invariants above), filled in the
// order the build fills it.
class SetPlan_t {
public:
    // The map-management file's name is taken. Routing node subfiles go in
    // as the device setting says; elevation subfiles when asked.
    explicit SetPlan_t(bool includeElevation);

    // MapsClash_t when the name is taken.
    void Claim(const std::wstring& name, const SetFileOwner_t& owner);
    bool IsTaken(const std::wstring& name) const { return m_names.count(name) != 0; }

    // The one step of a selected map, for the check and the build alike: its
    // product's database opened (asking for the product's disc through the
    // message box), its files and map number claimed, and the map opened
    // with the reader from its files as the set will hold them. A map that
    // does not open, a listed subfile that is missing, of another size or no
    // regular file, no map entry among its files:
    // tdb::BadProductInstallation_t; a folder gone: FolderUnreachable_t; a
    // file name taken: MapsClash_t; a map number taken: MapNumberClash_t; a
    // map of the other way than the set's: MixedMaps_t. The user would not
    // insert the disc: glo::ExitThread_t.
    SetMap_t AddMap(tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort, const tdb::Product_t& product,
                    const wdb::Map_t& map);
    // Copies the map's files into the directory; what cannot be read of them
    // is the product's damage, as in AddMap.
    static void CopyMap(const SetMap_t& added, dsk::Directory_t& root, const tdb::Product_t& product,
                        const wdb::Map_t& map);

    // The name a family's type file takes in the set, claimed: its installed
    // name upper-cased where the set can hold it and no other file has it,
    // else the first free one of the family id with ".TYP" and the ids beyond
    // every family's (the id plus 65536, 131072, ...).
    std::wstring ClaimTypeFile(const std::wstring& path, const tdb::Family_t& family);

private:
    bool m_withoutElevation;
    bool m_routeCalcData;
    std::map<std::wstring, SetFileOwner_t> m_names;
    std::map<std::wstring, SetFileOwner_t> m_numbers;
    // The way of the set's maps, once a map is in: packaged or not, and the
    // first map that went in so.
    bool m_anyMap = false;
    bool m_packaged = false;
    SetFileOwner_t m_firstOfWay;
};

// Opens each selected map's database and subfiles and reads each map with the
// map reader as the set will hold it (SetPlan_t::AddMap); claims every file
// name of the set (the families' index, sort, traffic and type files
// included). Asks for a product's disc through the message box; a set abort
// event: glo::Terminate_t.
void CheckSelectedMaps(tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort,
                       const wdb::Database_t& selection, bool includeElevation);

}  // namespace dvx
