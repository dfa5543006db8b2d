/*
 * Turns one parsed response into the offer shown to the user, and defines the exceptions that end
 * an update. UpdateInfo_t first checks the part number, then AddNewest converts the updates, drops
 * those the program cannot take and keeps the highest version. A freshly built UpdateInfo_t
 * therefore holds no file or one, which is what IsUpdateAvailable and RunInstaller count on.
 */
#include "UPD_Update.h"

#include "NET_BinaryDownloader.h"
#include "UPDPC2_Bindings.h"

#include <algorithm>

namespace upd {

// Base of the outcomes that CheckForUpdates catches in a single handler, leaving the application
// open.
UpdaterException_t::UpdaterException_t(const char* file, unsigned line, const std::wstring& message)
    : glo::Exception_t(file, line, message) {}

UserDeclinedUpdateException_t::UserDeclinedUpdateException_t(const char* file, unsigned line)
    : UpdaterException_t(file, line, L"User declined update") {}

UpdateNotDownloadedException_t::UpdateNotDownloadedException_t(const char* file, unsigned line)
    : UpdaterException_t(file, line, L"Update Download Not Completed") {}

UpdateAvailabilityUnknownException_t::UpdateAvailabilityUnknownException_t(const char* file, unsigned line)
    : UpdaterException_t(file, line, L"Update availability could not be determined") {}

// Not an UpdaterException_t, so the handler in CheckForUpdates does not catch it;
// Updater_t::Update has to translate it first.
UpdateFailure_t::UpdateFailure_t(const char* file, unsigned line, std::uint32_t code)
    : win::Error_t(file, line, code) {}

// The base gets empty strings and the text is kept only in m_text. Deriving from
// net::InvalidResponse_t lets one handler in CheckForUpdate take both kinds.
InvalidResponse_t::InvalidResponse_t(const char* file, unsigned line, const std::wstring& text)
    : net::InvalidResponse_t(file, line, std::string(), std::string()), m_text(text) {}

namespace {

UpdateFile_t MakeFile(const updpc2::Update_t& update) {
    UpdateFile_t file;
    if (update.GetAdditionalInfo().IsSet()) {
        // The first Get unwraps the optional, the second the XML string.
        file.additionalInfo = update.GetAdditionalInfo().Get().Get();
    }
    const updpc2::Version_t& version = update.GetVersion();
    // Most significant field first, because arrays compare from the front: {1, 2, 0, 0} is newer
    // than {1, 1, 9, 9}.
    file.version = {version.GetVersionMajor().Get(), version.GetVersionMinor().Get(), version.GetBuildMajor().Get(),
                    version.GetBuildMinor().Get()};
    file.changeDescription = update.GetChangeDescriptionFile().Get();
    file.size = update.GetUpdateFile().GetSize().Get();
    file.location = update.GetUpdateFile().GetLocation().Get();
    file.buildType = version.GetBuildType().Get();
    if (update.GetUpdateFile().GetSha256().IsSet()) {
        file.sha256 = update.GetUpdateFile().GetSha256().Get().Get();
    }
    return file;
}

// Only an installer that can be checked and fetched can ever be started: one
// with its SHA-256 and a location the downloader takes, read as it reads it
// (an https URL with a host and port it can use). Another offer would fail
// or be downloaded in full only to be refused, after the user took it.
bool CanBeInstalled(const UpdateFile_t& file) {
    return file.sha256.size() == 32 && net::IsDownloadUrl(file.location);
}

}  // namespace

// Appends without clearing, so a second call on the same list could leave two entries, which
// RunInstaller's assertion refuses.
void UpdateFilesList_t::AddNewest(const std::vector<updpc2::Update_t>& updates, const Version_t& programVersion,
                                  bool programIsRelease) {
    std::vector<UpdateFile_t> acceptable;
    for (const updpc2::Update_t& update : updates) {
        UpdateFile_t file = MakeFile(update);
        const bool typeAccepted =
            file.buildType == L"Release" || (!programIsRelease && file.buildType == L"Beta");
        if (typeAccepted && file.version > programVersion && CanBeInstalled(file)) {
            acceptable.push_back(std::move(file));
        }
    }
    // For an empty range max_element returns end(), which must not be dereferenced below.
    if (acceptable.empty()) {
        return;
    }
    // Of equal versions the one listed first wins.
    const auto newest = std::max_element(acceptable.begin(), acceptable.end(),
                                         [](const UpdateFile_t& a, const UpdateFile_t& b) { return a.version < b.version; });
    push_back(*newest);
}

UpdateInfo_t::UpdateInfo_t(const updpc2::Response_t& response, const std::wstring& product,
                           const std::wstring& programPartNumber, const Version_t& programVersion,
                           bool programIsRelease)
    : productName(product) {
    // Checked before the updates are looked at; the throw leaves no object, so the updater's
    // m_info stays unset.
    const std::wstring& requested = response.GetRequestedPartNumber().Get();
    if (requested != programPartNumber) {
        throw InvalidResponse_t(__FILE__, __LINE__, requested);
    }
    partNumber = requested;
    if (response.GetAdditionalInfo().IsSet()) {
        additionalInfo = response.GetAdditionalInfo().Get().Get();
    }
    files.AddNewest(response.GetUpdates(), programVersion, programIsRelease);
}

}  // namespace upd
