#pragma once
// A NAND aviation data card (kind 1 of 128 MB, kind 2 of 256 MB): a data card
// whose regions - base map, obstacles, airports, terrain - lie at fixed
// logical offsets, named with their sizes in use in the directory at the
// start of block 0, plus a 32-bit serial number. A region transfer records
// the region's size first (WriteRegions, which refuses data that does not
// fit) and then writes the data at GetRegionOffset through the data card.
//
// Block 0 is rewritten - erased, then written - for every change of the
// directory or the serial number, and for the base map's bytes that share
// it; a card pulled in between would lose them, and its bad-block table,
// and a 256 MB card, whose offsets are in the directory, would become
// unknown. So every rewrite goes through RewriteBlock, which keeps this
// true: every whole copy of block 0 on the card (USB_Block0Copy.h) holds
// block 0 as it stands after its last completed rewrite. Before block 0 is
// erased, its present bytes are put into a copy at a place that no size in
// use reaches, before or after the rewrite, and every other copy is erased;
// then block 0 is written, its directory's page last, then the copy
// refreshed. The places (CopyPlaces): a few fixed erase blocks, the first
// good block after block 0 and the card's last whole good block, which the
// terrain's room leaves out, so that one is always free. A region's data
// takes a place only after its erase, which takes the copy along. A Stop
// waits for the rewrite to end, and a request the card refuses during it
// has block 0 written back as it was. Opening a card whose directory reads
// erased gives block 0 back from its copy; a copy that differs from an
// intact block 0 is erased.

#include "GLO_Optional.h"
#include "USB_AvtnCard.h"
#include "USB_AvtnNandCardIntf.h"
#include "USB_DataCard.h"
#include "WIN_Handle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace thr {
class Progress_t;
}

namespace usb {

// The programmer's hold comes first, before the card's kind is checked and
// the data card opened (whose own hold joins it).
class AvtnNandDataCard_t : private ProgrammerHold_t, public DataCard_t, public AvtnCard_t {
public:
    // Holds the programmer, opens the card (the failures of usb::DataCard_t),
    // builds the kind
    // object - usb::AvtnDataCardUnknown_t for a card of neither kind, or a
    // 256 MB card whose directory is unusable, before anything is written -
    // and gives the card a serial number when it has no valid one.
    AvtnNandDataCard_t(win::Event_t& abortEvent, const std::wstring& devicePath,
                       const glo::Optional_t<bool>& readFlag = glo::Optional_t<bool>());
    ~AvtnNandDataCard_t() override;

    std::uint32_t GetSerialNumber() override;
    // Rewrites block 0 with the region's size in the directory, the sizes of
    // the other regions kept; false with the region's text when size is
    // larger than its room, and then nothing is written.
    bool WriteRegions(std::uint32_t region, std::uint32_t size, std::wstring& message) override;
    std::uint32_t GetRegionOffset(std::uint32_t region) override;
    // The room of a region; the terrain's in whole erase blocks, up to the
    // card's last whole good block, which is kept for the copy of block 0.
    std::uint32_t GetRegionSize(std::uint32_t region) override;
    // WriteRegions' own test, without writing: false with the region's text
    // when size is larger than its room.
    bool RegionFits(std::uint32_t region, std::uint32_t size, std::wstring& message);

    // The bytes of erase block n; glo::Assert_t for n beyond one chip's blocks.
    void ReadBlock(std::uint32_t block, std::vector<std::uint8_t>& bytes);
    // The little-endian word at a logical address (within one block).
    std::uint32_t ReadWord(std::uint32_t address);
    // Rewrites the block holding the address with the word changed; block 0
    // keeps its bad-block table.
    void WriteWord(std::uint32_t address, std::uint32_t value);
    // Erases the block that starts at the address and writes the bytes (one
    // block) there; block 0 keeps its bad-block table and its copy (above).
    // The progress, when given, advances by the block's bytes as they are
    // written.
    void RewriteBlock(std::uint32_t start, const std::vector<std::uint8_t>& bytes,
                      thr::Progress_t* progress = nullptr);

    std::uint32_t GetBlockSize() const;

    // A place for a copy of block 0: its erase block, counted across the
    // card, and its logical address.
    struct CopyPlace_t {
        std::uint32_t physical;
        std::uint32_t logical;

        friend bool operator==(const CopyPlace_t&, const CopyPlace_t&) = default;
    };
    // The places of a card with these bad blocks and this capacity, in the
    // order a rewrite takes them, each a good block lying whole within the
    // capacity: fixed blocks that one region's data never reaches all of,
    // the first good block after block 0, and the card's last whole good
    // block (AvtnKeptBlock), which no room reaches. Without the bad blocks
    // (the table not yet known), every erase block each place may be for
    // some table, with logical address 0: where a table lost from block 0 is
    // looked for.
    static std::vector<CopyPlace_t> CopyPlaces(const CardId_t& cardId, const CardGeometry_t& geometry,
                                               const std::vector<std::uint16_t>* bad, std::uint32_t capacity);

private:
    std::uint32_t BlockStart(std::uint32_t address) const { return address - address % GetBlockSize(); }
    void RewriteBlock0(const std::vector<std::uint8_t>& bytes, thr::Progress_t* progress);
    // The copy at each place, when the place holds a whole one.
    std::vector<std::optional<std::vector<std::uint8_t>>> ReadCopies();
    // Gives block 0 back from its copy when its directory reads erased, and
    // erases the copies that differ from it then.
    void MendBlock0();
    // The first place that neither directory's sizes in use reach, the one
    // holding a copy of the present block first.
    std::optional<std::size_t> FreePlace(const std::vector<std::uint8_t>& present,
                                         const std::vector<std::uint8_t>& next,
                                         const std::vector<std::optional<std::vector<std::uint8_t>>>& copies);
    void WriteCopy(std::size_t place, const std::vector<std::uint8_t>& block0);
    void EraseBlockAt(std::uint32_t start);

    win::Handle_t m_abortHandle;
    std::unique_ptr<AvtnNandCardIntf_t> m_kind;
    std::vector<CopyPlace_t> m_places;
};

}  // namespace usb
