/*
 * Holds an image's boot record as raw bytes and reads or writes its fields in place at fixed
 * offsets, numbers in little-endian order. A record starts from the template of a size class or
 * from a block given to Read. The part number and description are also kept as decoded text, so
 * code that changes their bytes must run DecodeTexts afterwards. The checksum is not kept up to
 * date by the setters, so it has to be set after the last change.
 */
#include "IMG_BootRecord.h"

#include "IMG_Exception.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

// In each row sectorsPerTrack * heads * cylinders and blocks << e2 both equal sectors: 4 * 16 * 32
// = 512 << 2 = 2048. Rows must stay in rising order, since Read takes the first that is large
// enough.
struct ClassRow {
    std::uint32_t sectors;
    std::uint16_t sectorsPerTrack, heads, cylinders;
    std::uint8_t e2;
    std::uint16_t blocks;
};

constexpr ClassRow Classes[IMG_BootRecord::ClassCount] = {
    {2048, 4, 16, 32, 2, 512},        {3072, 8, 16, 24, 2, 768},       {4096, 8, 16, 32, 2, 1024},
    {6144, 16, 16, 24, 2, 1536},      {8192, 16, 16, 32, 2, 2048},     {16384, 16, 16, 64, 3, 2048},
    {32768, 16, 16, 128, 4, 2048},    {65536, 16, 16, 256, 5, 2048},   {131072, 16, 16, 512, 6, 2048},
    {262144, 16, 16, 1024, 7, 2048},  {524288, 32, 16, 1024, 8, 2048}, {1048576, 32, 32, 1024, 9, 2048},
    {2097152, 32, 64, 1024, 10, 2048}, {4194304, 32, 128, 1024, 11, 2048},
    {8388608, 32, 256, 1024, 12, 2048},
};

void Put16(std::uint8_t* p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
unsigned Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
    // The top byte is widened to unsigned first; as an int, a value of 0x80 or more shifted by 24
    // would reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// User fields that survive a change of size class.
struct UserField {
    std::size_t offset, length;
};
constexpr UserField UserFields[] = {{0x08, 2}, {0x0E, 1}, {0x10, 6}, {0x20, 4}, {0x30, 9}, {0x49, 20}, {0x65, 30}};

}  // namespace

std::uint32_t IMG_BootRecord::ClassSectors(int sizeClass) {
    if (sizeClass < 0 || sizeClass >= ClassCount) IMG_RAISE(37);
    return Classes[sizeClass].sectors;
}

IMG_BootRecord::Block IMG_BootRecord::Template(int sizeClass) {
    if (sizeClass < 0 || sizeClass >= ClassCount) IMG_RAISE(37);
    const ClassRow& c = Classes[sizeClass];
    Block b{};
    // Seven bytes, so the terminating NUL goes in as well; SetDsd later swaps only the six
    // letters.
    std::memcpy(&b[0x10], "DSKIMG", 7);
    b[0x17] = 2;
    Put16(&b[0x18], c.sectorsPerTrack);
    Put16(&b[0x1A], c.heads);
    Put16(&b[0x1C], c.cylinders);
    b[0x40] = 8;
    std::memcpy(&b[0x41], "VORLIX", 6);
    std::memset(&b[0x49], ' ', 20);
    Put16(&b[0x5D], c.heads);
    Put16(&b[0x5F], c.sectorsPerTrack);
    b[0x61] = 9;
    b[0x62] = c.e2;
    Put16(&b[0x63], c.blocks);
    std::memset(&b[0x65], ' ', 30);
    Put16(&b[0x83], 0xDEAD);
    b[0x85] = 3;
    b[0x86] = 5;
    // One partition of type 0 over every sector: CHS 0/0/1 to the last
    // cylinder, head and sector, the cylinder's top two bits beside the sector.
    std::uint8_t* p = &b[0x1BE];
    p[1] = 0;
    p[2] = 1;
    p[3] = 0;
    p[4] = 0;
    const unsigned lastCylinder = c.cylinders - 1u;
    p[5] = static_cast<std::uint8_t>(c.heads - 1u);
    // For 1024 cylinders and 32 sectors the last cylinder is 1023: its top bits give 0xC0, so this
    // byte is 0xE0 and the next is 0xFF.
    p[6] = static_cast<std::uint8_t>((c.sectorsPerTrack & 0x3F) | ((lastCylinder >> 8) << 6));
    p[7] = static_cast<std::uint8_t>(lastCylinder);
    Put32(p + 8, 0);
    Put32(p + 12, c.sectors);
    b[0x1FE] = 0x55;
    b[0x1FF] = 0xAA;
    return b;
}

IMG_BootRecord::IMG_BootRecord(int sizeClass) { ApplyTemplate(sizeClass); }

