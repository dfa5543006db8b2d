#pragma once
// Fetches a list of files given by https URL into temporary files of the
// program, after checking that the program's work folder has room.

#include "NET_Phase.h"

#include "GLO_NonCopyable.h"
#include "WIN_SmartTempFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace thr {
class CancelRequested_t;
}

namespace net {

struct DownloadItem_t {
    std::uint32_t size;  // kilobytes, rounded up
    std::wstring url;
};

// Whether the downloader takes the URL: an https URL whose host and port
// (1 to 65535) the transfer library reads, as the download will read it.
bool IsDownloadUrl(const std::wstring& url);

class BinaryDownloader_t : public glo::NonCopyable_t {
public:
    explicit BinaryDownloader_t(const std::vector<DownloadItem_t>& items);
    virtual ~BinaryDownloader_t();

    // Fetches every file into a temporary file "gcd....tmp". Not enough free
    // space for the total is net::InsufficientDownloadDriveSpace_t before any
    // connection, and so is a disk that fills during the download; a URL
    // that is no https URL, a failed transfer, a status other than 200 or a
    // file that came short (BinaryHttpFile_t::ReadToFile; where no answer
    // gave its size, shorter than its size in the list allows) is
    // net::HttpCommError_t; a cancel is glo::Terminate_t. A local file that
    // cannot be created or written otherwise is win::Error_t. Whatever ends
    // the download leaves no file of the failed item. Progress: connecting,
    // then downloading with the total in kilobytes.
    void Download(const thr::CancelRequested_t& cancel, Progress_t& progress);

    // The downloads in list order, for the caller to take over.
    std::vector<win::SmartTempFilePtr_t>& GetTempFiles() { return m_files; }

private:
    std::vector<DownloadItem_t> m_items;
    std::vector<win::SmartTempFilePtr_t> m_files;
};

// The mount point of the file system that holds the folder.
std::wstring GetMountPoint(const std::wstring& folder);

}  // namespace net
