#pragma once
// Single pages of a NAND data card at physical byte addresses (chip after
// chip, no bad-block mapping), each write verified by reading it back. The
// bad-block table reads, writes and moves its record through this.

#include "GLO_NonCopyable.h"
#include "USB_Buffer.h"
#include "USB_CardGeometry.h"

#include <cstdint>
#include <vector>

namespace usb {

class DataCardDevice_t;

class RawCard_t : private glo::NonCopyable_t {
public:
    // The connection and the geometry stay the caller's. Asks the programmer
    // once whether it is a high-speed one, which sets the transfer size.
    RawCard_t(DataCardDevice_t& device, const CardGeometry_t& geometry, bool readFlag);

    // Bytes one page read moves: high speed (R + 263) with the bits of 263
    // cleared (264 -> 520; 528 and 2112 kept), full speed R rounded up to 64.
    static std::uint32_t TransferSize(std::uint32_t rawPageSize, bool highSpeed);

    // One page into the read page buffer, checked and corrected.
    // glo::Assert_t for an address that is not on a page.
    void ReadPage(std::uint64_t address);
    // The write page buffer to one page, read back and compared:
    // usb::CardCorrupted_t "Data card is corrupted" when it differs.
    void WritePage(std::uint64_t address);

    // Every page the range touches is read; the wanted bytes are copied.
    std::uint32_t Read(std::uint64_t address, std::uint8_t* destination, std::uint32_t length);
    // Every page the range touches is written: 0xFF with the wanted bytes at
    // their offset. For erased pages or whole pages.
    std::uint32_t Write(std::uint64_t address, const std::uint8_t* data, std::uint32_t length);
    // Writes the whole pages of a page-aligned range whose data is not all
    // 0xFF and leaves the others erased, so that a block put back from saved
    // contents can still take data where it had none.
    void WriteUsedPages(std::uint64_t address, const std::uint8_t* data, std::uint32_t length);

    // A run of pages inside one chip in a single request, from a
    // page-aligned address, read or written (not read back). A run that ends
    // inside a page reads that page and keeps its first bytes, or writes it
    // with the bytes given first. The runs go through a buffer of the
    // largest transfer unit.
    void ReadRun(std::uint64_t address, std::uint8_t* destination, std::uint32_t length);
    void WriteRun(std::uint64_t address, const std::uint8_t* data, std::uint32_t length);

    std::vector<std::uint8_t>& GetReadPage() { return m_readPage; }
    std::vector<std::uint8_t>& GetWritePage() { return m_writePage; }
    std::uint32_t GetPageSize() const { return m_pageSize; }
    std::uint32_t GetBlockSize() const { return m_blockSize; }
    std::uint32_t GetTransferSize() const { return m_transferSize; }

private:
    // Chip and start within it; glo::OutOfRange_t for a chip beyond 255.
    void Locate(std::uint64_t address, std::uint8_t& chip, std::uint32_t& start) const;
    // Checks the alignment and that the range stays in one chip, locates its
    // start and empties the buffer for it.
    void Prepare(TransferBuffer_t& buffer, std::uint64_t address, std::uint32_t length, std::uint8_t& chip,
                 std::uint32_t& start);

    DataCardDevice_t& m_device;
    std::uint32_t m_pageSize;
    std::uint32_t m_blockSize;
    std::uint32_t m_rawPageSize;
    std::uint8_t m_addressBytes;
    bool m_readFlag;
    std::uint32_t m_transferSize;
    std::vector<std::uint8_t> m_readPage;
    std::vector<std::uint8_t> m_writePage;
    std::uint64_t m_chipSize;
    std::uint32_t m_pageMask;
    TransferBuffer_t m_buffer;
    TransferBuffer_t m_runBuffer;
};

}  // namespace usb
