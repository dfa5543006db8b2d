/*
 * Converts between plain data and raw card pages, a page's data followed by its spare bytes, one
 * page per call. The shared state is m_counter, the number of the page being handled: filling
 * writes it into the spare, checking compares the spare with it, and each page done moves it on by
 * one. The counter must therefore stand at the right page before a run, and pages must pass in
 * card order. Reading checks and repairs a page before its data is handed out or compared;
 * MakePage picks the format by page size.
 */
#include "USB_Page.h"

#include "BIN_Stream.h"
#include "GLO_Exception.h"
#include "USB_Exception.h"
#include "USB_Page2048.h"
#include "USB_Page512.h"
#include "WIN_DebugServer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

namespace usb {

namespace {

// Each entry holds the XOR of the numbers of the set bits in bits 1 to 3 and the parity of the
// ones in bit 0. For 0x06, bits 1 and 2 give 1 ^ 2 = 3 with even parity, so the entry is 6.
// Flipping a single bit n changes an entry by 2n + 1, which is what lets FlipNamedBit find it.
constexpr std::array<std::uint8_t, 256> MakeBitTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned numbers = 0;
        unsigned ones = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((x >> bit) & 1) {
                numbers ^= bit;
                ++ones;
            }
        }
        table[x] = static_cast<std::uint8_t>(2 * numbers + (ones & 1));
    }
    return table;
}

// The CRC of one byte value from a zero register, bit by bit.
constexpr std::uint16_t CrcOfByte(unsigned value) {
    std::uint16_t crc = static_cast<std::uint16_t>(value);
    for (int bit = 0; bit < 8; ++bit) {
        // Low bit first, with the CCITT polynomial 0x1021 in its reflected form, 0x8408.
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// A byte is taken a nibble at a time: the register's low byte XOR the data
// byte splits into a low and a high nibble, each with a table of 16.
struct CrcTables_t {
    std::array<std::uint16_t, 16> low{};
    std::array<std::uint16_t, 16> high{};
};

// Two tables of 16 do for one of 256 because this CRC is linear under XOR: the value for 0x12 is
// low[2] ^ high[1].
constexpr CrcTables_t MakeCrcTables() {
    CrcTables_t tables;
    for (unsigned n = 0; n < 16; ++n) {
        tables.low[n] = CrcOfByte(n);
        tables.high[n] = CrcOfByte(n << 4);
    }
    return tables;
}

constexpr std::array<std::uint8_t, 256> kBitTable = MakeBitTable();
constexpr CrcTables_t kCrcTables = MakeCrcTables();
// The third value is the XOR of the first two, as linearity requires.
static_assert(kCrcTables.low[1] == 4489 && kCrcTables.low[2] == 8978 && kCrcTables.low[3] == 12955);

void WriteToUsbChannel(std::uint32_t page) {
    char line[96];
    std::snprintf(line, sizeof line, "Data card: page 0x%x accepted unchecked as the maker's programmed page\n",
                  static_cast<unsigned>(page));
    win::GetUsbDebugServer().WriteText(line);
}

// Atomic, so the writer can be exchanged while another thread checks pages.
std::atomic<PageTraceWriter_t> g_pageTrace{&WriteToUsbChannel};

}  // namespace

const std::array<std::uint8_t, 256>& PageBitTable() { return kBitTable; }

// Passing the result of one call as the crc of the next continues the sum over data held in
// pieces.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned x = (crc ^ data[i]) & 0xFF;
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTables.low[x & 0xF] ^ kCrcTables.high[x >> 4]);
    }
    return crc;
}

void SetPageTraceWriter(PageTraceWriter_t writer) { g_pageTrace = writer != nullptr ? writer : &WriteToUsbChannel; }

