#include "WDB_RecordStream.h"

namespace wdb {

RecordStream_t::RecordStream_t(bin::istream& stream, std::int32_t version) : m_stream(stream), m_version(version) {}

}  // namespace wdb
