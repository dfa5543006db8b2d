#pragma once
// The update client: asks the update server for a newer release of the
// program, lets the user take it through the software-updates dialog, and
// starts the downloaded installer once it is verified.

#include "UPD_Update.h"

#include "GLO_AutoPtr.h"
#include "NET_Phase.h"
#include "WIN_SmartTempFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net {
class ServerSession_t;
}
namespace thr {
class CancelRequested_t;
}
namespace tui {
class MessageBoxIntf_t;
}
namespace updpc2 {
class Requests_t;
class Responses_t;
}  // namespace updpc2

namespace upd {

// The software-updates dialog as the updater runs it.
class UpdateDialogIntf_t {
public:
    virtual ~UpdateDialogIntf_t() = default;
    // Shows the offered update; tui::IdOk when the user took it.
    virtual std::uint32_t DoModal(const UpdateInfo_t& info) = 0;
    // Whether the installer was downloaded and placed (GetInstallerPath).
    virtual bool HasDownloadedInstaller() const = 0;
};

class Updater_t {
public:
    Updater_t(tui::MessageBoxIntf_t& messageBox, UpdateDialogIntf_t& dialog);
    virtual ~Updater_t();

    // Takes the update: the dialog, then the installer started. Declined:
    // upd::UserDeclinedUpdateException_t; not downloaded:
    // upd::UpdateNotDownloadedException_t; a bad installer, or one that could
    // not be stored (upd::UpdateFailure_t): message 9826 and
    // upd::UpdateAvailabilityUnknownException_t.
    virtual void Update();

    // Asks the server; an answer it cannot use (one that does not fit the
    // question, or a refusal beginning with "400") is message 9814, and a
    // failed check upd::UpdateAvailabilityUnknownException_t.
    void CheckForUpdate();
    bool IsUpdateAvailable();
    // Starts the installer when its size fits and its SHA-256 is the one
    // offered (upd::UpdateFailure_t otherwise, the file deleted); a start
    // that fails is message 9813 and upd::UpdaterException_t.
    void RunInstaller();
    void ReportNoUpdate();

    const UpdateInfo_t* GetInfo() const { return m_info.get(); }

private:
    // Message 9814, then upd::UpdateAvailabilityUnknownException_t.
    [[noreturn]] void TellUnusableAnswer();

    tui::MessageBoxIntf_t& m_messageBox;
    UpdateDialogIntf_t& m_dialog;
    std::unique_ptr<UpdateInfo_t> m_info;
};

// The menu command over the given user interface; true when the installer
// was started and the application should close. The updater's own outcomes
// end here.
bool CheckForUpdates(tui::MessageBoxIntf_t& messageBox, UpdateDialogIntf_t& dialog);

// The request naming this program: part number, version, build type and
// language of its version information.
updpc2::Requests_t BuildRequests();
// Posts the request; the answer must be a Responses document
// (upd::InvalidResponse_t).
updpc2::Responses_t QueryUpdateServer(net::ServerSession_t& session, const updpc2::Requests_t& requests);

// Fetches the update's installer and places it at GetInstallerPath (0700):
// exactly one downloaded file, else upd::InvalidResponse_t.
void DownloadInstaller(const UpdateFile_t& file, const thr::CancelRequested_t& cancel, net::Progress_t& progress);
// Places the one downloaded file at GetInstallerPath (0700), replacing an
// earlier installer: another count is upd::InvalidResponse_t, a file that
// cannot be moved upd::UpdateFailure_t.
void PlaceInstaller(std::vector<win::SmartTempFilePtr_t>& files);

// The installer's path: the update folder and the product's name.
std::wstring GetInstallerPath();
// "support/" unless HKLM "Software\Vorlix" holds "UpdateUrlPath".
std::wstring GetUpdateUrlPath();
// "PCSoftwareUpdate.jsp" unless HKLM "Software\Vorlix" holds
// "UpdatePCUpdateServletName".
std::wstring GetUpdateServletName();
// The time a 56k modem (4608 bytes a second) takes for that many kilobytes.
std::wstring EstimateDownloadTime(std::uint32_t sizeKiB);

}  // namespace upd
