#pragma once
// Folder helpers shared inside the WIN module.

#include <sys/types.h>

#include <functional>
#include <string>

namespace win::impl {

// The user's home folder: $HOME when it is an absolute path (a relative one
// would put the user's files in whatever folder the program runs in), else
// the home the password database gives, else "/".
std::string HomeFolder();

// Makes sure a folder (path ending in "/") exists for this user alone:
// created with mode 0700; an existing one must be a folder (not a link) owned
// by the effective user, else win::FileError_t 5 naming it.
void EnsurePrivateFolder(const std::wstring& path);
// The same; true when this call made the folder.
bool MakePrivateFolder(const std::wstring& path);
// The same without the error for a name taken by anything but a folder of
// the user's own: Taken then, and nothing was written there. Other failures
// to make the folder are win::FileError_t naming it.
enum class FolderClaim_t { Made, Found, Taken };
FolderClaim_t ClaimPrivateFolder(const std::wstring& path);
// A private folder of the user's own in the temporary folder for a name:
// "<name>/" when it is a folder of the user's own; else the first
// "<name>-XXXXXX/" of the user's own beside it; else "<name>/" made there,
// or, when anything else holds that name, a new "<name>-XXXXXX/" made by
// mkdtemp.
std::wstring PrivateTempFolderPath(const std::wstring& name);
// Where the program's temporary folder of that name is for the running user:
// in $XDG_RUNTIME_DIR when that is the user's folder, else the work folder.
std::wstring ProgramTempFolderPath(const std::wstring& productName);
// The program's work folder of that name for the running user: the private
// folder "<product>-<uid>" in the temporary folder (PrivateTempFolderPath).
std::wstring ProgramWorkFolderPath(const std::wstring& productName);
// The folder the chooser gives, with this run's use of it begun (as
// GetProgramTempFolder and GetProgramWorkFolder do); a folder that is no
// longer the user's own when the run begins is chosen again.
std::wstring BeginProgramFolder(const std::function<std::wstring()>& choose);

// Whether the volume of a device number is removable, and whether any process
// the caller may look at holds a file (or its working folder) on it.
bool IsRemovableVolume(dev_t device);
bool IsVolumeInUse(dev_t device);
// The lock test behind TestVolumeLock: tries, waiting between them.
void TestVolumeLock(dev_t device, bool removable, int tries, unsigned waitMilliseconds);

}  // namespace win::impl
