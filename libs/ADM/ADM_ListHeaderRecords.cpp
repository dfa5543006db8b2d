/*
 * Converts the two kinds of list header to and from packed bytes at the current file position.
 * Read and Write of a kind must use the same byte positions, and a header that is read replaces
 * every field, the record type included. Neither checks values: the open functions test the type
 * and follow the offsets.
 */
#include "ADM_ListHeaderRecords.h"

#include "impl/ADM_Stream.h"

namespace adm {

void WptListHeaderRecord_t::Read(fil::FileIntf_t& file) {
    std::uint8_t bytes[Size];
    // The whole header is read before a field is set, so a failed read that throws leaves the
    // record as it was.
    impl::ReadExact(file, bytes, Size);
    recordType = impl::GetU16(bytes);
    listSize = impl::GetU32(bytes + 2);
    descriptorOffset = impl::GetU32(bytes + 6);
    descriptorCount = impl::GetU32(bytes + 10);
    firstRecordOffset = impl::GetU32(bytes + 14);
    recordCount = impl::GetU32(bytes + 18);
}

void WptListHeaderRecord_t::Write(fil::FileIntf_t& file) const {
    std::uint8_t bytes[Size];
    impl::PutU16(bytes, recordType);
    impl::PutU32(bytes + 2, listSize);
    impl::PutU32(bytes + 6, descriptorOffset);
    impl::PutU32(bytes + 10, descriptorCount);
    impl::PutU32(bytes + 14, firstRecordOffset);
    impl::PutU32(bytes + 18, recordCount);
    impl::WriteAll(file, bytes, Size);
}

void TwoTableListHeaderRecord_t::Read(fil::FileIntf_t& file) {
    // A 2-byte type and seven 4-byte fields make 2 + 7 * 4 = 30 bytes.
    std::uint8_t bytes[Size];
    impl::ReadExact(file, bytes, Size);
    recordType = impl::GetU16(bytes);
    listSize = impl::GetU32(bytes + 2);
    headerDescriptorOffset = impl::GetU32(bytes + 6);
    headerDescriptorCount = impl::GetU32(bytes + 10);
    pointDescriptorOffset = impl::GetU32(bytes + 14);
    pointDescriptorCount = impl::GetU32(bytes + 18);
    firstRecordOffset = impl::GetU32(bytes + 22);
    count = impl::GetU32(bytes + 26);
}

void TwoTableListHeaderRecord_t::Write(fil::FileIntf_t& file) const {
    std::uint8_t bytes[Size];
    impl::PutU16(bytes, recordType);
    // Goes out as 0 on the first pass of a route or track list and is overwritten by a second
    // Write at the same offset.
    impl::PutU32(bytes + 2, listSize);
    impl::PutU32(bytes + 6, headerDescriptorOffset);
    impl::PutU32(bytes + 10, headerDescriptorCount);
    impl::PutU32(bytes + 14, pointDescriptorOffset);
    impl::PutU32(bytes + 18, pointDescriptorCount);
    impl::PutU32(bytes + 22, firstRecordOffset);
    impl::PutU32(bytes + 26, count);
    impl::WriteAll(file, bytes, Size);
}

}  // namespace adm
