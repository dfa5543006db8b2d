/*
 * Checks that the desktop's three libraries load, the conduit manager first because its answer
 * gives the folder of the other two. A Libraries_t stores nothing, so it stands for a check made
 * at the moment it was built, and IsPalmDesktopInstalled turns its exceptions into a bool.
 */
#include "PLM_Libraries.h"

#include "PLM_Desktop.h"
#include "PLM_Exception.h"
#include "PLM_Utilities.h"
#include "WIN_HostPath.h"

#include <filesystem>

namespace plm {

namespace {

constexpr std::int32_t PathBufferSize = 260;

// A null desktop counts as a library that does not load, so after the first test the constructor
// can use the pointer unchecked.
bool Loads(DesktopIntf_t* desktop, const std::wstring& path) {
    return desktop != nullptr && desktop->LoadsLibrary(path);
}

}  // namespace

Libraries_t::Libraries_t() {
    DesktopIntf_t* desktop = GetDesktop();
    if (!Loads(desktop, L"CondMgr.dll")) {
        throw PalmMissing_t(__FILE__, __LINE__);
    }
    std::wstring desktopFile;
    try {
        desktopFile = impl::ReadText(
            [&](char* buffer, std::int32_t* size) { return desktop->CondMgrGetDesktopPath(buffer, size); },
            PathBufferSize, [](std::int32_t result) { return result == 0; }, __FILE__, __LINE__);
    } catch (const Error_t&) {
        // A conduit manager that cannot name its folder is reported as missing, not by its result
        // code.
        throw PalmMissing_t(__FILE__, __LINE__);
    }
    // Drive and folder of the file the conduit manager names, with its
    // separator: the other two libraries are taken from there only.
    const std::wstring folder = win::WidePath(win::HostPath(desktopFile).parent_path()) + L"/";
    if (!Loads(desktop, folder + L"UserData.dll")) {
        throw UserDataMissing_t(__FILE__, __LINE__);
    }
    if (!Loads(desktop, folder + L"InstAide.dll")) {
        throw InstaideMissing_t(__FILE__, __LINE__);
    }
}

Libraries_t::~Libraries_t() = default;

bool IsPalmDesktopInstalled() {
    try {
        const Libraries_t libraries;
        return true;
    } catch (const Exception_t&) {
        return false;
    }
}

}  // namespace plm
