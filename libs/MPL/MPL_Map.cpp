/*
 * Opens maps and traffic files through the map reader and ties their closing to object lifetime.
 * Both Open forms of Map_t go through OpenWith, which drops the previous map, opens into a fresh
 * work area and then settles code page, locale and search filters. Copies of a Map_t share one
 * work area, and its destructor closes the reader's map when the last holder lets go. Map
 * information is read on first demand and kept by each Map_t until Close.
 */
#include "MPL_Map.h"

#include "MPL_Exception.h"
#include "MPL_Locale.h"
#include "TDB_InstalledProducts.h"
#include "WIN_Locale.h"

namespace mpl {

namespace {

std::string Ascii(const std::wstring& text) { return glo::WideToNarrow(text, glo::AsciiCodePage); }

}  // namespace

// ---------------------------------------------------------------- work area

MapWorkArea_t::MapWorkArea_t() { MDB_init_work_area(this); }

MapWorkArea_t::~MapWorkArea_t() {
    // The tree subfile alone tells an open map: a map may carry the id 0, and
    // its buffers must still be freed.
    if (!tre.file.IsNull()) {
        MDB_close_map(this);
    }
}

// --------------------------------------------------------------------- map

Map_t::Map_t() : m_locale(win::LocaleUserDefault) {}

Map_t::Map_t(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
             const std::wstring& sortName)
    : m_locale(win::LocaleUserDefault) {
    Open(productId, database, mapName, sortName);
}

Map_t::Map_t(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
             const MDB_srt_info_type& sortRecord)
    : m_locale(win::LocaleUserDefault) {
    Open(productId, database, mapName, sortRecord);
}

Map_t::~Map_t() { Close(); }

// The copy shares the other's work area instead of opening the map again, so a change made to it
// through one is seen by both. Map information is not taken over; GetMapInfo reads it anew for
// this object.
Map_t& Map_t::operator=(const Map_t& other) {
    if (this != &other) {
        const glo::SmartPtr_t<MapWorkArea_t> shared = other.m_workArea;
        m_productId = other.m_productId;
        m_locale = other.m_locale;
        // Close leaves the product id and locale alone, so they may be set before it. The work
        // area and m_open must be set after it, or it would reset them.
        Close();
        m_workArea = shared;
        m_open = other.m_open;
    }
    return *this;
}

void Map_t::Open(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
                 const std::wstring& sortName) {
    OpenWith(productId, database, mapName, &sortName, nullptr);
}

void Map_t::Open(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
                 const MDB_srt_info_type& sortRecord) {
    OpenWith(productId, database, mapName, nullptr, &sortRecord);
}

// The callers pass exactly one of sortName and sortRecord; the other is null. With a record, the
// reader is given no sort name.
void Map_t::OpenWith(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
                     const std::wstring* sortName, const MDB_srt_info_type* sortRecord) {
    Close();
    m_workArea = glo::SmartPtr_t<MapWorkArea_t>(new MapWorkArea_t());
    m_productId = productId;
    const MapImageRef_t image(database, std::wstring(), tdb::FamilyIdOf(productId));
    const std::string map = Ascii(mapName);
    const std::string sort = sortName != nullptr ? Ascii(*sortName) : std::string();
    const int rc = MDB_open_map(m_workArea.Get(), map.c_str(), sortName != nullptr ? sort.c_str() : nullptr, image);
    if (rc != 0) {
        std::wstring message = L"Image: " + database->GetName() + L"\n" + L"Map: " + mapName + L"\n";
        if (sortName != nullptr) {
            message += L"Sort: " + *sortName + L"\n";
        }
        throw MdbException_t(__FILE__, __LINE__, rc, message);
    }
    // Reached only when the reader succeeded, so after a failed open GetMapId and GetMapInfo still
    // assert.
    m_open = true;
    if (sortRecord != nullptr) {
        m_workArea->srt = *sortRecord;
    }
    // Must come before the locale is chosen: CodePageToLocale would answer 1024 for code page 0.
    if (m_workArea->lbl.code_page == 0) {
        m_workArea->lbl.code_page = 1252;
    }
    m_locale = CodePageToLocale(m_workArea->lbl.code_page);
    for (MapFilter_t& filter : m_workArea->search.filters) {
        filter.SetMode(MapFilter_t::Include);
        filter.Clear();
    }
}

// Gives up only this object's hold on the work area; other copies keep using the map.
void Map_t::Close() {
    m_workArea = glo::SmartPtr_t<MapWorkArea_t>();
    m_open = false;
    m_mapInfo.Reset();
    m_texts.clear();
}

MDB_work_area_tag_type& Map_t::GetWorkArea() const {
    GLO_ASSERT(!m_workArea.IsNull());
    return *m_workArea;
}

std::uint32_t Map_t::GetMapId() const {
    GLO_ASSERT(m_open);
    return GetWorkArea().map_number;
}

const MDB_map_info_type& Map_t::GetMapInfo() {
    GLO_ASSERT(m_open);
    // Only a successful read is stored, so a call after a failure asks the reader again.
    if (!m_mapInfo.IsSet()) {
        MDB_map_info_type info;
        const int rc = MDB_read_map_info(m_workArea.Get(), &info, 0, nullptr);
        if (rc != 0) {
            throw MdbException_t(__FILE__, __LINE__, rc, L"Map: " + std::to_wstring(GetMapId()) + L"\n");
        }
        m_mapInfo = info;
    }
    return m_mapInfo.Get();
}

std::uint16_t Map_t::GetCodePage() const {
    const std::uint16_t codePage = GetWorkArea().lbl.code_page;
    // Repeats the default because a work area whose open failed exists but did not reach the one
    // in OpenWith.
    return codePage == 0 ? 1252 : codePage;
}

// ------------------------------------------------------------ traffic file

TrafficFile_t::TrafficFile_t(const std::wstring& path) {
    const glo::SplitPath_t parts(path);
    // No database is involved here: the reference carries the folder, and the reader gets the bare
    // file name.
    const MapImageRef_t image(MapsDatabasePtr_t(), parts.GetDrive() + parts.GetDirectory(), 0);
    const std::string name = Ascii(parts.GetFileName());
    // A missing or foreign file leaves the record unopened; the trimmer that
    // receives it finds out.
    if (MDB_trf_open(&m_record, name.c_str(), image) != 0 && !m_record.file.IsNull()) {
        MDB_trf_close(&m_record);
    }
}

TrafficFile_t::~TrafficFile_t() {
    // Either member alone is reason to close, so a record that holds a table but no file is also
    // released.
    if (!m_record.file.IsNull() || m_record.map_table != nullptr) {
        MDB_trf_close(&m_record);
    }
}

// -------------------------------------------------------------------- box

geo::Box_t ToBox(std::int32_t north, std::int32_t east, std::int32_t south, std::int32_t west) {
    // The north-east corner goes first, then the south-west. All four arguments have the same
    // type, so a swapped pair would compile unnoticed.
    return geo::Box_t(geo::Position_t(north, east), geo::Position_t(south, west));
}

geo::Box_t ToBox(const MDB_map_info_type& info) { return ToBox(info.north, info.east, info.south, info.west); }

}  // namespace mpl
