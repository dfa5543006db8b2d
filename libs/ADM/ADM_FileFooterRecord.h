#pragma once
// The 10 bytes at the footer offset, the end of an ADM file:
//   0 u16 record type (1)
//   2 u32 length of the footer (10; not read)
//   6 u32 checksum: the sum modulo 2^32 of the bytes before the footer

#include "FIL_FileIntf.h"

#include <cstdint>

namespace adm {

struct FileFooterRecord_t {
    static constexpr std::uint32_t Size = 10;
    static constexpr std::uint16_t RecordType = 1;

    std::uint16_t recordType = RecordType;
    std::uint32_t length = Size;
    std::uint32_t checksum = 0;

    void Read(fil::FileIntf_t& file);
    void Write(fil::FileIntf_t& file) const;
};

// The sum of the bytes from offset 0 up to the end (exclusive), read in
// chunks of at most 256 bytes. The file ends at the end's position.
std::uint32_t ComputeChecksum(fil::FileIntf_t& file, std::uint32_t end);

}  // namespace adm
