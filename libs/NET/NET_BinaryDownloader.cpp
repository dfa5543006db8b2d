#include "NET_BinaryDownloader.h"

#include "NET_Exceptions.h"
#include "NET_HttpFile.h"
#include "NET_ServerSession.h"
#include "NET_Settings.h"
#include "impl/NET_Curl.h"

#include "GLO_String.h"
#include "WIN_Error.h"
#include "WIN_Utilities.h"
#include "WIN_HostPath.h"

#include <curl/curl.h>

#include <sys/stat.h>

namespace net {

std::wstring GetMountPoint(const std::wstring& folder) {
    std::string path = win::HostPath(folder).string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat here {};
    if (path.empty() || ::stat(path.c_str(), &here) != 0) {
        return folder;
    }
    // Up the tree while the parent lies on the same file system.
    while (path != "/") {
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != here.st_dev) {
            break;
        }
        path = parent;
    }
    return glo::NarrowToWide(path, glo::Utf8CodePage, true);
}

namespace {

// 0 for a URL the downloader takes, else the transfer library's code of the
// refusal; the URL's parts when taken.
std::uint32_t CheckDownloadUrl(const std::wstring& url, impl::UrlParts_t& parts) {
    if (!impl::SplitUrl(glo::WideToNarrow(url, glo::Utf8CodePage), parts)) {
        return CURLE_URL_MALFORMAT;
    }
    return parts.scheme == "https" ? 0 : CURLE_UNSUPPORTED_PROTOCOL;
}

// "There is not enough free disk space on <mount point> ...".
std::wstring NoRoomText(const std::wstring& folder) {
    return win::ResourceString_t(7710, __FILE__, __LINE__).Format1(GetMountPoint(folder), __FILE__, __LINE__);
}

}  // namespace

bool IsDownloadUrl(const std::wstring& url) {
    impl::UrlParts_t parts;
    return CheckDownloadUrl(url, parts) == 0;
}

BinaryDownloader_t::BinaryDownloader_t(const std::vector<DownloadItem_t>& items) : m_items(items) {}

BinaryDownloader_t::~BinaryDownloader_t() = default;

void BinaryDownloader_t::Download(const thr::CancelRequested_t& cancel, Progress_t& progress) {
    m_files.clear();
    std::uint64_t total = 0;
    for (const DownloadItem_t& item : m_items) {
        total += item.size;
    }
    // Where the downloads go (win::SmartTempFile_t).
    const std::wstring folder = win::GetProgramWorkFolder();
    if (win::GetFreeDiskSpace(folder) < total * 1024) {
        throw InsufficientDownloadDriveSpace_t(__FILE__, __LINE__, NoRoomText(folder));
    }
    progress.SetPhase(Phase_t::Connecting, 0);
    progress.SetPhase(Phase_t::Downloading, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX)));

    const win::ApplicationInfo_t& application = win::ApplicationInfo_t::Get();
    for (const DownloadItem_t& item : m_items) {
        impl::UrlParts_t parts;
        if (const std::uint32_t refusal = CheckDownloadUrl(item.url, parts); refusal != 0) {
            throw HttpCommError_t(__FILE__, __LINE__, item.url, refusal);
        }
        const std::wstring host = glo::NarrowToWide(parts.host, glo::Utf8CodePage, true);
        ServerSession_t session(application.GetProductName(), application.GetVersionText(), host, parts.port, host, 0,
                                false, glo::Optional_t<unsigned long>(), glo::Optional_t<unsigned long>());
        session.SetCaFile(win::HostPath(GetCaFile()).string());
        BinaryHttpFile_t request(session, parts.path);
        try {
            const win::SmartTempFilePtr_t local(new win::SmartTempFile_t(L"gcd"));
            // The size in whole kilobytes is the file's rounded up: a file
            // that no answer gives the size of must be longer than the
            // kilobytes before the last.
            const std::uint64_t kilobytes = item.size;
            request.ReadToFile(local->GetPath(), cancel, __FILE__, __LINE__, progress, kilobytes * 1024,
                               kilobytes > 0 ? (kilobytes - 1) * 1024 + 1 : 0);
            m_files.push_back(local);
        } catch (const win::Error_t& failure) {
            // The local copy failed and is gone: the download ends, since a
            // list that came back short would pass for a whole one. A disk
            // that filled meanwhile is told as one too small from the start.
            if (failure.GetCode() == win::ErrorDiskFull) {
                throw InsufficientDownloadDriveSpace_t(__FILE__, __LINE__, NoRoomText(folder));
            }
            throw;
        }
    }
}

}  // namespace net
