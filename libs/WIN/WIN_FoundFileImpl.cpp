// The directory search of win::FoundFile_t. A search reads the matching
// entries of the folder when it starts and hands them out one by one.

#include "WIN_Error.h"
#include "WIN_File.h"
#include "impl/WIN_Paths.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace win {

namespace {

// One match as it stood when the search read it; later changes on disk do not show. The time is in
// whole seconds since 1970.
struct Entry_t {
    std::wstring name;
    bool directory = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

// Find passes only the last part of the path, so a * or ? in a folder's name starts no listing.
bool HasWildcards(const std::wstring& name) { return name.find_first_of(L"*?") != std::wstring::npos; }

// The errors of a drive without its medium or device. List and Single throw on these and take
// other failures as nothing found.
bool NotThere(int errnoValue) { return errnoValue == ENOMEDIUM || errnoValue == ENODEV || errnoValue == ENXIO; }

// Symbolic links are described by what they point to, broken ones by themselves.
bool Describe(const std::string& path, const std::wstring& name, Entry_t& entry) {
    struct stat info {};
    // stat fails on a link whose target is gone; lstat then reads the link itself. When both fail,
    // errno is the one lstat left, which Single examines.
    if (::stat(path.c_str(), &info) != 0 && ::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    entry.name = name;
    entry.directory = S_ISDIR(info.st_mode);
    entry.size = entry.directory ? 0 : static_cast<std::uint64_t>(info.st_size);
    entry.modified = info.st_mtim.tv_sec;
    return true;
}

}  // namespace

// The state of one search. open is true only while current is the index of an entry, so the
// getters can rely on it.
struct FoundFile_t::Impl_t {
    FoundFile_t* owner = nullptr;
    bool open = false;
    std::vector<Entry_t> entries;
    std::size_t current = 0;

    const Entry_t& Current() const {
        GLO_ASSERT(open && current < entries.size());
        return entries[current];
    }

    void Close() {
        open = false;
        entries.clear();
        current = 0;
    }

    // Appends the matches in the order readdir gives them, unsorted. An empty folder means the
    // current one; pattern serves only the error.
    void List(const std::wstring& pattern, const std::wstring& folder, const std::wstring& name) {
        const std::string native = impl::NativePath(folder.empty() ? L"." : folder);
        DIR* directory = ::opendir(native.c_str());
        if (directory == nullptr) {
            if (NotThere(errno)) {
                throw DeviceNotReadyError_t(__FILE__, __LINE__, pattern, ErrorNotReady);
            }
            return;  // nothing found
        }
        // "*.*" is every name, with or without a dot, as users know it.
        const std::string match = name == L"*.*" ? std::string("*") : impl::NativePath(name);
        while (const dirent* found = ::readdir(directory)) {
            // FNM_CASEFOLD lets "*.TXT" find "a.txt". Without FNM_PERIOD a leading * also takes
            // names that begin with a dot, "." and ".." among them.
            if (::fnmatch(match.c_str(), found->d_name, FNM_CASEFOLD) != 0) {
                continue;
            }
            Entry_t entry;
            // An entry deleted since readdir named it can no longer be described and is left out.
            if (Describe(native + "/" + found->d_name, impl::WidePath(found->d_name), entry)) {
                entries.push_back(std::move(entry));
            }
        }
        ::closedir(directory);
    }

    void Single(const std::wstring& pattern, const std::wstring& path, const std::wstring& name) {
        Entry_t entry;
        if (Describe(impl::NativePath(path), name, entry)) {
            entries.push_back(std::move(entry));
        } else if (NotThere(errno)) {
            throw DeviceNotReadyError_t(__FILE__, __LINE__, pattern, ErrorNotReady);
        }
    }
};

FoundFile_t::FoundFile_t() : m_impl(std::make_unique<Impl_t>()) { m_impl->owner = this; }

// Delegating first means m_impl exists before Find uses it, and the destructor still runs if Find
// throws.
FoundFile_t::FoundFile_t(const std::wstring& pattern) : FoundFile_t() { Find(pattern); }

FoundFile_t::~FoundFile_t() = default;

void FoundFile_t::Find(const std::wstring& pattern) {
    // The old results go first, so an empty pattern or a thrown error leaves the search closed.
    m_impl->Close();
    if (pattern.empty()) {
        return;
    }
    std::wstring path = pattern;
    if (path.size() > 1 && impl::IsSeparator(path.back())) {
        path.pop_back();  // a folder path finds the folder itself
    }
    const std::size_t separator = path.find_last_of(L'/');
    const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
    if (HasWildcards(name)) {
        m_impl->List(pattern, folder, name);
    } else {
        // The name is empty for "/" alone, which the size test above leaves whole; the entry is
        // then called "/".
        m_impl->Single(pattern, path, name.empty() ? path : name);
    }
    m_impl->open = !m_impl->entries.empty();
}

bool FoundFile_t::IsFound() const { return m_impl->open && m_impl->current < m_impl->entries.size(); }

void FoundFile_t::FindNext() {
    GLO_ASSERT(m_impl->open);
    // With two entries the first call moves current from 0 to 1; the second reaches 2, sets
    // ErrorNoMoreFiles and closes the search. IsFound is false from then on, and another call or a
    // getter asserts.
    if (++m_impl->current >= m_impl->entries.size()) {
        SetLastError(ErrorNoMoreFiles);
        m_impl->Close();
    }
}

std::wstring FoundFile_t::GetName() const { return m_impl->Current().name; }

bool FoundFile_t::IsDirectory() const { return m_impl->Current().directory; }

std::uint64_t FoundFile_t::GetSize() const { return m_impl->Current().size; }

glo::Time_t FoundFile_t::GetLastWriteTime() const { return glo::Time_t(m_impl->Current().modified); }

}  // namespace win
