#pragma once
// Reads ADM files into a database. From its construction to its destruction
// the reader keeps an undo journal on the database: a file that fails inside
// its list is rolled back, so the database is as it was before that file
// (files read before it stay); when the reader goes, the journal attached
// before it receives the whole import as one undoable transaction.

#include "FIL_FileIntf.h"
#include "THR_Progress.h"

#include <memory>

namespace wdb {
class Database_t;
}

namespace adm {

class FileReaderImpl_t;
struct ListFamilies_t;

class FileReader_t {
public:
    // The program's record families (GetListFamilies).
    explicit FileReader_t(wdb::Database_t& database);
    // Other families, for instance of tests; they must outlive the reader.
    FileReader_t(wdb::Database_t& database, const ListFamilies_t& families);
    FileReader_t(const FileReader_t&) = delete;
    FileReader_t& operator=(const FileReader_t&) = delete;
    // Never throws.
    ~FileReader_t();

    // Reads one file of any content type from the file's position.
    // adm::InvalidFileFormat_t for a wrong record type or checksum,
    // adm::VersionMismatch_t for version 200 or above, fil::BadFilePosition_t
    // for offsets past the file's end, and the database's errors. A content
    // type the reader does not know is read as nothing. The transaction is
    // completed in any case but a failure.
    void Read(fil::FileIntf_t& file, thr::Progress_t& progress);

private:
    std::unique_ptr<FileReaderImpl_t> m_impl;
};

}  // namespace adm
