#pragma once
// The record 'D' of a record file's header: the data version of its records.

#include "BIN_Stream.h"

#include <cstdint>

namespace doc {

inline constexpr char ApplicationDataVersionType = 'D';

// Reads the record; doc::InvalidRecordTypeException_t for another type. The
// version changes only when the record was whole; a short record leaves the
// stream bad.
void ReadApplicationDataVersion(bin::istream& in, std::uint16_t& dataVersion);

}  // namespace doc
