/*
 * Keeps a directory in memory as a map from name to file buffer and turns it into fixed-size
 * records and back. Constructing a Directory_t reads its records at once, joins the parts of each
 * entry and builds the directories below it, down to a depth limit. CreateFile changes the map and
 * then has Write store the directory again. The root differs: its records start at an offset, it
 * lists itself under the empty name, it pads its file instead of cutting it, and its writes may
 * wait until FlushPendingWrite is called.
 */
#include "DSK_Directory.h"

#include "DSK_DirectoryRecord.h"
#include "DSK_Exception.h"
#include "DSK_PrivPartition.h"
#include "FIL_FileError.h"
#include "impl/DSK_DirectoryImpl.h"
#include "impl/DSK_WriteMode.h"

#include <algorithm>
#include <cstring>

namespace dsk {

namespace {

constexpr std::size_t kStorableBaseLength = 8;
constexpr std::size_t kStorableExtensionLength = 3;

// A name a record can hold and read back as the same name.
bool IsStorable(const std::wstring& name) {
    const std::size_t dot = name.find(L'.');
    // The empty name belongs to the root's own entry, and a leading dot would leave the part
    // before it empty.
    if (name.empty() || dot == 0) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](wchar_t c) {
        return c > L' ' && c < 0x7F && c != L'/' && c != L'\\' && c != L':';
    });
}

// Closes an open buffer however the block is left.
class OpenBuffer_t {
public:
    // If Open throws, the destructor does not run, so a buffer that failed to open is not closed.
    OpenBuffer_t(FileBuffer_t& buffer, bool forWriting) : m_buffer(buffer) { m_buffer.Open(forWriting); }
    // On a normal exit a failing Close has to reach the caller, hence noexcept(false). While
    // another exception unwinds the stack, a second one would end the program, so it is dropped.
    ~OpenBuffer_t() noexcept(false) {
        if (std::uncaught_exceptions() == m_exceptions) {
            m_buffer.Close();
        } else {
            try {
                m_buffer.Close();
            } catch (...) {
            }
        }
    }
    OpenBuffer_t(const OpenBuffer_t&) = delete;
    OpenBuffer_t& operator=(const OpenBuffer_t&) = delete;

private:
    FileBuffer_t& m_buffer;
    // The count at construction is kept for comparison, so the test also holds for an object
    // created while some earlier exception is already in flight.
    int m_exceptions = std::uncaught_exceptions();
};

}  // namespace

// ------------------------------------------------------------------ impl

DirectoryImpl_t::DirectoryImpl_t(Directory_t& owner, FileBuffer_t& buffer, unsigned depth)
    : m_buffer(buffer), m_owner(owner), m_depth(depth) {}

DirectoryImpl_t::~DirectoryImpl_t() = default;

bool DirectoryImpl_t::IsRoot() const { return m_buffer.IsDirectory() && m_buffer.GetName().empty(); }

std::uint32_t DirectoryImpl_t::GetFirstRecordOffset() const {
    // The sector number is scaled by the record size: with the default of 8, the root's records
    // begin eight record lengths into its file.
    return IsRoot() ? static_cast<std::uint32_t>(m_buffer.GetPartition().GetBootRecord().GetFirstDirectorySector()) *
                          DirectoryRecord_t::Size
                    : 0;
}