Page_t::Page_t(const CardGeometry_t& geometry)
    : m_pageSize(std::uint32_t{1} << geometry.pageSizeExponent),
      m_spareSize(geometry.spareSize),
      m_tableFirstPage(geometry.bbtOffset >> geometry.pageSizeExponent),
      m_tableEndPage((geometry.bbtOffset + geometry.bbtLength) >> geometry.pageSizeExponent),
      m_streamBytes(m_pageSize) {
    // With a part page the shift would round the end page down and leave the table's tail outside
    // the masked range.
    const bool wholePages = geometry.bbtLength >= m_pageSize && geometry.bbtLength % m_pageSize == 0;
    GLO_ASSERT(wholePages);
}

std::unique_ptr<Page_t> MakePage(const CardGeometry_t& geometry) {
    // A page size without a format of its own would be written in another
    // size's format and read back as damaged: refused before any page moves.
    switch (geometry.pageSizeExponent) {
    // Pages of 256 and 512 bytes share a format class; m_pageSize still follows the exponent.
    case 8:
    case 9: return std::make_unique<Page512_t>(geometry);
    case 11: return std::make_unique<Page2048_t>(geometry);
    default: throw PageSizeUnknown_t(__FILE__, __LINE__, geometry.pageSizeExponent);
    }
}

// Returns null when the spare is too small to hold a page number and code. Otherwise the number
// goes in low byte first, so page 0x012345 is stored as 45 23 01, and the remaining bytes are left
// zero.
std::uint8_t* Page_t::StartSpare(std::uint8_t* raw) const {
    if (m_spareSize < 8) {
        return nullptr;
    }
    std::uint8_t* spare = raw + m_pageSize;
    std::fill(spare, spare + m_spareSize, std::uint8_t{0});
    spare[0] = static_cast<std::uint8_t>(m_counter);
    spare[1] = static_cast<std::uint8_t>(m_counter >> 8);
    spare[2] = static_cast<std::uint8_t>(m_counter >> 16);
    return spare;
}

// The bit number sits above the parity bit, as in the bit table: a syndrome of 9 gives (9 >> 1) &
// 7 = 4 and flips bit 4.
void Page_t::FlipNamedBit(std::uint8_t* byte, std::uint32_t syndrome) {
    *byte ^= static_cast<std::uint8_t>(1u << ((syndrome >> 1) & 7));
}

std::uint32_t Page_t::Parity(std::uint32_t value) { return static_cast<std::uint32_t>(std::popcount(value) & 1); }

bool Page_t::IsMasked() const { return m_mask && m_counter >= m_tableFirstPage && m_counter < m_tableEndPage; }

bool Page_t::IsErased(const std::uint8_t* raw) const {
    return std::all_of(raw, raw + GetRawSize(), [](std::uint8_t b) { return b == 0xFF; });
}

bool Page_t::IsProgrammedPageZero(const std::uint8_t* raw) const {
    return m_counter == 0 && m_pageSize >= ProgrammedPageMagicSize &&
           std::memcmp(raw, ProgrammedPageMagic, ProgrammedPageMagicSize) == 0;
}

void Page_t::CheckPage(std::uint8_t* raw) const {
    if (m_spareSize < 8) {
        return;
    }
    if (HasError(raw)) {
        // Only page 0 may pass unchecked, and every time it does is on record.
        if (IsProgrammedPageZero(raw)) {
            g_pageTrace.load()(m_counter);
            return;
        }
        // An erased page carries 0xFFFFFF where its number would be, so it has to leave before the
        // repair and the number check.
        if (IsErased(raw)) {
            return;
        }
        Correct(raw);
    }
    // Read after the repair, which may have changed the spare. Data that is sound but belongs to
    // another page is caught here; the counter is cut to the 24 bits the spare stores.
    const std::uint8_t* spare = raw + m_pageSize;
    const std::uint32_t number = spare[0] | (std::uint32_t{spare[1]} << 8) | (std::uint32_t{spare[2]} << 16);
    if (number != (m_counter & 0xFFFFFF)) {
        throw PageCorrupted_t(__FILE__, __LINE__, m_counter);
    }
}

