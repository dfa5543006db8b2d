/*
 * Moves file data, directory entries and the boot record between a source and a destination
 * descriptor, and replaces a disk file in one step. Block sizes and scramble flags are set when a
 * side is opened or laid out; they determine how many blocks a copy handles together and whether
 * bytes are XORed on the way. To rewrite a file, IMG_Replacement creates a temporary beside the
 * target and its descriptor can be adopted as the destination. Closing the destination flushes the
 * data, and only then should PutInPlace() rename the temporary over the target.
 */
#include "IMG_FileIO.h"

#include "IMG_BootRecord.h"
#include "IMG_Exception.h"
#include "IMG_FileBuffer.h"
#include "IMG_ImageDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Unsigned arithmetic, so a large total wraps modulo 2^32 rather than overflowing.
std::uint32_t ByteSum(const std::uint8_t* data, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += data[i];
    return sum;
}

// Six letters and digits for a name of its own.
std::string RandomPart() {
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // The exclusive creation still keeps two names apart; only the retries grow.
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(std::rand());
    }
    std::string part;
    // The minus 1 leaves out the string's closing NUL, which must not get into a file name.
    for (const unsigned char byte : bytes) part += Letters[byte % (sizeof Letters - 1)];
    return part;
}

}  // namespace

// Closes without flushing or reporting, since a destructor should not throw. Whoever needs to know
// that the data reached the disk calls CloseDestination() first.
IMG_FileIO::~IMG_FileIO() {
    if (m_source >= 0) ::close(m_source);
    if (m_destination >= 0) ::close(m_destination);
}

// Finds the smallest number of source blocks that fills whole destination blocks. From 1024 to
// 4096 that is 4 to 1, from 4096 to 1024 it is 1 to 4. While either size is still 0 both groups
// stay 1, so the side set last brings the real values.
void IMG_FileIO::SetGroups() {
    m_sourceGroup = m_destinationGroup = 1;
    if (m_sourceBlockSize == 0 || m_destinationBlockSize == 0) return;
    std::uint32_t n = 1;
    while ((static_cast<std::uint64_t>(n) * m_sourceBlockSize) % m_destinationBlockSize != 0) ++n;
    m_sourceGroup = n;
    m_destinationGroup = static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) * m_sourceBlockSize /
                                                    m_destinationBlockSize);
}

void IMG_FileIO::OpenSource(const char* path, std::uint32_t blockSize, bool scrambled) {
    if (!path) IMG_RAISE(24);
    // Comes after the null check, so a null path leaves the old source open; a path that fails to
    // open leaves none.
    CloseSource();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) IMG_RAISE_SYS(9, errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    m_source = fd;
    m_sourcePath = path;
    m_sourceBlockSize = blockSize;
    m_sourceScrambled = scrambled;
    SetGroups();
}

void IMG_FileIO::OpenSourceAt(int fd, const std::string& path, std::uint32_t blockSize, bool scrambled) {
    CloseSource();
    // The caller keeps its own descriptor and must close it. Both share one file position, so
    // reads here move the caller's position too.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) IMG_RAISE_SYS(9, errno);
    m_source = own;
    m_sourcePath = path;
    m_sourceBlockSize = blockSize;
    m_sourceScrambled = scrambled;
    SetGroups();
}

// The caller owns the result. It shares the file position with the source; with no source open the
// error is EBADF.
int IMG_FileIO::DuplicateSource() const {
    const int own = m_source >= 0 ? ::fcntl(m_source, F_DUPFD_CLOEXEC, 0) : -1;
    if (own < 0) IMG_RAISE_SYS(9, m_source >= 0 ? errno : EBADF);
    return own;
}

void IMG_FileIO::OpenDestination(const char* path, std::uint32_t blockSize, bool scrambled) {
    if (!path) IMG_RAISE(24);
    CloseDestination();
    // Without O_TRUNC an existing file keeps its contents, so single blocks can be rewritten in
    // place.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) IMG_RAISE_SYS(9, errno);
    m_destination = fd;
    m_destinationBlockSize = blockSize;
    m_destinationScrambled = scrambled;
    SetGroups();
}

// Takes ownership of fd. The layout is cleared until SetDestinationLayout() is called, and
// CopySubfile() copies nothing while the block size is 0.
void IMG_FileIO::AdoptDestination(int fd) {
    CloseDestination();
    m_destination = fd;
    SetDestinationLayout(0, false);
}

void IMG_FileIO::SetDestinationLayout(std::uint32_t blockSize, bool scrambled) {
    m_destinationBlockSize = blockSize;
    m_destinationScrambled = scrambled;
    SetGroups();
}

