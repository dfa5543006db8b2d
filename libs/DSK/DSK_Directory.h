#pragma once
// A directory of a partition: the files named in one directory file, each
// held as a file buffer, with the sub-directories found in it. The directory
// reads its whole file when built and writes the whole of it on every Write:
// when an entry is created, when a changed file is closed for the last time
// and when a file's read-only flag changes.

#include "DSK_File.h"
#include "DSK_FileBuffer.h"
#include "GLO_NonCopyable.h"

#include <memory>
#include <string>

namespace dsk {

class DirectoryImpl_t;

class Directory_t : public glo::NonCopyable_t {
public:
    // Reads the directory from its file: fil::BadFile_t when the buffer is no
    // directory or its size is not a multiple of 512; dsk::BadStream_t for
    // damaged records (a block beyond the partition or named twice, parts out
    // of sequence, a size beyond the blocks, sub-directories nested too deep).
    explicit Directory_t(FileBuffer_t& buffer);
    ~Directory_t();

    // The entry of that name, or null. Names are 8.3 names compared exactly;
    // fil::BadFileName_t for one with more than 8 or 3 characters.
    FileBuffer_t* Find(const std::wstring& name);
    // An entry of that name exists and is no directory.
    bool IsFile(const std::wstring& name);
    // The entry of that name, made empty when it did not exist (then the
    // directory is written). fil::BadFile_t in a read-only directory other
    // than a root; fil::BadFileName_t for a name this format cannot hold.
    FileBuffer_t& CreateFile(const std::wstring& name, bool isDirectory);
    // Writes the directory records.
    void Write();

    FileIterator_t begin();
    FileIterator_t end();

    // The name split at its first dot into at most 8 and 3 characters;
    // fil::BadFileName_t otherwise.
    static std::wstring NormaliseName(const std::wstring& name);
    // Whether CreateFile takes the name: an 8.3 name of printable ASCII that
    // reads back as itself.
    static bool CanHold(const std::wstring& name);

    // For the partition: writes the records if a write was put off.
    void FlushPendingWrite();
    bool IsRoot() const;
    FileBuffer_t& GetBuffer() const;

private:
    friend class DirectoryImpl_t;
    Directory_t(FileBuffer_t& buffer, unsigned depth);

    std::unique_ptr<DirectoryImpl_t> m_impl;
};

}  // namespace dsk
