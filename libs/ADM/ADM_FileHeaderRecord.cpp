/*
 * Converts the file header to and from 15 packed bytes at the current position. Going through a
 * byte buffer keeps struct padding out of the file, and Read stores the values without judging
 * them.
 */
#include "ADM_FileHeaderRecord.h"

#include "impl/ADM_Stream.h"

namespace adm {

void FileHeaderRecord_t::Read(fil::FileIntf_t& file) {
    std::uint8_t bytes[Size];
    impl::ReadExact(file, bytes, Size);
    recordType = impl::GetU16(bytes);
    footerOffset = impl::GetU32(bytes + 2);
    contentType = bytes[6];
    listHeaderOffset = impl::GetU32(bytes + 7);
    version = impl::GetU32(bytes + 11);
}

void FileHeaderRecord_t::Write(fil::FileIntf_t& file) const {
    std::uint8_t bytes[Size];
    impl::PutU16(bytes, recordType);
    impl::PutU32(bytes + 2, footerOffset);
    bytes[6] = contentType;
    impl::PutU32(bytes + 7, listHeaderOffset);
    impl::PutU32(bytes + 11, version);
    impl::WriteAll(file, bytes, Size);
}

}  // namespace adm
