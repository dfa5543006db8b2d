#pragma once
// The family-wide files of a map set, cut down to the selected maps: the
// index (with its sort file) and the traffic subfile of each product family,
// trimmed into host files of the build's folder, and the families' type
// files. Two walks over the selection group the maps by family and test the
// abort event on every map.
//
// A family or product whose installed files are missing, damaged, no regular
// files or closed to the user (its map index, map directory, index, sort or
// traffic subfile or type file, or a family that is not installed at all) is
// tdb::BadProductInstallation_t naming it; one whose folder is gone
// (its drive pulled) is FolderUnreachable_t naming the folder.

#include "TDB_Family.h"
#include "THR_Progress.h"
#include "WDB_Database.h"
#include "WIN_Event.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dvx {

using FamilySet_t = std::set<std::uint16_t>;
// Family id → the map index ids of its selected maps, in selection order.
using FamilyMaps_t = std::map<std::uint16_t, std::vector<std::uint32_t>>;
using FileList_t = std::vector<std::wstring>;

// The non-zero family ids of the selected maps. A signalled abort event:
// glo::ExitThread_t.
FamilySet_t CollectSelectedFamilies(const wdb::Database_t& selection, const win::Event_t& abort);
// For each selected map the ids of the family's map index entries of its
// product and map; families without any match are left out.
FamilyMaps_t CollectSelectedMapsByFamily(const wdb::Database_t& selection, const win::Event_t& abort);

// Appends the sizes the trimmers predict, per family in id order, index
// before traffic.
void CollectTrimmedSubfileSizes(std::vector<std::uint32_t>& sizes, const wdb::Database_t& selection);

// The file name of a family's built subfile: eight decimal digits and the
// extension ("00000007.MDR").
std::wstring FamilyFileName(std::uint16_t familyId, const std::wstring& extension);

// Builds NNNNNNNN.MDR (and NNNNNNNN.SRT when the family has a sort file of the
// index's name) into the folder; the destructor deletes them.
class IndexBuilder_t {
public:
    IndexBuilder_t(thr::Progress_t& progress, const win::Event_t& abort, const wdb::Database_t& selection,
                   const std::wstring& folder);
    ~IndexBuilder_t();
    IndexBuilder_t(const IndexBuilder_t&) = delete;
    IndexBuilder_t& operator=(const IndexBuilder_t&) = delete;

    const FileList_t& GetFiles() const { return m_files; }

private:
    void Build(thr::Progress_t& progress, const win::Event_t& abort, const wdb::Database_t& selection,
               const std::wstring& folder);

    FileList_t m_files;
};

// Builds NNNNNNNN.TRF into the folder for each family with traffic data on
// its selected maps; the destructor deletes them.
class TrafficBuilder_t {
public:
    TrafficBuilder_t(thr::Progress_t& progress, const win::Event_t& abort, const wdb::Database_t& selection,
                     const std::wstring& folder);
    ~TrafficBuilder_t();
    TrafficBuilder_t(const TrafficBuilder_t&) = delete;
    TrafficBuilder_t& operator=(const TrafficBuilder_t&) = delete;

    const FileList_t& GetFiles() const { return m_files; }

private:
    void Build(thr::Progress_t& progress, const win::Event_t& abort, const wdb::Database_t& selection,
               const std::wstring& folder);

    FileList_t m_files;
};

// The installed type files of the selected families, by their installed
// paths; deletes nothing. A type file that is no regular file this user can
// read, or an empty one, is the family's damaged installation.
class TypeBuilder_t {
public:
    TypeBuilder_t(const win::Event_t& abort, const wdb::Database_t& selection);

    const FileList_t& GetFiles() const { return m_files; }
    // The family of each file, in the same order.
    const std::vector<std::reference_wrapper<const tdb::Family_t>>& GetFamilies() const { return m_families; }

private:
    FileList_t m_files;
    std::vector<std::reference_wrapper<const tdb::Family_t>> m_families;
};

}  // namespace dvx
