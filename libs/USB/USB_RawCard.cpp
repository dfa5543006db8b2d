/*
 * Reads and writes card pages by byte address, splitting the address into a chip and a start
 * within it. Single pages go through two page-sized buffers and a small transfer buffer, and Read,
 * Write and WriteUsedPages are loops over them. Runs use a larger transfer buffer and the caller's
 * memory directly. Each request follows the same order: Prepare, begin, move the data, send the
 * end request. The buffers are shared by the calls, so a page write also replaces the contents of
 * the read page buffer.
 */
#include "USB_RawCard.h"

#include "GLO_Exception.h"
#include "USB_DataCardDevice.h"
#include "USB_Exception.h"
#include "impl/USB_EndRequest.h"

#include <algorithm>
#include <cstring>

namespace usb {

// Members are initialised in the order of their declaration, and several build on earlier ones:
// the transfer size needs the raw page size, and m_buffer needs the transfer size.
RawCard_t::RawCard_t(DataCardDevice_t& device, const CardGeometry_t& geometry, bool readFlag)
    : m_device(device),
      m_pageSize(std::uint32_t{1} << geometry.pageSizeExponent),
      m_blockSize(std::uint32_t{1} << geometry.blockSizeExponent),
      m_rawPageSize(m_pageSize + geometry.spareSize),
      m_addressBytes(geometry.readWriteAddressBytes),
      m_readFlag(readFlag),
      m_transferSize(TransferSize(m_rawPageSize, device.IsHighSpeed())),
      m_readPage(m_pageSize),
      m_writePage(m_pageSize),
      m_chipSize(std::uint64_t{1} << geometry.deviceSizeExponent),
      m_pageMask(m_pageSize - 1),
      m_buffer(geometry, m_transferSize),
      m_runBuffer(geometry, TransferBuffer_t::MaxUnit) {}

std::uint32_t RawCard_t::TransferSize(std::uint32_t rawPageSize, bool highSpeed) {
    if (highSpeed) {
        // 0x107 is not a run of low bits, so this is no plain rounding to a multiple: 264 + 263 is
        // 0x20F, which leaves 0x208, or 520. The result is never below the raw page size, since at
        // most the 263 added is cleared again.
        return (rawPageSize + 0x107) & ~std::uint32_t{0x107};
    }
    // A raw page of 528 bytes becomes 576.
    return (rawPageSize + 63) / 64 * 64;
}

void RawCard_t::Locate(std::uint64_t address, std::uint8_t& chip, std::uint32_t& start) const {
    const std::uint64_t number = address / m_chipSize;
    // The chip number has to fit the single byte that the begin requests take. With chips of 32
    // MiB, address 0x2000200 is chip 1, start 0x200.
    if (number > 0xFF) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, L"Data card chip " + std::to_wstring(number));
    }
    chip = static_cast<std::uint8_t>(number);
    start = static_cast<std::uint32_t>(address % m_chipSize);
}

void RawCard_t::Prepare(TransferBuffer_t& buffer, std::uint64_t address, std::uint32_t length, std::uint8_t& chip,
                        std::uint32_t& start) {
    GLO_ASSERT((address & m_pageMask) == 0);
    Locate(address, chip, start);
    // The sum is made in 64 bits, so a long range cannot wrap round and pass.
    GLO_ASSERT(start + std::uint64_t{length} <= m_chipSize);
    // The counter numbers pages across the whole card, not within the chip, because it is compared
    // with the page number in each spare.
    buffer.SetPageCounter(static_cast<std::uint32_t>(address / m_pageSize));
    buffer.SetPending(0);
}

void RawCard_t::ReadPage(std::uint64_t address) {
    std::uint8_t chip = 0;
    std::uint32_t start = 0;
    Prepare(m_buffer, address, m_pageSize, chip, start);
    impl::EndRequest_t reading(m_device, &DataCardDevice_t::EndRead);
    m_device.BeginRead(chip, start, m_addressBytes, m_pageSize, m_readFlag);
    m_buffer.Receive(m_device, m_transferSize);
    // The copy into the read page buffer happens inside the assertion's condition, so removing the
    // assertion would remove the copy.
    GLO_ASSERT(m_buffer.DrainToMemory(m_readPage.data(), m_pageSize, 0) == m_pageSize);
    reading.Send();
}

