/*
 * Turns an image's first sector and directory into a list of files with an allocation table, and
 * lays that directory out anew when files or sizes change. Read goes from the signature over the
 * geometry to the directory entries and raises on values the file cannot hold. Layout goes the
 * other way: ChooseGeometry picks a block size through SizeNeeded, the header file's entries are
 * built, and AddInPlace gives the files their blocks. Record, table, file list and entry counts
 * describe one layout and have to change together.
 */
#include "IMG_ImageDescriptor.h"

#include "IMG_Exception.h"
#include "IMG_FileBuffer.h"
#include "IMG_FileIO.h"

#include <cstring>

namespace {

// Rounds up and gives 0 for a = 0, so an empty file takes no block and no entry; b must not be 0.
// 5000 bytes in blocks of 1024 make 5.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

bool HasSignature(const std::uint8_t* block) {
    return std::memcmp(block + 0x10, "DSKIMG", 6) == 0 || std::memcmp(block + 0x10, "DSDIMG", 6) == 0;
}

// The entry's block numbers: each must lie in the table and wholly inside the
// file (a sparse image leaves out free blocks only, and every used block is
// written whole, the last one of a file padded), so that a damaged directory
// can neither point reads elsewhere nor size them beyond the file, and a cut
// image is never read as zeros where its data was.
void MarkBlocks(const IMG_Entry& entry, IMG_AllocationTable& table, std::uint32_t blockSize,
                std::uint64_t fileSize) {
    for (std::size_t i = 0; i < IMG_FileDescriptor::BlocksPerEntry; ++i) {
        // Little-endian: the bytes 0x34 0x12 make block 0x1234. 0xFFFF ends the list, and slots
        // after it are not looked at.
        const unsigned block = entry[32 + 2 * i] | (entry[33 + 2 * i] << 8);
        if (block == 0xFFFF) return;
        // The end of the block counts, in 64 bits: block 10 at 4096 bytes needs a file of at least
        // 45056 bytes.
        if (block >= table.BlockCount() || (static_cast<std::uint64_t>(block) + 1) * blockSize > fileSize)
            IMG_RAISE(14);
        table.Use(block);
    }
}

}  // namespace

IMG_ImageDescriptor::IMG_ImageDescriptor() : m_record(std::make_unique<IMG_BootRecord>(4)) {}

IMG_ImageDescriptor::IMG_ImageDescriptor(const IMG_ImageDescriptor& other)
    : m_path(other.m_path),
      m_sparse(other.m_sparse),
      m_scrambled(other.m_scrambled),
      m_needsRebuild(other.m_needsRebuild),
      m_record(std::make_unique<IMG_BootRecord>(other.m_record->SizeClass())) {
    const IMG_BootRecord& from = *other.m_record;
    m_record->SetDsd(from.IsDsd());
    m_record->SetPartNumber(from.PartNumber().c_str());
    m_record->SetHeaderFlag(from.HeaderFlag());
    m_record->SetVersion(from.Version());
    m_record->SetDescription(from.Description().c_str());
    for (int which = 0; which < 2; ++which) {
        int month, day, year;
        from.GetDate(which, month, day, year);
        // A date that comes back as 0/0/2000 is handed on as 0/0/0, so the copy is not given a
        // year without month and day.
        if (month == 0 && day == 0 && year == 2000) year = 0;
        m_record->SetDate(which, month, day, year);
    }
}

void IMG_ImageDescriptor::SetPath(const char* path) {
    if (!path) IMG_RAISE(24);
    m_path = path;
}

