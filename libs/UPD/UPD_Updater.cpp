#include "UPD_Updater.h"

#include "UPDPC2_Bindings.h"
#include "UPD_Updates.h"

#include "GLO_String.h"
#include "GLO_TimeSpan.h"
#include "NET_BinaryDownloader.h"
#include "NET_ServerSession.h"
#include "TUI_MessageBoxIntf.h"
#include "WIN_ConstRegValue.h"
#include "WIN_Encoding.h"
#include "WIN_RegKey.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "WIN_HostPath.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace upd {

namespace {

Version_t ProgramVersion() {
    const auto& version = win::ApplicationInfo_t::Get().GetVersion();
    return {version.GetMajor(), version.GetMinor(), version.GetBuild(), version.GetPrivate()};
}

// The maker's string value, or the fallback when there is none: a value of
// another type is no string value and counts as absent.
std::wstring MachineValue(const wchar_t* name, const wchar_t* fallback) {
    if (win::HasMakerMachineKey()) {
        try {
            const win::ConstRegValue_t<std::wstring> value(win::GetMakerMachineKey(), name);
            if (value.IsSet()) {
                return value.GetValue();
            }
        } catch (const win::RegException_t&) {
        }
    }
    return fallback;
}

// The descriptor of the installer, checked: a regular file of this user, no
// larger than offered, whose SHA-256 is the one offered.
int OpenVerifiedInstaller(const std::string& path, std::uint32_t sizeKiB, const std::vector<std::uint8_t>& sha256) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw UpdateFailure_t(__FILE__, __LINE__, static_cast<std::uint32_t>(errno));
    }
    struct stat info {};
    bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                static_cast<std::uint64_t>(info.st_size) <= static_cast<std::uint64_t>(sizeKiB) * 1024 &&
                sha256.size() == 32;
    if (good) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        good = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
        char buffer[1 << 16];
        for (ssize_t got = 0; good && (got = ::read(fd, buffer, sizeof(buffer))) != 0;) {
            good = got > 0 && EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got)) == 1;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        good = good && EVP_DigestFinal_ex(context.get(), digest, &length) == 1 && length == 32 &&
               std::equal(sha256.begin(), sha256.end(), digest);
    }
    if (!good) {
        ::close(fd);
        // An installer that is not the one offered is never kept.
        ::unlink(path.c_str());
        throw UpdateFailure_t(__FILE__, __LINE__, EACCES);
    }
    return fd;
}

// Starts the very file the descriptor holds (argv, no shell), detached.
bool StartFromDescriptor(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The same descriptor number, its close-on-exec flag cleared in the child.
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, self.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fd);
    return result == 0;
}

// Where the installer is kept. An update folder that cannot be made, or that
// is not the user's own, is a problem of this computer's, told as the
// update's file operations are (UpdateFailure_t).
std::string InstallerHostPath() {
    try {
        return win::HostPath(GetInstallerPath()).string();
    } catch (const UpdateFailure_t&) {
        throw;
    } catch (const win::Error_t& failure) {
        throw UpdateFailure_t(__FILE__, __LINE__, failure.GetCode());
    }
}

}  // namespace

std::wstring GetInstallerPath() { return GetDownloadedUpdatePath(); }

std::wstring GetUpdateUrlPath() { return MachineValue(L"UpdateUrlPath", L"support/"); }

std::wstring GetUpdateServletName() { return MachineValue(L"UpdatePCUpdateServletName", L"PCSoftwareUpdate.jsp"); }

std::wstring EstimateDownloadTime(std::uint32_t sizeKiB) {
    // 64-bit bytes: sizes of 4 GiB and more do not wrap.
    const std::uint64_t bytes = static_cast<std::uint64_t>(sizeKiB) * 1024;
    return glo::TimeSpan_t(static_cast<double>(bytes) / 4608.0).ToText();
}

updpc2::Requests_t BuildRequests() {
    const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
    const Version_t version = ProgramVersion();
    const updpc2::Version_t requestVersion(version[0], version[1], version[2], version[3],
                                           updpc2::BuildType_t(application.GetBuildType()));
    return updpc2::Requests_t(
        {updpc2::Request_t(updpc2::PartNumber_t(application.GetPartNumber()), requestVersion, win::ProgramLanguageId())});
}

updpc2::Responses_t QueryUpdateServer(net::ServerSession_t& session, const updpc2::Requests_t& requests) {
    const std::wstring title = win::ResourceString_t(9829, __FILE__, __LINE__)
                                   .Format1(win::ApplicationInfo_t::Get().GetProductName(), __FILE__, __LINE__);
    xml::Document_t answer;
    session.Post(GetUpdateUrlPath() + GetUpdateServletName(), requests, updpc2::MakeSchemaMap(), answer, title);
    if (!answer.GetRoot().Is<updpc2::Responses_t>()) {
        throw InvalidResponse_t(__FILE__, __LINE__);
    }
    return answer.GetRoot().As<updpc2::Responses_t>();
}

