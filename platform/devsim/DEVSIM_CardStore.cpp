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

// A chunk of erased flash to write from.
const std::uint8_t* ErasedChunk() {
    static const std::vector<std::uint8_t> erased(kChunk, 0xFF);
    return erased.data();
}

// How many bytes from the start can be programmed over the cells: a
// program only clears bits. Eight bytes at a time, the last ones alone.
std::size_t Fitting(const std::uint8_t* data, const std::uint8_t* cells, std::size_t count) {
    std::size_t fit = 0;
    for (; fit + 8 <= count; fit += 8) {
        std::uint64_t d;
        std::uint64_t c;
        std::memcpy(&d, data + fit, 8);
        std::memcpy(&c, cells + fit, 8);
        if ((d & ~c) != 0) {
            break;
        }
    }
    while (fit < count && (data[fit] & ~cells[fit]) == 0) {
        ++fit;
    }
    return fit;
}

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
    m_length = static_cast<std::uint64_t>(info.st_size);
    m_lengthKnown = true;
    return m_length;
}

std::uint64_t CardStore_t::Length() const { return m_lengthKnown ? m_length : FileLength(); }

void CardStore_t::Remeasure() { m_lengthKnown = false; }

std::size_t CardStore_t::ReadHeld(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(m_file, "cannot read", errno);
        }
        if (got == 0) {
            break;  // the file's end (it may have been shortened behind our back): the rest is erased
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void CardStore_t::Read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    const std::size_t inside =
        offset < m_rawSize ? static_cast<std::size_t>(std::min<std::uint64_t>(count, m_rawSize - offset)) : 0;
    const std::size_t held = ReadHeld(offset, out, inside);
    std::fill(out + held, out + count, std::uint8_t{0xFF});
}

void CardStore_t::WriteRaw(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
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
    m_length = std::max<std::uint64_t>(m_length, offset + count);
}

void CardStore_t::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count, std::uint64_t length) {
    // A gap between the file's end and the write is erased flash.
    for (std::uint64_t at = length; at < offset;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(offset - at, kChunk));
        WriteRaw(at, ErasedChunk(), n);
        at += n;
    }
    WriteRaw(offset, data, count);
}

void CardStore_t::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
    WriteAt(offset, data, count, FileLength());
}

std::size_t CardStore_t::Program(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
    if (offset >= m_rawSize) {
        return count;
    }
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_rawSize - offset));
    // Only the cells the file holds are read: past its end every cell is
    // erased. A file found shorter than its known length was cut behind our
    // back: it ends where a read that found cells ended, and is measured
    // when the read found none (the gap before offset is filled from there).
    m_cells.resize(inside);
    std::uint64_t length = Length();
    std::size_t held = 0;
    if (offset < length) {
        const std::size_t there = static_cast<std::size_t>(std::min<std::uint64_t>(inside, length - offset));
        held = ReadHeld(offset, m_cells.data(), there);
        if (held < there) {
            m_length = offset + held;
            length = held > 0 ? m_length : FileLength();
        }
    }
    const std::size_t fit = Fitting(data, m_cells.data(), held);
    const std::size_t programmed = fit == held ? inside : fit;
    if (programmed > 0) {
        WriteAt(offset, data, programmed, length);
    }
    return programmed == inside ? count : programmed;
}

void CardStore_t::Erase(std::uint64_t offset, std::uint64_t count) {
    const std::uint64_t length = Length();
    const std::uint64_t end = std::min(offset + count, m_rawSize);
    if (offset >= length || offset >= end) {
        return;
    }
    if (end >= length) {
        // Everything from here to the file's end is erased: cut it off.
        if (::ftruncate(m_fd, static_cast<off_t>(offset)) != 0) {
            Fail(m_file, "cannot shorten", errno);
        }
        m_length = offset;
        return;
    }
    for (std::uint64_t at = offset; at < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kChunk));
        WriteRaw(at, ErasedChunk(), n);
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
