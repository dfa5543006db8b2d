/*
 * Loads a ustar archive into memory and builds a list of its entries, each with an offset into
 * those bytes. Open reads the file and passes it to FromBytes, which walks the 512-byte blocks
 * from header to header, checks every header it meets and skips the data. A failed check throws
 * CPackageError through Fail, so a caller gets either a fully checked archive or none. Contents
 * later cuts an entry's bytes out of the same buffer without copying.
 */
#include "PackageArchive.h"

#include "FileOperations.h"

#include <set>

namespace {

constexpr std::size_t Block = 512;
constexpr std::uint64_t MaxArchiveBytes = 4ull << 30;

// The line is passed in because __LINE__ written here would name this line for every failure.
[[noreturn]] void Fail(const std::string& message, unsigned line) { throw CPackageError(message, __FILE__, line); }

// A name that fills its whole field has no closing NUL, so both cases are valid.
std::string Field(const std::string& bytes, std::size_t at, std::size_t length) {
    std::string text = bytes.substr(at, length);
    const std::size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

// An octal number field: blanks and NULs around the digits, at most 11 digits.
bool Octal(const std::string& bytes, std::size_t at, std::size_t length, std::uint64_t& value) {
    value = 0;
    std::size_t i = at;
    const std::size_t end = at + length;
    while (i < end && bytes[i] == ' ') {
        ++i;
    }
    std::size_t digits = 0;
    for (; i < end && bytes[i] >= '0' && bytes[i] <= '7'; ++i, ++digits) {
        // The longest field read here has 12 characters, 36 bits at most, so the value cannot
        // overflow before the digit count is checked.
        value = value * 8 + static_cast<std::uint64_t>(bytes[i] - '0');
    }
    // Only padding may follow the digits: "12 3" is refused.
    for (; i < end; ++i) {
        if (bytes[i] != ' ' && bytes[i] != '\0') {
            return false;
        }
    }
    // A blank field has no digits and fails instead of counting as 0.
    return digits > 0 && digits <= 11;
}

// The caller makes sure that a whole block is left at this position.
bool IsZeroBlock(const std::string& bytes, std::size_t at) {
    for (std::size_t i = 0; i < Block; ++i) {
        if (bytes[at + i] != '\0') {
            return false;
        }
    }
    return true;
}

// A relative path without empty, "." or ".." components; a trailing "/" and
// a leading "./" are dropped.
std::string CheckedPath(std::string path) {
    while (path.starts_with("./")) {
        path.erase(0, 2);
    }
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    // An entry for "./" or "/" alone has become empty by now and is refused as well.
    if (path.empty() || path.front() == '/') {
        Fail("package entry with an absolute or empty path: \"" + path + "\"", __LINE__);
    }
    std::size_t start = 0;
    // Runs once per component: "a//b" yields an empty part at position 2 and fails. After the last
    // one, start is size + 1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            Fail("package entry with a path that leaves its folder: \"" + path + "\"", __LINE__);
        }
        start = end + 1;
    }
    for (const char c : path) {
        // Without the cast, bytes above 0x7F, as in UTF-8 names, would be negative where char is
        // signed and would be refused.
        if (static_cast<unsigned char>(c) < 0x20) {
            Fail("package entry with a control character in its path", __LINE__);
        }
    }
    return path;
}

}  // namespace

// Only the pointer to the file name is kept, so it must outlive the exception, as the literal from
// __FILE__ does.
CPackageError::CPackageError(const std::string& message, const char* file, unsigned line)
    : std::runtime_error(message), m_file(file), m_line(line) {}

CPackageArchive CPackageArchive::Open(const std::string& path) {
    std::optional<std::string> bytes = setupfiles::ReadRegularFile(path, MaxArchiveBytes);
    if (!bytes) {
        Fail("the package \"" + path + "\" cannot be read (no regular file of a readable size)", __LINE__);
    }
    return FromBytes(std::move(*bytes));
}

