#include "PLM_Libraries.h"

#include "GLO_Exception.h"
#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "WIN_Library.h"

#include <algorithm>

namespace plm {

namespace {

// The installed desktop stand-in answers for its libraries; without one they
// are looked for by their names.
bool HasLibrary(const std::wstring& name) {
    DesktopIntf_t* desktop = GetDesktop();
    return desktop != nullptr ? desktop->HasLibrary(name) : win::CanLoadLibrary(name);
}

}  // namespace

Libraries_t::Libraries_t() {
    if (!HasLibrary(L"CondMgr.dll")) {
        throw PalmMissing_t(__FILE__, __LINE__);
    }
    if (!HasLibrary(L"UserData.dll")) {
        throw UserDataMissing_t(__FILE__, __LINE__);
    }
    if (!HasLibrary(L"InstAide.dll")) {
        throw InstaideMissing_t(__FILE__, __LINE__);
    }
}

Libraries_t::~Libraries_t() = default;

bool IsPalmDesktopInstalled() {
    return HasLibrary(L"CondMgr.dll") && HasLibrary(L"UserData.dll") && HasLibrary(L"InstAide.dll");
}

std::vector<std::wstring> GetHotSyncUserNames() {
    DesktopIntf_t* desktop = GetDesktop();
    // Libraries found by name but no stand-in to answer for them.
    GLO_ASSERT(desktop != nullptr);
    std::vector<std::wstring> names = desktop->GetUserNames();
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace plm
