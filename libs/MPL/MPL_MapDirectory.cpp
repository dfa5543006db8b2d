// Map directories: the family's index and sort subfiles in the reader's map
// set record, one per family and thread. The cache is entered under the
// process's global lock and then its own, always in that order; the open
// happens under both (a family's database never prompts).

#include "MPL_MapDirectory.h"

#include "GLO_Exception.h"
#include "MPL_Exception.h"
#include "MPL_Locale.h"
#include "MPL_MdbHooks.h"
#include "MPL_OpenMapsDatabase.h"
#include "MPL_ThreadId.h"
#include "TDB_Exception.h"
#include "TDB_InstalledProducts.h"
#include "WIN_CriticalSection.h"
#include "WIN_Event.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace mpl {

namespace {

// The sort subfile that goes with the index: the same name exactly.
bool HasSortNamed(const std::vector<std::wstring>& sortNames, const std::wstring& name) {
    // Ordered as unsigned code units, as the database lists them.
    const auto less = [](const std::wstring& a, const std::wstring& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
            return static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(y);
        });
    };
    return std::binary_search(sortNames.begin(), sortNames.end(), name, less);
}

class MapDirectoryCache_t {
public:
    ~MapDirectoryCache_t() {
        for (auto& entry : m_entries) {
            try {
                entry.second->Close();
                entry.second.reset();
            } catch (...) {
            }
        }
    }

    MapDirectory_t* Get(std::uint16_t familyId) {
        win::CriticalSectionLock_t lock(m_lock);
        const Key_t key(familyId, CurrentThreadId());
        auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            found = m_entries.emplace(key, Make(familyId)).first;
        }
        GLO_ASSERT(found->second != nullptr);
        return found->second.get();
    }

private:
    using Key_t = std::pair<std::uint16_t, std::uint32_t>;

    static std::unique_ptr<MapDirectory_t> Make(std::uint16_t familyId) {
        if (familyId == 0) {
            return std::make_unique<MapDirectory_t>();
        }
        const tdb::Family_t* family = tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(familyId);
        if (family == nullptr) {
            throw tdb::Exception_t(__FILE__, __LINE__, L"Looking for Family ID: " + std::to_wstring(familyId));
        }
        if (!family->GetMapDirectoryPath().IsSet()) {
            return std::make_unique<MapDirectory_t>();
        }
        // A family's database never waits for a disk: nothing sets the event.
        const win::Event_t never(true, false);
        const MapsDatabasePtr_t database = OpenMapsDatabase(*family, never);
        const std::vector<std::wstring> names = database->GetIndexNames();
        if (names.empty()) {
            throw MapException_t(__FILE__, __LINE__,
                                 L"No map directory files found.\nFamily: " + std::to_wstring(familyId) +
                                     L"\nMdr file name: " + family->GetMapDirectoryPath().Get() + L"\n");
        }
        return std::make_unique<MapDirectory_t>(familyId, database, names.front());
    }

    win::CriticalSection_t m_lock;
    std::map<Key_t, std::unique_ptr<MapDirectory_t>> m_entries;
};

}  // namespace

MapDirectory_t::MapDirectory_t(std::uint16_t familyId, const glo::SmartPtr_t<const MapsDatabaseIntf_t>& database,
                               const std::wstring& indexName) {
    Open(familyId, database, indexName);
}

MapDirectory_t::~MapDirectory_t() {
    try {
        Close();
    } catch (...) {
    }
}

void MapDirectory_t::Open(std::uint16_t familyId, const glo::SmartPtr_t<const MapsDatabaseIntf_t>& database,
                          const std::wstring& indexName) {
    Close();
    const bool sorted = HasSortNamed(database->GetSortNames(), indexName);
    const MapImageRef_t reference(database, std::wstring(), familyId);
    const std::string name = glo::WStringToNarrow(indexName, glo::AsciiCodePage);
    MPL_CHECK_MDB(MDB_mdr_open(this, name.c_str(), sorted ? name.c_str() : nullptr, reference), 0, 0);
    try {
        if (code_page == 0) {
            code_page = 1252;
        }
        m_locale = CodePageToLocale(code_page);
        const MDB_mdr_section_type& table = sections[16];
        if (std::uint64_t(table.record_size) * table.count != 0) {
            // The size in 64 bits, and inside the index subfile: a damaged
            // header must not size the buffer or the read.
            const std::uint32_t size = MDB_mdr16_size(this);
            if (size == 0) {
                throw MdbException_t(__FILE__, __LINE__, 1,
                                     L"Section 16 of " + indexName + L" lies outside the index file.\n");
            }
            m_sectionTable.reset(new (std::nothrow) std::uint8_t[size]);
            GLO_ASSERT(m_sectionTable != nullptr);
            section16 = m_sectionTable.get();
            MPL_CHECK_MDB(MDB_mdr16_load(this), 0, 0);
        }
    } catch (...) {
        Close();
        throw;
    }
}

void MapDirectory_t::Close() {
    MdbCloseMap(this);
    MDB_mdr_close(this);
    image = MapImageRef_t();
    section16 = nullptr;
    m_sectionTable.reset();
    m_locale.Reset();
}

MapDirectory_t* GetMapDirectory(std::uint16_t familyId) {
    win::CriticalSectionLock_t global(glo::GetGlobalLock());
    static MapDirectoryCache_t cache;
    return cache.Get(familyId);
}

MapDirectory_t* GetMapDirectoryOfMap(std::uint32_t productId) { return GetMapDirectory(tdb::FamilyIdOf(productId)); }

}  // namespace mpl
