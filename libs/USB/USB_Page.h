#pragma once
// The page formats of NAND data cards. The programmer moves raw pages - P data
// bytes followed by S spare bytes - and leaves their content to the PC, which
// writes the page number and its check codes into the spare. A page codec
// encodes a page's spare, checks and repairs a page read back, and moves
// pages between raw page slots and streams or memory, counting the physical
// page it handles next.

#include "GLO_NonCopyable.h"
#include "USB_CardGeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bin {
class istream;
class ostream;
}  // namespace bin

namespace usb {

// t(x): twice the XOR of the numbers of the bits set in x, plus x's parity.
// Bit 0 is the parity; a single flipped bit k changes t by 2k + 1.
const std::array<std::uint8_t, 256>& PageBitTable();

// CRC-16/MCRF4XX (0x8408 reflected, initial 0xFFFF, no final XOR), continued
// from crc; 0x6F91 for "123456789".
std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0xFFFF);

// The 18 bytes at the start of a page 0 written by the maker's own tools,
// which carry no page format.
inline constexpr char ProgrammedPageMagic[] = "isa prog C93KI5F4/";
inline constexpr std::size_t ProgrammedPageMagicSize = sizeof ProgrammedPageMagic - 1;

class Page_t : private glo::NonCopyable_t {
public:
    virtual ~Page_t() = default;

    // Fills the spare of a raw page from its data and the page counter; a
    // spare under 8 bytes is left alone.
    virtual void EncodeSpare(std::uint8_t* raw) const = 0;
    // True when the stored check does not match the page.
    virtual bool HasError(const std::uint8_t* raw) const = 0;
    // Repairs one flipped bit, or raises usb::PageCorrupted_t for the counter.
    virtual void Correct(std::uint8_t* raw) const = 0;

    // Accepts a page read from the card, repairing it where it can: an
    // unformatted page, the maker's programmed page 0 and an erased page as
    // they are, any other page once its code agrees and its page number is the
    // counter's. usb::PageCorrupted_t otherwise.
    void CheckPage(std::uint8_t* raw) const;

    // The page operations of the transfer buffer, one raw page slot each;
    // each one that handles a page moves the counter on by one.
    // Data from memory at an offset into the page, the rest 0xFF; the count
    // taken (0 and the no-more-data flag when there is nothing to take).
    std::uint32_t FillFromMemory(std::uint8_t* raw, const std::uint8_t* data, std::uint32_t length,
                                 std::uint32_t offset);
    // Up to P bytes of the stream, the rest 0xFF; P, or 0 and the flag at the
    // stream's end. glo::Exception_t (empty message) for a failed stream.
    std::uint32_t FillFromStream(std::uint8_t* raw, bin::istream& stream);
    // Checks the page and writes its P data bytes (zeros when masked); P.
    // glo::Exception_t (empty message) when the stream fails.
    std::uint32_t CopyToStream(std::uint8_t* raw, bin::ostream& stream);
    // Checks the page and copies min(length, P - offset) data bytes from the
    // offset, unmasked; the count.
    std::uint32_t CopyToMemory(std::uint8_t* raw, std::uint8_t* destination, std::uint32_t length,
                               std::uint32_t offset);
    // Compares up to P bytes of the stream with the checked page (zeros when
    // masked); P, or 0 at the stream's end.
    std::uint32_t CompareWithStream(std::uint8_t* raw, bin::istream& stream, bool& equal);
    // Erased: every data and spare byte 0xFF, or a masked page; P.
    std::uint32_t CheckErased(const std::uint8_t* raw, bool& erased);

    std::uint32_t GetPageSize() const { return m_pageSize; }
    std::uint32_t GetSpareSize() const { return m_spareSize; }
    std::uint32_t GetRawSize() const { return m_pageSize + m_spareSize; }

    std::uint32_t GetCounter() const { return m_counter; }
    void SetCounter(std::uint32_t page) { m_counter = page; }
    bool HasNoMoreData() const { return m_noMoreData; }
    bool GetMask() const { return m_mask; }
    // When set, the pages of the bad-block table area read as zeros and count
    // as erased.
    void SetMask(bool mask) { m_mask = mask; }

protected:
    // glo::Assert_t unless the bad-block table length is a whole, non-zero
    // number of pages.
    explicit Page_t(const CardGeometry_t& geometry);

    // The spare of a raw page cleared and given the counter as its page
    // number (24 bits, little-endian); null when the spare is too small to format.
    std::uint8_t* StartSpare(std::uint8_t* raw) const;
    // Inverts the bit of the byte that a single-bit syndrome names (bits 1-3).
    static void FlipNamedBit(std::uint8_t* byte, std::uint32_t syndrome);
    static std::uint32_t Parity(std::uint32_t value);

private:
    bool IsMasked() const;
    bool IsErased(const std::uint8_t* raw) const;
    bool IsProgrammedPageZero(const std::uint8_t* raw) const;
    // Checks the page and, when masked, replaces its data with zeros.
    void CheckForReading(std::uint8_t* raw) const;

    std::uint32_t m_pageSize;
    std::uint32_t m_spareSize;
    std::uint32_t m_counter = 0;
    bool m_noMoreData = false;
    bool m_mask = false;
    std::uint32_t m_tableFirstPage;
    std::uint32_t m_tableEndPage;
    std::vector<std::uint8_t> m_streamBytes;  // what a compare reads from its stream
};

// The codec of a card's pages: 2048-byte pages have their own format, 256-
// and 512-byte pages the 512-byte one; any other page size (a NOR chip's
// none among them) raises usb::PageSizeUnknown_t.
std::unique_ptr<Page_t> MakePage(const CardGeometry_t& geometry);

// Where each use of the programmed-page bypass is reported: the "Usb" debug
// channel unless a test puts a writer of its own (null restores the channel).
using PageTraceWriter_t = void (*)(std::uint32_t page);
void SetPageTraceWriter(PageTraceWriter_t writer);

}  // namespace usb
