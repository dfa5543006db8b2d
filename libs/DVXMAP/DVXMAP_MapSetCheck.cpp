#include "DVXMAP_MapSetCheck.h"

#include "DSK_Exception.h"
#include "DVX_MapBuilder.h"
#include "DVXMAP_SubfileBuilders.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "GLO_String.h"
#include "MPL_Exception.h"
#include "MPL_Map.h"
#include "MPL_MapsDatabase.h"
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
#include <cstdio>
#include <set>

namespace dvx {

MapsClash_t::MapsClash_t(const char* file, unsigned line, const std::wstring& fileName, const SetFileOwner_t& first,
                         const SetFileOwner_t& second)
    : glo::Exception_t(file, line, L"Two maps need the file " + fileName + L"\n"),
      m_fileName(fileName),
      m_first(first),
      m_second(second) {}

FolderUnreachable_t::FolderUnreachable_t(const char* file, unsigned line, const std::wstring& folder)
    : glo::Exception_t(file, line, L"Folder: " + folder + L"\n"), m_folder(folder) {}

MapNumberClash_t::MapNumberClash_t(const char* file, unsigned line, const std::wstring& number,
                                   const SetFileOwner_t& first, const SetFileOwner_t& second)
    : glo::Exception_t(file, line, L"Two maps are map " + number + L"\n"),
      m_number(number),
      m_first(first),
      m_second(second) {}

MixedMaps_t::MixedMaps_t(const char* file, unsigned line, const SetFileOwner_t& packaged, const SetFileOwner_t& plain)
    : glo::Exception_t(file, line, L"A packaged map and a plain one in one set\n"),
      m_packaged(packaged),
      m_plain(plain) {}

const tdb::Product_t& InstalledProductOf(const wdb::Map_t& map, const tdb::ProductDir_t& products) {
    try {
        return products.GetProduct(map.GetProductNumber());
    } catch (const tdb::ProductDir_t::ProductNotFound_t&) {
        // Left out of the catalogue with its family (its info.xml could not
        // be used), or uninstalled.
    } catch (const tdb::BadProductInstallation_t&) {
        // Its product file cannot be used.
    }
    // Named as the map names it, as every other damage of its product is.
    throw tdb::BadProductInstallation_t(__FILE__, __LINE__, map.GetText2());
}

const tdb::Product_t& InstalledProductOf(const wdb::Map_t& map) {
    const tdb::ProductDir_t* products = nullptr;
    try {
        products = &tdb::ProductDir_t::Instance();
    } catch (const tdb::NoProductsInstalled_t&) {
        throw tdb::BadProductInstallation_t(__FILE__, __LINE__, map.GetText2());
    }
    return InstalledProductOf(map, *products);
}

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
    if (listed == nullptr || listed->GetSubfiles().empty() || listed->GetSubfiles().front().name.empty()) {
        names = database.GetFileNames();
    } else {
        for (const tdb::LeafRegion_t::Subfile_t& subfile : listed->GetSubfiles()) {
            names.push_back(subfile.name);
        }
    }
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
    while (trimmed.size() > 1 && trimmed.back() == L'/') {
        trimmed.pop_back();
    }
    struct stat info {};
    if (::stat(win::HostPath(trimmed).c_str(), &info) == 0) {
        return !S_ISDIR(info.st_mode);
    }
    return errno != EACCES;
}

std::wstring FolderOf(const std::wstring& path) {
    std::wstring trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == L'/') {
        trimmed.pop_back();
    }
    const std::size_t slash = trimmed.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring(L".") : trimmed.substr(0, slash + 1);
}

// How the set's reader takes an entry of the set: one whose name holds
// ".VMP" is a packaged map, else one that holds ".TRE" a plain map; its map
// number is its name up to the first dot.
enum class Entry_t { None, Plain, Packaged };