CPackageArchive CPackageArchive::FromBytes(std::string bytes) {
    CPackageArchive archive;
    archive.m_bytes = std::move(bytes);
    const std::string& b = archive.m_bytes;
    std::set<std::string> seen;
    std::size_t at = 0;
    bool ended = false;
    // A rest shorter than a block is not looked at; the archive then fails below for its missing
    // end.
    while (at + Block <= b.size()) {
        // The first block of zeros ends the archive, and whatever follows it is not read.
        if (IsZeroBlock(b, at)) {
            ended = true;
            break;
        }
        if (b.compare(at + 257, 5, "ustar") != 0) {
            Fail("package header without the ustar mark", __LINE__);
        }
        std::uint64_t stored = 0;
        if (!Octal(b, at + 148, 8, stored)) {
            Fail("package header with a damaged checksum field", __LINE__);
        }
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < Block; ++i) {
            // The checksum is defined over the header with its own eight bytes taken as blanks,
            // and over unsigned bytes.
            sum += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : static_cast<unsigned char>(b[at + i]);
        }
        if (sum != stored) {
            Fail("package header whose checksum does not match", __LINE__);
        }
        std::uint64_t size = 0;
        std::uint64_t mode = 0;
        std::uint64_t mtime = 0;
        if (!Octal(b, at + 124, 12, size) || !Octal(b, at + 100, 8, mode) || !Octal(b, at + 136, 12, mtime)) {
            Fail("package header with a damaged size or mode", __LINE__);
        }
        const char type = b[at + 156];
        std::string name = Field(b, at, 100);
        const std::string prefix = Field(b, at + 345, 155);
        // A path too long for the name field is split in two: prefix "a/b" and name "c" make
        // "a/b/c".
        if (!prefix.empty()) {
            name = prefix + "/" + name;
        }
        CPackageEntry entry;
        // A NUL is the older mark of a regular file.
        if (type == '0' || type == '\0') {
            entry.folder = false;
        } else if (type == '5') {
            entry.folder = true;
            if (size != 0) {
                Fail("package folder entry with a size: \"" + name + "\"", __LINE__);
            }
        } else {
            Fail("package entry that is no file or folder (type '" + std::string(1, type) + "'): \"" + name + "\"",
                 __LINE__);
        }
        entry.path = CheckedPath(name);
        // Drops the setuid, setgid and sticky bits: 04755 becomes 0755.
        entry.mode = static_cast<std::uint32_t>(mode & 0777);
        entry.size = size;
        entry.mtime = static_cast<std::int64_t>(mtime);
        entry.offset = at + Block;
        // Data fills whole blocks: 1000 bytes take (1000 + 511) / 512 * 512 = 1024, and 0 bytes
        // take none.
        const std::uint64_t padded = (size + Block - 1) / Block * Block;
        // The padding must be present too. This check is what lets Contents cut its range without
        // one of its own.
        if (size > b.size() || entry.offset + padded > b.size()) {
            Fail("package entry larger than the archive: \"" + entry.path + "\"", __LINE__);
        }
        // Compares cleaned paths, so "a", "./a" and "a/" count as the same entry.
        if (!seen.insert(entry.path).second) {
            Fail("package entry found twice: \"" + entry.path + "\"", __LINE__);
        }
        archive.m_entries.push_back(entry);
        at = static_cast<std::size_t>(entry.offset + padded);
    }
    if (!ended) {
        Fail("package archive without its end blocks", __LINE__);
    }
    // A file must not stand where another entry needs a folder.
    for (const CPackageEntry& entry : archive.m_entries) {
        // For "a/b/c" this looks for files named "a" and "a/b". It needs the complete list, since
        // the file may come after the entry below it; a parent without an entry of its own is
        // accepted.
        for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
             slash = entry.path.find('/', slash + 1)) {
            const std::string parent = entry.path.substr(0, slash);
            for (const CPackageEntry& other : archive.m_entries) {
                if (!other.folder && other.path == parent) {
                    Fail("package file \"" + parent + "\" stands where a folder is needed", __LINE__);
                }
            }
        }
    }
    return archive;
}

// The entry must come from this archive, and the view must not outlive it.
std::string_view CPackageArchive::Contents(const CPackageEntry& entry) const {
    return std::string_view(m_bytes).substr(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
}

std::uint64_t CPackageArchive::TotalBytes() const {
    std::uint64_t total = 0;
    for (const CPackageEntry& entry : m_entries) {
        total += entry.folder ? 0 : entry.size;
    }
    return total;
}
