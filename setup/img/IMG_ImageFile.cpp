/*
 * Serves the bytes of one file either from a buffer filled at construction or block by block
 * through the image it lies in. Which of the two applies is decided by the constructor: m_image is
 * null for a file in memory, and Read branches on that.
 */
#include "IMG_ImageFile.h"

#include "IMG_Exception.h"
#include "IMG_PlotabDiskImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ASCII letters alone are changed, whatever the locale.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

// m_size is declared before m_data and so takes the size before the data is moved away; in the
// other order it would be 0.
IMG_ImageFile::IMG_ImageFile(std::vector<std::uint8_t> data, const std::string& name, bool flag)
    : m_size(static_cast<std::uint32_t>(data.size())), m_data(std::move(data)), m_name(Upper(name)), m_flag(flag) {}

IMG_ImageFile::IMG_ImageFile(const std::string& diskPath) : m_name(Upper(diskPath)) {
    const int fd = ::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) IMG_RAISE_SYS(9, errno);
    struct stat info {};
    // Sizes are kept in 32 bits, so a file of 4 GiB or more is refused.
    if (::fstat(fd, &info) != 0 || info.st_size >= (std::int64_t{1} << 32)) {
        ::close(fd);
        IMG_RAISE(33);
    }
    m_data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < m_data.size()) {
        const ssize_t n = ::read(fd, m_data.data() + done, m_data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes before the expected end means the file got shorter meanwhile: 10 as
        // well, with no system error. errno is saved first because close may change it.
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            ::close(fd);
            IMG_RAISE_SYS(10, error);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    m_size = static_cast<std::uint32_t>(m_data.size());
}

IMG_ImageFile::IMG_ImageFile(IMG_PlotabDiskImage& image, std::vector<std::uint16_t> blocks,
                             const std::string& name, std::uint32_t size, bool flag)
    : m_size(size),
      m_name(Upper(name)),
      m_flag(flag),
      m_imagePath(image.GetImagePath()),
      m_blockSize(static_cast<std::uint32_t>(image.GetBlockSize())),
      m_scrambled(image.IsScrambled()),
      m_blocks(std::move(blocks)),
      m_image(&image) {}

// In memory a read stops at the end of the data. Through the image it stops at the end of the last
// block, so the caller has to keep to Size() itself.
std::size_t IMG_ImageFile::Read(std::uint8_t* destination, std::uint64_t offset, std::size_t count) {
    if (!m_image) {
        if (offset >= m_data.size()) return 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_data.size() - offset));
        std::memcpy(destination, m_data.data() + offset, n);
        return n;
    }
    // Without this, offset + count - 1 would wrap for an empty read at offset 0.
    if (count == 0) return 0;
    const std::uint64_t first = offset / m_blockSize;
    if (first >= m_blocks.size()) IMG_RAISE(7);
    const std::uint64_t last = std::min<std::uint64_t>((offset + count - 1) / m_blockSize, m_blocks.size() - 1);
    std::size_t copied = 0;
    for (std::uint64_t b = first; b <= last; ++b) {
        // The first block alone can start in its middle. With blocks of 1024, 1000 bytes from
        // offset 1500 are 548 bytes from position 476 of the second block and 452 from the start
        // of the third.
        const std::uint32_t from = b == first ? static_cast<std::uint32_t>(offset % m_blockSize) : 0;
        const std::size_t n = std::min<std::size_t>(m_blockSize - from, count - copied);
        m_image->ReadBlockPart(m_blocks[b], from, destination + copied, n);
        copied += n;
    }
    return copied;
}
