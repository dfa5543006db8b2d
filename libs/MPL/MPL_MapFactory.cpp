// Maps by key. A thread's context lives while somebody on that thread holds
// it: a top-level OpenMapByKey builds it and drops it on return, nested calls
// share it. The contexts' map and the sort cache each have their own lock;
// both singletons are built under the process's global lock.

#include "MPL_MapFactory.h"

#include "GLO_String.h"
#include "MPL_Exception.h"
#include "MPL_MapDirectory.h"
#include "MPL_MapIndex.h"
#include "MPL_MdbHooks.h"
#include "MPL_OpenMapsDatabase.h"
#include "MPL_ThreadId.h"
#include "TDB_InstalledProducts.h"
#include "TDB_ProductDir.h"
#include "WIN_CriticalSection.h"
#include "WIN_Encoding.h"
#include "WIN_Event.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace mpl {

// Opens a map from a family id and a map id. The family's index gives the product and image
// number, the thread's context opens that product's sort subfile, and the image's maps are then
// opened in turn until one has the id. SetProduct has to come before OpenMap, which takes both the
// product and the sort record from the context. The class here keeps one counted context per
// thread id; MapFactoryContextRef_t pairs each Acquire with its Release.
class MapFactoryImpl_t : public glo::NonCopyable_t {
public:
    MapFactoryContext_t* Acquire() {
        win::CriticalSectionLock_t lock(m_lock);
        // The subscript adds a null entry for a new thread; should building the context throw, the
        // null stays and the thread's next call fills it.
        auto& context = m_contexts[CurrentThreadId()];
        if (context == nullptr) {
            context = std::make_unique<MapFactoryContext_t>();
        }
        ++context->m_useCount;
        return context.get();
    }

    void Release(MapFactoryContext_t* context) {
        // The count is lowered outside the lock, so a reference must end on the thread that
        // acquired it. With a nested use the count goes 2 to 1 and returns here; the outer use
        // takes it to 0 and goes on to drop the context.
        if (context->m_useCount <= 0 || --context->m_useCount > 0) {
            return;
        }
        win::CriticalSectionLock_t lock(m_lock);
        for (auto entry = m_contexts.begin(); entry != m_contexts.end(); ++entry) {
            if (entry->second.get() == context) {
                // An error while closing is swallowed so that the entry is still erased.
                try {
                    context->Reset();
                } catch (...) {
                }
                m_contexts.erase(entry);
                return;
            }
        }
    }

private:
    win::CriticalSection_t m_lock;
    // Holding contexts by pointer keeps the addresses given to callers valid while other threads
    // add or erase entries.
    std::map<std::uint32_t, std::unique_ptr<MapFactoryContext_t>> m_contexts;
};

namespace {

class SortInfoCache_t {
public:
    // The lock is held through Compute, so threads asking for other products wait too. When
    // Compute throws, nothing is stored and the next call computes again.
    SortInfo_t Get(std::uint32_t productId) {
        win::CriticalSectionLock_t lock(m_lock);
        const auto found = m_entries.find(productId);
        if (found != m_entries.end()) {
            return found->second;
        }
        return m_entries.emplace(productId, Compute(productId)).first->second;
    }

private:
    static SortInfo_t Compute(std::uint32_t productId) {
        SortInfo_t info;
        const MapDirectory_t* directory = GetMapDirectoryOfMap(productId);
        if (directory->IsOpen()) {
            info.sortId = directory->sort_id;
            // The mask drops the top bit: 0x8002 becomes 2.
            info.sortVariant = directory->sort_version & 0x7FFF;
            info.fromMapDirectory = 1;
            info.sortName = directory->sort_name;
            info.codePage = directory->GetCodePage();
            return info;
        }
        const tdb::Product_t& product = tdb::ProductDir_t::Instance().GetProduct(productId);
        GLO_ASSERT(!product.GetBasemapPath().empty());
        const MapsDatabasePtr_t database = OpenBasemapDatabase(product, std::wstring());
        const std::vector<std::wstring> mapNames = database->GetMapNames();
        GLO_ASSERT(!mapNames.empty());
        // The first map, unsorted, is the default. With maps A and B and a first sort subfile B,
        // map B is opened with sort B instead; if no map has that name, the sort name stays empty
        // and SetProduct opens no sort table.
        std::wstring mapName = mapNames.front();
        std::wstring sortName;
        const std::vector<std::wstring> sortNames = database->GetSortNames();
        if (!sortNames.empty() && std::find(mapNames.begin(), mapNames.end(), sortNames.front()) != mapNames.end()) {
            mapName = sortName = sortNames.front();
        }
        Map_t map(productId, database, mapName, sortName);
        info.sortId = map.GetWorkArea().lbl.sort_id;
        info.sortVariant = map.GetWorkArea().lbl.sort_version & 0x7FFF;
        info.fromMapDirectory = 0;
        info.sortName = glo::WStringToNarrow(sortName, glo::AsciiCodePage);
        info.codePage = map.GetCodePage();
        return info;
    }