// Collects the records, sorts them so that the parts of an entry stand together, and passes each
// complete group to AddEntry. The order of records on the medium therefore does not matter.
void DirectoryImpl_t::Read() {
    if (!m_buffer.IsDirectory() || m_buffer.GetSize() % DirectoryRecord_t::Size != 0) {
        throw fil::BadFile_t(__FILE__, __LINE__, m_buffer.GetName());
    }
    if (m_buffer.GetSize() == 0) {
        return;
    }
    std::vector<DirectoryRecord_t> kept;
    {
        // The inner block closes the buffer before AddEntry starts to open the directories below
        // this one.
        OpenBuffer_t open(m_buffer, false);
        IFileBufStream_t in(m_buffer, GetFirstRecordOffset());
        for (;;) {
            DirectoryRecord_t record;
            record.Read(in);
            if (!in) {
                break;
            }
            // Records that list no blocks are passed over, so an entry stored without a block is
            // not there after the next read.
            if (!record.GetBlocks().empty()) {
                kept.push_back(std::move(record));
            }
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DirectoryRecord_t& a, const DirectoryRecord_t& b) {
        return a.GetName() != b.GetName() ? a.GetName() < b.GetName() : a.GetPart() < b.GetPart();
    });
    // Each entry's parts follow each other from 0 with nothing missing.
    std::vector<DirectoryRecord_t> parts;
    for (DirectoryRecord_t& record : kept) {
        // Part 0 starts a new entry, so the group collected so far is complete. Parts 0, 1, 2 of
        // one name are joined; 0, 2 or 0, 1, 1 throws, and a repeated part 0 is caught in AddEntry
        // as a second entry of the same name.
        if (record.GetPart() == 0) {
            if (!parts.empty()) {
                AddEntry(parts);
                parts.clear();
            }
        } else if (parts.empty() || record.GetName() != parts.front().GetName() ||
                   record.GetPart() != parts.back().GetPart() + 1) {
            throw BadStream_t(__FILE__, __LINE__);
        }
        parts.push_back(std::move(record));
    }
    if (!parts.empty()) {
        AddEntry(parts);
    }
}

// Flags and size are taken from the first part; the later parts contribute only their blocks,
// appended in part order.
void DirectoryImpl_t::AddEntry(const std::vector<DirectoryRecord_t>& parts) {
    const DirectoryRecord_t& first = parts.front();
    std::vector<std::uint16_t> blocks;
    for (const DirectoryRecord_t& part : parts) {
        blocks.insert(blocks.end(), part.GetBlocks().begin(), part.GetBlocks().end());
    }
    const bool ownEntry = IsRoot() && first.GetName().empty();
    // The root is described twice, by the buffer it was opened through and by its own record; the
    // two have to agree on blocks and size.
    if (ownEntry && (blocks != m_buffer.GetBlocks() || first.GetSize() != m_buffer.GetSize())) {
        throw BadStream_t(__FILE__, __LINE__);
    }
    if (m_entries.count(first.GetName()) != 0) {
        throw BadStream_t(__FILE__, __LINE__);  // two entries of one name
    }
    auto [entry, added] =
        m_entries.try_emplace(first.GetName(), first.GetName(), &m_owner, m_buffer.GetPartition(), first.IsDirectory(),
                              first.IsReadOnly(), first.GetSize(), blocks, ownEntry);
    (void)added;
    FileBuffer_t& buffer = entry->second;
    // The root's own entry is left out, as opening it here would read the root again without end.
    // The depth limit likewise stops directories that contain each other.
    if (buffer.IsDirectory() && !buffer.GetName().empty()) {
        if (m_depth + 1 > MaxDepth) {
            throw BadStream_t(__FILE__, __LINE__);
        }
        m_subDirectories[buffer.GetName()].reset(new Directory_t(buffer, m_depth + 1));
    }
}

std::uint64_t DirectoryImpl_t::CountRecordBytes() const {
    std::uint64_t records = 0;
    for (const auto& [name, entry] : m_entries) {
        const bool ownEntry = IsRoot() && name.empty();
        // The root's own entry is counted by the live buffer, whose block list grows in WriteNow,
        // not by the copy in the map.
        records += DirectoryRecord_t::RecordsNeeded(ownEntry ? m_buffer.GetBlocks().size() : entry.GetBlocks().size());
    }
    return GetFirstRecordOffset() + records * DirectoryRecord_t::Size;
}

void DirectoryImpl_t::Write() {
    const std::uint64_t needed = CountRecordBytes();
    // A root that has to grow is written at once, because growing changes its own block list;
    // directories below the root are never deferred.
    if (IsRoot() && !impl::UsePlainWrites() && needed <= m_buffer.GetSize()) {
        // Within the root's blocks the records can wait: nothing reads them
        // from the medium before the flush, and only the last write counts.
        if (m_buffer.GetPartition().IsMediumReadOnly()) {
            throw fil::BadFile_t(__FILE__, __LINE__, std::wstring());
        }
        m_writePending = true;
        return;
    }
    WriteNow();
}

