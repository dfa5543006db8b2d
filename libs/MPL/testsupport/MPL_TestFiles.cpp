/*
 * Serves map files from byte vectors in memory and checks how a reader uses them. A database maps
 * names to shared bytes; opening a name builds a file object that holds those bytes, the window
 * size of that moment and its own position. Each file operation begins by freeing the last read
 * window, so a pointer into it is dead after the next call. A separate process-wide table, guarded
 * by a mutex, leads from folder names to databases for files that are opened by folder.
 */
#include "MPL_TestFiles.h"

#include "FIL_FileError.h"
#include "GLO_Exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <mutex>

namespace mpl::test {

namespace {

std::atomic<int> g_liveFiles{0};

std::mutex g_foldersLock;
// Callers must hold g_foldersLock for as long as they use the returned reference; the lock guards
// the contents, while the local static is built on first use.
std::map<std::wstring, MapsDatabaseRef_t>& Folders() {
    static std::map<std::wstring, MapsDatabaseRef_t> folders;
    return folders;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// ---------------------------------------------------------------- MemoryFile_t

MemoryFile_t::MemoryFile_t(std::shared_ptr<const Bytes_t> bytes, std::uint32_t windowSize, const std::wstring& name)
    : m_bytes(std::move(bytes)), m_windowSize(windowSize), m_name(name) {
    GLO_ASSERT(m_windowSize >= 1 && m_windowSize <= 4096);
    GLO_ASSERT(m_bytes->size() <= 0xFFFFFFFFu);
    ++g_liveFiles;
}

MemoryFile_t::~MemoryFile_t() { --g_liveFiles; }

int MemoryFile_t::LiveCount() { return g_liveFiles.load(); }

std::uint32_t MemoryFile_t::GetSize() const {
    DropWindow();
    return static_cast<std::uint32_t>(m_bytes->size());
}

std::uint32_t MemoryFile_t::Read(void* buffer, std::uint32_t count) {
    DropWindow();
    const std::uint32_t size = static_cast<std::uint32_t>(m_bytes->size());
    // A position at the end gives 0 instead of a subtraction; otherwise the count is cut to what
    // is left, so with 10 bytes, position 8 and count 5 the answer is 2.
    const std::uint32_t n = m_position >= size ? 0 : std::min(count, size - m_position);
    if (n > 0) {
        std::memcpy(buffer, m_bytes->data() + m_position, n);
    }
    m_position += n;
    return n;
}

void MemoryFile_t::Write(const void* /*buffer*/, std::uint32_t /*count*/) {
    DropWindow();
    throw fil::FileError_t(__FILE__, __LINE__, m_name, L"read-only file");
}

std::uint32_t MemoryFile_t::Tell() const {
    DropWindow();
    return m_position;
}

void MemoryFile_t::Skip(std::int32_t delta) {
    DropWindow();
    // The sum is taken in 64 bits, so that position 3 with delta -5 gives -2 and is refused
    // instead of wrapping to a large unsigned position. The size itself is an allowed target.
    const std::int64_t target = std::int64_t(m_position) + delta;
    if (target < 0 || target > std::int64_t(m_bytes->size())) {
        throw fil::FileError_t(__FILE__, __LINE__, m_name);
    }
    m_position = static_cast<std::uint32_t>(target);
}

void MemoryFile_t::Seek(std::uint32_t position) {
    DropWindow();
    if (position > m_bytes->size()) {
        throw fil::BadFilePosition_t(__FILE__, __LINE__, m_name, position);
    }
    m_position = position;
}

std::uint32_t MemoryFile_t::GetReadWindow(const std::uint8_t*& data, std::uint32_t* index) {
    DropWindow();
    data = nullptr;
    const std::uint32_t size = static_cast<std::uint32_t>(m_bytes->size());
    if (m_position >= size) {
        return 0;
    }
    // The block starts at a multiple of the window size. With window size 4096, file size 6000 and
    // position 5000, it covers 4096 to 6000: data points 904 bytes into it, index becomes 905 and
    // the answer is 1000. The position does not move; the caller advances it with Read, Skip or
    // Seek.
    const std::uint32_t start = m_position - m_position % m_windowSize;
    const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(start) + m_windowSize, size));
    // Exactly the window's bytes: one byte more read is a heap overflow.
    m_window.reset(new std::uint8_t[end - start]);
    std::memcpy(m_window.get(), m_bytes->data() + start, end - start);
    data = m_window.get() + (m_position - start);
    if (index != nullptr) {
        *index = m_position - start + 1;
    }
    return end - m_position;
}

// -------------------------------------------------------------- MapsDatabase_t

MapsDatabase_t::MapsDatabase_t(bool packaged, std::uint32_t windowSize, const std::wstring& name)
    : m_packaged(packaged), m_windowSize(windowSize), m_name(name) {
    SetWindowSize(windowSize);
}

void MapsDatabase_t::Add(const std::wstring& name, Bytes_t bytes) {
    // A fresh vector is stored instead of changing the old one, so files already open keep reading
    // the bytes they were opened with.
    m_files[name] = std::make_shared<const Bytes_t>(std::move(bytes));
}

void MapsDatabase_t::Remove(const std::wstring& name) { m_files.erase(name); }

void MapsDatabase_t::SetWindowSize(std::uint32_t windowSize) {
    GLO_ASSERT(windowSize >= 1 && windowSize <= 4096);
    m_windowSize = windowSize;
}

void MapsDatabase_t::CopyToDisk(const std::wstring& /*name*/, dsk::Directory_t& /*directory*/) const {
    throw glo::Assert_t(__FILE__, __LINE__);
}

void MapsDatabase_t::CopyToFile(const std::wstring& name, const std::wstring& path) const {
    const auto file = m_files.find(name);
    if (file == m_files.end()) {
        throw fil::FileNotFound_t(__FILE__, __LINE__, name);
    }
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file->second->data()), std::streamsize(file->second->size()));
    // Closing flushes the buffered bytes, so a write error that shows up this late is still seen
    // by the test below.
    out.close();
    if (!out) {
        throw fil::FileError_t(__FILE__, __LINE__, path);
    }
}