// The check comes first, so a table page is still verified although its data is then hidden behind
// zeros.
void Page_t::CheckForReading(std::uint8_t* raw) const {
    CheckPage(raw);
    if (IsMasked()) {
        std::fill(raw, raw + m_pageSize, std::uint8_t{0});
    }
}

std::uint32_t Page_t::FillFromMemory(std::uint8_t* raw, const std::uint8_t* data, std::uint32_t length,
                                     std::uint32_t offset) {
    // At most the rest of the page: with 512-byte pages, offset 500 and length 100 give 12. The
    // test of the offset also keeps the unsigned subtraction from wrapping.
    const std::uint32_t count = offset < m_pageSize ? std::min(length, m_pageSize - offset) : 0;
    if (count == 0) {
        m_noMoreData = true;
        return 0;
    }
    std::fill(raw, raw + m_pageSize, std::uint8_t{0xFF});
    std::memcpy(raw + offset, data, count);
    // Must precede the increment, since the spare has to carry this page's number.
    EncodeSpare(raw);
    m_noMoreData = false;
    ++m_counter;
    return count;
}

// Returns the whole page size even for a short last page, so the result counts card bytes, not
// stream bytes. The end of data is reported by the following call, which finds nothing left.
std::uint32_t Page_t::FillFromStream(std::uint8_t* raw, bin::istream& stream) {
    if (stream.fail()) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    if (stream.eof() || stream.remaining() == 0) {
        m_noMoreData = true;
        return 0;
    }
    const std::uint32_t count = stream.readsome(raw, m_pageSize);
    if (stream.fail()) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    if (count == 0) {
        m_noMoreData = true;
        return 0;
    }
    std::fill(raw + count, raw + m_pageSize, std::uint8_t{0xFF});
    EncodeSpare(raw);
    m_noMoreData = false;
    ++m_counter;
    return m_pageSize;
}

std::uint32_t Page_t::CopyToStream(std::uint8_t* raw, bin::ostream& stream) {
    CheckForReading(raw);
    stream.write(raw, m_pageSize);
    // A card read into a stream that lost the bytes is no success.
    if (stream.fail()) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    ++m_counter;
    return m_pageSize;
}

// Uses CheckPage and not CheckForReading, so table pages arrive here with their real contents even
// when masking is on.
std::uint32_t Page_t::CopyToMemory(std::uint8_t* raw, std::uint8_t* destination, std::uint32_t length,
                                   std::uint32_t offset) {
    CheckPage(raw);
    const std::uint32_t count = offset < m_pageSize ? std::min(length, m_pageSize - offset) : 0;
    std::memcpy(destination, raw + offset, count);
    ++m_counter;
    return count;
}

std::uint32_t Page_t::CompareWithStream(std::uint8_t* raw, bin::istream& stream, bool& equal) {
    if (stream.fail()) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    if (stream.eof() || stream.remaining() == 0) {
        // Zero means no page was compared; equal keeps whatever the caller put in it.
        return 0;
    }
    const std::uint32_t count = stream.readsome(m_streamBytes.data(), m_pageSize);
    if (stream.fail()) {
        throw glo::Exception_t(__FILE__, __LINE__, std::wstring());
    }
    if (count == 0) {
        return 0;
    }
    CheckForReading(raw);
    // Compares just the bytes the stream gave, so the padding after a short last page does not
    // count as a difference.
    equal = std::memcmp(m_streamBytes.data(), raw, count) == 0;
    ++m_counter;
    return m_pageSize;
}

std::uint32_t Page_t::CheckErased(const std::uint8_t* raw, bool& erased) {
    // Looks at the raw bytes without check or repair, so a single cleared bit makes the page not
    // erased.
    erased = IsMasked() || IsErased(raw);
    ++m_counter;
    return m_pageSize;
}

}  // namespace usb