void IMG_ImageDescriptor::Read(IMG_FileIO& io) {
    if (m_path.empty()) IMG_RAISE(36);
    m_capacity = m_entriesUsed = m_extra = 0;
    m_sparse = m_scrambled = m_needsRebuild = false;
    m_record->Reset();
    m_table.Clear();
    m_files.clear();

    // The first sector has to come in as it lies in the file, whatever was set for an earlier
    // source: the signature test below decides whether the image is scrambled.
    io.SetSourceScrambled(false);
    IMG_FileBuffer first(512);
    io.ReadAt(first, 0);
    if (!HasSignature(first.Data())) {
        first.Unscramble();
        if (!HasSignature(first.Data())) IMG_RAISE(4);
        m_scrambled = true;
        // ReadAt unscrambles by itself from here on; the first sector was already done by hand
        // above.
        io.SetSourceScrambled(true);
    }
    // Blocks are 2^(E1 + E2) bytes; anything but 512-byte sectors (E1 = 9)
    // and E2 up to 15 is no image of ours and must not size a buffer.
    if (first.Data()[0x61] != 9 || first.Data()[0x62] > 15) IMG_RAISE(2);
    m_record->Read(first.Data());
    const IMG_BootRecord& record = *m_record;

    const std::uint64_t fileSize = io.SourceSize();
    const std::uint32_t blockSize = record.BlockSize();
    const std::uint64_t directory = static_cast<std::uint64_t>(record.HeaderSectors()) << record.E1();
    IMG_FileBuffer entry(512);
    io.ReadAt(entry, directory);
    IMG_Entry header;
    std::memcpy(header.data(), entry.Data(), header.size());
    // Little-endian size of the header file in bytes. The top byte is cast before its shift
    // because 128 or more shifted by 24 does not fit an int.
    const std::uint32_t headerSize = header[12] | (header[13] << 8) | (header[14] << 16) |
                                     (static_cast<std::uint32_t>(header[15]) << 24);
    const std::uint64_t headerBlocks = CeilDiv(headerSize, blockSize);
    // The header's blocks counted in sectors, less the sectors before the directory, leave one
    // sector per entry. A header of 6144 bytes in blocks of 2048 (E2 = 2) is 3 blocks or 12
    // sectors; with 2 header sectors, 10 entries fit.
    const std::int64_t capacity =
        static_cast<std::int64_t>(headerBlocks << record.E2()) - static_cast<std::int64_t>(record.HeaderSectors());
    if (headerBlocks == 0 || headerBlocks > record.BlockCount() || capacity < 1) IMG_RAISE(4);
    m_capacity = static_cast<std::uint32_t>(capacity);
    m_table.Init(record.BlockCount(), static_cast<std::uint32_t>(headerBlocks));
    MarkBlocks(header, m_table, blockSize, fileSize);
    m_entriesUsed = 1;

    std::vector<IMG_Entry> collected{header};
    for (std::uint32_t k = 1; k < m_capacity; ++k) {
        const std::uint64_t offset = directory + 512ull * k;
        // Only entries wholly inside the file are read.
        if (offset + 512 > fileSize) break;
        io.ReadAt(entry, offset);
        if (entry.Data()[0] != 1) continue;
        IMG_Entry next;
        std::memcpy(next.data(), entry.Data(), next.size());
        // Part number 0 starts a file, so the entries collected so far are complete; the first
        // time, they are the header file's. The parts of a file have to follow one another in the
        // directory.
        if (next[17] == 0) {
            m_files.push_back(IMG_FileDescriptor::FromEntries(m_path, blockSize, m_scrambled, std::move(collected)));
            // A moved-from vector has no defined content, so it is emptied before the next file's
            // entries go in.
            collected.clear();
        }
        MarkBlocks(next, m_table, blockSize, fileSize);
        ++m_entriesUsed;
        collected.push_back(next);
    }
    // No part 0 follows the last file to close it. In an image without other files this adds the
    // header file.
    m_files.push_back(IMG_FileDescriptor::FromEntries(m_path, blockSize, m_scrambled, std::move(collected)));

    // A file claiming more bytes than its blocks hold would have reads sized
    // by its directory entry alone.
    for (const auto& file : m_files)
        if (file->Size() > static_cast<std::uint64_t>(file->Blocks().size()) * blockSize) IMG_RAISE(14);

    // Without a checksum, or in format 3.1 or 3.2, m_extra stays 0 and the next save lays the
    // image out anew. Otherwise m_extra is what the checksum holds beyond the header's sum, which
    // lets a later save add to it without reading the old data again.
    const unsigned formatMajor = record.Bytes()[0x85], formatMinor = record.Bytes()[0x86];
    if (record.Checksum() == 0 || (formatMajor == 3 && (formatMinor == 1 || formatMinor == 2)))
        m_needsRebuild = true;
    else
        m_extra = record.Checksum() - HeaderSum();
    if (fileSize < static_cast<std::uint64_t>(blockSize) * record.BlockCount()) m_sparse = true;
}

// The list is a copy, but its descriptors are shared: renaming or flagging a file in it changes
// the image's own entry.
IMG_FileList IMG_ImageDescriptor::ListFiles(bool visibleOnly) const {
    if (!visibleOnly) return m_files;
    IMG_FileList list;
    for (const auto& file : m_files)
        if (!file->IsHidden()) list.push_back(file);
    return list;
}

void IMG_ImageDescriptor::Rebuild(int sizeMode, int sizeClass) { Layout(ListFiles(true), sizeMode, sizeClass); }

