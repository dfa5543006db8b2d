#pragma once
// The opens of files in a folder, as the kernel reports them (inotify): every
// open of a file by its path, from any code of the process, is queued the
// moment it happens, so a test reads them afterwards without racing anyone.

#include <filesystem>
#include <map>
#include <string>

namespace mpl::test {

class FolderOpens_t {
public:
    // Watches the folder from now on; std::runtime_error when it cannot.
    explicit FolderOpens_t(const std::filesystem::path& folder);
    ~FolderOpens_t();
    FolderOpens_t(const FolderOpens_t&) = delete;
    FolderOpens_t& operator=(const FolderOpens_t&) = delete;

    // How often each file whose name begins with the prefix was opened since
    // the watch began.
    std::map<std::string, int> Opens(const std::string& prefix);

private:
    int m_fd = -1;
    std::map<std::string, int> m_opens;
};

}  // namespace mpl::test
