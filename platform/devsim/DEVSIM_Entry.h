#pragma once
// Device entries: each simulated device file is a small text file in the
// device folder, named like the device (the card programmers "vrlx1200-N" and
// "vrlx1300-N"). Plugging a unit in means creating its entry, unplugging means
// removing it. A card programmer keeps its card's contents in "<entry>.card"
// beside the entry and, when tracing is on, its control calls in "<entry>.trace".
//
// Entry text: "key = value" lines, "#" starts a comment line.
//   type = card-programmer
//   description = VORLIX HS Card Programmer        (at most 64 bytes)
//   card = inserted | none
//   card.manufacturer = 0x01                       card identification codes
//   card.device = 0x41
//   card.chips = 1
//   card.serial = 0x12345678                       answered to request 0x8C
//   card.bad-blocks = 5 9                          erase blocks (across the card) that
//                                                  hold neither erases nor programs
//   chip.size-exponent = 22                        a chip holds 2^n bytes
//   chip.block-exponent = 16                       an erase block holds 2^n bytes
//   chip.page-exponent = 0                         0: NOR chip, streamed access
//   chip.spare = 0                                 spare bytes per page (NAND)
//   chip.erase-address-bytes = 0
//   chip.address-bytes = 4
//   fault.refuse = 0x86 bulk-write                 requests the programmer stalls
//   fault.short-transfer = 11                      bulk transfers move at most n bytes
//   fault.pull-card-after = 8192                   card pulled when a write passes n bytes
//   fault.pull-card-after-erase = 0                card pulled once erase block n (across
//                                                  the card) has been erased
//   fault.erases-before-pull = 2                   ... the first n erases of that block
//                                                  pass (counted down in the file)
//   fault.pull-card-after-changes = 3              card pulled as the nth erase or write
//                                                  request from now ends (counted down)
//   fault.refuse-after-changes = 3                 the request after the nth change (0: the
//                                                  next request) is refused, once (counted down)
//   fault.hang-after-changes = 3                   the request after the nth change (0: the
//                                                  next request) gets no answer, once (counted down)
//   fault.flip = 40:3:0 40:600:5                   bits that read flipped: page (across
//                                                  the card):byte (in the raw page):bit
//   trace = on

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

inline constexpr std::size_t DescriptionSize = 64;

struct ChipGeometry_t {
    std::uint8_t sizeExponent = 0;
    std::uint8_t blockExponent = 0;
    std::uint8_t pageExponent = 0;  // 0: NOR
    std::uint8_t spare = 0;
    std::uint8_t eraseAddressBytes = 0;
    std::uint8_t addressBytes = 0;

    bool IsNor() const { return pageExponent == 0; }
    std::uint64_t ChipSize() const { return std::uint64_t{1} << sizeExponent; }
    std::uint64_t BlockSize() const { return std::uint64_t{1} << blockExponent; }
    // NAND: data bytes per page; NOR has no pages.
    std::uint32_t PageSize() const { return IsNor() ? 0u : (1u << pageExponent); }
    // Bytes a chip occupies in the card file: NAND pages carry their spare bytes.
    std::uint64_t RawChipSize() const;
    // Card-file position of a data byte address within the card.
    std::uint64_t RawOffset(std::uint64_t dataAddress) const;
    std::uint64_t RawBlockSize() const { return RawOffset(BlockSize()); }
    bool operator==(const ChipGeometry_t&) const = default;
};

struct Card_t {
    bool inserted = false;
    std::uint8_t manufacturer = 0;
    std::uint8_t device = 0;
    std::uint8_t chips = 1;
    std::uint32_t serial = 0;
    ChipGeometry_t chip;

    std::uint64_t RawSize() const { return chip.RawChipSize() * chips; }
    std::uint64_t DataSize() const { return chip.ChipSize() * chips; }
    std::uint64_t BlockCount() const { return DataSize() >> chip.blockExponent; }
};

