#pragma once
// Everything that describes an image in memory besides its first block's
// fields: the path, the directory as a list of files (the header file
// first), the allocation table and the checksum bookkeeping. Reads an image,
// lays a directory out anew and chooses the geometry for a set of files.

#include "IMG_AllocationTable.h"
#include "IMG_BootRecord.h"
#include "IMG_FileDescriptor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IMG_FileIO;

using IMG_FileList = std::vector<std::shared_ptr<IMG_FileDescriptor>>;

class IMG_ImageDescriptor {
public:
    // Size modes of Layout.
    enum SizeMode { KeepClass = 0, SmallestFit = 1, Shrink = 2 };
    static constexpr int CurrentClass = 15;

    IMG_ImageDescriptor();
    // Takes over path, flags, size class, signature, part number, header
    // flag, version, description and dates; no files.
    explicit IMG_ImageDescriptor(const IMG_ImageDescriptor& other);
    IMG_ImageDescriptor& operator=(const IMG_ImageDescriptor&) = delete;
    virtual ~IMG_ImageDescriptor() = default;

    void SetPath(const char* path);
    const std::string& Path() const { return m_path; }
    // Reads the open source of the file access; marks it scrambled when the
    // image is.
    void Read(IMG_FileIO& io);
    IMG_FileList ListFiles(bool visibleOnly) const;
    void Rebuild(int sizeMode, int sizeClass);
    void Layout(const IMG_FileList& files, int sizeMode, int sizeClass);
    std::shared_ptr<IMG_FileDescriptor> AddInPlace(const std::shared_ptr<IMG_FileDescriptor>& file);
    std::uint32_t HeaderSum() const;
    void SetChecksum(std::uint32_t extra);

    IMG_BootRecord& BootRecord() { return *m_record; }
    const IMG_BootRecord& BootRecord() const { return *m_record; }
    IMG_AllocationTable& AllocationTable() { return m_table; }
    const IMG_AllocationTable& AllocationTable() const { return m_table; }
    std::uint32_t EntryCapacity() const { return m_capacity; }
    std::uint32_t EntriesUsed() const { return m_entriesUsed; }
    std::uint32_t ExtraValue() const { return m_extra; }
    bool IsSparse() const { return m_sparse; }
    void SetSparse(bool sparse) { m_sparse = sparse; }
    bool IsScrambled() const { return m_scrambled; }
    void SetScrambled(bool scrambled) { m_scrambled = scrambled; }
    bool NeedsRebuild() const { return m_needsRebuild; }

    // The geometry search on its own: class, E2, block count and header
    // blocks for the files; 23 when nothing holds them.
    struct Geometry {
        int sizeClass;
        unsigned e2;
        std::uint16_t blockCount;
        std::uint32_t headerBlocks;
    };
    static Geometry ChooseGeometry(const IMG_FileList& files, int sizeMode, int sizeClass, unsigned headerSectors);
    // Header blocks and total blocks the files need at a block size.
    static void SizeNeeded(const IMG_FileList& files, std::uint32_t blockSize, unsigned headerSectors,
                           std::uint64_t& headerBlocks, std::uint64_t& total);

private:
    std::string m_path;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_entriesUsed = 0;
    std::uint32_t m_extra = 0;
    bool m_sparse = false;
    bool m_scrambled = false;
    bool m_needsRebuild = false;
    std::unique_ptr<IMG_BootRecord> m_record;
    IMG_AllocationTable m_table;
    IMG_FileList m_files;
};
