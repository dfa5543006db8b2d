/*
 * Imports an ADM file in two stages: the frame is verified first, then the family for the content
 * type reads the list into the database. The journal member is attached for the reader's whole
 * life, so several files can be read under it. FileReader_t only forwards to the implementation.
 */
#include "ADM_FileReaderImpl.h"

#include "ADM_Exception.h"
#include "ADM_FileFooterRecord.h"
#include "ADM_FileReader.h"
#include "WDB_Database.h"
#include "WIN_DebugServer.h"
#include "impl/ADM_Stream.h"

#include <string>

namespace adm {

FileReaderImpl_t::FileReaderImpl_t(wdb::Database_t& database, const ListFamilies_t& families)
    : m_database(database), m_families(families), m_journal(database, nullptr) {}

FileHeaderRecord_t FileReaderImpl_t::ReadFrame(fil::FileIntf_t& file) {
    FileHeaderRecord_t header;
    header.Read(file);
    if (header.recordType != FileHeaderRecord_t::RecordType) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    // Integer division: 199 gives 1 and passes, 200 gives 2 and is refused.
    if (header.version / 100 > 1) {
        throw VersionMismatch_t(__FILE__, __LINE__);
    }
    impl::SeekTo(file, header.footerOffset);
    FileFooterRecord_t footer;
    footer.Read(file);
    if (footer.recordType != FileFooterRecord_t::RecordType) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    // The sum leaves the file at the footer, so list readers seek to their own offset.
    if (ComputeChecksum(file, header.footerOffset) != footer.checksum) {
        throw InvalidFileFormat_t(__FILE__, __LINE__);
    }
    return header;
}

void FileReaderImpl_t::Read(fil::FileIntf_t& file, thr::Progress_t& progress) {
    const FileHeaderRecord_t header = ReadFrame(file);
    if (header.contentType > TrackFile) {
        win::DebugServer_t::Get().WriteText("ADM file of unknown content type " +
                                            std::to_string(header.contentType) + ": nothing read\n");
    } else {
        const ListFamilyIntf_t* family = m_families.For(header.contentType);
        // The type is known, but the given families may have no entry for it.
        if (family == nullptr) {
            throw Exception_t(__FILE__, __LINE__);
        }
        try {
            family->ReadList(file, header.listHeaderOffset, progress, m_database);
        } catch (...) {
            // Undoes the records read before the failure; frame errors need no rollback, as the
            // database is still untouched.
            m_journal.RollBack();
            throw;
        }
    }
    m_database.CompleteTransaction();
}

FileReader_t::FileReader_t(wdb::Database_t& database) : FileReader_t(database, GetListFamilies()) {}

FileReader_t::FileReader_t(wdb::Database_t& database, const ListFamilies_t& families)
    : m_impl(std::make_unique<FileReaderImpl_t>(database, families)) {}

FileReader_t::~FileReader_t() {
    try {
        // Left to member destruction, this would run after the handler, outside the try block.
        m_impl.reset();
    } catch (...) {
    }
}

void FileReader_t::Read(fil::FileIntf_t& file, thr::Progress_t& progress) { m_impl->Read(file, progress); }

}  // namespace adm
