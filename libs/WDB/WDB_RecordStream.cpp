/*
 * Ties a stream to the two version numbers its readers ask for, taken from the stream's own
 * header, a given header or a single number.
 */
#include "WDB_RecordStream.h"

namespace wdb {

RecordStream_t::RecordStream_t(bin::istream& stream) : m_stream(stream) { doc::ReadFileHeader(stream, m_header); }

RecordStream_t::RecordStream_t(bin::istream& stream, const doc::FileHeader_t& header)
    : m_stream(stream), m_header(header) {}

RecordStream_t::RecordStream_t(bin::istream& stream, std::int32_t version) : m_stream(stream) {
    m_header.dataVersion = static_cast<std::uint16_t>(version);
    m_header.fileVersion = static_cast<std::uint16_t>(version);
}

}  // namespace wdb
