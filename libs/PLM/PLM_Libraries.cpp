#include "PLM_Libraries.h"

#include "GLO_Exception.h"
#include "PLM_Exception.h"
#include "WIN_Library.h"

namespace plm {

// The libraries are looked for by their names; a machine without them (every
// machine until the Palm layer brings its stand-in) has no Palm desktop.
Libraries_t::Libraries_t() {
    if (!win::CanLoadLibrary(L"CondMgr.dll")) {
        throw PalmMissing_t(__FILE__, __LINE__);
    }
    if (!win::CanLoadLibrary(L"UserData.dll")) {
        throw UserDataMissing_t(__FILE__, __LINE__);
    }
    if (!win::CanLoadLibrary(L"InstAide.dll")) {
        throw InstaideMissing_t(__FILE__, __LINE__);
    }
}

Libraries_t::~Libraries_t() = default;

bool IsPalmDesktopInstalled() {
    return win::CanLoadLibrary(L"CondMgr.dll") && win::CanLoadLibrary(L"UserData.dll") &&
           win::CanLoadLibrary(L"InstAide.dll");
}

// Reached only with the libraries loaded, which no machine has yet.
std::vector<std::wstring> GetHotSyncUserNames() { throw glo::Assert_t(__FILE__, __LINE__); }

}  // namespace plm
