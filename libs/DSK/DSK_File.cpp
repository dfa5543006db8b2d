/*
 * Gives access to a file in an image through a position and a mode, while the bytes themselves
 * live in a file buffer owned by the directory. A file is first bound to a buffer, by name or by
 * the iterator, then opened, used and closed; closing also drops the binding. Reads and writes
 * hand the position to the buffer, which moves it on, and the copy loops depend on that to reach
 * their end. Copies in both directions go through one chunk of memory at a time.
 */
#include "DSK_File.h"

#include "BIN_FileStream.h"
#include "DSK_Directory.h"
#include "DSK_Disk.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "WIN_HostPath.h"
#include "impl/DSK_WriteMode.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace dsk {

File_t::File_t() = default;

File_t::File_t(const std::wstring& name, Directory_t& directory, std::uint32_t mode, const DiskPtr_t& disk)
    : m_disk(std::make_unique<DiskPtr_t>(disk)) {
    const std::wstring normalised = Directory_t::NormaliseName(name);
    if (normalised.empty() || normalised[0] == L'.') {
        throw fil::BadFileName_t(__FILE__, __LINE__, name);  // the directory's own entry
    }
    m_buffer = directory.Find(normalised);
    if (m_buffer == nullptr) {
        if (mode == ModeRead) {
            throw fil::FileNotFound_t(__FILE__, __LINE__, normalised);
        }
        m_buffer = &directory.CreateFile(normalised, false);
    }
    Open(mode);
}

// Close runs before the members are destroyed, so the reference to the image is still held while
// the buffer closes.
File_t::~File_t() {
    try {
        Close();
    } catch (...) {
    }
}

void File_t::Open(std::uint32_t mode) {
    if (m_buffer == nullptr) {
        throw fil::BadFile_t(__FILE__, __LINE__, std::wstring());
    }
    GLO_ASSERT(mode <= ModeAppend);
    if (m_open) {
        throw fil::FileIsOpen_t(__FILE__, __LINE__, m_buffer->GetName());
    }
    if (mode != ModeRead && m_buffer->IsDirectory()) {
        throw fil::BadFile_t(__FILE__, __LINE__, m_buffer->GetName());
    }
    // The buffer is opened before any state changes here, so a failure leaves this file closed.
    m_buffer->Open(mode != ModeRead);
    m_mode = mode;
    m_open = true;
    m_position = mode == ModeAppend ? m_buffer->GetSize() : 0;
    // The contents may have changed since the last opening, so an old window must not be used
    // again.
    m_windowStart.Reset();
    if (mode == ModeRead && m_window.empty()) {
        m_window.resize(WindowSize);
    }
}

void File_t::Close() {
    if (!m_open) {
        m_buffer = nullptr;
        return;
    }
    // The state is cleared before the buffer is closed: if that throws, the file already counts as
    // closed and a second Close does not close the buffer twice.
    m_open = false;
    FileBuffer_t* buffer = m_buffer;
    m_buffer = nullptr;
    m_windowStart.Reset();
    buffer->Close();
}

void File_t::Bind(FileBuffer_t* buffer) {
    Close();
    m_buffer = buffer;
}

void File_t::CheckOpen(const char* file, unsigned line) const {
    if (!m_open) {
        throw fil::FileNotOpen_t(file, line, std::wstring());
    }
}

// Needs only a bound buffer, not an open file, so name, size and flags can be asked of an entry
// the iterator has just handed out.
const FileBuffer_t& File_t::GetBuffer(const char* file, unsigned line) const {
    if (m_buffer == nullptr) {
        throw fil::FileNotOpen_t(file, line, std::wstring());
    }
    return *m_buffer;
}

std::uint32_t File_t::GetSize() const { return GetBuffer(__FILE__, __LINE__).GetSize(); }

std::uint32_t File_t::Read(void* buffer, std::uint32_t count) {
    CheckOpen(__FILE__, __LINE__);
    m_buffer->Read(buffer, count, m_position);
    return count;
}