bool MapsDatabase_t::HasFile(const std::wstring& name) const { return m_files.count(name) != 0; }

std::vector<std::wstring> MapsDatabase_t::GetFileNames() const {
    std::vector<std::wstring> names;
    for (const auto& file : m_files) {
        names.push_back(file.first);
    }
    return names;
}

std::vector<std::wstring> MapsDatabase_t::BaseNames(const std::vector<std::wstring>& extensions) const {
    std::vector<std::wstring> names;
    for (const auto& file : m_files) {
        for (const auto& extension : extensions) {
            if (EndsWith(file.first, extension)) {
                names.push_back(file.first.substr(0, file.first.size() - extension.size()));
            }
        }
    }
    // A map with both "A.TRE" and "A.VMP" yields "A" twice. Sorting comes first because unique
    // drops only neighbours, and full names order differently from base names: "A-B.TRE" stands
    // before "A.TRE", but "A" before "A-B".
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::wstring> MapsDatabase_t::GetMapNames() const { return BaseNames({L".TRE", L".VMP"}); }

std::vector<std::wstring> MapsDatabase_t::GetIndexNames() const { return BaseNames({L".MDR"}); }

std::vector<std::wstring> MapsDatabase_t::GetSortNames() const { return BaseNames({L".SRT"}); }

std::wstring MapsDatabase_t::FindMap(std::uint32_t /*productId*/, const Position_t& /*position*/,
                                     std::uint8_t /*resolution*/) const {
    const auto maps = GetMapNames();
    return maps.empty() ? std::wstring() : maps.front();
}

fil::FilePtr_t MapsDatabase_t::OpenFile(const std::wstring& name) const {
    // The hook runs ahead of the lookup, so it also sees names that are not held, and an exception
    // it throws leaves before a file object exists.
    if (m_openHook) {
        m_openHook(name);
    }
    const auto file = m_files.find(name);
    if (file == m_files.end()) {
        throw fil::FileNotFound_t(__FILE__, __LINE__, name);
    }
    return fil::FilePtr_t(new MemoryFile_t(file->second, m_windowSize, name));
}

// ---------------------------------------------------------------- references

MapImageRef_t ImageOf(const MapsDatabaseRef_t& database, std::uint16_t familyId) {
    return MapImageRef_t(MapsDatabasePtr_t(database), std::wstring(), familyId);
}

void RegisterFolder(const std::wstring& folder, const MapsDatabaseRef_t& database) {
    std::lock_guard<std::mutex> lock(g_foldersLock);
    Folders()[folder] = database;
}

void UnregisterFolders() {
    std::lock_guard<std::mutex> lock(g_foldersLock);
    Folders().clear();
}

MapsDatabasePtr_t FindFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_foldersLock);
    // Looked up with find, not with the index operator, so that asking for an unknown folder adds
    // no entry; the answer is then a null pointer.
    const auto found = Folders().find(folder);
    return found == Folders().end() ? MapsDatabasePtr_t() : MapsDatabasePtr_t(found->second);
}

}  // namespace mpl::test
