/*
 * Builds and reads the directory entries that describe one file. The factories fill m_entries from
 * an image, from a disk file's name and size, or from a source file plus a block list, and then
 * derive the cached names from the first entry. Size and flags are read straight from that first
 * entry, and the block list runs on through all entries in order. Names therefore have to be
 * refreshed whenever the entry bytes change.
 */
#include "IMG_FileDescriptor.h"

#include "IMG_Exception.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little-endian whatever the host: bytes 34 12 00 00 (hex) give 0x1234. The top byte is widened
// first, because shifting it as a signed int could reach the sign bit.
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Cuts long text and fills short text with blanks, so the result has exactly width characters and
// callers can copy that many bytes.
std::string Padded(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Works on plain ASCII ranges, independent of the locale. A character outside the set becomes an
// underscore, so each byte of a multi-byte character yields one.
char NameCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == ' ' || c == '.') return c;
    return '_';
}

// An entry with the names written and every block slot empty.
IMG_Entry NewEntry(const std::string& name, const std::string& type, std::uint8_t index) {
    // Zeroed first, so size and flags start at 0 and only the fields below need setting.
    IMG_Entry entry{};
    entry[0] = 1;
    std::memcpy(&entry[1], Padded(name, 8).data(), 8);
    std::memcpy(&entry[9], Padded(type, 3).data(), 3);
    entry[17] = index;
    // 240 slots of two bytes; 0xFF in both reads back as 0xFFFF, the end mark Blocks() stops at.
    std::memset(&entry[32], 0xFF, 480);
    return entry;
}

}  // namespace

// Needs at least one entry. The full name comes out as 12 characters, blanks included, such as
// "README  .TXT".
void IMG_FileDescriptor::NamesFromEntry() {
    const IMG_Entry& first = m_entries.front();
    m_name.assign(reinterpret_cast<const char*>(&first[1]), 8);
    m_type.assign(reinterpret_cast<const char*>(&first[9]), 3);
    // Stored names are blank-padded; a NUL would cut the "%-8.8s" form short.
    for (std::string* part : {&m_name, &m_type}) {
        // The blanks replace whatever follows the NUL too, so leftovers behind it never show in
        // the name.
        const auto nul = part->find('\0');
        if (nul != std::string::npos) *part = Padded(part->substr(0, nul), part->size());
    }
    m_fullName = m_name + "." + m_type;
}

// Guards the accessors that read the first entry: a descriptor without entries raises 32 instead
// of touching an empty vector.
const IMG_Entry& IMG_FileDescriptor::First() const {
    if (m_entries.empty()) IMG_RAISE(32);
    return m_entries.front();
}

std::shared_ptr<IMG_FileDescriptor> IMG_FileDescriptor::FromEntries(const std::string& imagePath,
                                                                    std::uint32_t blockSize, bool scrambled,
                                                                    std::vector<IMG_Entry> entries) {
    if (imagePath.empty() || blockSize == 0 || entries.empty()) IMG_RAISE(32);
    std::shared_ptr<IMG_FileDescriptor> file(new IMG_FileDescriptor);
    file->m_sourcePath = imagePath;
    file->m_blockSize = blockSize;
    file->m_scrambled = scrambled;
    file->m_entries = std::move(entries);
    file->NamesFromEntry();
    return file;
}

// Only the last dot separates the type, and earlier dots stay in the name: "/tmp/a.b.c" gives
// "A.B" and "C", both padded. Without a dot the type is three blanks.
void IMG_FileDescriptor::SplitDiskName(const std::string& path, std::string& name, std::string& type) {
    const auto slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = base.find_last_of('.');
    std::string extension;
    if (dot != std::string::npos) {
        extension = base.substr(dot + 1);
        base.erase(dot);
    }
    for (char& c : base) c = NameCharacter(c);
    for (char& c : extension) c = NameCharacter(c);
    name = Padded(base, 8);
    type = Padded(extension, 3);
}

std::string IMG_FileDescriptor::MakeFullName(const char* path) {
    if (!path) IMG_RAISE(24);
    std::string name, type;
    SplitDiskName(path, name, type);
    return name + "." + type;
}

