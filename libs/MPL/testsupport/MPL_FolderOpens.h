#pragma once
// The opens of files in a folder by this process, counted one by one: the
// open calls of the C library (open, openat, creat, fopen and their 64-bit
// and checked forms) are interposed in the test program and otherwise reach
// the kernel unchanged. Every open through those calls counts, also one made
// while the file is open already (the kernel's own notices merge such a pair
// into one). Opens that go round them are not seen: openat2, the open system
// calls made through syscall() or inline, freopen, the C library's opens
// inside itself (opendir, for one), and every open in a child process (a
// forked child counts in its own copy, an exec'd one not at all).
//
// An object library of its own (mpl_folderopens), linked only into the test
// programs that watch opens.

#include <filesystem>
#include <map>
#include <string>

namespace mpl::test {

class FolderOpens_t {
public:
    // Counts from now on; std::runtime_error when the folder cannot be
    // looked at or another watch is alive.
    explicit FolderOpens_t(const std::filesystem::path& folder);
    ~FolderOpens_t();
    FolderOpens_t(const FolderOpens_t&) = delete;
    FolderOpens_t& operator=(const FolderOpens_t&) = delete;

    // How often each file whose name begins with the prefix was opened since
    // the watch began.
    std::map<std::string, int> Opens(const std::string& prefix);
};

}  // namespace mpl::test
