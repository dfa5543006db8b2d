/*
 * Settles what a map set will hold, and stops at the first thing that would spoil it.
 * CheckSelectedMaps claims the fixed and family file names, then takes the maps one by one: it
 * finds the installed product and its listed record, opens the product's database, works out the
 * subfile names, compares sizes, opens the maps and last claims the names. One SetNames_t lives
 * through the whole run, so a map can clash with an earlier map or with a family's file. Read
 * failures end in the two Raise functions, which look at the folder to tell a damaged product from
 * one that is gone.
 */
#include "DVX_MapSetCheck.h"

#include "DSK_Exception.h"
#include "DVX_MapBuilder.h"
#include "DVX_SubfileBuilders.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_String.h"
#include "MPL_Exception.h"
#include "MPL_Map.h"
#include "MPL_MapIndex.h"
#include "MPL_OpenMapsDatabase.h"
#include "TDB_Exception.h"
#include "TDB_InstalledProducts.h"
#include "TDB_ProductDir.h"
#include "TDB_RegionDir.h"
#include "WIN_FileNotFound.h"
#include "WIN_HostPath.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace dvx {

// Both owners are copied, because the SetNames_t that holds the first one is destroyed while the
// exception travels up.
MapsClash_t::MapsClash_t(const char* file, unsigned line, const std::wstring& fileName, const SetFileOwner_t& first,
                         const SetFileOwner_t& second)
    : glo::Exception_t(file, line, L"Two maps need the file " + fileName + L"\n"),
      m_fileName(fileName),
      m_first(first),
      m_second(second) {}

FolderUnreachable_t::FolderUnreachable_t(const char* file, unsigned line, const std::wstring& folder)
    : glo::Exception_t(file, line, L"Folder: " + folder + L"\n"), m_folder(folder) {}

void SetNames_t::Claim(const std::wstring& name, const SetFileOwner_t& owner) {
    // emplace leaves an existing entry as it is, so entry->second is still the first claimant when
    // the clash is told. The same owner claiming a name twice clashes as well.
    const auto [entry, added] = m_owners.emplace(name, owner);
    if (!added) {
        throw MapsClash_t(__FILE__, __LINE__, name, entry->second, owner);
    }
}

const tdb::Product_t& InstalledProductOf(const wdb::Map_t& map) {
    try {
        return tdb::ProductDir_t::Instance().GetProduct(map.GetProductNumber());
    } catch (const tdb::ProductDir_t::ProductNotFound_t&) {
        // Left out of the catalogue: its product file could not be used.
        throw tdb::BadProductInstallation_t(__FILE__, __LINE__, map.GetText2());
    }
}

// The cast is made on a pointer, so a region that is no leaf gives null instead of throwing.
// MapFileNames and CheckMap take null as "nothing listed".
const tdb::LeafRegion_t* ListedMapOf(const tdb::Product_t& product, const wdb::Map_t& map) {
    try {
        return dynamic_cast<const tdb::LeafRegion_t*>(&product.GetRegionDir().FindRegion(map.GetRegionNumber()));
    } catch (const tdb::RegionDir_t::RegionNotFound_t&) {
        throw tdb::BadProductInstallation_t(__FILE__, __LINE__, map.GetText2());
    }
}

std::vector<std::wstring> MapFileNames(const mpl::MapsDatabaseIntf_t& database, const tdb::LeafRegion_t* listed,
                                       bool withoutRouting, bool withoutElevation) {
    std::vector<std::wstring> names;
    // The first subfile decides for the whole record: without a name there, the names come from
    // the database. CheckMap makes the same test before it compares sizes, so the two conditions
    // must change together.
    if (listed == nullptr || listed->GetSubfiles().empty() || listed->GetSubfiles().front().name.empty()) {
        names = database.GetFileNames();
    } else {
        for (const tdb::LeafRegion_t::Subfile_t& subfile : listed->GetSubfiles()) {
            names.push_back(subfile.name);
        }
    }
    // Applies to names from either source and keeps their order: with routing left out, A.TRE,
    // A.NOD, A.RGN becomes A.TRE, A.RGN.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::wstring& name) { return IsLeftOut(name, withoutRouting, withoutElevation); }),
                names.end());
    return names;
}

