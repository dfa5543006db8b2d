/*
 * Fills a blank NAND card with its factory contents: zeroed bad blocks and the encoded table
 * record in block 0, the copy blocks, or both. The request is checked in full before the card
 * store is opened, so a refused table leaves the card's contents alone. The record is serialised
 * once, then encoded anew for each block, because the spare bytes depend on the page number.
 */
#include "DEVSIM_Factory.h"

#include "DEVSIM_CardStore.h"
#include "GLO_Exception.h"
#include "USB_BadBlockTable.h"
#include "USB_Page.h"

#include <vector>

namespace devsim {

namespace {

[[noreturn]] void Fail(const std::string& text) { throw glo::Exception_t(__FILE__, __LINE__, text, std::string()); }

// The record's pages at the table offset of a block, each encoded for its
// physical page number.
void WriteRecord(CardStore_t& store, const Card_t& card, const usb::CardGeometry_t& geometry,
                 const std::vector<std::uint8_t>& record, std::uint64_t block) {
    const std::unique_ptr<usb::Page_t> codec = usb::MakePage(geometry);
    const std::uint32_t pageSize = codec->GetPageSize();
    std::vector<std::uint8_t> raw(codec->GetRawSize());
    // Page number across the card, not within the block: with 16 KB blocks, 512-byte pages and a
    // table offset of 512, block 2 gives (32768 + 512) / 512 = 65.
    const std::uint64_t first = ((block << card.chip.blockExponent) + geometry.bbtOffset) / pageSize;
    // Each pass copies a full page, so the record must be a whole number of pages long.
    for (std::uint32_t done = 0; done < record.size(); done += pageSize) {
        std::copy(record.begin() + done, record.begin() + done + pageSize, raw.begin());
        // The counter must be set before encoding, which puts it into the spare bytes.
        codec->SetCounter(static_cast<std::uint32_t>(first + done / pageSize));
        codec->EncodeSpare(raw.data());
        store.Load(card.chip.RawOffset((first << card.chip.pageExponent) + done), raw.data(), raw.size());
    }
}

}  // namespace

void PrepareFactoryCard(const std::string& name, const ProgrammerEntry_t& entry, const usb::CardGeometry_t& geometry,
                        const FactoryTable_t& table) {
    const Card_t& card = entry.card;
    const std::set<std::uint64_t>& bad = entry.badBlocks;
    if (card.chip.IsNor()) {
        return;
    }
    if (bad.count(0) != 0) {
        Fail("block 0 holds the bad-block table and cannot be bad");
    }
    for (std::uint64_t copy : table.copies) {
        if (copy == 0 || copy >= card.BlockCount() || bad.count(copy) != 0) {
            Fail("a table copy needs a good block other than 0 on the card: " + std::to_string(copy));
        }
    }
    // The set is sorted, so its last element is the largest block number.
    if (bad.size() > usb::MaxBadBlocks || (!bad.empty() && *bad.rbegin() > 0xFFFF)) {
        Fail("a bad-block table lists at most 160 blocks, each below 65536");
    }
    CardStore_t store(CardFilePath(EntryPath(name)), card.RawSize());
    // Bad blocks leave the factory marked: nothing in them reads as erased.
    const std::vector<std::uint8_t> marked(static_cast<std::size_t>(card.chip.RawBlockSize()), 0x00);
    for (std::uint64_t block : bad) {
        store.Load(card.chip.RawOffset(block << card.chip.blockExponent), marked.data(), marked.size());
    }
    usb::BadBlockRecord_t record;
    record.blocks.assign(bad.begin(), bad.end());
    std::vector<std::uint8_t> bytes(geometry.bbtLength);
    usb::SerialiseBadBlockRecord(record, bytes.data(), geometry.bbtLength);
    if (table.inBlock0) {
        WriteRecord(store, card, geometry, bytes, 0);
    }
    for (std::uint64_t copy : table.copies) {
        WriteRecord(store, card, geometry, bytes, copy);
    }
}

}  // namespace devsim
