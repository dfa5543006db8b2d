// The build stamps alone in this file: the compiler's date and time change on
// every compilation, and nothing else should be compiled again for them.
#include "WIN_BuildInfo.h"
#include "impl/WIN_ResourceTables.h"

namespace win::impl {

const BuildStamps_t& ProgramBuildStamps() {
    static const BuildStamps_t stamps = {__DATE__, __TIME__, WIN_BUILDER, WIN_OFFICIAL_BUILDER};
    return stamps;
}

}  // namespace win::impl
