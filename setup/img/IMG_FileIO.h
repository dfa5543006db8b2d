#pragma once
// Every read and write of image and disk files: a source and a destination
// handle, block-group copies between images of different block sizes, and
// scrambling on the way. Each failing system call raises IMG_Exception with
// the code of its step and errno; handles stay open for the owner to close.

#include "IMG_FileDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

class IMG_FileBuffer;
class IMG_ImageDescriptor;

class IMG_FileIO {
public:
    IMG_FileIO() = default;
    ~IMG_FileIO();
    IMG_FileIO(const IMG_FileIO&) = delete;
    IMG_FileIO& operator=(const IMG_FileIO&) = delete;

    void OpenSource(const char* path, std::uint32_t blockSize, bool scrambled);
    // Opens as source the file that a descriptor holds open (through a
    // descriptor of its own), under the path it was opened by: 9 when it
    // cannot be.
    void OpenSourceAt(int fd, const std::string& path, std::uint32_t blockSize, bool scrambled);
    // A descriptor of its own of the open source, for the caller to close: 9
    // when there is none.
    int DuplicateSource() const;
    // Opened or created, never truncated.
    void OpenDestination(const char* path, std::uint32_t blockSize, bool scrambled);
    // Takes over an open file (IMG_Replacement's) as the destination: block
    // size 0, not scrambled, until SetDestinationLayout.
    void AdoptDestination(int fd);
    void SetDestinationLayout(std::uint32_t blockSize, bool scrambled);
    void CloseSource();
    // Flushes the written data to the disk before closing: 13 when that fails.
    void CloseDestination();
    bool IsSourceOpen() const { return m_source >= 0; }
    const std::string& SourcePath() const { return m_sourcePath; }
    void SetSourceScrambled(bool scrambled) { m_sourceScrambled = scrambled; }
    bool IsSourceScrambled() const { return m_sourceScrambled; }

    // 33 when it cannot be told.
    std::uint64_t SourceSize() const;
    // Reads the buffer's size at the position (less at the end of the file,
    // the rest stays zero; with whole, 10 then), unscrambled when the source
    // is scrambled.
    void ReadAt(IMG_FileBuffer& buffer, std::uint64_t position, bool whole = false);
    void ReadAll(IMG_FileBuffer& buffer);
    // The blocks of a file of an image are read whole, or 10 (the image file
    // was cut since it was read).
    void ReadSubfile(const IMG_FileDescriptor& file, IMG_FileBuffer& buffer);
    // Writes the file's blocks to the destination, the last cut to its size.
    void ExtractSubfile(const IMG_FileDescriptor& file);
    // Copies the source's data into the target's blocks; the sum of the bytes
    // written.
    std::uint32_t CopySubfile(const IMG_FileDescriptor& source, const IMG_FileDescriptor& target);
    void WriteEmptyBlocks(const std::vector<std::uint16_t>& blocks);
    void WriteDirectory(const IMG_ImageDescriptor& descriptor);

    // Copies the source file as it stands into the destination from offset 0;
    // the number of bytes copied.
    std::uint64_t CopyWholeSource();

    std::uint32_t SourceGroup() const { return m_sourceGroup; }
    std::uint32_t DestinationGroup() const { return m_destinationGroup; }

private:
    void SetGroups();
    void SeekSource(std::uint64_t position);
    void SeekDestination(std::uint64_t position);
    std::size_t ReadSource(std::uint8_t* data, std::size_t count);
    void ReadWhole(std::uint8_t* data, std::size_t count);
    void WriteDestination(const std::uint8_t* data, std::size_t count);

    std::uint32_t m_sourceGroup = 1, m_destinationGroup = 1;
    std::uint32_t m_sourceBlockSize = 0, m_destinationBlockSize = 0;
    bool m_destinationScrambled = false, m_sourceScrambled = false;
    int m_source = -1, m_destination = -1;
    std::string m_sourcePath;
};

// A new file that takes a path's place once complete. It is made
// exclusively, under a name of its own, beside the file the path leads to
// (through symbolic links, which stay), with that file's permission bits and
// owner; a new file gets the process's usual ones. A file that may not be
// written (its permission bits or the system say so), one that has further
// names (hard links, which a new file in its place would split off) and one
// whose owner and mode a new file cannot take are refused with 9 ("Error
// opening file", with the system's reason), before anything is made or with
// the new file removed. Removed unless put in place.
class IMG_Replacement {
public:
    explicit IMG_Replacement(const std::string& path);
    ~IMG_Replacement();
    IMG_Replacement(const IMG_Replacement&) = delete;
    IMG_Replacement& operator=(const IMG_Replacement&) = delete;

    // The open file, handed over once (to IMG_FileIO::AdoptDestination).
    int TakeDescriptor();
    // Renames the new file over the path's file: 35 when it cannot.
    void PutInPlace();

private:
    std::string m_target;     // the file the path leads to
    std::string m_temporary;  // empty once put in place
    int m_fd = -1;
};