namespace {

// A folder that is gone, or whose medium is: stat fails for another reason
// than being refused (a folder another user closed is there, and the product
// in it damaged for this user).
bool IsUnreachable(const std::wstring& folder) {
    std::wstring trimmed = folder;
    // Stops at one character, so "/maps//" becomes "/maps" while the root "/" stays whole.
    while (trimmed.size() > 1 && trimmed.back() == L'/') {
        trimmed.pop_back();
    }
    struct stat info {};
    if (::stat(win::HostPath(trimmed).c_str(), &info) == 0) {
        // Something other than a folder under that name counts as gone too.
        return !S_ISDIR(info.st_mode);
    }
    return errno != EACCES;
}

std::wstring FolderOf(const std::wstring& path) {
    std::wstring trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == L'/') {
        trimmed.pop_back();
    }
    // The slash stays in the result, so "/x.img" gives "/" and not an empty path; "/maps/x.img"
    // gives "/maps/", and a bare "x.img" the current folder.
    const std::size_t slash = trimmed.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring(L".") : trimmed.substr(0, slash + 1);
}

bool IsMapEntry(const std::wstring& name) {
    // Counts from the first dot, as CheckMap does when it cuts off the map's name: "A.tre" is a
    // map entry, ".TRE" has no map name, and "A.B.TRE" has the extension ".B.TRE" and is none.
    const std::size_t dot = name.find(L'.');
    if (dot == 0 || dot == std::wstring::npos) {
        return false;
    }
    const std::wstring extension = glo::ToUpper(name.substr(dot), glo::DefaultLocale());
    return extension == L".TRE" || extension == L".VMP";
}

// The map's files as the set will hold them: only the names that go into the
// set, read from the product's database. The map reader opening a map through
// it reads the map as the device will.
class SetView_t : public mpl::MapsDatabaseIntf_t {
public:
    SetView_t(const mpl::MapsDatabasePtr_t& database, const std::vector<std::wstring>& names)
        : m_database(database), m_names(names.begin(), names.end()) {}

    void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const override {
        m_database->CopyToDisk(name, directory);
    }
    void CopyToFile(const std::wstring& name, const std::wstring& path) const override {
        m_database->CopyToFile(name, path);
    }
    bool HasFile(const std::wstring& name) const override {
        // A name left out of the set is told as absent even when the product's database has it.
        // This and GetFileNames do the filtering; opening and copying pass straight through.
        return m_names.count(name) != 0 && m_database->HasFile(name);
    }
    std::vector<std::wstring> GetFileNames() const override { return {m_names.begin(), m_names.end()}; }
    std::vector<std::wstring> GetMapNames() const override { return m_database->GetMapNames(); }
    std::vector<std::wstring> GetIndexNames() const override { return {}; }
    std::vector<std::wstring> GetSortNames() const override { return {}; }
    std::wstring FindMap(std::uint32_t productId, const Position_t& position, std::uint8_t resolution) const override {
        return m_database->FindMap(productId, position, resolution);
    }
    fil::FilePtr_t OpenFile(const std::wstring& name) const override { return m_database->OpenFile(name); }
    std::wstring GetName() const override { return m_database->GetName(); }
    bool HasFiles() const override { return !m_names.empty(); }
    bool IsPackaged() const override { return m_database->IsPackaged(); }

private:
    mpl::MapsDatabasePtr_t m_database;
    std::set<std::wstring> m_names;
};

// Every subfile the product lists is there, a regular file of the listed
// size; every map among the set's names opens with the reader.
void CheckMap(const mpl::MapsDatabasePtr_t& database, const tdb::LeafRegion_t* listed,
              const std::vector<std::wstring>& names, const tdb::Product_t& product, const wdb::Map_t& map) {
    if (listed != nullptr && !listed->GetSubfiles().empty() && !listed->GetSubfiles().front().name.empty()) {
        for (const tdb::LeafRegion_t::Subfile_t& subfile : listed->GetSubfiles()) {
            // A subfile that stays out of the set is not checked: a missing ".NOD" is no damage
            // when routing is left out.
            if (std::find(names.begin(), names.end(), subfile.name) == names.end()) {
                continue;
            }
            if (!database->HasFile(subfile.name) || database->OpenFile(subfile.name)->GetSize() != subfile.size) {
                RaiseDamagedProduct(__FILE__, __LINE__, product, map);
            }
        }
    }
    const mpl::MapsDatabasePtr_t view(new SetView_t(database, names));
    for (const std::wstring& name : names) {
        if (IsMapEntry(name)) {
            // Constructing the reader is the check itself, and the object is dropped at once. For
            // "A.TRE" it opens map "A"; a failure leaves as an exception that CheckSelectedMaps
            // translates.
            const mpl::Map_t opened(product.GetId(), view, name.substr(0, name.find(L'.')), std::wstring());
        }
    }
}

