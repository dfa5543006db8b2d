#pragma once
// The NAND card in the data card programmer as a random-access medium, so
// that a disk image can be opened, created and written on the card directly.
// A NAND block must be erased before it is written again and the programmer
// is slow, so the medium works in whole erase blocks kept in memory: a block
// is read once, changed in memory and written back (erased, then written)
// when it leaves the caches, or at Flush. The blocks used most often stay in
// a frequency cache of 60, the others pass through a recency cache of 4.

#include "DSK_Media.h"
#include "GLO_MFUCache.h"
#include "GLO_MRUCache.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace usb {
class DataCard_t;
}
namespace win {
class Event_t;
}

namespace dvx {

class DcpMedia_t : public dsk::Media_t {
public:
    static constexpr std::size_t FrequentBlocks = 60;
    static constexpr std::size_t RecentBlocks = 4;

    class Block_t;
    // What the blocks share with their medium.
    struct WriteBacks_t {
        // Every block in memory, for Flush.
        std::set<Block_t*> live;
        // The first write-back that failed where no exception may leave (a
        // block evicted from the caches): kept for the medium's next
        // operation. Nothing is written back after it.
        std::exception_ptr failure;
        // Set by Discard: nothing is written back any more.
        bool discarded = false;
        // Set by the first write-back, before its erase: the card no longer
        // holds only what it held when the medium was opened.
        bool cardChanged = false;

        bool MayWriteBack() const { return !discarded && !failure; }
    };

    // One erase block in memory. Destroying a dirty block writes it back,
    // unless the medium has given up writing; a failure there cannot leave
    // and is kept in the shared state instead.
    class Block_t {
    public:
        // Reads the block's usable bytes from the card (the last block of a
        // card whose table reserves bytes at its end has fewer than size);
        // the card's error passes on.
        Block_t(usb::DataCard_t& card, WriteBacks_t& shared, std::uint32_t address, std::uint32_t size,
                std::uint32_t usable);
        Block_t(const Block_t&) = delete;
        Block_t& operator=(const Block_t&) = delete;
        ~Block_t();

        // Erases the block's range on the card and writes the bytes there;
        // clean afterwards. A failure throws and leaves the block dirty.
        void WriteBack();

        std::uint8_t* GetBytes() { return m_bytes.data(); }
        std::uint32_t GetUsable() const { return static_cast<std::uint32_t>(m_bytes.size()); }
        std::uint32_t GetAddress() const { return m_address; }
        bool IsDirty() const { return m_dirty; }
        void SetDirty() { m_dirty = true; }

    private:
        usb::DataCard_t& m_card;
        WriteBacks_t& m_shared;
        std::uint32_t m_address;
        std::uint32_t m_size;
        std::vector<std::uint8_t> m_bytes;
        bool m_dirty = false;
    };
    using BlockPtr_t = std::shared_ptr<Block_t>;

    // Opens the card (usb::DataCardMissing_t, usb::DataCardUnknown_t,
    // usb::EzUsbDeviceError_t). Once the cancel event is set, the next card
    // request ends the operation with glo::Terminate_t.
    DcpMedia_t(const std::wstring& devicePath, win::Event_t& cancel, bool readOnly);
    // Writes the dirty blocks back, recent ones first, unless a write-back
    // failed or the medium was discarded; failures are dropped.
    ~DcpMedia_t() override;

    // The card's usable capacity.
    std::uint32_t GetSize() override;
    // glo::Assert_t on a read-only medium, also for 0 bytes. A write-back
    // that failed since (or during) the last operation is raised.
    void Write(const void* data, std::uint32_t count) override;
    // Beyond the capacity: glo::Assert_t from the card. A failed write-back
    // is raised as by Write.
    std::uint32_t Read(void* data, std::uint32_t count) override;
    void Seek(std::uint32_t position) override;
    std::wstring GetName() const override;
    bool IsReadOnly() const override;

    // Writes every dirty block back and raises the first failure, also one
    // of an earlier eviction, so that a transfer reports success only when
    // the card holds its bytes. After Discard the card cannot hold them:
    // glo::Assert_t.
    void Flush();
    // Gives up what is not on the card yet: no block is written back any
    // more, so a transfer that fails leaves the card as the last write-back
    // left it.
    void Discard();
    // Whether a block was written back (or begun to be) since the medium was
    // opened: after a failure, the card's contents may then be neither the
    // old nor the new.
    bool HasChangedCard() const { return m_shared.cardChanged; }

    std::uint32_t GetBlockSize() const { return m_blockSize; }

private:
    // The block, loaded when it is not in memory (which may evict another);
    // raises a failed write-back.
    Block_t& Locate(std::uint32_t address);
    void RaiseWriteBackFailure() const;
    // Where the position lies in its block, and how many of count bytes the
    // block holds from there; glo::Assert_t for bytes beyond the capacity.
    std::uint8_t* Reach(Block_t& block, std::uint32_t count, std::uint32_t& chunk) const;

    std::uint32_t m_position = 0;
    std::unique_ptr<usb::DataCard_t> m_card;
    std::wstring m_name;
    bool m_readOnly;
    // Declared before the caches, which hold the blocks and go first.
    WriteBacks_t m_shared;
    glo::MFUCache_t<unsigned long, BlockPtr_t> m_frequent;
    glo::MRUCache_t<unsigned long, BlockPtr_t> m_recent;
    std::uint32_t m_blockSize;
    std::uint32_t m_blockMask;
};

}  // namespace dvx
