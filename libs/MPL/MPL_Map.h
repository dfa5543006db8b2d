#pragma once
// One map of a maps database opened in a reader work area of its own, a
// traffic subfile opened straight from its path, and the reader's map box as
// a geographic box.

#include "GEO_Box.h"
#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "GLO_SmartPtr.h"
#include "GLO_String.h"
#include "MDB_pub_lib_eplt.h"
#include "MPL_MapsDatabaseIntf.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace mpl {

// The reader's record of one open map, shared by the maps that were assigned
// from one another; closes the map in the reader with its last reference.
class MapWorkArea_t : public MDB_work_area_tag_type, public glo::RefCounter_t, public glo::NonCopyable_t {
public:
    // A record for a closed map: file and image references empty, filters
    // empty, every plain value zero.
    MapWorkArea_t();
    ~MapWorkArea_t() override;
};

class Map_t {
public:
    // A closed map of product 0.
    Map_t();
    // Open (below); the sort name may be empty.
    Map_t(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
          const std::wstring& sortName);
    Map_t(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
          const MDB_srt_info_type& sortRecord);
    ~Map_t();
    // Takes the other's product id, locale, work area (shared) and open flag;
    // not its map information.
    Map_t& operator=(const Map_t& other);
    Map_t(const Map_t&) = delete;

    // Opens the map in a new work area: mpl::MdbException_t naming the
    // database, the map (and the sort) when the reader cannot. The three map
    // filters then accept every map.
    void Open(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
              const std::wstring& sortName);
    // The same with a sort subfile that is already open; its record is copied
    // into the work area, sharing its file.
    void Open(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
              const MDB_srt_info_type& sortRecord);
    void Close();

    bool IsOpen() const { return m_open; }
    std::uint32_t GetProductId() const { return m_productId; }
    // glo::Assert_t without a work area.
    MDB_work_area_tag_type& GetWorkArea() const;
    const glo::SmartPtr_t<MapWorkArea_t>& GetWorkAreaPtr() const { return m_workArea; }
    // The id the reader read at the open; glo::Assert_t when not open.
    std::uint32_t GetMapId() const;
    // Read from the reader once per open; glo::Assert_t when not open,
    // mpl::MdbException_t when the reader cannot.
    const MDB_map_info_type& GetMapInfo();
    // 1252 when the map names none; glo::Assert_t without a work area.
    std::uint16_t GetCodePage() const;
    // The user's default locale until an open sets the map's.
    glo::LocaleId_t GetLocale() const { return m_locale.Get(); }

private:
    void OpenWith(std::uint32_t productId, const MapsDatabasePtr_t& database, const std::wstring& mapName,
                  const std::wstring* sortName, const MDB_srt_info_type* sortRecord);

    std::uint32_t m_productId = 0;
    glo::SmartPtr_t<MapWorkArea_t> m_workArea;
    bool m_open = false;
    glo::Optional_t<glo::LocaleId_t> m_locale;
    glo::Optional_t<MDB_map_info_type> m_mapInfo;
    std::list<std::wstring> m_firstList;
    std::list<std::wstring> m_secondList;
    std::map<std::uint32_t, std::wstring> m_texts;
};

// A traffic subfile opened from a path, for the traffic trimmer. A missing
// file, or one that is no traffic subfile, leaves the record without an open
// file (no exception): the trimmer finds out.
class TrafficFile_t : public glo::NonCopyable_t {
public:
    explicit TrafficFile_t(const std::wstring& path);
    ~TrafficFile_t();

    MDB_trf_type& GetRecord() { return m_record; }
    bool IsOpen() const { return !m_record.file.IsNull(); }

private:
    MDB_trf_type m_record;
};

// The reader's box (north, east, south, west) as a geographic box without
// altitude; glo::OutOfRange_t for a latitude beyond the poles.
geo::Box_t ToBox(std::int32_t north, std::int32_t east, std::int32_t south, std::int32_t west);
geo::Box_t ToBox(const MDB_map_info_type& info);

}  // namespace mpl
