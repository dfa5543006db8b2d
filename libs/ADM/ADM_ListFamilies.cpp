// The record families that read and write the program's ADM lists.
#include "ADM_ListFamily.h"

namespace adm {

const ListFamilies_t& GetListFamilies() {
    static const ListFamilies_t families{&GetWaypointListFamily(), &GetRouteListFamily(), &GetTrackListFamily()};
    return families;
}

}  // namespace adm