void File_t::Write(const void* buffer, std::uint32_t count) {
    CheckOpen(__FILE__, __LINE__);
    // The read-only flag is looked up on each write, not just at opening.
    if (m_mode == ModeRead || m_buffer->IsReadOnly()) {
        throw fil::BadFile_t(__FILE__, __LINE__, m_buffer->GetName());
    }
    m_buffer->Write(buffer, count, m_position);
}

std::uint32_t File_t::Tell() const {
    CheckOpen(__FILE__, __LINE__);
    return m_position;
}

void File_t::Skip(std::int32_t delta) {
    CheckOpen(__FILE__, __LINE__);
    // Worked out in 64 bits so that the sum cannot wrap: position 10 with delta -20 gives -10,
    // which is refused and reported as 0. The position just after the last byte is allowed.
    const std::int64_t target = static_cast<std::int64_t>(m_position) + delta;
    if (target < 0 || target > m_buffer->GetSize()) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, m_buffer->GetName(),
                                     static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, 0xFFFFFFFF)));
    }
    m_position = static_cast<std::uint32_t>(target);
}

void File_t::Seek(std::uint32_t position) {
    CheckOpen(__FILE__, __LINE__);
    if (position > m_buffer->GetSize()) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, m_buffer->GetName(), position);
    }
    m_position = position;
}

// Lends the bytes from the position to the end of its 512-byte window without moving the position.
// At position 1300 of a 1500-byte file the window starts at 1024 and holds 476 bytes; the offset
// is 276, so 200 bytes are returned and index becomes 277.
std::uint32_t File_t::GetReadWindow(const std::uint8_t*& data, std::uint32_t* index) {
    data = nullptr;
    if (!m_open || m_mode != ModeRead || m_window.empty()) {
        return 0;
    }
    try {
        const std::uint32_t start = m_position / WindowSize * WindowSize;
        const std::uint32_t size = m_buffer->GetSize();
        const std::uint32_t count = std::min(size - start, WindowSize);
        if (!m_windowStart.IsSet() || m_windowStart.Get() != start) {
            // Forgotten before the read, so that a failed read does not leave half-filled bytes
            // marked as a valid window.
            m_windowStart.Reset();
            std::uint32_t at = start;
            m_buffer->Read(m_window.data(), count, at);
            m_windowStart = start;
        }
        const std::uint32_t offset = m_position - start;
        if (offset >= count) {
            return 0;  // at the end: nothing follows
        }
        data = m_window.data() + offset;
        if (index != nullptr) {
            *index = offset + 1;
        }
        return count - offset;
    } catch (const fil::MediaUnavailable_t&) {
        // An unavailable medium must reach the caller; other library exceptions are reported as an
        // empty window.
        throw;
    } catch (const glo::Exception_t&) {
        data = nullptr;
        return 0;
    }
}

std::wstring File_t::GetName() const { return GetBuffer(__FILE__, __LINE__).GetName(); }

bool File_t::IsReadOnly() const { return GetBuffer(__FILE__, __LINE__).IsReadOnly(); }

bool File_t::IsDirectory() const { return GetBuffer(__FILE__, __LINE__).IsDirectory(); }

bool File_t::AtEnd() const { return m_position == GetSize(); }

std::uint32_t File_t::GetMode() const {
    CheckOpen(__FILE__, __LINE__);
    return m_mode;
}

namespace {

void CheckWritable(const File_t& file) {
    // IsOpen is tested first because GetMode throws on a closed file.
    if (!file.IsOpen() || file.GetMode() == File_t::ModeRead || file.IsReadOnly()) {
        throw fil::BadFile_t(__FILE__, __LINE__, file.IsOpen() ? file.GetName() : std::wstring());
    }
}

}  // namespace

void File_t::CopyFrom(File_t& source) {
    CheckWritable(*this);
    const bool opened = !source.IsOpen();
    if (opened) {
        source.Open(ModeRead);
    }
    // Closes the source on every way out, but only if it was opened here. That close also unbinds
    // it.
    struct CloseAgain_t {
        File_t& file;
        bool close;
        ~CloseAgain_t() {
            if (close) {
                try {
                    file.Close();
                } catch (...) {
                }
            }
        }
    } closeAgain{source, opened};
    // The copy replaces the whole file, so nothing of a longer old one stays.
    m_buffer->SetSize(0);
    // A file opened for appending stands at its old size, which now lies beyond the emptied file.
    m_position = 0;
    source.Seek(0);
    std::vector<std::uint8_t> chunk(impl::CopyChunkSize());
    while (!source.AtEnd()) {
        // Reads do not come up short, so the last chunk must be cut to what is left.
        const auto count = std::min<std::uint32_t>(static_cast<std::uint32_t>(chunk.size()),
                                                   source.GetSize() - source.Tell());
        source.Read(chunk.data(), count);
        Write(chunk.data(), count);
    }
}

