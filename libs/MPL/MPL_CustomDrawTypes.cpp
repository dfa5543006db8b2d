// Custom draw types per family and thread. The cache's lock is held for the
// whole lookup, the catalogue's question and the file's open included; an
// entry is stored before the file is opened, so a file that cannot be
// opened is reported to the first caller only.

#include "MPL_CustomDrawTypes.h"

#include "GLO_String.h"
#include "MPL_Exception.h"
#include "MPL_MdbHooks.h"
#include "MPL_ThreadId.h"
#include "TDB_InstalledProducts.h"
#include "WIN_CriticalSection.h"

#include <map>
#include <memory>
#include <utility>

namespace mpl {

namespace {

// Leaves and misses are answers, not errors.
constexpr std::int32_t Tolerant = 1;

class CustomDrawTypesCache_t {
public:
    CustomDrawTypes_t* Get(std::uint16_t familyId) {
        win::CriticalSectionLock_t lock(m_lock);
        const Key_t key(familyId, CurrentThreadId());
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            return found->second.get();
        }
        CustomDrawTypes_t* types =
            m_entries.emplace(key, std::make_unique<CustomDrawTypes_t>()).first->second.get();
        const tdb::Family_t* family = tdb::InstalledProducts_t::Instance().GetFamilies().FindFamily(familyId);
        if (family != nullptr && family->GetDrawTypesFilePath().IsSet()) {
            types->Open(family->GetDrawTypesFilePath().Get());
        }
        return types;
    }

private:
    using Key_t = std::pair<std::uint16_t, std::uint32_t>;

    win::CriticalSection_t m_lock;
    std::map<Key_t, std::unique_ptr<CustomDrawTypes_t>> m_entries;
};

}  // namespace

CustomDrawTypes_t::~CustomDrawTypes_t() {
    try {
        Close();
    } catch (...) {
    }
}

void CustomDrawTypes_t::GetArea(std::int32_t type, std::int32_t subtype,
                                glo::Optional_t<MDB_typ_carea_type>& area) const {
    area.Reset();
    if (!IsOpen()) {
        return;
    }
    MDB_typ_carea_type record;
    const int rc = MDB_typ_get_area(this, type, subtype, &record);
    MPL_CHECK_MDB(rc, Tolerant, 0);
    if (rc == 0) {
        area = record;
    }
}

void CustomDrawTypes_t::GetLine(std::int32_t type, std::int32_t subtype,
                                glo::Optional_t<MDB_typ_cline_type>& line) const {
    line.Reset();
    if (!IsOpen()) {
        return;
    }
    MDB_typ_cline_type record;
    const int rc = MDB_typ_get_line(this, type, subtype, &record);
    MPL_CHECK_MDB(rc, Tolerant, 0);
    if (rc == 0) {
        line = record;
    }
}

void CustomDrawTypes_t::GetPoint(std::int32_t type, std::int32_t subtype, CustomPoint_t& point) const {
    if (!IsOpen()) {
        return;
    }
    MDB_typ_cpnt_info_type record;
    const int rc = MDB_typ_get_point(this, type, subtype, &record);
    MPL_CHECK_MDB(rc, Tolerant, 0);
    if (rc == 0) {
        point.info = record;
    }
}

bool CustomDrawTypes_t::GetLabel(std::uint32_t label, char* buffer, std::uint32_t size) const {
    if (!IsOpen()) {
        return false;
    }
    const int rc = MDB_typ_read_label(this, label, MdbGetLanguage(), buffer, size);
    MPL_CHECK_MDB(rc, Tolerant, 0);
    return rc == 0;
}

void CustomDrawTypes_t::Open(const std::wstring& path) {
    Close();
    const glo::SplitPath_t parts(path);
    const std::string name = glo::WStringToNarrow(parts.GetFileName(), glo::AsciiCodePage);
    const MapImageRef_t folder(MapsDatabasePtr_t(), parts.GetDrive() + parts.GetDirectory(), 0);
    const int rc = MDB_typ_open(this, name.c_str(), folder);
    if (rc != 0) {
        throw MdbException_t(__FILE__, __LINE__, rc, L"Path: " + path + L"\n");
    }
}

void CustomDrawTypes_t::Close() { MDB_typ_close(this); }

CustomDrawTypes_t* GetCustomDrawTypes(std::uint16_t familyId) {
    // Built on the first call, safely when two threads come at once; freed
    // at exit, closing every context.
    static CustomDrawTypesCache_t cache;
    return cache.Get(familyId);
}

}  // namespace mpl