Entry_t EntryOf(const std::wstring& name) {
    if (name.find(L'.') == 0) {
        return Entry_t::None;
    }
    if (name.find(L".VMP") != std::wstring::npos) {
        return Entry_t::Packaged;
    }
    return name.find(L".TRE") != std::wstring::npos ? Entry_t::Plain : Entry_t::None;
}

std::wstring NumberOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'.')); }

std::wstring InstalledFileName(const std::wstring& path) { return win::WidePath(win::HostPath(path).filename()); }

// A map's files as the set holds them, read as the set's reader reads them:
// only the map's names in the set, taken as packaged or not as the whole set
// is. The reader opens a map by its number and reaches no file of another
// number, and every name of the map's number is the map's own (each file is
// claimed by its number, SetPlan_t::AddMap), so the rest of the set is not
// needed to read it.
class SetView_t : public mpl::MapsDatabaseImpl_t {
public:
    SetView_t(const SetMap_t& map, bool packaged) : m_map(map), m_packaged(packaged) {}

    void CopyToDisk(const std::wstring& name, dsk::Directory_t& directory) const override {
        if (Holds(name)) {
            m_map.database->CopyToDisk(name, directory);
        }
    }
    void CopyToFile(const std::wstring& name, const std::wstring& path) const override {
        if (Holds(name)) {
            m_map.database->CopyToFile(name, path);
        }
    }
    bool HasFile(const std::wstring& name) const override { return Holds(name) && m_map.database->HasFile(name); }
    std::vector<std::wstring> GetFileNames() const override { return m_map.files; }
    std::vector<std::wstring> GetMapNames() const override {
        std::vector<std::wstring> names;
        for (const std::wstring& name : m_map.files) {
            if (EntryOf(name) != Entry_t::None) {
                names.push_back(NumberOf(name));
            }
        }
        return names;
    }
    std::vector<std::wstring> GetIndexNames() const override { return {}; }
    std::vector<std::wstring> GetSortNames() const override { return {}; }
    fil::FilePtr_t OpenFile(const std::wstring& name) const override {
        if (!Holds(name)) {
            throw fil::FileNotFound_t(__FILE__, __LINE__, name);
        }
        return m_map.database->OpenFile(name);
    }
    std::wstring GetName() const override { return m_map.database->GetName(); }
    bool HasFiles() const override { return !m_map.files.empty(); }
    bool IsPackaged() const override { return m_packaged; }

private:
    bool Holds(const std::wstring& name) const {
        return std::find(m_map.files.begin(), m_map.files.end(), name) != m_map.files.end();
    }

    const SetMap_t& m_map;
    bool m_packaged;
};

// Runs a read of a product's files: what the reader, the medium or the files
// raise is the product's damage (or its folder gone); a disc the user would
// not insert ends the thread.
template <typename Read_t>
void ReadingProduct(const tdb::Product_t& product, const wdb::Map_t& map, Read_t read) {
    try {
        read();
    } catch (const fil::MediaUnavailable_t&) {
        throw glo::ExitThread_t();
    } catch (const win::FileNotFound_t&) {
        RaiseDamagedProduct(__FILE__, __LINE__, product, map);
    } catch (const mpl::Exception_t&) {
        // The map's folder or image is missing, holds no map, or a map the
        // reader cannot open.
        RaiseDamagedProduct(__FILE__, __LINE__, product, map);
    } catch (const fil::FileError_t&) {
        // A listed subfile that cannot be read, or named as no map set can
        // hold it.
        RaiseDamagedProduct(__FILE__, __LINE__, product, map);
    } catch (const dsk::BadStream_t&) {
        // The product's image is damaged, or cut short where a subfile lies.
        RaiseDamagedProduct(__FILE__, __LINE__, product, map);
    }
}

