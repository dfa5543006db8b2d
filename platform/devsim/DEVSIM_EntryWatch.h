#pragma once
// A programmer's entry kept in step with its file for two stats per control
// request (the entry and the folder's change count), and for none per bulk
// transfer while that count stands still. The file is read and parsed again only when it is another
// file (an entry is replaced by a rename), or when its size or its
// modification or change time differ from those of the text last read. A
// rewrite within one tick of the file system's clock could keep all of them,
// so an entry read in the tick it was written is read again at the next call,
// until it is older than its reading.

#include "DEVSIM_Entry.h"
#include "DEVSIM_FolderChanges.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace devsim {

class EntryWatch_t {
public:
    explicit EntryWatch_t(std::filesystem::path entry);

    // The entry as its file holds it now; nothing while there is no file.
    // Raises glo::Exception_t for a malformed file, at every call until it
    // is mended.
    const std::optional<ProgrammerEntry_t>& Current();

    // The same for a bulk transfer: what was read last, without looking at
    // the file, while the folder's change count is what it was at the last
    // look (devsim changed nothing there since) and the entry had aged;
    // otherwise as Current().
    const std::optional<ProgrammerEntry_t>& CurrentForTransfer();

    // Whether the last call looked at the file system.
    bool Looked() const { return m_looked; }

    // Whether the last Current() read the file (or found it gone) rather than
    // keeping what it had.
    bool Renewed() const { return m_renewed; }

    // The next Current() reads the file, whatever its stamp.
    void Forget() { m_stamp.reset(); }

private:
    struct Stamp_t {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
    };

    static bool Same(const Stamp_t& a, const Stamp_t& b);
    void Read();

    const std::filesystem::path m_path;
    std::optional<ProgrammerEntry_t> m_entry;
    std::optional<Stamp_t> m_stamp;  // of the text m_entry came from, once it is older than its reading
    bool m_renewed = true;
    bool m_looked = true;
    FolderChanges_t m_changes;
    std::optional<std::uint64_t> m_changesSeen;  // the count before the last look
};

}  // namespace devsim