// A bit of a NAND page that reads flipped, wherever the page is read.
struct Flip_t {
    std::uint64_t page;  // physical page across the card
    std::uint32_t byte;  // within the raw page: data, then spare
    std::uint8_t bit;
    auto operator<=>(const Flip_t&) const = default;
};

// Requests a fault can refuse: vendor request codes ("0x86"), and the tokens
// "open", "bulk-read", "bulk-write", "abort-pipe", "reset".
struct Faults_t {
    std::set<std::string> refused;
    std::optional<std::uint32_t> shortTransfer;
    std::optional<std::uint64_t> pullCardAfter;
    // A power cut between a block's erase and its new contents: the erase is
    // carried out and answered, then the card is gone.
    std::optional<std::uint64_t> pullCardAfterErase;
    // Erases of that block that pass before the one that pulls the card.
    std::uint64_t erasesBeforePull = 0;
    // A power cut between two changes of the card: the nth erase or write
    // request from now (1: the next) is carried out and answered, then the
    // card is gone. Counted down in the file at each one.
    std::optional<std::uint64_t> pullCardAfterChanges;
    // The same count for a request the programmer refuses: the request after
    // the nth change (0: the next request) fails, once; the card stays.
    std::optional<std::uint64_t> refuseAfterChanges;
    // The same count for a request the programmer never answers, as one that
    // hangs on the bus: it ends only as the driver gives up on it, when its
    // abort event is set or its time-out passes; once, the card stays.
    std::optional<std::uint64_t> hangAfterChanges;
    std::set<Flip_t> flips;
    // The Windows error code of the requests the faults above fail (refused
    // ones, the one that pulls the card) instead of 1117, such as the 2 or 995
    // of a programmer that leaves the bus in the middle of a request.
    std::optional<std::uint32_t> error;

    bool Refuses(const std::string& token) const { return refused.count(token) != 0; }
    std::uint32_t FailureCode(std::uint32_t otherwise) const { return error ? *error : otherwise; }
    bool Any() const {
        return !refused.empty() || shortTransfer || pullCardAfter || pullCardAfterErase || pullCardAfterChanges ||
               refuseAfterChanges || hangAfterChanges || !flips.empty() || error;
    }
};

struct ProgrammerEntry_t {
    std::string description;
    Card_t card;
    Faults_t faults;
    bool trace = false;
    // The card's physically bad erase blocks, numbered across the card.
    std::set<std::uint64_t> badBlocks;

    // The bad block that holds a card-linear data address, if it is one.
    std::optional<std::uint64_t> BadBlockAt(std::uint64_t dataAddress) const;
};

// The device folder: $VORLIX_DEVICE_DIR, else $XDG_DATA_HOME/vorlix/devices,
// else ~/.local/share/vorlix/devices.
std::filesystem::path DeviceDirectory();

// A plain file name of the device folder (no separators, no dots first, no
// file name extensions of the folder's own files).
bool IsValidEntryName(std::string_view name);

std::filesystem::path EntryPath(const std::string& name);
std::filesystem::path CardFilePath(const std::filesystem::path& entry);
std::filesystem::path TraceFilePath(const std::filesystem::path& entry);

// The token of a vendor request code in "fault.refuse" ("0x86").
std::string RequestToken(std::uint8_t request);

// Reads an entry; a missing file gives nothing, a malformed one raises
// glo::Exception_t naming the file and the line.
std::optional<ProgrammerEntry_t> ReadEntry(const std::filesystem::path& entry);
// Replaces an entry atomically (temporary file and rename), so a simulator
// reading it concurrently sees the old or the new text, never a mix.
void WriteEntry(const std::filesystem::path& entry, const ProgrammerEntry_t& value);
std::string FormatEntry(const ProgrammerEntry_t& value);
ProgrammerEntry_t ParseEntry(std::string_view text, const std::string& origin);

}  // namespace devsim