void IMG_BootRecord::ApplyTemplate(int sizeClass) {
    m_record = Template(sizeClass);
    m_sizeClass = sizeClass;
    DecodeTexts();
}

void IMG_BootRecord::Read(const std::uint8_t* block) {
    Block record;
    std::memcpy(record.data(), block, record.size());
    const unsigned e2 = record[0x62];
    // The shift is capped at 32, so a wild exponent stays defined in 64 bits. 1000 blocks with
    // exponent 3 make 8000 sectors, which selects the class of 8192.
    const std::uint64_t sectors = static_cast<std::uint64_t>(Get16(&record[0x63])) << std::min(e2, 32u);
    int found = -1;
    for (int c = 0; c < ClassCount && found < 0; ++c)
        if (Classes[c].sectors >= sectors) found = c;
    // Raised before any member changes, so a refused block leaves the object as it was.
    if (found < 0) IMG_RAISE(37);
    m_record = record;
    m_sizeClass = found;
    DecodeTexts();
}

// Carries over only the ranges in UserFields. The creation stamp, position value and checksum
// return to the template's zeros and must be set again; asking for the current class changes
// nothing.
void IMG_BootRecord::SetSizeClass(int sizeClass) {
    if (sizeClass == m_sizeClass) return;
    const Block kept = m_record;
    m_record = Template(sizeClass);
    for (const UserField& f : UserFields) std::memcpy(&m_record[f.offset], &kept[f.offset], f.length);
    m_sizeClass = sizeClass;
    DecodeTexts();
}

// Changes the two geometry fields alone: the size class and the partition entry stay as they are.
void IMG_BootRecord::SetGeometry(unsigned e2, std::uint16_t blockCount) {
    m_record[0x62] = static_cast<std::uint8_t>(e2);
    Put16(&m_record[0x63], blockCount);
}

std::uint16_t IMG_BootRecord::BlockCount() const { return static_cast<std::uint16_t>(Get16(&m_record[0x63])); }

// The part number is three groups of three bytes, the first group at the highest offsets, each
// holding four 6-bit codes offset by 32 from ASCII. Zero bytes decode to spaces and so to an empty
// text.
void IMG_BootRecord::DecodeTexts() {
    char part[13] = {};
    for (int m = 0; m < 3; ++m) {
        const std::size_t x = 0x38 - 3 * m;
        const std::uint32_t packed = (m_record[x] << 16) | (m_record[x - 1] << 8) | m_record[x - 2];
        for (int k = 0; k < 4; ++k) part[4 * m + k] = static_cast<char>(((packed >> (18 - 6 * k)) & 63) + 32);
    }
    m_partNumber = Trimmed(part);
    std::string description(reinterpret_cast<const char*>(&m_record[0x49]), 20);
    description.append(reinterpret_cast<const char*>(&m_record[0x65]), 30);
    const auto nul = description.find('\0');
    if (nul != std::string::npos) description.erase(nul);
    m_description = Trimmed(description);
}

void IMG_BootRecord::SetPartNumber(const char* text) {
    if (!text) {
        std::memset(&m_record[0x30], 0, 9);
        DecodeTexts();
        return;
    }
    // Cut or padded to 12 characters and put in upper case, because six bits reach only from space
    // to underscore. "AB12" becomes codes 33, 34, 17, 18, packed as 0x862452, with 0x86 stored at
    // 0x38.
    std::string part(text, strnlen(text, 12));
    for (char& c : part)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    part.resize(12, ' ');
    for (int m = 0; m < 3; ++m) {
        std::uint32_t packed = 0;
        for (int k = 0; k < 4; ++k)
            packed = (packed << 6) | ((static_cast<unsigned char>(part[4 * m + k]) - 32u) & 63u);
        const std::size_t x = 0x38 - 3 * m;
        m_record[x] = static_cast<std::uint8_t>(packed >> 16);
        m_record[x - 1] = static_cast<std::uint8_t>(packed >> 8);
        m_record[x - 2] = static_cast<std::uint8_t>(packed);
    }
    DecodeTexts();
}

void IMG_BootRecord::SetDescription(const char* text) {
    std::memset(&m_record[0x49], ' ', 20);
    std::memset(&m_record[0x65], ' ', 30);
    if (text) {
        // At most 50 characters are kept: 20 in the first field, the rest in the second, both
        // padded with the blanks set above.
        const std::size_t length = strnlen(text, 50);
        std::memcpy(&m_record[0x49], text, std::min<std::size_t>(length, 20));
        if (length > 20) std::memcpy(&m_record[0x65], text + 20, length - 20);
    }
    DecodeTexts();
}

double IMG_BootRecord::Version() const { return m_record[0x08] + m_record[0x09] / 100.0; }