void RawCard_t::WritePage(std::uint64_t address) {
    std::uint8_t chip = 0;
    std::uint32_t start = 0;
    Prepare(m_buffer, address, m_pageSize, chip, start);
    {
        impl::EndRequest_t writing(m_device, &DataCardDevice_t::EndWrite);
        m_device.BeginWrite(chip, start, m_addressBytes, m_pageSize);
        GLO_ASSERT(m_buffer.FillFromMemory(m_writePage.data(), m_pageSize, 0) == m_pageSize);
        m_buffer.Flush(m_device, m_buffer.GetPending());
        writing.Send();
    }
    ReadPage(address);
    if (m_readPage != m_writePage) {
        throw CardCorrupted_t(__FILE__, __LINE__);
    }
}

std::uint32_t RawCard_t::Read(std::uint64_t address, std::uint8_t* destination, std::uint32_t length) {
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint64_t at = address + done;
        // With 512-byte pages, 600 bytes from address 1000 are taken as 24 from offset 488, then a
        // whole page, then 64. Subtracting the offset gives ReadPage the aligned address it
        // insists on.
        const std::uint32_t offset = static_cast<std::uint32_t>(at & m_pageMask);
        const std::uint32_t count = std::min(length - done, m_pageSize - offset);
        ReadPage(at - offset);
        std::memcpy(destination + done, m_readPage.data() + offset, count);
        done += count;
    }
    return done;
}

std::uint32_t RawCard_t::Write(std::uint64_t address, const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint64_t at = address + done;
        const std::uint32_t offset = static_cast<std::uint32_t>(at & m_pageMask);
        const std::uint32_t count = std::min(length - done, m_pageSize - offset);
        // Programming NAND only clears bits, so 0xFF leaves the neighbouring bytes of an erased
        // page as they are. If they already held data, the page read back would not match and the
        // write would fail.
        std::fill(m_writePage.begin(), m_writePage.end(), std::uint8_t{0xFF});
        std::memcpy(m_writePage.data() + offset, data + done, count);
        WritePage(at - offset);
        done += count;
    }
    return done;
}

void RawCard_t::WriteUsedPages(std::uint64_t address, const std::uint8_t* data, std::uint32_t length) {
    GLO_ASSERT((address & m_pageMask) == 0 && (length & m_pageMask) == 0);
    for (std::uint32_t done = 0; done < length; done += m_pageSize) {
        const std::uint8_t* page = data + done;
        // Writing even an all-0xFF page would put a page number and codes into its spare, and the
        // page would no longer be erased.
        if (std::all_of(page, page + m_pageSize, [](std::uint8_t b) { return b == 0xFF; })) {
            continue;
        }
        std::copy(page, page + m_pageSize, m_writePage.begin());
        WritePage(address + done);
    }
}

void RawCard_t::ReadRun(std::uint64_t address, std::uint8_t* destination, std::uint32_t length) {
    std::uint8_t chip = 0;
    std::uint32_t start = 0;
    Prepare(m_runBuffer, address, length, chip, start);
    impl::EndRequest_t reading(m_device, &DataCardDevice_t::EndRead);
    m_device.BeginRead(chip, start, m_addressBytes, m_pageSize, m_readFlag);
    std::uint32_t copied = 0;
    while (copied < length) {
        // The last page is asked for whole even when only part of it is wanted: 1300 bytes of
        // 512-byte pages with 16 spare bytes make 3 pages, or 1584 raw bytes, unless the buffer's
        // unit is smaller.
        const std::uint64_t pages = (std::uint64_t{length - copied} + m_pageSize - 1) / m_pageSize;
        const std::uint64_t wanted = std::min<std::uint64_t>(pages * m_rawPageSize, m_runBuffer.GetUnit());
        m_runBuffer.Receive(m_device, static_cast<std::uint32_t>(wanted));
        copied += m_runBuffer.DrainToMemory(destination + copied, length - copied, 0);
    }
    GLO_ASSERT(copied == length);
    reading.Send();
}

void RawCard_t::WriteRun(std::uint64_t address, const std::uint8_t* data, std::uint32_t length) {
    std::uint8_t chip = 0;
    std::uint32_t start = 0;
    Prepare(m_runBuffer, address, length, chip, start);
    impl::EndRequest_t writing(m_device, &DataCardDevice_t::EndWrite);
    m_device.BeginWrite(chip, start, m_addressBytes, m_pageSize);
    std::uint32_t done = 0;
    while (done < length) {
        // Each round takes what the buffer accepts and flushes all of it before the next fill. The
        // page counter was set once in Prepare and moves on with the pages.
        done += m_runBuffer.FillFromMemory(data + done, length - done, 0);
        m_runBuffer.Flush(m_device, m_runBuffer.GetPending());
    }
    writing.Send();
}

}  // namespace usb
