#pragma once
// The reader's state: the database (not owned), the undo journal on it, and
// the families that read the lists.

#include "ADM_FileHeaderRecord.h"
#include "ADM_ListFamily.h"
#include "FIL_FileIntf.h"
#include "JNL_Journal.h"
#include "THR_Progress.h"

namespace wdb {
class Database_t;
}

namespace adm {

class FileReaderImpl_t {
public:
    FileReaderImpl_t(wdb::Database_t& database, const ListFamilies_t& families);

    void Read(fil::FileIntf_t& file, thr::Progress_t& progress);

private:
    // Header, version, footer and checksum; nothing reaches the database
    // before they are checked.
    FileHeaderRecord_t ReadFrame(fil::FileIntf_t& file);

    wdb::Database_t& m_database;
    const ListFamilies_t& m_families;
    jrnl::UndoJournal_t m_journal;
};

}  // namespace adm
