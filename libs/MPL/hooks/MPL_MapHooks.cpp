// The map reader's map-set hooks for the programs: the one map of a map set
// that is open, found by key through the map factory. The set holds a
// reference to the map's own work area rather than a copy of it, so the
// reader's buffers of that map have one owner.

#include "MPL_Exception.h"
#include "MPL_Map.h"
#include "MPL_MapFactory.h"
#include "MPL_MdbHooks.h"

namespace mpl {

int MdbCloseMap(MDB_mdr_type* map_set) {
    if (map_set != nullptr && map_set->open_map != nullptr) {
        // Every map a program's map set holds was attached below.
        auto* area = static_cast<MapWorkArea_t*>(map_set->open_map);
        map_set->open_map = nullptr;
        if (area->ReleaseRef()) {
            delete area;
        }
    }
    return 0;
}

int MdbOpenMap(MDB_mdr_type* map_set, std::uint32_t map_number, int /*unused*/) {
    MdbCloseMap(map_set);
    std::uint32_t id = 0;
    const int rc = MDB_mdr1_read_map_id(map_set, map_number, &id);
    if (rc != 0) {
        return rc;
    }
    Map_t map;
    try {
        OpenMapByKey(map_set->image.familyId, id, map);
    } catch (const Exception_t&) {
        return 1;
    }
    MapWorkArea_t* area = map.GetWorkAreaPtr().GetUnchecked();
    area->AddRef();
    map_set->open_map = area;
    if (MdbFileIsOpen(map_set->sort.file) && !MdbFileIsOpen(area->srt.file)) {
        area->srt.file = map_set->sort.file;
        const int sorted = MDB_srt_select(&area->srt, area->lbl.sort_id, area->lbl.sort_version & 0x7FFF);
        if (sorted != 0) {
            MdbCloseMap(map_set);
            return sorted;
        }
    }
    return 0;
}

}  // namespace mpl
