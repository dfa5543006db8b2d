#pragma once
// The software update client as the application calls it: from its window
// menu and from its start-up.

#include <string>

namespace upd {

// Asks the update server whether a newer release of the program exists, shows
// it and lets the user download and start it (the program then closes), or
// says that there is none. Runs the exchanges behind their progress dialogs
// and asks a proxy's credentials in a dialog; when an installer was started
// the window that gave the command is closed (a queued close), so that the
// installer can replace the program.
void CheckForUpdates();

// The folder that downloaded installers are kept in, "Vorlix Software
// Updates/" in the user's temporary folder, made private to the user (0700);
// one that another user owns, or a link in its place, is win::FileError_t.
std::wstring GetUpdateFolder();
// Where the installer of the program's newer release is kept once
// downloaded: the update folder and the product's name.
std::wstring GetDownloadedUpdatePath();

// Removes an update installer that an earlier run downloaded; failures are
// swallowed.
void DeleteDownloadedUpdate();

}  // namespace upd
