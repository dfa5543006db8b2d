#include "UPD_Updates.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "WIN_HostPath.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace upd {

std::wstring GetUpdateFolder() {
    // The installer found here is started later: the folder must be the
    // user's own, or another user could put a program of theirs in its place.
    // It is kept past the program's end, which is when the installer runs,
    // and lies on disk: an installer is too big for the runtime folder.
    const std::wstring name = L"Vorlix Software Updates/";
    const std::wstring folder = win::GetProgramWorkFolder() + name;
    win::EnsurePrivateFolder(folder);
    win::KeepInProgramWorkFolder(name);
    return folder;
}

std::wstring GetDownloadedUpdatePath() {
    return GetUpdateFolder() + win::ApplicationInfo_t::Get().GetProductName();
}

void DeleteDownloadedUpdate() {
    try {
        const std::string path = win::HostPath(GetDownloadedUpdatePath()).string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            return;
        }
        // A file kept read-only is deleted all the same.
        if (S_ISREG(info.st_mode)) {
            ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
        }
        ::unlink(path.c_str());
    } catch (const win::Error_t&) {
        // A folder that is not the user's own is left alone, as is any other
        // failure: start-up goes on without the clean-up.
    }
}

}  // namespace upd
