#pragma once
// The record stream of the database record file: the stream the bytes come
// from and the header of the file being read. The readers of the stored forms
// take the data version (which fields a record holds) and the file version
// (how optional values are stored) from the header; they set the stream's
// state, and the database reader tests it after each record.

#include "BIN_Stream.h"
#include "DOC_FileHeader.h"

#include <cstdint>

namespace wdb {

class RecordStream_t {
public:
    // Reads the file header from the stream. The default header (versions 0
    // and 102) stays when the header is short, and the stream reports it; a
    // header record of another type raises doc::InvalidRecordTypeException_t.
    explicit RecordStream_t(bin::istream& stream);
    // A record body of a file with this header.
    RecordStream_t(bin::istream& stream, const doc::FileHeader_t& header);
    // One number as both the data and the file version, for the readers of
    // single stored forms whose rules look at one of them.
    RecordStream_t(bin::istream& stream, std::int32_t version);

    bin::istream& GetStream() const { return m_stream; }
    const doc::FileHeader_t& GetHeader() const { return m_header; }
    std::int32_t GetDataVersion() const { return m_header.dataVersion; }
    std::int32_t GetFileVersion() const { return m_header.fileVersion; }

private:
    bin::istream& m_stream;
    doc::FileHeader_t m_header;
};

}  // namespace wdb
