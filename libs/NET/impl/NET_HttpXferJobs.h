#pragma once
// What the HTTP transfer dialogs share with their workers.

#include "NET_BinaryDownloader.h"
#include "NET_HttpXferDialogs.h"

namespace net {

struct TextHttpXferDlg_t::Job_t {
    Job_t(bool secureFlag, const ServerSession_t& session, Verb_t verbCode)
        : secure(secureFlag), file(session), verb(verbCode) {}

    bool secure;
    TextHttpFile_t file;
    Verb_t verb;
    std::map<std::string, std::string> answers;
    std::vector<std::string> objectPaths;
    std::vector<std::string> bodies;
};

struct HttpXferDialog_t::Job_t {
    std::vector<DownloadItem_t> items;
    // Written by the worker before it tells the dialog it is complete, or
    // before it closes the dialog after a local failure.
    std::vector<win::SmartTempFilePtr_t> files;
    std::exception_ptr localFailure;
};

}  // namespace net