// Every subfile the product lists that goes into the set is there, of the
// listed size: the room was planned from those sizes.
void CheckListedSizes(const mpl::MapsDatabaseIntf_t& database, const tdb::LeafRegion_t* listed,
                      const std::vector<std::wstring>& names, const tdb::Product_t& product, const wdb::Map_t& map) {
    if (listed == nullptr || listed->GetSubfiles().empty() || listed->GetSubfiles().front().name.empty()) {
        return;
    }
    for (const tdb::LeafRegion_t::Subfile_t& subfile : listed->GetSubfiles()) {
        if (std::find(names.begin(), names.end(), subfile.name) == names.end()) {
            continue;
        }
        if (!database.HasFile(subfile.name) || database.OpenFile(subfile.name)->GetSize() != subfile.size) {
            RaiseDamagedProduct(__FILE__, __LINE__, product, map);
        }
    }
}

// The families' own files go in under the family id: claimed first, so that a
// map subfile of such a name is told as a clash.
void ClaimFamilyFiles(SetPlan_t& plan, const wdb::Database_t& selection, const win::Event_t& abort) {
    for (const std::uint16_t id : CollectSelectedFamilies(selection, abort)) {
        const tdb::Family_t* family = tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(id);
        if (family == nullptr) {
            continue;
        }
        std::vector<std::wstring> extensions;
        if (family->GetMapDirectoryPath().IsSet()) {
            extensions = {L"MDR", L"SRT"};
        }
        if (family->GetTrafficFilePath().IsSet()) {
            extensions.push_back(L"TRF");
        }
        for (const std::wstring& extension : extensions) {
            const std::wstring name = FamilyFileName(id, extension);
            plan.Claim(name, SetFileOwner_t{name, family->GetName()});
        }
    }
}

}  // namespace

void RaiseDamagedProduct(const char* file, unsigned line, const tdb::Product_t& product, const wdb::Map_t& map) {
    if (IsUnreachable(product.GetLocation())) {
        throw FolderUnreachable_t(file, line, product.GetLocation());
    }
    throw tdb::BadProductInstallation_t(file, line, map.GetText2());
}

void RaiseDamagedFamily(const char* file, unsigned line, const tdb::Family_t& family, const std::wstring& path) {
    const std::wstring folder = FolderOf(path);
    if (IsUnreachable(folder)) {
        throw FolderUnreachable_t(file, line, folder);
    }
    throw tdb::BadProductInstallation_t(file, line, family.GetName());
}

// ------------------------------------------------------------------ the plan

SetPlan_t::SetPlan_t(bool includeElevation) : m_withoutElevation(!includeElevation), m_routeCalcData(RouteCalcData()) {
    Claim(L"CHARTBAY.CBX", SetFileOwner_t{L"CHARTBAY.CBX", L"CHARTBAY.CBX"});
}

void SetPlan_t::Claim(const std::wstring& name, const SetFileOwner_t& owner) {
    const auto [entry, added] = m_names.emplace(name, owner);
    if (!added) {
        throw MapsClash_t(__FILE__, __LINE__, name, entry->second, owner);
    }
}

