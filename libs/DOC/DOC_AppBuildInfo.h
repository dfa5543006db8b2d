#pragma once
// The record 'A' of a record file's header: the writing program's version and
// build stamps.

#include "BIN_Stream.h"
#include "DOC_FileHeader.h"

namespace doc {

inline constexpr char AppBuildInfoType = 'A';

// Reads the record (texts in the ASCII code page); doc::InvalidRecordTypeException_t
// for another type. The information changes only when the record was whole; a
// short record leaves the stream bad.
void ReadAppBuildInfo(bin::istream& in, AppBuildInfo_t& info);

}  // namespace doc
