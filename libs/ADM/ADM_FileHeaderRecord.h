#pragma once
// The 15 bytes at the start of an ADM file:
//   0  u16 record type (0)
//   2  u32 footer offset: where the footer starts, the end of the checksum
//   6  u8  content type
//   7  u32 list header offset
//   11 u32 format version (100 as written; read while version / 100 <= 1)

#include "FIL_FileIntf.h"

#include <cstdint>

namespace adm {

// What a file holds.
enum FileType_t : std::uint8_t {
    WaypointFile = 0,
    ProximityFile = 1,
    RouteFile = 2,
    TrackFile = 3,
};

struct FileHeaderRecord_t {
    static constexpr std::uint32_t Size = 15;
    static constexpr std::uint16_t RecordType = 0;
    static constexpr std::uint32_t WrittenVersion = 100;

    std::uint16_t recordType = RecordType;
    std::uint32_t footerOffset = 0;
    std::uint8_t contentType = WaypointFile;
    std::uint32_t listHeaderOffset = Size;
    std::uint32_t version = WrittenVersion;

    // At the file's position; the record type is checked by the reader.
    void Read(fil::FileIntf_t& file);
    void Write(fil::FileIntf_t& file) const;
};

}  // namespace adm