void ExtractFile(File_t& file, const std::wstring& hostPath) {
    static std::atomic<unsigned> serial{0};
    const std::filesystem::path target = win::HostPath(hostPath);
    std::filesystem::path aside = target;
    // The process id and the counter keep simultaneous extractions apart, and the same folder lets
    // the rename replace the target without copying.
    aside += ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    struct Remove_t {
        std::filesystem::path path;
        bool keep = false;
        ~Remove_t() {
            if (!keep) {
                // The form with an error code does not throw for a failed removal, which matters
                // in a destructor.
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
        }
    } removeAside{aside};
    {
        bin::ofstream out(win::WidePath(aside));
        if (!out.is_open() || !out) {
            throw fil::FileError_t(__FILE__, __LINE__, hostPath);
        }
        file.Seek(0);
        std::vector<std::uint8_t> chunk(impl::CopyChunkSize());
        while (!file.AtEnd()) {
            const auto count = std::min<std::uint32_t>(static_cast<std::uint32_t>(chunk.size()), file.GetSize() - file.Tell());
            file.Read(chunk.data(), count);
            out.write(chunk.data(), count);
        }
        // The state is taken before closing and tested again after it, since closing can fail as
        // well.
        const bool written = static_cast<bool>(out);
        out.close();
        if (!written || !out) {
            throw fil::FileError_t(__FILE__, __LINE__, hostPath);
        }
    }
    std::error_code error;
    std::filesystem::rename(aside, target, error);
    if (error) {
        throw fil::FileError_t(__FILE__, __LINE__, hostPath);
    }
    removeAside.keep = true;
}

void ImportFile(const std::wstring& hostPath, File_t& file) {
    CheckWritable(file);
    // The host file is opened before the image file is emptied, so a path that cannot be opened
    // costs no data.
    bin::ifstream in(hostPath);
    if (!in.is_open() || in.bad()) {
        throw fil::FileError_t(__FILE__, __LINE__, hostPath);
    }
    // The copy replaces the whole file, so nothing of a longer old one stays.
    file.m_buffer->SetSize(0);
    file.m_position = 0;
    std::vector<std::uint8_t> chunk(impl::CopyChunkSize());
    for (;;) {
        const std::uint32_t count = in.readsome(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
        // Checked before the count, so that a failed read is not taken for the end of the file.
        if (in.bad()) {
            throw fil::FileError_t(__FILE__, __LINE__, hostPath);
        }
        if (count == 0) {
            break;
        }
        file.Write(chunk.data(), count);
    }
}

FileIterator_t::FileIterator_t(EntryMap_t::iterator position)
    : m_position(position), m_file(std::make_unique<File_t>()) {}

// A copy gets its own unbound file, so closing or moving one iterator does not disturb the other.
FileIterator_t::FileIterator_t(const FileIterator_t& other)
    : m_position(other.m_position), m_file(std::make_unique<File_t>()) {}

FileIterator_t& FileIterator_t::operator=(const FileIterator_t& other) {
    if (this != &other) {
        m_file->Close();
        m_position = other.m_position;
        m_bound = false;
    }
    return *this;
}

FileIterator_t::~FileIterator_t() = default;

FileIterator_t& FileIterator_t::operator++() {
    ++m_position;
    m_bound = false;
    return *this;
}

// Binds only on first use after a move, so an iterator at the end can be compared without touching
// an entry. Binding also closes whatever was left open on the entry before.
File_t* FileIterator_t::operator->() {
    if (!m_bound) {
        m_file->Bind(&m_position->second);
        m_bound = true;
    }
    return m_file.get();
}

}  // namespace dsk