void PlaceInstaller(std::vector<win::SmartTempFilePtr_t>& files) {
    if (files.size() != 1) {
        throw InvalidResponse_t(__FILE__, __LINE__);
    }
    DeleteDownloadedUpdate();
    namespace fs = std::filesystem;
    const fs::path from = win::HostPath(files[0]->GetPath()).string();
    const fs::path to = InstallerHostPath();
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
    if (error || ::chmod(to.c_str(), S_IRWXU) != 0) {
        throw UpdateFailure_t(__FILE__, __LINE__, static_cast<std::uint32_t>(error ? error.value() : errno));
    }
}

void DownloadInstaller(const UpdateFile_t& file, const thr::CancelRequested_t& cancel, net::Progress_t& progress) {
    net::BinaryDownloader_t downloader({net::DownloadItem_t{file.size, file.location}});
    downloader.Download(cancel, progress);
    PlaceInstaller(downloader.GetTempFiles());
}

Updater_t::Updater_t(tui::MessageBoxIntf_t& messageBox, UpdateDialogIntf_t& dialog)
    : m_messageBox(messageBox), m_dialog(dialog) {}

Updater_t::~Updater_t() = default;

void Updater_t::CheckForUpdate() {
    try {
        const updpc2::Requests_t requests = BuildRequests();
        net::ServerSession_t session(0);
        const updpc2::Responses_t responses = QueryUpdateServer(session, requests);
        if (responses.GetResponses().size() != 1) {
            throw InvalidResponse_t(__FILE__, __LINE__);
        }
        const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
        m_info = std::make_unique<UpdateInfo_t>(responses.GetResponses()[0], application.GetProductName(),
                                                application.GetPartNumber(), ProgramVersion(),
                                                application.IsRelease());
    } catch (const net::HttpCommError_t&) {
        throw UpdateAvailabilityUnknownException_t(__FILE__, __LINE__);
    } catch (const net::InvalidRequest_t&) {
        // An answer beginning with "400" is no more use than any other the
        // program cannot read; the program goes on.
        TellUnusableAnswer();
    } catch (const net::InvalidResponse_t&) {
        TellUnusableAnswer();
    } catch (const win::RegException_t&) {
        // A server setting of the machine that cannot be read (a port given
        // as a number of the wrong size, a path as a number): the server
        // cannot be asked, which is told as for an answer that cannot be used.
        TellUnusableAnswer();
    }
}

void Updater_t::TellUnusableAnswer() {
    m_messageBox.Show(win::ResourceText(9814), tui::MbOk, 0);
    throw UpdateAvailabilityUnknownException_t(__FILE__, __LINE__);
}

bool Updater_t::IsUpdateAvailable() {
    if (!m_info) {
        CheckForUpdate();
    }
    return !m_info->files.empty();
}

void Updater_t::Update() {
    if (!m_info) {
        CheckForUpdate();
    }
    GLO_ASSERT(m_info != nullptr);
    try {
        if (m_dialog.DoModal(*m_info) == tui::IdOk) {
            if (!m_dialog.HasDownloadedInstaller()) {
                throw UpdateNotDownloadedException_t(__FILE__, __LINE__);
            }
            RunInstaller();
            return;
        }
        throw UserDeclinedUpdateException_t(__FILE__, __LINE__);
    } catch (const net::HttpCommError_t&) {
        throw UpdateNotDownloadedException_t(__FILE__, __LINE__);
    } catch (const UpdateFailure_t&) {
        m_messageBox.Show(win::ResourceText(9826), tui::MbOk, 0);
        throw UpdateAvailabilityUnknownException_t(__FILE__, __LINE__);
    }
}

void Updater_t::RunInstaller() {
    GLO_ASSERT(m_info != nullptr && m_info->files.size() == 1);
    const UpdateFile_t& file = m_info->files.front();
    const std::string path = InstallerHostPath();
    const int fd = OpenVerifiedInstaller(path, file.size, file.sha256);
    if (!StartFromDescriptor(fd, path)) {
        m_messageBox.Show(win::ResourceText(9813), tui::MbOk, 0);
        throw UpdaterException_t(__FILE__, __LINE__, std::wstring());
    }
}

void Updater_t::ReportNoUpdate() {
    const std::wstring text = win::ResourceString_t(9808, __FILE__, __LINE__)
                                  .Format1(win::ApplicationInfo_t::Get().GetProductName(), __FILE__, __LINE__);
    m_messageBox.Show(text, tui::MbOk | tui::MbIconInformation, 0);
}

bool CheckForUpdates(tui::MessageBoxIntf_t& messageBox, UpdateDialogIntf_t& dialog) {
    Updater_t updater(messageBox, dialog);
    try {
        if (updater.IsUpdateAvailable()) {
            updater.Update();
            return true;
        }
        updater.ReportNoUpdate();
    } catch (const UpdaterException_t&) {
        // The user has been told, or declined; the application stays open.
    }
    return false;
}

}  // namespace upd