// The families' own files go in under the family id: claimed first, so that a
// map subfile of such a name is told as a clash.
void ClaimFamilyFiles(SetNames_t& names, const wdb::Database_t& selection, const win::Event_t& abort) {
    for (const std::uint16_t id : CollectSelectedFamilies(selection, abort)) {
        const tdb::Family_t* family = tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(id);
        if (family == nullptr) {
            continue;
        }
        std::vector<std::wstring> extensions;
        // An index path stands for two files of the set, a traffic path for one, so a family with
        // both claims three names. The type file is not claimed here.
        if (family->GetMapDirectoryPath().IsSet()) {
            extensions = {L"MDR", L"SRT"};
        }
        if (family->GetTrafficFilePath().IsSet()) {
            extensions.push_back(L"TRF");
        }
        for (const std::wstring& extension : extensions) {
            const std::wstring name = FamilyFileName(id, extension);
            names.Claim(name, SetFileOwner_t{name, family->GetName()});
        }
    }
}

}  // namespace

void RaiseDamagedProduct(const char* file, unsigned line, const tdb::Product_t& product, const wdb::Map_t& map) {
    // The folder is looked at only after a failure, so a drive that went away while its maps were
    // being read is told as gone.
    if (IsUnreachable(product.GetLocation())) {
        throw FolderUnreachable_t(file, line, product.GetLocation());
    }
    throw tdb::BadProductInstallation_t(file, line, map.GetText2());
}

void RaiseDamagedFamily(const char* file, unsigned line, const tdb::Family_t& family, const std::wstring& path) {
    // Tests the folder and not the file: a missing file in a folder that is still there is damage.
    const std::wstring folder = FolderOf(path);
    if (IsUnreachable(folder)) {
        throw FolderUnreachable_t(file, line, folder);
    }
    throw tdb::BadProductInstallation_t(file, line, family.GetName());
}

void CheckSelectedMaps(tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort,
                       const wdb::Database_t& selection, bool includeElevation) {
    SetNames_t names;
    // Claimed before any map, so that a map subfile of this name is told as a clash.
    names.Claim(L"CHARTBAY.CBX", SetFileOwner_t{L"CHARTBAY.CBX", L"CHARTBAY.CBX"});
    ClaimFamilyFiles(names, selection, abort);
    const bool routeCalcData = RouteCalcData();
    for (const wdb::Map_t& map : selection.GetMaps()) {
        // A wait of zero only polls the event. It is looked at once per map, and the opening of
        // the database below gets the event too.
        if (abort.Wait(0)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        const tdb::Product_t& product = InstalledProductOf(map);
        const tdb::LeafRegion_t* listed = ListedMapOf(product, map);
        std::vector<std::wstring> files;
        try {
            const mpl::MapsDatabasePtr_t database = mpl::OpenMapsDatabase(
                product, mpl::ImageNameOf(map.GetRegionNumber()), DiskPromptText(product.GetFamilyName()),
                glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new DiskPrompter_t(messageBox)), abort);
            // Routing stays out for either reason: the device setting, or a product that withholds
            // it.
            files = MapFileNames(*database, listed, !routeCalcData || product.IsRoutingWithheld(), !includeElevation);
            CheckMap(database, listed, files, product, map);
        } catch (const fil::MediaUnavailable_t&) {
            // The user would not insert the product's disc.
            throw glo::ExitThread_t();
        } catch (const win::FileNotFound_t&) {
            RaiseDamagedProduct(__FILE__, __LINE__, product, map);
        } catch (const mpl::Exception_t&) {
            // The map's folder or image is missing, holds no map, or a map the
            // reader cannot open.
            RaiseDamagedProduct(__FILE__, __LINE__, product, map);
        } catch (const fil::FileError_t&) {
            RaiseDamagedProduct(__FILE__, __LINE__, product, map);
        } catch (const dsk::BadStream_t&) {
            // The product's image is damaged or cut short.
            RaiseDamagedProduct(__FILE__, __LINE__, product, map);
        }
        // Names are claimed after the map has passed its checks, so for one map damage is told
        // before a clash.
        for (const std::wstring& file : files) {
            names.Claim(file, SetFileOwner_t{map.GetName(), map.GetText2()});
        }
    }
}

}  // namespace dvx