SetMap_t SetPlan_t::AddMap(tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort,
                           const tdb::Product_t& product, const wdb::Map_t& map) {
    const tdb::LeafRegion_t* listed = ListedMapOf(product, map);
    SetMap_t added;
    ReadingProduct(product, map, [&] {
        added.database = mpl::OpenMapsDatabase(
            product, mpl::ImageNameOf(map.GetRegionNumber()), DiskPromptText(product.GetFamilyName()),
            glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new DiskPrompter_t(messageBox)), abort);
        added.files = MapFileNames(*added.database, listed, !m_routeCalcData || product.IsRoutingWithheld(),
                                   m_withoutElevation);
        CheckListedSizes(*added.database, listed, added.files, product, map);
    });

    // Its map entries, all of one way: a map the set cannot open by a number
    // is not in the set at all.
    std::vector<std::wstring> entries;
    bool packaged = false;
    for (const std::wstring& name : added.files) {
        const Entry_t entry = EntryOf(name);
        if (entry == Entry_t::None) {
            continue;
        }
        if (!entries.empty() && packaged != (entry == Entry_t::Packaged)) {
            RaiseDamagedProduct(__FILE__, __LINE__, product, map);
        }
        packaged = entry == Entry_t::Packaged;
        entries.push_back(name);
    }
    if (entries.empty()) {
        RaiseDamagedProduct(__FILE__, __LINE__, product, map);
    }
    added.entry = entries.front();

    const SetFileOwner_t owner{map.GetName(), map.GetText2()};
    for (const std::wstring& name : added.files) {
        Claim(name, owner);
    }
    // Every file is claimed by its number, not only the map entries: the
    // reader takes each file of a map's number as that map's, so a subfile a
    // product lists under another map's number would be that map's on the
    // device.
    std::set<std::wstring> numbers;
    for (const std::wstring& name : added.files) {
        if (name.find(L'.') != 0) {
            numbers.insert(NumberOf(name));
        }
    }
    for (const std::wstring& number : numbers) {
        const auto [taken, claimed] = m_numbers.emplace(number, owner);
        if (!claimed) {
            throw MapNumberClash_t(__FILE__, __LINE__, taken->first, taken->second, owner);
        }
    }
    if (!m_anyMap) {
        m_anyMap = true;
        m_packaged = packaged;
        m_firstOfWay = owner;
    } else if (packaged != m_packaged) {
        throw packaged ? MixedMaps_t(__FILE__, __LINE__, owner, m_firstOfWay)
                       : MixedMaps_t(__FILE__, __LINE__, m_firstOfWay, owner);
    }

    ReadingProduct(product, map, [&] {
        const mpl::MapsDatabasePtr_t view(new SetView_t(added, m_packaged));
        for (const std::wstring& entry : entries) {
            const mpl::Map_t opened(product.GetId(), view, NumberOf(entry), std::wstring());
        }
    });
    return added;
}

void SetPlan_t::CopyMap(const SetMap_t& added, dsk::Directory_t& root, const tdb::Product_t& product,
                        const wdb::Map_t& map) {
    ReadingProduct(product, map, [&] {
        for (const std::wstring& name : added.files) {
            added.database->CopyToDisk(name, root);
        }
    });
}

std::wstring SetPlan_t::ClaimTypeFile(const std::wstring& path, const tdb::Family_t& family) {
    std::wstring name = glo::ToUpper(InstalledFileName(path), glo::DefaultLocale());
    if (!dsk::Directory_t::CanHold(name) || IsTaken(name)) {
        // Eight digits hold the family id plus 65536 more than a thousand
        // times over: far more names than a set can have taken.
        for (std::uint32_t number = family.GetId(); number <= 99999999; number += 0x10000) {
            wchar_t digits[16];
            std::swprintf(digits, 16, L"%08u.TYP", static_cast<unsigned>(number));
            name = digits;
            if (!IsTaken(name)) {
                break;
            }
        }
    }
    Claim(name, SetFileOwner_t{name, family.GetName()});
    return name;
}

// ----------------------------------------------------------------- the check

void CheckSelectedMaps(tui::MessageBoxIntf_t& messageBox, const win::Event_t& abort,
                       const wdb::Database_t& selection, bool includeElevation) {
    SetPlan_t plan(includeElevation);
    ClaimFamilyFiles(plan, selection, abort);
    for (const wdb::Map_t& map : selection.GetMaps()) {
        if (abort.Wait(0)) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        plan.AddMap(messageBox, abort, InstalledProductOf(map), map);
    }
    // The type files go in last, under names the set has free then.
    const TypeBuilder_t types(abort, selection);
    for (std::size_t i = 0; i < types.GetFiles().size(); ++i) {
        plan.ClaimTypeFile(types.GetFiles()[i], types.GetFamilies()[i].get());
    }
}

}  // namespace dvx
