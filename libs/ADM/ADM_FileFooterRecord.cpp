/*
 * Packs and unpacks the footer at the current file position and sums the bytes it vouches for.
 * Read accepts any record type and checksum; comparing them is up to the caller.
 */
#include "ADM_FileFooterRecord.h"

#include "impl/ADM_Stream.h"

#include <algorithm>

namespace adm {

void FileFooterRecord_t::Read(fil::FileIntf_t& file) {
    std::uint8_t bytes[Size];
    impl::ReadExact(file, bytes, Size);
    recordType = impl::GetU16(bytes);
    length = impl::GetU32(bytes + 2);
    checksum = impl::GetU32(bytes + 6);
}

void FileFooterRecord_t::Write(fil::FileIntf_t& file) const {
    std::uint8_t bytes[Size];
    impl::PutU16(bytes, recordType);
    impl::PutU32(bytes + 2, length);
    impl::PutU32(bytes + 6, checksum);
    impl::WriteAll(file, bytes, Size);
}

std::uint32_t ComputeChecksum(fil::FileIntf_t& file, std::uint32_t end) {
    constexpr std::uint32_t kChunk = 256;
    impl::RequireBytes(file, 0, end);
    // Summing moves the file position from 0 to the end.
    impl::SeekTo(file, 0);
    std::uint8_t chunk[kChunk];
    std::uint32_t sum = 0;
    for (std::uint32_t done = 0; done < end;) {
        // An end of 600 is read as 256, 256 and 88 bytes.
        const std::uint32_t count = std::min(kChunk, end - done);
        impl::ReadExact(file, chunk, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            sum += chunk[i];
        }
        done += count;
    }
    return sum;
}

}  // namespace adm