// At 1024 bytes a block and 2 header sectors, a file of 5000 bytes takes 5 blocks and 1 entry: e =
// 3, g = 0, 4 sectors with the header file's own entry, so 2 header blocks and 7 in total. From
// 240 header blocks on, the header file needs further entries, which g makes room for.
void IMG_ImageDescriptor::SizeNeeded(const IMG_FileList& files, std::uint32_t blockSize, unsigned headerSectors,
                                     std::uint64_t& headerBlocks, std::uint64_t& total) {
    std::uint64_t blocks = 0, entries = 0;
    for (const auto& file : files) {
        const std::uint64_t fileBlocks = CeilDiv(file->Size(), blockSize);
        blocks += fileBlocks;
        entries += CeilDiv(fileBlocks, IMG_FileDescriptor::BlocksPerEntry);
    }
    const std::uint64_t e = entries + headerSectors;
    const std::uint64_t g = CeilDiv(e, blockSize / 512) / 240;
    const std::uint64_t sectors = e + g + 2 - (g == 0 ? 1 : 0);
    headerBlocks = CeilDiv(sectors * 512, blockSize);
    total = headerBlocks + blocks;
}

// Goes through the size classes by rising index and returns the first that holds the files;
// KeepClass tries the given class alone. Within a class the block size with the fewest bytes in
// use wins.
IMG_ImageDescriptor::Geometry IMG_ImageDescriptor::ChooseGeometry(const IMG_FileList& files, int sizeMode,
                                                                  int sizeClass, unsigned headerSectors) {
    const int firstClass = sizeMode == KeepClass ? sizeClass : 0;
    const int lastClass = sizeMode == KeepClass ? sizeClass : IMG_BootRecord::ClassCount - 1;
    for (int c = firstClass; c <= lastClass; ++c) {
        const std::uint32_t sectors = IMG_BootRecord::ClassSectors(c);
        bool found = false;
        Geometry best{};
        std::uint64_t bestBytes = 0;
        for (unsigned j = 0; j <= 15; ++j) {
            const std::uint32_t blockSize = std::uint32_t{512} << j;
            std::uint64_t capacity = (sectors >> j) - (c == 14 ? 1 : 0);
            // At most 65535 blocks, numbered up to 0xFFFE, so that no block number meets the end
            // mark 0xFFFF and the count fits 16 bits.
            if (capacity > 0xFFFE) capacity = 0xFFFF;
            std::uint64_t headerBlocks, total;
            SizeNeeded(files, blockSize, headerSectors, headerBlocks, total);
            if (capacity < total) continue;
            const std::uint64_t bytes = total * blockSize;
            // On a tie the smaller block size stays, as it was tried first.
            if (!found || bytes < bestBytes) {
                found = true;
                bestBytes = bytes;
                best = {c, j, static_cast<std::uint16_t>(capacity), static_cast<std::uint32_t>(headerBlocks)};
            }
        }
        if (!found) continue;
        if (sizeMode == Shrink) {
            // Shrink then takes the largest block size, up to 512 << 10 bytes, at which the same
            // space still holds the files. 1000 blocks at E2 = 2 are 4000 sectors, so E2 = 5
            // leaves 125 blocks to fit everything in.
            for (unsigned candidate = 10; candidate > best.e2; --candidate) {
                std::uint64_t capacity = (static_cast<std::uint64_t>(best.blockCount) << best.e2) >> candidate;
                if (capacity > 0xFFFE) capacity = 0xFFFF;
                std::uint64_t headerBlocks, total;
                SizeNeeded(files, std::uint32_t{512} << candidate, headerSectors, headerBlocks, total);
                if (capacity >= total) {
                    best.e2 = candidate;
                    best.blockCount = static_cast<std::uint16_t>(capacity);
                    best.headerBlocks = static_cast<std::uint32_t>(headerBlocks);
                    break;
                }
            }
        }
        return best;
    }
    IMG_RAISE(23);
}

