#pragma once
// A map set image wrapped into a Palm database for the handheld's main memory:
// the standard database header, the record list, a 6-byte record 0 (image
// size, 0x0F, 0) and the image itself cut into records of 32768 bytes, every
// integer big-endian.

#include <array>
#include <cstdint>
#include <string>

namespace plm {

// Bytes of one image record.
inline constexpr std::uint32_t PdbRecordSize = 32768;
// The four-character codes as big-endian numbers.
inline constexpr std::uint32_t PdbTypeData = 0x64617461;     // 'data'
inline constexpr std::uint32_t PdbTypeStream = 0x7374726D;   // 'strm'
inline constexpr std::uint32_t PdbCreatorVorlix = 0x56524C58;  // 'VRLX'
// Seconds from 1904-01-01 to 1970-01-01.
inline constexpr std::uint32_t PdbEpochOffset = 2082844800;

// The 78 header bytes up to the record count, multi-byte fields already in
// big-endian order; the converter writes the first 72 and the record list
// header itself.
class PdbHeader_t {
public:
    static constexpr std::size_t Size = 78;
    // The name narrowed in the user's ANSI code page, cut to the whole
    // characters that fit into 31 bytes; both dates are unixSeconds +
    // PdbEpochOffset.
    PdbHeader_t(const std::wstring& name, std::uint32_t type, std::uint64_t unixSeconds);
    const std::array<std::uint8_t, Size>& GetBytes() const { return m_bytes; }

private:
    std::array<std::uint8_t, Size> m_bytes{};
};

// The number of records for an image of that size: record 0 and one per
// started 32768 bytes.
std::uint64_t PdbRecordCount(std::uint64_t imageSize);
// The bytes of the database for an image of that size: the header, the
// record list, record 0 and the image.
std::uint64_t PdbSize(std::uint64_t imageSize);

// Writes the database for the image (created or replaced through a temporary
// file beside it, so a failure leaves no partial database). A missing or
// unreadable image: win::FileError_t; an image of 4 GiB or more or more than
// 65535 records: glo::OutOfRange_t, both before anything is written; a write
// failure: win::Error_t.
void ImgToPdb(const std::wstring& imagePath, const std::wstring& databasePath, const std::wstring& databaseName);

}  // namespace plm
