#include "UPD_Updates.h"

namespace upd {

void CheckForUpdates() {}

void DeleteDownloadedUpdate() {}

}  // namespace upd