    win::CriticalSection_t m_lock;
    std::map<std::uint32_t, SortInfo_t> m_entries;
};

// Pads with zeros to eight digits, 42 giving "00000042"; the largest 32-bit number has ten digits
// and still fits the buffer.
std::wstring ImageName(std::uint32_t imageNumber) {
    wchar_t name[16];
    std::swprintf(name, 16, L"%08u", imageNumber);
    return name;
}

}  // namespace

MapFactoryImpl_t& GetMapFactory() {
    win::CriticalSectionLock_t global(glo::GetGlobalLock());
    static MapFactoryImpl_t factory;
    return factory;
}

// The reference is built directly in the caller's object, so one Acquire is matched by exactly one
// Release although the type cannot be copied.
MapFactoryContextRef_t AcquireMapFactoryContext() { return MapFactoryContextRef_t(GetMapFactory().Acquire()); }

MapFactoryContextRef_t::MapFactoryContextRef_t(MapFactoryContext_t* context) : m_context(context) {}

MapFactoryContextRef_t::~MapFactoryContextRef_t() {
    try {
        GetMapFactory().Release(m_context);
    } catch (...) {
    }
}

// ------------------------------------------------------------------ context

MapFactoryContext_t::MapFactoryContext_t() : m_codePage(glo::AsciiCodePage) {}

MapFactoryContext_t::~MapFactoryContext_t() {
    try {
        Reset();
    } catch (...) {
    }
}

void MapFactoryContext_t::Reset() {
    // The file is closed before the record is overwritten, since the record holds the only handle
    // to it here.
    MdbFileClose(&m_sortTable.file);
    m_sortTable = MDB_srt_info_type();
    m_productId = 0;
}

void MapFactoryContext_t::SetProduct(std::uint32_t productId) {
    // Maps of one product in a row share the open sort table. A product whose sort table failed to
    // open is not tried again until Reset or a change of product.
    if (productId == m_productId) {
        return;
    }
    Reset();
    m_productId = productId;
    if (productId == 0) {
        return;
    }
    // A sort table that cannot be opened leaves the new product without one:
    // its maps open unsorted rather than from the previous product's images.
    try {
        const SortInfo_t info = GetSortInfo(productId);
        if (info.sortName.empty()) {
            return;
        }
        const std::uint16_t familyId = tdb::FamilyIdOf(productId);
        MapsDatabasePtr_t database;
        if (info.fromMapDirectory != 0) {
            const tdb::Family_t* family = tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(familyId);
            GLO_ASSERT(family != nullptr);
            const win::Event_t never(true, false);
            database = OpenMapsDatabase(*family, never);
        } else {
            database = OpenBasemapDatabase(tdb::ProductDir_t::Instance().GetProduct(productId), std::wstring());
        }
        const MapImageRef_t reference(database, std::wstring(), familyId);
        const std::string name = info.sortName + ".SRT";
        bool opened = MdbOpenSubfile(reference, &m_sortTable.file, name.c_str()) == 0;
        if (opened) {
            // The open subfile is of use only once the sort of this id and variant is selected in
            // it; a failed selection leaves the file open, so it is closed below.
            opened = MDB_srt_select(&m_sortTable, info.sortId, info.sortVariant) == 0;
        }
        m_codePage = info.codePage;
        if (!opened) {
            MdbFileClose(&m_sortTable.file);
            m_sortTable = MDB_srt_info_type();
        }
    } catch (const glo::Assert_t&) {
        throw;
    } catch (const glo::Exception_t&) {
        MdbFileClose(&m_sortTable.file);
        m_sortTable = MDB_srt_info_type();
    }
}

