#pragma once
// The Skyferry package: a POSIX ustar archive of the program's folders and
// files. The whole archive is checked before anything of it is written, so a
// damaged or hostile package never leaves part of itself behind.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A package that cannot be installed: damaged, or holding an entry Setup
// refuses (absolute, "..", a link, a device, a size beyond the archive).
class CPackageError : public std::runtime_error {
public:
    CPackageError(const std::string& message, const char* file, unsigned line);
    const char* File() const { return m_file; }
    unsigned Line() const { return m_line; }

private:
    const char* m_file;
    unsigned m_line;
};

struct CPackageEntry {
    std::string path;           // relative, "/"-separated, no trailing "/"
    bool folder = false;        // else a regular file
    std::uint32_t mode = 0644;  // permission bits only (0777 at most)
    std::uint64_t size = 0;     // bytes of a file
    std::int64_t mtime = 0;     // modification time, seconds since 1970
    std::uint64_t offset = 0;   // where the file's bytes begin in the archive
};

class CPackageArchive {
public:
    // Reads and checks every header of the archive in memory.
    // Failure: CPackageError.
    static CPackageArchive FromBytes(std::string bytes);
    // The same for a file (at most 4 GiB); failure: CPackageError.
    static CPackageArchive Open(const std::string& path);

    const std::vector<CPackageEntry>& Entries() const { return m_entries; }
    // The bytes of a file entry.
    std::string_view Contents(const CPackageEntry& entry) const;
    // The sum of the files' sizes.
    std::uint64_t TotalBytes() const;

private:
    std::string m_bytes;
    std::vector<CPackageEntry> m_entries;
};