void IMG_ImageDescriptor::Layout(const IMG_FileList& files, int sizeMode, int sizeClass) {
    if (sizeClass == CurrentClass) sizeClass = m_record->SizeClass();
    // Files placed from another image or from disk are placed as their
    // source, whose data the save copies.
    IMG_FileList sources;
    for (const auto& file : files) sources.push_back(file->Source() ? file->Source() : file);

    std::uint32_t headerBlocks;
    if (sources.empty()) {
        // An empty image gives its header a 128th of the sectors of the class held before
        // SetSizeClass: 32768 sectors make 256 blocks at E2 = 0 and 128 at E2 = 1.
        headerBlocks = IMG_BootRecord::ClassSectors(m_record->SizeClass()) >> (m_record->E2() + 7);
        m_record->SetSizeClass(sizeClass);
    } else {
        const Geometry g = ChooseGeometry(sources, sizeMode, sizeClass, m_record->HeaderSectors());
        m_record->SetSizeClass(g.sizeClass);
        m_record->SetGeometry(g.e2, g.blockCount);
        headerBlocks = g.headerBlocks;
    }
    // When ChooseGeometry finds no room, it raises before this point and the old list is
    // untouched. The sources list keeps the files alive past the clear.
    m_files.clear();
    m_entriesUsed = m_capacity = m_extra = 0;

    const std::uint32_t blockSize = m_record->BlockSize();
    if (headerBlocks == 0 || headerBlocks > m_record->BlockCount()) IMG_RAISE(23);
    // The header file lists its own blocks, 0 up to headerBlocks - 1, 240 to an entry. 250 blocks
    // take two entries, the second with 240 to 249 in its first ten slots and 0xFFFF in the
    // others.
    const std::uint32_t count = (headerBlocks + 239) / 240;
    std::vector<IMG_Entry> entries;
    for (std::uint32_t e = 0; e < count; ++e) {
        IMG_Entry entry{};
        entry[0] = 1;
        std::memset(&entry[1], ' ', 11);
        entry[17] = static_cast<std::uint8_t>(e);
        for (std::uint32_t i = 0; i < 240; ++i) {
            const std::uint32_t block = e * 240 + i;
            const std::uint32_t value = block < headerBlocks ? block : 0xFFFF;
            entry[32 + 2 * i] = static_cast<std::uint8_t>(value);
            entry[33 + 2 * i] = static_cast<std::uint8_t>(value >> 8);
        }
        entries.push_back(entry);
    }
    const std::uint32_t headerSize = blockSize * headerBlocks;
    // Read derives the header blocks and the entry capacity from this size, so it has to cover the
    // whole header.
    for (int i = 0; i < 4; ++i) entries.front()[12 + i] = static_cast<std::uint8_t>(headerSize >> (8 * i));
    entries.front()[16] = 3;
    m_files.push_back(IMG_FileDescriptor::FromEntries(m_path.empty() ? std::string("?") : m_path, blockSize,
                                                      m_scrambled, std::move(entries)));
    m_capacity = (headerBlocks << m_record->E2()) - m_record->HeaderSectors();
    m_entriesUsed = count;
    m_table.Init(m_record->BlockCount(), headerBlocks);
    // The header's blocks are taken before any file is placed, or Allocate could hand them out.
    for (std::uint32_t b = 0; b < headerBlocks; ++b) m_table.Use(b);

    for (const auto& file : sources) AddInPlace(file);
}

// Gives the file free blocks and leaves the other files where they are. The entry capacity is not
// checked here: the caller must have made sure of it, as Layout does through SizeNeeded.
std::shared_ptr<IMG_FileDescriptor> IMG_ImageDescriptor::AddInPlace(const std::shared_ptr<IMG_FileDescriptor>& file) {
    const std::uint32_t blockSize = m_record->BlockSize();
    const std::uint64_t blocks = CeilDiv(file->Size(), blockSize);
    // Checked in 64 bits, before the count is cut to 32 for Allocate.
    if (blocks > m_table.BlockCount()) IMG_RAISE(23);
    std::vector<std::uint16_t> list;
    m_table.Allocate(static_cast<std::uint32_t>(blocks), list);
    m_entriesUsed += static_cast<std::uint32_t>(CeilDiv(blocks, IMG_FileDescriptor::BlocksPerEntry));
    auto placed = IMG_FileDescriptor::Placed(m_path.empty() ? std::string("?") : m_path, blockSize, file, list);
    m_files.push_back(placed);
    return placed;
}

// Covers the record and the directory entries, not the files' data; the sum wraps at 32 bits.
std::uint32_t IMG_ImageDescriptor::HeaderSum() const {
    std::uint32_t sum = m_record->HeaderSum();
    for (const auto& file : m_files)
        for (const IMG_Entry& entry : file->Entries())
            for (std::uint8_t byte : entry) sum += byte;
    return sum;
}

// The reverse of what Read does: with a header sum of 1000, an extra of 500 is stored as 1500 and
// read back as 500. Any change to the record or an entry after this call makes the checksum stale,
// so it comes last before the directory is written.
void IMG_ImageDescriptor::SetChecksum(std::uint32_t extra) {
    m_record->SetPositionValue(m_record->PositionValue());
    m_record->SetChecksum(extra + HeaderSum());
    m_extra = extra;
    m_needsRebuild = false;
}