void IMG_BootRecord::SetVersion(double version) {
    const int major = static_cast<int>(version);
    // The half rounds to the nearest hundredth: 4.35 - 4 is slightly below 0.35 in binary and
    // would otherwise be cut to 34.
    const int minor = static_cast<int>((version - major) * 100 + 0.5);
    m_record[0x08] = static_cast<std::uint8_t>(major);
    m_record[0x09] = static_cast<std::uint8_t>(minor);
}

// Month in the top four bits, day in the next five, years since 2000 in the low seven. 15 March
// 2021 gives 12288 + 1920 + 21 = 14229. Three zeros pack to 0, which GetDate returns as 0/0/2000.
std::uint16_t IMG_BootRecord::PackDate(int month, int day, int year) {
    if (month == 0 && day == 0 && year == 0) return 0;
    return static_cast<std::uint16_t>(year - 2000 + day * 128 + month * 4096);
}

void IMG_BootRecord::GetDate(int which, int& month, int& day, int& year) const {
    const unsigned value = Get16(&m_record[which == 0 ? 0x22 : 0x20]);
    month = static_cast<int>(value >> 12);
    day = static_cast<int>((value >> 7) & 31);
    year = static_cast<int>(value & 127) + 2000;
}

void IMG_BootRecord::SetDate(int which, int month, int day, int year) {
    Put16(&m_record[which == 0 ? 0x22 : 0x20], PackDate(month, day, year));
}

void IMG_BootRecord::SetHeaderFlag(bool on) {
    if (on)
        m_record[0x0E] |= 1;
    else
        m_record[0x0E] &= static_cast<std::uint8_t>(~1);
}

bool IMG_BootRecord::IsDsd() const { return std::memcmp(&m_record[0x10], "DSDIMG", 6) == 0; }

void IMG_BootRecord::SetDsd(bool dsd) { std::memcpy(&m_record[0x10], dsd ? "DSDIMG" : "DSKIMG", 6); }

void IMG_BootRecord::StampCreation() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int twoDigits = local.tm_year % 100;
    m_record[0x0A] = static_cast<std::uint8_t>(local.tm_mon + 1);
    // Years since 1900 for 1980 to 2079: 1999 is stored as 99 and 2024 as 124.
    m_record[0x0B] = static_cast<std::uint8_t>(twoDigits < 80 ? twoDigits + 100 : twoDigits);
    Put16(&m_record[0x39], static_cast<unsigned>(local.tm_year + 1900));
    m_record[0x3B] = static_cast<std::uint8_t>(local.tm_mon + 1);
    m_record[0x3C] = static_cast<std::uint8_t>(local.tm_mday);
    m_record[0x3D] = static_cast<std::uint8_t>(local.tm_hour);
    m_record[0x3E] = static_cast<std::uint8_t>(local.tm_min);
    m_record[0x3F] = static_cast<std::uint8_t>(local.tm_sec);
}

std::uint32_t IMG_BootRecord::CreationTimeValue() const {
    const std::uint32_t year = Get16(&m_record[0x39]);
    if (year == 0) return 0;
    // Each month counts as 31 days and each year as 372, and the sum wraps at 32 bits, so this is
    // no calendar time in seconds.
    return m_record[0x3F] + m_record[0x3E] * 60u + m_record[0x3D] * 3600u + m_record[0x3C] * 86400u +
           m_record[0x3B] * 2678400u + year * 32140800u + 461552640u;
}

double IMG_BootRecord::FormatVersion() const {
    if (Get16(&m_record[0x83]) != 0xDEAD) return 0;
    return m_record[0x86] / 100.0 + m_record[0x85];
}

std::uint32_t IMG_BootRecord::PositionValue() const { return Get32(&m_record[0x87]); }

void IMG_BootRecord::SetPositionValue(std::uint32_t value) {
    Put16(&m_record[0x83], 0xDEAD);
    m_record[0x85] = 3;
    m_record[0x86] = 5;
    Put32(&m_record[0x87], value);
}

// Leaves out the bytes SetChecksum writes, so storing a checksum does not alter the sum.
std::uint32_t IMG_BootRecord::HeaderSum() const {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < m_record.size(); ++i)
        if (i != 0x0F && (i < 0x24 || i > 0x27)) sum += m_record[i];
    return sum;
}

std::uint32_t IMG_BootRecord::Checksum() const { return Get32(&m_record[0x24]); }

void IMG_BootRecord::SetChecksum(std::uint32_t value) {
    Put32(&m_record[0x24], value);
    const unsigned b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, b3 = value >> 24;
    // If the value's low byte equals that of HeaderSum, this makes all bytes of the record add up
    // to 0 modulo 256; b0 counts twice, once for that sum and once as a stored byte. For
    // 0x00012345 it is 256 - 174 = 82.
    m_record[0x0F] = static_cast<std::uint8_t>(256 - ((2 * b0 + b1 + b2 + b3) % 256));
}
