#pragma once
// Writes the four ADM files of a database. Each operation writes a complete
// file from offset 0 (the file must be empty, or be overwritten whole) and
// leaves it after the footer: the file header, the list header, the
// descriptor tables with string fields as wide as their longest text, the
// records, and the footer with the checksum, which is computed by reading the
// bytes back. Every record is built and checked before the first byte is
// written, so a database the format cannot hold leaves the file untouched.

#include "ADM_FileHeaderRecord.h"
#include "FIL_FileIntf.h"
#include "THR_Progress.h"

#include <memory>

namespace wdb {
class Database_t;
}

namespace adm {

struct ListFamilies_t;
class ListContentIntf_t;

class FileWriter_t {
public:
    // Reads the database only.
    explicit FileWriter_t(const wdb::Database_t& database);
    FileWriter_t(const wdb::Database_t& database, const ListFamilies_t& families);
    FileWriter_t(const FileWriter_t&) = delete;
    FileWriter_t& operator=(const FileWriter_t&) = delete;
    ~FileWriter_t();

    void WriteWaypoints(fil::FileIntf_t& file, thr::Progress_t& progress);
    void WriteProximityWaypoints(fil::FileIntf_t& file, thr::Progress_t& progress);
    void WriteRoutes(fil::FileIntf_t& file, thr::Progress_t& progress);
    void WriteTracks(fil::FileIntf_t& file, thr::Progress_t& progress);

    // The common sequence over records already built.
    static void WriteList(fil::FileIntf_t& file, FileType_t type, const ListContentIntf_t& content,
                          thr::Progress_t& progress);

private:
    void Write(fil::FileIntf_t& file, FileType_t type, thr::Progress_t& progress);

    const wdb::Database_t& m_database;
    const ListFamilies_t& m_families;
};

}  // namespace adm
