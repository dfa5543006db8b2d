#pragma once
// The transfer buffer packs raw pages back to back into bulk transfers of up
// to one transfer unit and unpacks the pages received, checking each through
// the card's page codec. It holds one unit plus one raw page, so bytes of an
// incomplete page left over from one transfer wait at the front for the next.

#include "GLO_NonCopyable.h"
#include "USB_CardGeometry.h"
#include "USB_Page.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bin {
class istream;
class ostream;
}  // namespace bin

namespace usb {

class DataCardDevice_t;

class TransferBuffer_t : private glo::NonCopyable_t {
public:
    // The largest unit: 124 raw pages of 528 bytes, 31 of 2112, 248 of 264.
    static constexpr std::uint32_t MaxUnit = 0xFFC0;

    // The unit is the smaller of the size asked for and MaxUnit; the codec
    // is the one of the geometry's page size.
    TransferBuffer_t(const CardGeometry_t& geometry, std::uint32_t unit);

    // Receives exactly min(unit, n) bytes from pipe 0 behind the pending
    // bytes; usb::Exception_t when the programmer gave another count.
    void Receive(DataCardDevice_t& device, std::uint32_t n);
    // Sends the first min(pending, n) bytes to pipe 1 and keeps the rest;
    // usb::Exception_t when another count was sent.
    void Flush(DataCardDevice_t& device, std::uint32_t n);

    // The fills append encoded raw pages until the pending bytes reach the
    // unit, the data ends or (stream) maxPages pages were added.
    std::uint32_t FillFromStream(bin::istream& stream, std::uint32_t maxPages);  // pages added
    // Data bytes taken; the first page takes them from offset on.
    std::uint32_t FillFromMemory(const std::uint8_t* data, std::uint32_t length, std::uint32_t offset);

    // The drains walk the complete pending pages from the front, checking
    // each, and keep an incomplete trailing page for the next transfer.
    std::uint32_t DrainToStream(bin::ostream& stream);  // data bytes written
    // Data bytes copied, the first page's from offset on; stops when length is used up.
    std::uint32_t DrainToMemory(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset);
    // Data bytes compared; equal is false from the first page that differs,
    // which ends the walk.
    std::uint32_t CompareWithStream(bin::istream& stream, bool& equal);
    // Data bytes examined; erased is false from the first page that is not.
    std::uint32_t CheckErased(bool& erased);

    Page_t& GetPage() { return *m_page; }
    std::uint32_t GetPageCounter() const { return m_page->GetCounter(); }
    void SetPageCounter(std::uint32_t page) { m_page->SetCounter(page); }
    void SetMask(bool mask) { m_page->SetMask(mask); }
    std::uint32_t GetPending() const { return m_pending; }
    // The owners empty the buffer before each request.
    void SetPending(std::uint32_t pending) { m_pending = pending; }
    std::uint32_t GetUnit() const { return m_unit; }
    std::uint32_t GetRawPageSize() const { return m_rawPageSize; }

private:
    // Keeps the bytes from used on (an incomplete page) at the front.
    void KeepTail(std::uint32_t used);
    template <typename PageStep_t>
    std::uint32_t Drain(PageStep_t step);

    std::uint32_t m_rawPageSize;
    std::unique_ptr<Page_t> m_page;
    std::uint32_t m_pending = 0;
    std::uint32_t m_unit;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace usb
