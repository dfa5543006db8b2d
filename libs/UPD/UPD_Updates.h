#pragma once
// The software update client as the application calls it: from its window
// menu and from its start-up. The client itself comes later; until then both
// calls do nothing.

namespace upd {

// Asks the update server whether a newer release of the program exists, shows
// it and lets the user download and start it (the program then closes), or
// says that there is none.
void CheckForUpdates();

// Removes an update installer that an earlier run downloaded; failures are
// swallowed.
void DeleteDownloadedUpdate();

}  // namespace upd