void IMG_FileIO::CloseSource() {
    if (m_source >= 0) ::close(m_source);
    m_source = -1;
    m_sourcePath.clear();
}

void IMG_FileIO::CloseDestination() {
    if (m_destination < 0) return;
    const int fd = m_destination;
    // Forgotten before anything can throw, so the destructor does not close the same number again.
    m_destination = -1;
    const bool flushed = ::fsync(fd) == 0;
    // The close below may overwrite errno, and the flush error is the one reported first.
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (!flushed) IMG_RAISE_SYS(13, error);
    if (!closed) IMG_RAISE_SYS(13, errno);
}

std::uint64_t IMG_FileIO::SourceSize() const {
    struct stat info {};
    if (::fstat(m_source, &info) != 0) IMG_RAISE_SYS(33, errno);
    if (info.st_size < 0) IMG_RAISE(33);
    return static_cast<std::uint64_t>(info.st_size);
}

void IMG_FileIO::SeekSource(std::uint64_t position) {
    if (::lseek(m_source, static_cast<off_t>(position), SEEK_SET) < 0) IMG_RAISE_SYS(11, errno);
}

void IMG_FileIO::SeekDestination(std::uint64_t position) {
    if (::lseek(m_destination, static_cast<off_t>(position), SEEK_SET) < 0) IMG_RAISE_SYS(11, errno);
}

// Gathers partial reads and retries interrupted ones, so a count below the one asked for means the
// end of the file.
std::size_t IMG_FileIO::ReadSource(std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_source, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            IMG_RAISE_SYS(10, errno);
        }
        if (n == 0) break;  // the end of the file: the rest stays as it was
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// For data that must be there in full: a file that ends early raises 10 instead of leaving part of
// the buffer unfilled.
void IMG_FileIO::ReadWhole(std::uint8_t* data, std::size_t count) {
    if (ReadSource(data, count) != count) IMG_RAISE(10);
}

void IMG_FileIO::WriteDestination(const std::uint8_t* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_destination, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            IMG_RAISE_SYS(13, errno);
        }
        // No progress without an error would loop forever, so it is raised as an I/O error.
        if (n == 0) IMG_RAISE_SYS(13, EIO);
        done += static_cast<std::size_t>(n);
    }
}

// With whole set, a short read raises 10; otherwise the end of the file is accepted.
void IMG_FileIO::ReadAt(IMG_FileBuffer& buffer, std::uint64_t position, bool whole) {
    buffer.Clear();
    SeekSource(position);
    if (whole) {
        ReadWhole(buffer.Data(), buffer.Size());
    } else {
        ReadSource(buffer.Data(), buffer.Size());
    }
    if (m_sourceScrambled) buffer.Unscramble();
}

void IMG_FileIO::ReadAll(IMG_FileBuffer& buffer) {
    buffer.Clear();
    SeekSource(0);
    for (std::size_t done = 0; done < buffer.Size();) {
        const std::size_t n = ReadSource(buffer.Data() + done, std::min<std::size_t>(1024, buffer.Size() - done));
        if (n == 0) break;
        done += n;
    }
    if (m_sourceScrambled) buffer.Unscramble();
}

// The buffer's size, not the file's, limits the read. Block numbers count from the start of the
// image, so block 3 of 4096 bytes lies at 12288.
void IMG_FileIO::ReadSubfile(const IMG_FileDescriptor& file, IMG_FileBuffer& buffer) {
    buffer.Clear();
    const std::uint32_t blockSize = file.BlockSize();
    std::size_t done = 0;
    for (std::uint16_t block : file.Blocks()) {
        if (done >= buffer.Size()) break;
        SeekSource(static_cast<std::uint64_t>(block) * blockSize);
        const std::size_t count = std::min<std::size_t>(blockSize, buffer.Size() - done);
        ReadWhole(buffer.Data() + done, count);
        done += count;
    }
    // One pass at the end is enough, as the XOR does not depend on a byte's position.
    if (m_sourceScrambled) buffer.Unscramble();
}

// Writes on from the destination's current position, in plain form. A size of 5000 in 4096-byte
// blocks writes 4096 bytes, then 904, leaving out the last block's padding.
void IMG_FileIO::ExtractSubfile(const IMG_FileDescriptor& file) {
    const std::uint32_t blockSize = file.BlockSize();
    IMG_FileBuffer buffer(blockSize);
    std::uint64_t left = file.Size();
    for (std::uint16_t block : file.Blocks()) {
        if (left == 0) break;
        buffer.Clear();
        SeekSource(static_cast<std::uint64_t>(block) * blockSize);
        // Read whole even when only part is needed, so an image cut off inside a block raises 10.
        ReadWhole(buffer.Data(), blockSize);
        if (m_sourceScrambled) buffer.Unscramble();
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, left));
        WriteDestination(buffer.Data(), count);
        left -= count;
    }
}

