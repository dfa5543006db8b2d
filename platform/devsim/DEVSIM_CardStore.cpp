#include "DEVSIM_CardStore.h"

#include "GLO_Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace devsim {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

[[noreturn]] void Fail(const std::filesystem::path& file, const char* what, int error) {
    throw glo::Exception_t(__FILE__, __LINE__,
                           std::string("Card file ") + file.string() + ": " + what + ": " + std::strerror(error),
                           std::string());
}

}  // namespace

CardStore_t::CardStore_t(const std::filesystem::path& file, std::uint64_t rawSize)
    : m_fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)), m_rawSize(rawSize), m_file(file) {
    if (m_fd < 0) {
        Fail(file, "cannot open", errno);
    }
}

CardStore_t::~CardStore_t() { ::close(m_fd); }

std::uint64_t CardStore_t::FileLength() const {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        Fail(m_file, "cannot measure", errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void CardStore_t::Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    std::fill(out, out + count, std::uint8_t{0xFF});
    const std::uint64_t end = std::min({offset + count, m_rawSize, FileLength()});
    std::size_t done = 0;
    while (offset + done < end) {
        const ssize_t got = ::pread(m_fd, out + done, static_cast<std::size_t>(end - offset - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(m_file, "cannot read", errno);
        }
        if (got == 0) {
            break;  // shortened behind our back: the rest reads erased
        }
        done += static_cast<std::size_t>(got);
    }
}

void CardStore_t::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
    // A gap between the file's end and the write is erased flash.
    const std::uint64_t length = FileLength();
    if (offset > length) {
        const std::vector<std::uint8_t> erased(static_cast<std::size_t>(std::min<std::uint64_t>(offset - length, kChunk)),
                                               0xFF);
        for (std::uint64_t at = length; at < offset;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, erased.size()));
            WriteAt(at, erased.data(), n);
            at += n;
        }
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(m_fd, data + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(m_file, "cannot write", errno);
        }
        done += static_cast<std::size_t>(put);
    }
}

std::size_t CardStore_t::Program(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
    if (offset >= m_rawSize) {
        return count;
    }
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_rawSize - offset));
    std::vector<std::uint8_t> cells(inside);
    Read(offset, cells.data(), inside);
    std::size_t fit = 0;
    while (fit < inside && (data[fit] & ~cells[fit]) == 0) {
        ++fit;
    }
    if (fit > 0) {
        WriteAt(offset, data, fit);
    }
    return fit == inside ? count : fit;
}

void CardStore_t::Erase(std::uint64_t offset, std::uint64_t count) {
    const std::uint64_t length = FileLength();
    const std::uint64_t end = std::min(offset + count, m_rawSize);
    if (offset >= length || offset >= end) {
        return;
    }
    if (end >= length) {
        // Everything from here to the file's end is erased: cut it off.
        if (::ftruncate(m_fd, static_cast<off_t>(offset)) != 0) {
            Fail(m_file, "cannot shorten", errno);
        }
        return;
    }
    const std::vector<std::uint8_t> erased(static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kChunk)),
                                           0xFF);
    for (std::uint64_t at = offset; at < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, erased.size()));
        WriteAt(at, erased.data(), n);
        at += n;
    }
}

void CardStore_t::Load(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
    if (offset >= m_rawSize) {
        return;
    }
    WriteAt(offset, data, static_cast<std::size_t>(std::min<std::uint64_t>(count, m_rawSize - offset)));
}

}  // namespace devsim