void DirectoryImpl_t::FlushPendingWrite() {
    // The flag is cleared at the end of WriteNow, so after a failed flush the write is still
    // pending and can be tried again.
    if (m_writePending) {
        WriteNow();
    }
}

std::vector<std::uint8_t> DirectoryImpl_t::Serialise() const {
    std::vector<std::uint8_t> bytes;
    std::uint8_t record[DirectoryRecord_t::Size];
    for (const auto& [name, entry] : m_entries) {
        const FileBuffer_t& described = IsRoot() && name.empty() ? m_buffer : entry;
        // The root lists itself with the read-only flag of its own entry.
        const glo::Optional_t<bool> readOnly =
            IsRoot() && name.empty() ? glo::Optional_t<bool>(entry.IsReadOnly()) : glo::Optional_t<bool>();
        const std::uint8_t count = DirectoryRecord_t::RecordsNeeded(described);
        for (std::uint8_t part = 0; part < count; ++part) {
            // A file with more blocks than one record holds is spread over several, numbered from
            // 0 as Read expects them.
            DirectoryRecord_t(described, part, readOnly).Serialise(record);
            bytes.insert(bytes.end(), record, record + sizeof record);
        }
    }
    return bytes;
}

void DirectoryImpl_t::WriteNow() {
    const bool root = IsRoot();
    const bool readOnly = m_buffer.IsReadOnly();
    // The directory's own read-only flag is lifted for the time of the write, so that its records
    // can still be updated.
    m_buffer.SetReadOnlyFlag(false);
    // Declared before the OpenBuffer_t, so it is destroyed after it: the buffer closes first, then
    // the flag comes back, also when an exception leaves the function.
    struct Restore_t {
        FileBuffer_t& buffer;
        bool readOnly;
        ~Restore_t() { buffer.SetReadOnlyFlag(readOnly); }
    } restore{m_buffer, readOnly};

    OpenBuffer_t open(m_buffer, true);
    const std::uint32_t start = GetFirstRecordOffset();
    if (root) {
        // Grow first, so that the root's own records list every block it has.
        std::uint64_t needed = CountRecordBytes();
        // Growing adds blocks to the root, and listing those may take one more record for the root
        // itself. The need is therefore counted again until the file is large enough.
        while (needed > m_buffer.GetSize()) {
            std::vector<std::uint8_t> empty(static_cast<std::size_t>(needed - m_buffer.GetSize()), 0xFF);
            for (std::size_t i = 0; i < empty.size(); i += DirectoryRecord_t::Size) {
                // An empty record is a zero byte followed by 0xFF.
                empty[i] = 0;
            }
            std::uint32_t position = m_buffer.GetSize();
            m_buffer.Write(empty.data(), static_cast<std::uint32_t>(empty.size()), position);
            needed = CountRecordBytes();
        }
    }
    // Taken only after the growth above, when the root's block list is final.
    std::vector<std::uint8_t> bytes = Serialise();
    if (root) {
        // The rest of the root directory file holds empty records.
        const std::size_t fill = m_buffer.GetSize() > start + bytes.size() ? m_buffer.GetSize() - start - bytes.size() : 0;
        const std::size_t from = bytes.size();
        bytes.resize(from + fill, 0xFF);
        for (std::size_t i = from; i < bytes.size(); i += DirectoryRecord_t::Size) {
            bytes[i] = 0;
        }
    }
    std::uint32_t position = start;
    if (!bytes.empty()) {
        m_buffer.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), position);
    }
    if (!root) {
        // Without entries the position is still 0, so the file is cut to nothing, which Read
        // accepts as an empty directory.
        m_buffer.SetSize(position);
    }
    m_writePending = false;
}

// ------------------------------------------------------------------ directory