std::shared_ptr<IMG_FileDescriptor> IMG_FileDescriptor::FromDiskFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) IMG_RAISE_SYS(9, errno);
    struct stat info {};
    const int result = ::fstat(fd, &info);
    // Saved before the close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) IMG_RAISE_SYS(33, error);
    // The entry holds the size in 32 bits, so files of 4 GiB and more are refused, as are folders
    // and devices.
    if (!S_ISREG(info.st_mode) || info.st_size >= (std::int64_t{1} << 32)) IMG_RAISE(33);
    if (info.st_size == 0) IMG_RAISE(6);

    std::shared_ptr<IMG_FileDescriptor> file(new IMG_FileDescriptor);
    std::string name, type;
    SplitDiskName(path, name, type);
    // No blocks are assigned yet: Blocks() is empty and the block size stays 0 until Placed()
    // makes the descriptor for the image.
    IMG_Entry entry = NewEntry(name, type, 0);
    PutU32(&entry[12], static_cast<std::uint32_t>(info.st_size));
    file->m_entries.push_back(entry);
    file->m_sourcePath = path;
    file->m_origin = OnDisk;
    file->NamesFromEntry();
    return file;
}

std::shared_ptr<IMG_FileDescriptor> IMG_FileDescriptor::Placed(const std::string& imagePath,
                                                               std::uint32_t blockSize,
                                                               std::shared_ptr<IMG_FileDescriptor> source,
                                                               const std::vector<std::uint16_t>& blocks) {
    if (imagePath.empty() || blockSize == 0 || !source || blocks.empty()) IMG_RAISE(32);
    std::shared_ptr<IMG_FileDescriptor> file(new IMG_FileDescriptor);
    // Rounds up: 240 blocks need (240 + 239) / 240 = 1 entry, 241 need 2.
    const std::size_t count = (blocks.size() + BlocksPerEntry - 1) / BlocksPerEntry;
    if (count > 256) IMG_RAISE(32);  // the index byte counts to 255
    for (std::size_t e = 0; e < count; ++e) {
        IMG_Entry entry = NewEntry(source->Name(), source->Type(), static_cast<std::uint8_t>(e));
        for (std::size_t i = 0; i < BlocksPerEntry; ++i) {
            const std::size_t k = e * BlocksPerEntry + i;
            // The slots left over in the last entry keep 0xFFFF and so end the list.
            if (k >= blocks.size()) break;
            entry[32 + 2 * i] = static_cast<std::uint8_t>(blocks[k]);
            entry[33 + 2 * i] = static_cast<std::uint8_t>(blocks[k] >> 8);
        }
        file->m_entries.push_back(entry);
    }
    // Only the first entry carries the size; it stays 0 in the others.
    PutU32(&file->m_entries.front()[12], source->Size());
    // The caller's flag travels with the file into its new place.
    file->m_entries.front()[16] = static_cast<std::uint8_t>(source->First()[16] & 2);
    file->m_sourcePath = imagePath;
    file->m_blockSize = blockSize;
    file->m_scrambled = source->IsScrambled();
    // Moved only now, because name, size, flag and scrambling were read through source above.
    file->m_source = std::move(source);
    file->NamesFromEntry();
    return file;
}

// The first 0xFFFF ends the whole list, later entries included, so slots must be filled without
// gaps. Bytes 05 01 (hex) make block 261.
std::vector<std::uint16_t> IMG_FileDescriptor::Blocks() const {
    std::vector<std::uint16_t> blocks;
    for (const IMG_Entry& entry : m_entries) {
        for (std::size_t i = 0; i < BlocksPerEntry; ++i) {
            const auto block = static_cast<std::uint16_t>(entry[32 + 2 * i] | (entry[33 + 2 * i] << 8));
            if (block == 0xFFFF) return blocks;
            blocks.push_back(block);
        }
    }
    return blocks;
}

std::uint32_t IMG_FileDescriptor::Size() const { return U32(&First()[12]); }
bool IMG_FileDescriptor::IsHidden() const { return (First()[16] & 1) != 0; }
bool IMG_FileDescriptor::GetUserFlag() const { return (First()[16] & 2) != 0; }

void IMG_FileDescriptor::SetUserFlag(bool on) {
    // Called for its check alone: it raises 32 when there is no entry to change.
    First();
    if (on)
        m_entries.front()[16] |= 2;
    else
        m_entries.front()[16] &= static_cast<std::uint8_t>(~2);
}

// Replaces the 8-character name in every entry, as each one repeats it, and leaves the type alone.
// The text is cut or padded but, unlike a disk path, neither upper-cased nor filtered.
void IMG_FileDescriptor::Rename(const char* newName) {
    if (!newName) IMG_RAISE(24);
    const std::string name = Padded(newName, 8);
    for (IMG_Entry& entry : m_entries) std::memcpy(&entry[1], name.data(), 8);
    if (!m_entries.empty()) NamesFromEntry();
}
