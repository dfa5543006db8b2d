#pragma once
// Replacing a file so that a crash, a power cut or a pulled medium leaves the
// old file or the new one, never a torn or empty one. The new content goes to
// a fresh temporary file beside the target (".NAME.PID.N.part", created
// exclusively, never through a link); Commit puts it on the medium, closes it,
// renames it over the target and then syncs the folder, so that the rename
// lasts as well. Dropped without Commit, or after a step that failed before
// the rename, the temporary file goes and the target stays as it was.
//
// Failures are errno values (0: none), for each caller to report in its own
// terms; the descriptor is closed whatever happens.

#include "GLO_NonCopyable.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win {

class DeviceHold_t;
class File_t;

// A folder's lock, held while this lives: a hold (DeviceHold_t) on a file
// in the folder that only a user who may write the folder can open, made for
// the lock and removed with it, so that a user who may only read the folder
// never holds it. It is taken without blocking, waiting wait milliseconds
// at most for another holder to let go: every writer can take it, another
// user among them, so a writer that needs it gives up rather than waits
// without end. Writers of a shared target (CreateInShared) remove the files
// of writers that have gone under it.
class FolderLock_t : public glo::NonCopyable_t {
public:
    static constexpr std::uint32_t DefaultWait = 1000;  // milliseconds

    explicit FolderLock_t(int folder, std::uint32_t wait = DefaultWait);
    ~FolderLock_t();

    bool IsHeld() const { return m_held; }
    // Another holds it (and held it for the whole wait); false where the
    // host has no locks for the folder or this user may not write it.
    bool IsTakenElsewhere() const { return m_taken; }

private:
    std::unique_ptr<DeviceHold_t> m_hold;
    bool m_held = false;
    bool m_taken = false;
};

class DurableFile_t : public glo::NonCopyable_t {
public:
    DurableFile_t() = default;
    ~DurableFile_t();

    // The temporary file for the target path; its folder is held open until
    // the end. flags are added to the open (O_DSYNC for write-through;
    // O_RDWR to read back what was written).
    int Create(const std::string& target, mode_t mode = 0666, int flags = 0);
    // The same in a folder the caller holds open (until Commit or Discard),
    // for the target's name in it.
    int CreateIn(int folder, const std::string& name, mode_t mode = 0666, int flags = 0);
    // CreateIn for a target that writers of other runs share, such as a file
    // on a user's drive: a writer killed before its Commit or Discard left
    // its temporary file there, which nothing else would remove. Under the
    // folder's lock (FolderLock_t: when it cannot be had, this is skipped),
    // the target's temporary files that nobody holds are removed, and the
    // new one is made and locked, which it stays until it is put in place
    // (renamed before its lock goes with its close) or removed; so no
    // clean-up ever takes a live writer's file. Every writer of such a
    // target must make its files this way. EWOULDBLOCK when, made outside
    // the folder's lock, the file was taken for a left one time after time.
    int CreateInShared(int folder, const std::string& name, mode_t mode = 0666, int flags = 0);

    bool IsOpen() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }
    // The temporary file's path (for Create; its name in the folder for
    // CreateIn), for a writer that opens it itself.
    std::string GetTemporaryPath() const;

    // Every byte; ENOSPC when the medium takes none.
    int Write(const void* bytes, std::size_t count);

    // Sync (the data alone with dataOnly), close, rename over the target,
    // sync the folder (a file system that cannot sync folders is no failure).
    int Commit(bool dataOnly = false);
    // The same over another name in the folder, for a caller that looks the
    // target's entry up again (names matched without regard to case).
    int CommitAs(const std::string& name, bool dataOnly = false);

    // Close and rename over the target, syncing nothing: for a work file,
    // which goes again before a crash could matter (after one it may be torn
    // or missing, and is made anew). Its target is still never seen half
    // written.
    int CommitUnsynced();

    // Closes and removes the temporary file; the target stays as it was.
    void Discard() noexcept;

private:
    // The caller's open folder for the name.
    void UseFolder(int folder, const std::string& name, bool shared);
    int Open(mode_t mode, int flags);
    // Closes the file (error: a failure met before) and renames it.
    int CloseAndRename(const std::string& name, int error);
    // Whether the open temporary file has lost its name in the folder.
    bool LostItsName() const;

    int m_folder = -1;
    bool m_ownsFolder = false;
    std::string m_folderPath;
    std::string m_name;
    std::string m_temporary;
    int m_fd = -1;
    // Made by CreateInShared.
    bool m_shared = false;
};

// Writes a file anew through a File_t on the temporary file, which replaces
// the file as a DurableFile_t does. The new file keeps the old one's
// permissions. Failures: win::FileError_t naming the path.
void RewriteFile(const std::wstring& path, const std::function<void(File_t& file)>& write);

// Removes the temporary files beside the target that writers left when they
// were killed before their Commit or Discard. Only for a caller that holds
// the lock every writer of the target holds while it writes, so that no live
// writer's file goes; a file that some writer holds locked stays too.
void RemoveStaleTemporaries(const std::string& target);

// For a target written through CreateInShared: removes, under the folder's
// lock, its temporary files that nobody holds (their writers were killed),
// before the room for a new one is measured. Nothing is removed where the
// host has no locks for the folder, or while another holds its lock.
void RemoveLeftTemporaries(int folder, const std::string& name);

// For content that another writer (a stream of its own) has put in the
// temporary file beside the target: sync it, rename it over the target, sync
// the folder. On a failure before the rename the temporary file is removed.
int CommitDurably(const std::string& temporary, const std::string& target);

}  // namespace win
