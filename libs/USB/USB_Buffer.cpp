#include "USB_Buffer.h"

#include "GLO_Exception.h"
#include "USB_DataCardDevice.h"
#include "USB_Exception.h"

#include <algorithm>
#include <cstring>

namespace usb {

TransferBuffer_t::TransferBuffer_t(const CardGeometry_t& geometry, std::uint32_t unit)
    : m_rawPageSize((std::uint32_t{1} << geometry.pageSizeExponent) + geometry.spareSize),
      m_page(MakePage(geometry)),
      m_unit(std::min(unit, MaxUnit)),
      m_bytes(std::size_t{m_unit} + m_rawPageSize) {}

void TransferBuffer_t::Receive(DataCardDevice_t& device, std::uint32_t n) {
    const std::uint32_t count = std::min(m_unit, n);
    GLO_ASSERT(m_pending + count <= m_bytes.size());
    std::uint32_t received = 0;
    device.ReceiveData(m_bytes.data() + m_pending, count, received);
    // A programmer that moves fewer bytes than asked answered wrongly: the
    // exchange failed, the program did not.
    if (received != count) {
        throw Exception_t(__FILE__, __LINE__);
    }
    m_pending += count;
}

void TransferBuffer_t::Flush(DataCardDevice_t& device, std::uint32_t n) {
    const std::uint32_t count = std::min(m_pending, n);
    std::uint32_t sent = 0;
    device.SendData(m_bytes.data(), count, sent);
    if (sent != count) {
        throw Exception_t(__FILE__, __LINE__);
    }
    std::memmove(m_bytes.data(), m_bytes.data() + count, m_pending - count);
    m_pending -= count;
}

std::uint32_t TransferBuffer_t::FillFromStream(bin::istream& stream, std::uint32_t maxPages) {
    std::uint32_t pages = 0;
    while (pages < maxPages && m_pending < m_unit) {
        if (m_page->FillFromStream(m_bytes.data() + m_pending, stream) == 0) {
            break;
        }
        m_pending += m_rawPageSize;
        ++pages;
    }
    return pages;
}

std::uint32_t TransferBuffer_t::FillFromMemory(const std::uint8_t* data, std::uint32_t length, std::uint32_t offset) {
    std::uint32_t consumed = 0;
    while (m_pending < m_unit) {
        const std::uint32_t taken =
            m_page->FillFromMemory(m_bytes.data() + m_pending, data + consumed, length - consumed, offset);
        if (taken == 0) {
            break;
        }
        consumed += taken;
        m_pending += m_rawPageSize;
        offset = 0;
    }
    return consumed;
}

void TransferBuffer_t::KeepTail(std::uint32_t used) {
    const std::uint32_t tailStart = std::max(used, m_pending / m_rawPageSize * m_rawPageSize);
    const std::uint32_t tail = m_pending - tailStart;
    std::memmove(m_bytes.data(), m_bytes.data() + tailStart, tail);
    m_pending = tail;
}

// step(raw page) gives the data bytes it handled and whether to go on.
template <typename PageStep_t>
std::uint32_t TransferBuffer_t::Drain(PageStep_t step) {
    std::uint32_t total = 0;
    std::uint32_t used = 0;
    bool goOn = true;
    while (goOn && used + m_rawPageSize <= m_pending) {
        total += step(m_bytes.data() + used, goOn);
        used += m_rawPageSize;
    }
    KeepTail(used);
    return total;
}

std::uint32_t TransferBuffer_t::DrainToStream(bin::ostream& stream) {
    return Drain([&](std::uint8_t* raw, bool&) { return m_page->CopyToStream(raw, stream); });
}

std::uint32_t TransferBuffer_t::DrainToMemory(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset) {
    std::uint32_t copied = 0;
    return Drain([&](std::uint8_t* raw, bool& goOn) {
        const std::uint32_t count = m_page->CopyToMemory(raw, destination + copied, length - copied, offset);
        copied += count;
        offset = 0;
        goOn = copied < length;
        return count;
    });
}

std::uint32_t TransferBuffer_t::CompareWithStream(bin::istream& stream, bool& equal) {
    equal = true;
    return Drain([&](std::uint8_t* raw, bool& goOn) {
        bool same = true;
        const std::uint32_t count = m_page->CompareWithStream(raw, stream, same);
        equal = equal && same;
        goOn = count != 0 && same;
        return count;
    });
}

std::uint32_t TransferBuffer_t::CheckErased(bool& erased) {
    erased = true;
    return Drain([&](std::uint8_t* raw, bool& goOn) {
        bool blank = true;
        const std::uint32_t count = m_page->CheckErased(raw, blank);
        erased = erased && blank;
        goOn = blank;
        return count;
    });
}

}  // namespace usb
