/*
 * Joins the running application's product name and version text with a blank between.
 */
#include "impl/GPXEX_ExportSteps.h"

#include "WIN_Utilities.h"

namespace gpxex::impl {

std::wstring CreatorText() {
    const win::ApplicationInfo_t& info = win::ApplicationInfo_t::Get();
    return info.GetProductName() + L" " + info.GetVersionText();
}

}  // namespace gpxex::impl