// Returns the sum of the bytes as written, after scrambling and with padding, so it describes what
// is stored in the destination.
std::uint32_t IMG_FileIO::CopySubfile(const IMG_FileDescriptor& source, const IMG_FileDescriptor& target) {
    std::uint32_t sum = 0;
    const std::uint32_t destinationBlock = m_destinationBlockSize;
    if (destinationBlock == 0) return 0;
    if (source.GetOrigin() == IMG_FileDescriptor::OnDisk && target.GetOrigin() == IMG_FileDescriptor::InImage) {
        IMG_FileBuffer buffer(destinationBlock);
        for (std::uint16_t block : target.Blocks()) {
            buffer.Clear();
            // Reads on from the source's current position, which must be the file's start. The
            // last read may be short, and the cleared buffer then pads the block with zeros.
            ReadSource(buffer.Data(), destinationBlock);
            if (m_destinationScrambled) buffer.Scramble();
            SeekDestination(static_cast<std::uint64_t>(block) * destinationBlock);
            WriteDestination(buffer.Data(), destinationBlock);
            sum += ByteSum(buffer.Data(), destinationBlock);
        }
        return sum;
    }
    if (source.GetOrigin() != IMG_FileDescriptor::InImage || target.GetOrigin() != IMG_FileDescriptor::InImage)
        return 0;

    const std::uint32_t sourceBlock = source.BlockSize();
    const std::vector<std::uint16_t> from = source.Blocks(), to = target.Blocks();
    // Holds one group, which is equally long counted in source or destination blocks. That relies
    // on source.BlockSize() being the size the source was opened with.
    IMG_FileBuffer buffer(static_cast<std::size_t>(m_destinationGroup) * destinationBlock);
    std::size_t i = 0, j = 0;
    while (i < from.size() && j < to.size()) {
        buffer.Clear();
        // Reads up to one group in list order; the blocks need not be neighbours in the image.
        // From 1024 to 4096, four source blocks land at offsets 0, 1024, 2048 and 3072.
        for (std::uint32_t k = 0; k < m_sourceGroup && i < from.size(); ++k, ++i) {
            SeekSource(static_cast<std::uint64_t>(from[i]) * sourceBlock);
            ReadWhole(buffer.Data() + static_cast<std::size_t>(k) * sourceBlock, sourceBlock);
        }
        // Both sides use the same key, so one XOR converts either way; with equal flags the bytes
        // pass through unchanged.
        if (m_destinationScrambled != m_sourceScrambled) buffer.Scramble();
        for (std::uint32_t k = 0; k < m_destinationGroup && j < to.size(); ++k, ++j) {
            const std::uint8_t* part = buffer.Data() + static_cast<std::size_t>(k) * destinationBlock;
            SeekDestination(static_cast<std::uint64_t>(to[j]) * destinationBlock);
            WriteDestination(part, destinationBlock);
            sum += ByteSum(part, destinationBlock);
        }
    }
    return sum;
}

// Zero blocks are scrambled once up front, so in a scrambled image they read back as zeros.
void IMG_FileIO::WriteEmptyBlocks(const std::vector<std::uint16_t>& blocks) {
    IMG_FileBuffer buffer(m_destinationBlockSize);
    if (m_destinationScrambled) buffer.Scramble();
    for (std::uint16_t block : blocks) {
        SeekDestination(static_cast<std::uint64_t>(block) * m_destinationBlockSize);
        WriteDestination(buffer.Data(), buffer.Size());
    }
}

