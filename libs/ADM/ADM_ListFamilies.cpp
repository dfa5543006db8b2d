// The record families that read and write the program's ADM lists. A content
// type without one is refused by the reader and the writer.
#include "ADM_ListFamily.h"

namespace adm {

const ListFamilies_t& GetListFamilies() {
    static const ListFamilies_t families;
    return families;
}

}  // namespace adm
