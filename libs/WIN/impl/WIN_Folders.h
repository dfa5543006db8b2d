#pragma once
// Folder helpers shared inside the WIN module.

#include <sys/types.h>

#include <string>

namespace win::impl {

// Makes sure a folder (path ending in "/") exists for this user alone:
// created with mode 0700; an existing one must be a folder (not a link) owned
// by the effective user, else win::FileError_t 5 naming it.
void EnsurePrivateFolder(const std::wstring& path);
// The same; true when this call made the folder.
bool MakePrivateFolder(const std::wstring& path);
// Where the program's temporary folder of that name is for the running user:
// in $XDG_RUNTIME_DIR when that is the user's folder, else in the temporary
// folder with the user id in its name ("<product>-<uid>/").
std::wstring ProgramTempFolderPath(const std::wstring& productName);
// Where the program's work folder of that name is for the running user: in
// the temporary folder with the user id in its name ("<product>-<uid>/").
std::wstring ProgramWorkFolderPath(const std::wstring& productName);

// Whether the volume of a device number is removable, and whether any process
// the caller may look at holds a file (or its working folder) on it.
bool IsRemovableVolume(dev_t device);
bool IsVolumeInUse(dev_t device);
// The lock test behind TestVolumeLock: tries, waiting between them.
void TestVolumeLock(dev_t device, bool removable, int tries, unsigned waitMilliseconds);

}  // namespace win::impl