void MapFactoryContext_t::OpenMap(std::uint32_t imageNumber, const glo::Optional_t<std::uint32_t>& mapId,
                                  const std::wstring& promptSuffix, Map_t& map) {
    try {
        const std::wstring imageName = ImageName(imageNumber);
        const MapsDatabasePtr_t database = OpenMapsDatabase(m_productId, imageName, promptSuffix);
        std::vector<std::wstring> names;
        try {
            names = database->GetMapNames();
        } catch (MapException_t& error) {
            error.AppendMessage(L"Error finding all maps.\n");
            throw;
        }
        // A map's id is known only after it is opened, so the maps are tried in order: looking for
        // id 7 among ids 3 and 7 takes two opens. Without an id the first map is taken.
        for (const std::wstring& name : names) {
            map.Open(m_productId, database, name, m_sortTable);
            if (!mapId.IsSet() || map.GetMapId() == mapId.Get()) {
                return;
            }
        }
        // Otherwise the caller would be left with the last map tried, which has a different id.
        map.Close();
        std::wstring message = L"Couldn't find map in " + imageName + L"\nMap names (" +
                               std::to_wstring(names.size()) + L"):\n";
        for (const std::wstring& name : names) {
            message += name + L", ";
        }
        throw MapException_t(__FILE__, __LINE__, message + L"\n");
    } catch (glo::Exception_t& error) {
        error.AppendMessage(L"Opening map\nMap product, leaf: " + std::to_wstring(m_productId) + L", " +
                            std::to_wstring(imageNumber) + L"\n");
        if (mapId.IsSet()) {
            error.AppendMessage(L"Map id: " + std::to_wstring(mapId.Get()) + L"\n");
        }
        throw;
    }
}

// -------------------------------------------------------------- functions

std::pair<std::uint32_t, std::uint32_t> FindMapInFamily(std::uint16_t familyId, std::uint32_t mapId) {
    try {
        const MapIndexPtr_t index = LoadMapIndex(familyId);
        // Family 0 ends here as well, since its index is empty. The exception starts without text
        // and gets the family and map ids below.
        if (index->GetRecords().empty()) {
            throw MapException_t(__FILE__, __LINE__, std::wstring());
        }
        const MapIndexRecord_t* record = index->Find(mapId);
        if (record == nullptr) {
            throw MapException_t(__FILE__, __LINE__, L"Error finding map in index file.\n");
        }
        // The values are copied out because the record belongs to the index, which this function
        // holds only until it returns.
        return {record->productId, record->imageNumber};
    } catch (glo::Exception_t& error) {
        error.AppendMessage(L"FindMapInFamily\nFamily id: " + std::to_wstring(familyId) + L"\nMap id: " +
                            std::to_wstring(mapId) + L"\n");
        throw;
    }
}

void OpenMapByKey(std::uint16_t familyId, std::uint32_t mapId, Map_t& map) {
    // The lookup comes first, so an unknown key fails before a context is built.
    const auto [productId, imageNumber] = FindMapInFamily(familyId, mapId);
    const MapFactoryContextRef_t context = AcquireMapFactoryContext();
    // A nested call shares the outer holder's context and leaves it at its own product; the holder
    // must call SetProduct again before its next OpenMap.
    context->SetProduct(productId);
    context->OpenMap(imageNumber, glo::Optional_t<std::uint32_t>(mapId), std::wstring(), map);
}

SortInfo_t GetSortInfo(std::uint32_t productId) {
    // The initializer runs once and lets go of the global lock before Get is called. Get takes the
    // cache's lock and then, through the map directory, the global one; holding the global lock
    // here would reverse that order and could deadlock.
    static SortInfoCache_t* cache = [] {
        win::CriticalSectionLock_t global(glo::GetGlobalLock());
        static SortInfoCache_t instance;
        return &instance;
    }();
    return cache->Get(productId);
}

}  // namespace mpl
