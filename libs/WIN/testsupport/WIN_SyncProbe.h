#pragma once
// Test support: the calls by which this process makes written data last -
// fsync, fdatasync and the renames - as the tests see them while a probe is
// alive, each with the path it concerned, in the order they came. A probe can
// also make every sync fail, as a medium that went away does. The calls are
// interposed in the test program and otherwise reach the kernel unchanged.

#include <string>
#include <vector>

namespace win::test {

struct SyncCall_t {
    enum Kind_t { Sync, DataSync, Rename } kind;
    // The file or folder synced (a removed file ends in " (deleted)"), or
    // the rename's new path.
    std::string path;
    // The rename's old path.
    std::string from;
};

class SyncProbe_t {
public:
    SyncProbe_t();
    ~SyncProbe_t();
    SyncProbe_t(const SyncProbe_t&) = delete;
    SyncProbe_t& operator=(const SyncProbe_t&) = delete;

    std::vector<SyncCall_t> GetCalls() const;
    // Every sync fails with the error (0: they go through again).
    void FailSyncs(int error);
};

// The calls that concern the folder (its canonical path), in order, as steps:
// "file synced" (a file in it), "renamed over NAME" (a rename to a name in
// it), "folder synced". Syncs of files that no name leads to any more (one
// closed after it was replaced or removed) are left out, as are other
// folders' syncs and renames elsewhere.
std::vector<std::string> FolderSteps(const std::vector<SyncCall_t>& calls, const std::string& folder);

// The paths that the process holds open descriptors on.
std::vector<std::string> OpenDescriptorPaths();

}  // namespace win::test
