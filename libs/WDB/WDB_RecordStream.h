#pragma once
// The versioned record stream the database reader hands to the readers of its
// records: the stream the bytes come from and the format version of the file
// being read. The readers set the stream's state; the database reader tests
// it after each record.

#include "BIN_Stream.h"

#include <cstdint>

namespace wdb {

class RecordStream_t {
public:
    RecordStream_t(bin::istream& stream, std::int32_t version);

    bin::istream& GetStream() const { return m_stream; }
    std::int32_t GetVersion() const { return m_version; }

private:
    bin::istream& m_stream;
    std::int32_t m_version;
};

}  // namespace wdb