Directory_t::Directory_t(FileBuffer_t& buffer) : Directory_t(buffer, 0) {}

Directory_t::Directory_t(FileBuffer_t& buffer, unsigned depth)
    : m_impl(std::make_unique<DirectoryImpl_t>(*this, buffer, depth)) {
    // Reading here means that a damaged directory throws from the constructor and no half-read
    // object remains.
    m_impl->Read();
}

Directory_t::~Directory_t() = default;

// The first dot separates the parts: "README." becomes "README", while "A.B.C" has the extension
// "B.C" and passes with three characters. Letter case is left alone.
std::wstring Directory_t::NormaliseName(const std::wstring& name) {
    const std::size_t dot = name.find(L'.');
    const std::wstring base = name.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
    if (base.size() > kStorableBaseLength || extension.size() > kStorableExtensionLength) {
        throw fil::BadFileName_t(__FILE__, __LINE__, name);
    }
    return extension.empty() ? base : base + L'.' + extension;
}

// Answers without throwing and is stricter than NormaliseName: a name ending in a dot is refused
// because it would come back without the dot.
bool Directory_t::CanHold(const std::wstring& name) {
    const std::size_t dot = name.find(L'.');
    const std::size_t base = dot == std::wstring::npos ? name.size() : dot;
    const std::size_t extension = dot == std::wstring::npos ? 0 : name.size() - dot - 1;
    return base <= kStorableBaseLength && extension <= kStorableExtensionLength && (dot == std::wstring::npos || extension != 0) &&
           IsStorable(name);
}

FileBuffer_t* Directory_t::Find(const std::wstring& name) {
    // A name too long for a record throws here instead of counting as not found, and IsFile passes
    // that on.
    const auto found = m_impl->GetEntries().find(NormaliseName(name));
    return found == m_impl->GetEntries().end() ? nullptr : &found->second;
}

bool Directory_t::IsFile(const std::wstring& name) {
    const FileBuffer_t* entry = Find(name);
    return entry != nullptr && !entry->IsDirectory();
}

FileBuffer_t& Directory_t::CreateFile(const std::wstring& name, bool isDirectory) {
    const std::wstring normalised = NormaliseName(name);
    // Never the directory's own entry, nor a name that would read back as another.
    if (!IsStorable(normalised)) {
        throw fil::BadFileName_t(__FILE__, __LINE__, name);
    }
    EntryMap_t& entries = m_impl->GetEntries();
    const auto found = entries.find(normalised);
    if (found != entries.end()) {
        // An existing entry is returned as it is, even if its kind differs from isDirectory, so
        // the caller has to check.
        return found->second;
    }
    if (m_impl->GetBuffer().IsReadOnly() && !IsRoot()) {
        throw fil::BadFile_t(__FILE__, __LINE__, m_impl->GetBuffer().GetName());
    }
    auto [entry, added] = entries.try_emplace(normalised, normalised, this, m_impl->GetBuffer().GetPartition(),
                                              isDirectory, false, 0u, std::vector<std::uint16_t>());
    (void)added;
    try {
        // For the root this may only mark the write as pending, in which case a failure of the
        // medium shows at the flush and the entry is kept.
        Write();
    } catch (...) {
        // An entry the directory could not take is not kept.
        entries.erase(entry);
        try {
            // Stores the directory once more without the entry, in case the failed attempt left
            // part of it behind. A second failure is dropped so that the caller gets the first
            // one.
            Write();
        } catch (...) {
        }
        throw;
    }
    return entry->second;
}

void Directory_t::Write() { m_impl->Write(); }

void Directory_t::FlushPendingWrite() { m_impl->FlushPendingWrite(); }

bool Directory_t::IsRoot() const { return m_impl->IsRoot(); }

FileBuffer_t& Directory_t::GetBuffer() const { return m_impl->GetBuffer(); }

FileIterator_t Directory_t::begin() { return FileIterator_t(m_impl->GetEntries().begin()); }

FileIterator_t Directory_t::end() { return FileIterator_t(m_impl->GetEntries().end()); }

}  // namespace dsk
