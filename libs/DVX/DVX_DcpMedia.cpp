/*
 * Reads and writes at a running byte position on a card that is erased in whole blocks. Each
 * operation is cut at block borders: Locate finds or loads the block, and Reach points at the
 * bytes in it. Writes change memory, and the card follows when a dirty block is destroyed or
 * flushed. Blocks register in a state shared with the medium, which also keeps a failed write-back
 * for later operations to raise. Flush must come before destruction if the caller is to learn of
 * failures.
 */
#include "DVX_DcpMedia.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "THR_Progress.h"
#include "USB_DataCard.h"
#include "WIN_Event.h"

#include <algorithm>
#include <cstring>

namespace dvx {

DcpMedia_t::Block_t::Block_t(usb::DataCard_t& card, WriteBacks_t& shared, std::uint32_t address,
                             std::uint32_t size, std::uint32_t usable)
    : m_card(card), m_shared(shared), m_address(address), m_size(size), m_bytes(usable) {
    m_card.ReadAt(m_address, m_bytes.data(), usable);
    // Registered only after the read: if that throws, no destructor runs, and the set would keep a
    // dangling pointer.
    m_shared.live.insert(this);
}

DcpMedia_t::Block_t::~Block_t() {
    m_shared.live.erase(this);
    if (!m_dirty || !m_shared.MayWriteBack()) {
        return;
    }
    try {
        WriteBack();
    } catch (...) {
        m_shared.failure = std::current_exception();
    }
}

void DcpMedia_t::Block_t::WriteBack() {
    // The whole erase block goes, the bytes the table reserves behind the
    // last usable one included; only the usable ones are written again.
    m_shared.cardChanged = true;
    thr::Progress_t erasing(m_size);
    m_card.EraseRange(m_address, m_size, erasing);
    const std::uint32_t usable = GetUsable();
    thr::Progress_t writing(usable);
    m_card.WriteAt(m_address, m_bytes.data(), usable, writing);
    m_dirty = false;
}

// The card is opened first because its geometry gives the block size. An exponent of 14 gives
// 16384 bytes and the mask 16383.
DcpMedia_t::DcpMedia_t(const std::wstring& devicePath, win::Event_t& cancel, bool readOnly)
    : m_card(std::make_unique<usb::DataCard_t>(cancel, devicePath)),
      m_name(devicePath),
      m_readOnly(readOnly),
      m_frequent(FrequentBlocks),
      m_recent(RecentBlocks),
      m_blockSize(std::uint32_t{1} << m_card->GetGeometry().blockSizeExponent),
      m_blockMask(m_blockSize - 1) {}

// Members go in reverse order of declaration, so blocks written back from the caches still find
// the shared state and the card.
DcpMedia_t::~DcpMedia_t() = default;

std::uint32_t DcpMedia_t::GetSize() { return m_card->GetCapacity(); }

// The failure is not cleared, so each later check raises it again.
void DcpMedia_t::RaiseWriteBackFailure() const {
    if (m_shared.failure) {
        std::rethrow_exception(m_shared.failure);
    }
}

DcpMedia_t::Block_t& DcpMedia_t::Locate(std::uint32_t address) {
    auto frequent = m_frequent.Find(address);
    if (frequent != m_frequent.End()) {
        return *frequent->second;
    }
    auto recent = m_recent.Find(address);
    if (recent != m_recent.End()) {
        return **recent->second.second;
    }
    // A block beyond the capacity is asked of the card whole, which refuses it.
    const std::uint32_t size = GetSize();
    // With blocks of 16384 and a capacity of 40000, the block at 32768 has 7232 usable bytes.
    const std::uint32_t usable = address < size ? std::min(m_blockSize, size - address) : m_blockSize;
    auto loaded = std::make_shared<Block_t>(*m_card, m_shared, address, m_blockSize, usable);
    Block_t& block = *loaded;
    if (!m_frequent.Insert(address, std::move(loaded)).second) {
        m_recent.Insert(address, loaded);
    }
    // Making room may have written a dirty block back, and failed.
    RaiseWriteBackFailure();
    return block;
}

std::uint8_t* DcpMedia_t::Reach(Block_t& block, std::uint32_t count, std::uint32_t& chunk) const {
    // With blocks of 16384, position 20000 gives offset 3616 and a chunk of at most 12768 bytes;
    // the caller's loop takes the rest from the next block.
    const std::uint32_t offset = m_position & m_blockMask;
    chunk = std::min(count, m_blockSize - offset);
    // The partial last block ends where the card's capacity does.
    GLO_ASSERT(std::uint64_t{offset} + chunk <= block.GetUsable());
    return block.GetBytes() + offset;
}

void DcpMedia_t::Write(const void* data, std::uint32_t count) {
    GLO_ASSERT(!m_readOnly);
    RaiseWriteBackFailure();
    const auto* from = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        std::uint32_t chunk = 0;
        // Use the reference only until the next Locate, which may evict the block.
        Block_t& block = Locate(m_position & ~m_blockMask);
        std::uint8_t* at = Reach(block, count, chunk);
        std::memcpy(at, from, chunk);
        block.SetDirty();
        m_position += chunk;
        from += chunk;
        count -= chunk;
    }
}

std::uint32_t DcpMedia_t::Read(void* data, std::uint32_t count) {
    RaiseWriteBackFailure();
    auto* to = static_cast<std::uint8_t*>(data);
    for (std::uint32_t left = count; left > 0;) {
        std::uint32_t chunk = 0;
        Block_t& block = Locate(m_position & ~m_blockMask);
        const std::uint8_t* at = Reach(block, left, chunk);
        std::memcpy(to, at, chunk);
        m_position += chunk;
        to += chunk;
        left -= chunk;
    }
    return count;
}

void DcpMedia_t::Seek(std::uint32_t position) { m_position = position; }

std::wstring DcpMedia_t::GetName() const { return m_name; }

bool DcpMedia_t::IsReadOnly() const { return m_readOnly; }

void DcpMedia_t::Flush() {
    RaiseWriteBackFailure();
    // What was given up never reaches the card.
    GLO_ASSERT(!m_shared.discarded);
    // In address order, so that a card pulled half-way leaves a prefix written.
    std::vector<Block_t*> dirty;
    // The raw pointers stay valid through the loop, as writing back neither loads nor evicts
    // blocks.
    std::copy_if(m_shared.live.begin(), m_shared.live.end(), std::back_inserter(dirty),
                 [](const Block_t* block) { return block->IsDirty(); });
    // The live set is ordered by pointer, which says nothing about card addresses.
    std::sort(dirty.begin(), dirty.end(),
              [](const Block_t* a, const Block_t* b) { return a->GetAddress() < b->GetAddress(); });
    try {
        for (Block_t* block : dirty) {
            block->WriteBack();
        }
    } catch (...) {
        // Keeping the failure also stops the destructors from writing the remaining dirty blocks.
        m_shared.failure = std::current_exception();
        throw;
    }
}

void DcpMedia_t::Discard() { m_shared.discarded = true; }

}  // namespace dvx