void IMG_FileIO::WriteDirectory(const IMG_ImageDescriptor& descriptor) {
    const IMG_BootRecord& record = descriptor.BootRecord();
    // The directory begins after the header sectors: 1 sector with E1 of 9 gives 1 << 9 = 512. The
    // entries follow one another, so no further seek is needed.
    SeekDestination(static_cast<std::uint64_t>(record.HeaderSectors()) << record.E1());
    IMG_FileBuffer buffer(512);
    std::uint32_t count = 0;
    for (const auto& file : descriptor.ListFiles(false)) {
        for (const IMG_Entry& entry : file->Entries()) {
            // Scrambling happens in a copy, which keeps the descriptor's own entries readable.
            std::copy(entry.begin(), entry.end(), buffer.Data());
            if (m_destinationScrambled) buffer.Scramble();
            WriteDestination(buffer.Data(), 512);
            ++count;
        }
    }
    IMG_FileBuffer empty(512);
    if (m_destinationScrambled) empty.Scramble();
    // Fills the rest of the directory with unused entries, so that old ones left on the disk do
    // not reappear as files.
    for (; count < descriptor.EntryCapacity(); ++count) WriteDestination(empty.Data(), 512);

    // The boot record goes to block 0 after the directory; the remaining header sectors are then
    // filled with the same empty block.
    SeekDestination(0);
    std::copy(record.Bytes().begin(), record.Bytes().end(), buffer.Data());
    if (m_destinationScrambled) buffer.Scramble();
    WriteDestination(buffer.Data(), 512);
    for (unsigned s = 1; s < record.HeaderSectors(); ++s) WriteDestination(empty.Data(), 512);
}

// Copies raw bytes and ignores both scramble flags, so the result is identical to the source. A
// destination that was longer keeps its tail.
std::uint64_t IMG_FileIO::CopyWholeSource() {
    SeekSource(0);
    SeekDestination(0);
    std::vector<std::uint8_t> chunk(1 << 20);
    std::uint64_t copied = 0;
    for (;;) {
        const std::size_t n = ReadSource(chunk.data(), chunk.size());
        if (n == 0) break;
        WriteDestination(chunk.data(), n);
        copied += n;
    }
    return copied;
}

IMG_Replacement::IMG_Replacement(const std::string& path) {
    if (path.empty()) IMG_RAISE(24);
    struct stat info {};
    bool existing = false;
    // lstat looks at the link itself, so a link leading nowhere counts as present and then fails
    // in realpath instead of being taken for a new file.
    if (::lstat(path.c_str(), &info) == 0) {
        // A link is written through: the file it leads to is replaced, the
        // link stays.
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) IMG_RAISE_SYS(9, errno);
        m_target = real;
        std::free(real);
        if (::stat(m_target.c_str(), &info) != 0) IMG_RAISE_SYS(9, errno);
        existing = S_ISREG(info.st_mode);
    } else if (errno == ENOENT) {
        m_target = path;
    } else {
        IMG_RAISE_SYS(9, errno);
    }
    if (existing) {
        // Root may write anything: the permission bits still say read-only.
        if ((info.st_mode & 0222) == 0) IMG_RAISE_SYS(9, EACCES);
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) IMG_RAISE_SYS(9, errno);
        // A refusal to open the image for writing, not a failed rename.
        if (info.st_nlink > 1) IMG_RAISE_SYS(9, EMLINK);
    }
    // A new file takes the process's own mode (its umask applied).
    for (int attempt = 0;; ++attempt) {
        // Beside the target, hence normally on the same file system, which rename requires.
        m_temporary = m_target + "." + RandomPart() + ".tmp";
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd >= 0) break;
        const int error = errno;
        // Only a name already taken is worth another try, up to 100 in all. The name is cleared
        // because that file belongs to someone else.
        if (error != EEXIST || attempt == 99) {
            m_temporary.clear();
            IMG_RAISE_SYS(9, error);
        }
    }
    if (!existing) return;
    // The owner first: a change of owner clears set-id bits that the mode
    // then brings back.
    struct stat made {};
    const bool kept = ::fstat(m_fd, &made) == 0 &&
                      ((made.st_uid == info.st_uid && made.st_gid == info.st_gid) ||
                       ::fchown(m_fd, info.st_uid, info.st_gid) == 0) &&
                      ::fchmod(m_fd, info.st_mode & 07777) == 0;
    // The destructor does not run when a constructor throws, so the temporary is closed and
    // removed here, with errno saved beforehand.
    if (!kept) {
        const int error = errno;
        ::close(m_fd);
        ::unlink(m_temporary.c_str());
        IMG_RAISE_SYS(9, error);
    }
}

// Without PutInPlace() the temporary is removed and the target stays as it was.
IMG_Replacement::~IMG_Replacement() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
}

// Hands the descriptor to the caller, who must close it; the destructor then has only the
// temporary's name to deal with.
int IMG_Replacement::TakeDescriptor() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Call it after the data has been written and flushed, or a crash could leave the new name with
// incomplete contents.
void IMG_Replacement::PutInPlace() {
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) IMG_RAISE_SYS(35, errno);
    // Nothing is left under the temporary name, so the destructor must not try to remove it.
    m_temporary.clear();
    // The rename itself outlasts a crash, not only the data.
    const std::string folder = m_target.substr(0, m_target.find_last_of('/') + 1);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already in place, so failing to flush the folder is not reported.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
