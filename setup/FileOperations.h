#pragma once
// File and folder steps shared by the install actions (private to Setup's
// action library).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setupfiles {

// Makes a folder and its missing parents: 0, or the Windows code of the
// failure (3 path not found, 161 bad path, 206 name too long, 183 a file in
// the way). Each folder it makes gets the mode whatever the umask, set
// through the folder's own descriptor (opened without following a link), and
// is added to made (parents first) when given; folders that were there are
// left as they are.
int MakeFolders(const std::string& path, mode_t mode = 0755, std::vector<std::string>* made = nullptr);

// Copies a regular file into a new file beside the target that replaces it
// only when complete, with the source's permission bits (and, when asked,
// its times). Before each chunk of 128 KiB the callback gets the chunk's size
// and may stop the copy by answering false; a stopped or failed copy leaves
// the target as it was. A missing parent folder of the target is made.
bool CopyRegularFile(const std::string& source, const std::string& target, bool keepTimes,
                     const std::function<bool(std::uint64_t)>& beforeChunk);

// The whole of a regular file of at most limit bytes; none when it cannot be
// opened or read, is no regular file, or is longer. A link in the file's
// place is followed only when asked.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                           bool followLinks = true);

// A new hidden file beside a target ("<folder>/.<name>.XXXXXX"): written,
// finished (permissions, times, flushed to the disk), then renamed over the
// target by Commit or handed to the caller by Release to be put in place
// later. One neither committed nor released is removed. Error() is the errno
// of the last failure (ENOSPC when the disk is full).
class CFileBeside {
public:
    explicit CFileBeside(std::string target);
    ~CFileBeside();
    CFileBeside(const CFileBeside&) = delete;
    CFileBeside& operator=(const CFileBeside&) = delete;

    bool Create();
    int Get() const { return m_fd; }
    // Writes in steps of at most step bytes; after each the callback may
    // stop the write by answering false (Stopped() then tells so).
    bool Write(std::string_view bytes, const std::function<bool(std::size_t)>& afterStep = nullptr,
               std::size_t step = std::size_t{1} << 20);
    // Permission bits, the times when given (access, modification), flush
    // and close.
    bool Finish(mode_t mode, const struct timespec* times = nullptr);
    bool Commit();
    std::string Release();
    bool Stopped() const { return m_stopped; }
    int Error() const { return m_error; }

private:
    bool Fail();

    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_stopped = false;
    int m_error = 0;
};

// Removes what CFileBeside objects of these targets left when their process
// was killed before it could: a regular file of this user named
// ".<name>.XXXXXX" beside a target (XXXXXX as mkstemp makes it). Nothing
// else goes, neither a link nor a file of another user by such a name.
void RemoveFilesLeftBeside(const std::vector<std::string>& targets);

// Writes the bytes beside the target and renames them over it once complete.
bool ReplaceFile(const std::string& target, std::string_view bytes, mode_t mode);

// Whether anyone but a file's or folder's owner may write to it: by its
// mode (the other bits, or the group bits for a group that acceptedGroup
// does not accept) or by its POSIX access list, where a named user other
// than the owner, or a named group that acceptedGroup does not accept, has
// write (unless the list's mask takes it away). A mode of 664 may so hide a
// write of another user's. The list is read through the descriptor (or
// the path, following a link as stat does); one that cannot be read or is
// not understood counts as letting others write. info is what fstat (or
// stat) gave for it.
bool OthersMayWrite(int fd, const struct stat& info, const std::function<bool(gid_t)>& acceptedGroup);
bool OthersMayWrite(const std::string& path, const struct stat& info,
                    const std::function<bool(gid_t)>& acceptedGroup);

// Whether only root may change what a file or folder holds: root owns it
// and no one else may write to it (a group write only for root's group),
// by its mode or by its access list. A path that cannot be looked at is not.
bool IsRootsAlone(const std::string& path);
bool IsRootsAlone(int fd);

// The target of a symbolic link, however long; none when it is no link.
std::optional<std::string> ReadLink(const std::string& path);

}  // namespace setupfiles
