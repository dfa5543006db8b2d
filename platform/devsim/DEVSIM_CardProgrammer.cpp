/*
 * Plays the device side of a card programmer, backed by an entry that describes it and a file that
 * holds the card's raw bytes. Vendor requests select reading, writing or erasing; bulk transfers
 * then move data or fetch erase statuses according to that state. Requests take m_lock and pass
 * through Load, which fetches the entry, drops stale state and lets due faults strike before
 * anything else happens. Faults that change are written back to the entry, after which the watch
 * must forget its copy.
 */
#include "DEVSIM_CardProgrammer.h"

#include "GLO_Exception.h"
#include "WIN_Error.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace devsim {

namespace {

// VendorOut serves the begin, end and erase codes, VendorIn the three that return data; a code
// sent the other way is refused.
constexpr std::uint8_t kBeginRead = 0x81;
constexpr std::uint8_t kCardId = 0x82;
constexpr std::uint8_t kEndRead = 0x83;
constexpr std::uint8_t kErase = 0x85;
constexpr std::uint8_t kBeginWrite = 0x86;
constexpr std::uint8_t kEndWrite = 0x87;
constexpr std::uint8_t kDescription = 0x8A;
constexpr std::uint8_t kSerialNumber = 0x8C;

// BeginTransfer masks this bit out of a read's page length; for a write it stays and takes part in
// the comparison.
constexpr std::uint32_t kReadFlagBit = 0x80000000u;

Result_t Refused() { return Result_t{win::ErrorIoDevice, 0}; }
Result_t Invalid() { return Result_t{win::ErrorInvalidParameter, 0}; }
Result_t Done(std::size_t count) { return Result_t{win::ErrorSuccess, count}; }

std::uint32_t GetBigEndian32(const std::uint8_t* p) {
    // The bytes are widened before the shift, because a promoted int would overflow for a first
    // byte of 0x80 or more. 00 02 00 00 gives 131072.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutBigEndian32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

void AddNote(std::string& notes, const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; }

// A shortened transfer still counts as a success; the caller sees it only by the smaller count.
std::size_t Limit(const ProgrammerEntry_t& entry, std::size_t size) {
    return entry.faults.shortTransfer ? std::min<std::size_t>(size, *entry.faults.shortTransfer) : size;
}

}  // namespace

// m_watch takes m_entry because the parameter has been moved from by then. Members are initialised
// in declaration order, so m_entry has to be declared before m_watch.
CardProgrammer_t::CardProgrammer_t(std::filesystem::path entry) : m_entry(std::move(entry)), m_watch(m_entry) {}

bool CardProgrammer_t::IsTracing() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tracing;
}

// Drops the progress of a request but keeps m_store and m_rawPosition; the next BeginTransfer sets
// the position anew.
void CardProgrammer_t::Idle() {
    m_mode = Mode_t::Idle;
    m_partialPage.clear();
    m_erase.reset();
    m_writtenInRequest = 0;
}

// Call with m_lock held. A null result means the request must end with error; otherwise the entry
// is usable, though its card may be missing. A refusal by token comes before the counted faults,
// so these stay armed for a later request.
const ProgrammerEntry_t* CardProgrammer_t::Load(const char* token, std::uint32_t& error, bool transfer) {
    const ProgrammerEntry_t* entry = nullptr;
    try {
        const std::optional<ProgrammerEntry_t>& current = transfer ? m_watch.CurrentForTransfer() : m_watch.Current();
        entry = current ? &*current : nullptr;
    } catch (const glo::Exception_t&) {
        m_store.reset();
        error = win::ErrorInvalidData;
        return nullptr;
    }
    if (m_watch.Renewed()) {
        m_store.reset();  // the card may be another one now
    } else if (m_watch.Looked() && m_store) {
        m_store->Remeasure();  // the card file may have been written by another hand
    }
    if (entry == nullptr) {
        // Unplugged: a programmer plugged in again starts from scratch.
        Idle();
        error = win::ErrorNotReady;
        return nullptr;
    }
    m_tracing = entry->trace;
    // The entry is still returned, because the description and the card id are answered without a
    // card.
    if (!entry->card.inserted) {
        Idle();
    }
    if (token != nullptr && entry->faults.Refuses(token)) {
        error = entry->faults.FailureCode(win::ErrorIoDevice);
        return nullptr;
    }
    // A count of 0 is due now, while an empty optional compares unequal to 0 and means no such
    // fault. If both are due, the refusal strikes first and the hang waits for the next request
    // that gets this far.
    const bool refuses = entry->faults.refuseAfterChanges == 0u;
    if (refuses || entry->faults.hangAfterChanges == 0u) {
        ProgrammerEntry_t struck = *entry;
        if (refuses) {
            error = entry->faults.FailureCode(win::ErrorIoDevice);
            // Cleared before the entry is written, so the fault strikes once.
            struck.faults.refuseAfterChanges.reset();
        } else {
            error = NoAnswer;
            struck.faults.hangAfterChanges.reset();
        }
        WriteEntry(m_entry, struck);
        m_watch.Forget();
        Idle();  // as after a stall: the host starts its request afresh
        return nullptr;
    }
    error = win::ErrorSuccess;
    return entry;
}

CardStore_t& CardProgrammer_t::OpenStore(const ProgrammerEntry_t& entry) {
    if (!m_store) {
        m_store.emplace(CardFilePath(m_entry), entry.card.RawSize());
    }
    return *m_store;
}

Result_t CardProgrammer_t::Open() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_store.reset();  // a connection starts with the card file as it is now
    std::uint32_t error = 0;
    const ProgrammerEntry_t* entry = Load("open", error);
    if (!entry) {
        // Opening an unplugged programmer reports a missing file; requests on an existing
        // connection keep ErrorNotReady.
        return Result_t{error == win::ErrorNotReady ? win::ErrorFileNotFound : error, 0};
    }
    return Done(0);
}

Result_t CardProgrammer_t::VendorOut(std::uint8_t request, const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint32_t error = 0;
    const ProgrammerEntry_t* entry = Load(RequestToken(request).c_str(), error);
    if (!entry) {
        return Result_t{error, 0};
    }
    if (!entry->card.inserted) {
        return Refused();
    }
    switch (request) {
    case kBeginRead:
        return BeginTransfer(*entry, false, data, size);
    case kBeginWrite:
        return BeginTransfer(*entry, true, data, size);
    case kErase:
        return BeginErase(*entry, data, size);
    case kEndRead:
    case kEndWrite: {
        const Mode_t running = request == kEndRead ? Mode_t::Reading : Mode_t::Writing;
        // An end request carries no data and must match the running mode. An end-read during a
        // write is refused and leaves the write running.
        if (size != 0 || m_mode != running) {
            return Refused();
        }
        Idle();  // an unfinished NAND page is never programmed
        if (request == kEndWrite) {
            // ChangeEnded alters the counters, so it gets a copy. Ended reads do not count as
            // changes.
            ProgrammerEntry_t counted = *entry;
            ChangeEnded(counted);
        }
        return Done(0);
    }
    default:
        return Refused();
    }
}

// The 10 bytes are chip number, address byte count, start address and page length, the last two
// big-endian. A refused request leaves the previous mode and position as they were.
Result_t CardProgrammer_t::BeginTransfer(const ProgrammerEntry_t& entry, bool write, const std::uint8_t* data,
                                         std::size_t size) {
    const ChipGeometry_t& chip = entry.card.chip;
    if (size != 10) {
        return Refused();
    }
    const std::uint8_t chipNumber = data[0];
    const std::uint8_t addressBytes = data[1];
    const std::uint32_t start = GetBigEndian32(data + 2);
    std::uint32_t pageLength = GetBigEndian32(data + 6);
    if (!write) {
        pageLength &= ~kReadFlagBit;
    }
    // The mask test relies on a power-of-two page size: with 2048, start 4096 passes and 4100
    // leaves 4. NOR chips may start at any address.
    const bool fits = chipNumber < entry.card.chips && addressBytes == chip.addressBytes &&
                      pageLength == chip.PageSize() && start < chip.ChipSize() &&
                      (chip.IsNor() || (start & (chip.PageSize() - 1)) == 0);
    if (!fits) {
        return Refused();
    }
    Idle();
    m_mode = write ? Mode_t::Writing : Mode_t::Reading;
    // Chips lie one after another in raw space, which includes the spare bytes, so chip 1 starts
    // RawChipSize() bytes in.
    m_rawPosition = chip.RawChipSize() * chipNumber + chip.RawOffset(start);
    return Done(size);
}

// Only records the erase. SendStatus erases one block for each status the host fetches by bulk
// read, so a host that stops reading leaves the remaining blocks untouched.
Result_t CardProgrammer_t::BeginErase(const ProgrammerEntry_t& entry, const std::uint8_t* data, std::size_t size) {
    const ChipGeometry_t& chip = entry.card.chip;
    if (size != 14) {
        return Refused();
    }
    const std::uint8_t chipNumber = data[0];
    const std::uint8_t addressBytes = data[1];
    const std::uint32_t start = GetBigEndian32(data + 2);
    const std::uint32_t count = GetBigEndian32(data + 6);
    const std::uint32_t blockSize = GetBigEndian32(data + 10);
    const bool fits = chipNumber < entry.card.chips && addressBytes == chip.eraseAddressBytes &&
                      blockSize == chip.BlockSize() && start < chip.ChipSize() && (start & (blockSize - 1)) == 0;
    if (!fits) {
        return Refused();
    }
    Idle();
    // The address counts data bytes across all chips, without spare bytes, unlike m_rawPosition.
    m_erase = Erase_t{chipNumber, chip.ChipSize() * chipNumber + start, 0, count};
    // An erase of no blocks is accepted but has no status to fetch; left set, its remaining count
    // would wrap below zero.
    if (count == 0) {
        m_erase.reset();
    }
    return Done(size);
}

Result_t CardProgrammer_t::VendorIn(std::uint8_t request, std::uint8_t* buffer, std::size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint32_t error = 0;
    const ProgrammerEntry_t* entry = Load(RequestToken(request).c_str(), error);
    if (!entry) {
        return Result_t{error, 0};
    }
    // Zeroed so that a missing card gives four zero bytes as its id and a short description is
    // padded with zeros.
    std::uint8_t reply[DescriptionSize] = {};
    std::size_t length = 0;
    switch (request) {
    case kCardId:
        if (entry->card.inserted) {
            reply[0] = entry->card.manufacturer;
            reply[1] = entry->card.device;
            reply[2] = entry->card.chips;
            reply[3] = 1;
        }
        length = 4;
        break;
    case kDescription:
        std::memcpy(reply, entry->description.data(), std::min(entry->description.size(), DescriptionSize));
        length = DescriptionSize;
        break;
    case kSerialNumber:
        if (!entry->card.inserted) {
            return Refused();
        }
        PutBigEndian32(reply, entry->card.serial);
        length = 4;
        break;
    default:
        return Refused();
    }
    // A control transfer never moves more than the host's data stage asks for.
    const std::size_t count = std::min(length, size);
    std::memcpy(buffer, reply, count);
    return Done(count);
}

// Needs m_erase to be set. The size is checked before anything changes, so after a too small
// buffer the host can ask again for the same block.
Result_t CardProgrammer_t::SendStatus(const ProgrammerEntry_t& entry, std::uint8_t* buffer, std::size_t size) {
    if (size < StatusSize) {
        return Result_t{win::ErrorInsufficientBuffer, 0};
    }
    Erase_t& erase = *m_erase;
    const ChipGeometry_t& chip = entry.card.chip;
    std::string note;
    // The shift binds tighter than the comparison, and an empty optional matches no block. With a
    // block exponent of 17, address 393216 is block 3, counted across the chips.
    const bool named = entry.faults.pullCardAfterErase == erase.nextBlockAddress >> chip.blockExponent;
    // With erasesBeforePull at 2, two erases of the named block pass and the third pulls the card.
    const bool pulls = named && entry.faults.erasesBeforePull == 0;
    if (const auto bad = entry.BadBlockAt(erase.nextBlockAddress)) {
        // The host gets the same status as for a good block; only the note tells that nothing was
        // erased.
        note = "bad block " + std::to_string(*bad) + ": erase not held";
    } else if (erase.nextBlockAddress < entry.card.DataSize()) {
        OpenStore(entry).Erase(chip.RawOffset(erase.nextBlockAddress), chip.RawBlockSize());
    }
    std::uint8_t status[StatusSize];
    PutBigEndian32(status, StatusMagic);
    PutBigEndian32(status + 4, erase.chip);
    PutBigEndian32(status + 8, erase.sequence);
    // Even a shortened status uses up the block: address, sequence and remaining count move on.
    const std::size_t count = Limit(entry, StatusSize);
    std::memcpy(buffer, status, count);
    erase.nextBlockAddress += chip.BlockSize();
    ++erase.sequence;
    const bool ended = --erase.remaining == 0;
    if (ended) {
        // Ends the life of the object erase refers to, so erase must not be used below.
        m_erase.reset();
    }
    Result_t result = Done(count);
    result.note = note;
    if (pulls) {
        PullCard(entry);
        return result;
    }
    ProgrammerEntry_t counted = entry;
    if (named) {
        --counted.faults.erasesBeforePull;
    }
    // ChangeEnded returns true when it has written the entry, with the decrement above included,
    // so the entry is written once. Testing named last lets ChangeEnded run for each finished
    // erase, whichever block came last.
    if (!(ended && ChangeEnded(counted)) && named) {
        WriteEntry(m_entry, counted);
        m_watch.Forget();
    }
    return result;
}

// Counts one finished write or erase against the armed faults and returns whether the entry was
// written. A pull count of 3 goes to 2, then 1, and the third change pulls the card.
bool CardProgrammer_t::ChangeEnded(ProgrammerEntry_t& entry) {
    Faults_t& faults = entry.faults;
    if (faults.pullCardAfterChanges && *faults.pullCardAfterChanges <= 1) {
        PullCard(entry);
        return true;
    }
    if (!faults.pullCardAfterChanges && !faults.refuseAfterChanges && !faults.hangAfterChanges) {
        return false;
    }
    if (faults.pullCardAfterChanges) {
        --*faults.pullCardAfterChanges;
    }
    // These counts stop at 0, where Load finds them due: with 2, two changes end normally and a
    // later request is struck. The test for 0 keeps the unsigned count from wrapping.
    for (std::optional<std::uint64_t>* count : {&faults.refuseAfterChanges, &faults.hangAfterChanges}) {
        if (*count && **count != 0) {
            --**count;
        }
    }
    WriteEntry(m_entry, entry);
    m_watch.Forget();
    return true;
}

Result_t CardProgrammer_t::BulkRead(std::uint8_t* buffer, std::size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint32_t error = 0;
    const ProgrammerEntry_t* entry = Load("bulk-read", error, true);
    if (!entry) {
        return Result_t{error, 0};
    }
    if (size > MaxBulkTransfer) {
        return Invalid();
    }
    // Has to come before the mode check, since BeginErase leaves the mode Idle and the status
    // would be refused.
    if (m_erase) {
        return SendStatus(*entry, buffer, size);
    }
    if (m_mode != Mode_t::Reading) {
        return Refused();
    }
    const std::size_t count = Limit(*entry, size);
    OpenStore(*entry).Read(m_rawPosition, buffer, count);
    // Flips bits in the host's buffer only; the stored bytes stay unchanged.
    FlipBits(*entry, m_rawPosition, buffer, count);
    // Moves by the bytes delivered, so after a shortened read the next one goes on where it
    // stopped.
    m_rawPosition += count;
    return Done(count);
}

Result_t CardProgrammer_t::BulkWrite(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint32_t error = 0;
    const ProgrammerEntry_t* entry = Load("bulk-write", error, true);
    if (!entry) {
        return Result_t{error, 0};
    }
    if (size > MaxBulkTransfer) {
        return Invalid();
    }
    if (m_mode != Mode_t::Writing) {
        return Refused();
    }
    std::size_t count = Limit(*entry, size);
    const std::optional<std::uint64_t>& pullAfter = entry->faults.pullCardAfter;
    // Reaching the limit exactly does not pull the card; the first byte beyond it does. With a
    // limit of 5000 and 4096 bytes written, another 4096 are cut to 904.
    const bool pulls = pullAfter && m_writtenInRequest + count > *pullAfter;
    if (pulls) {
        // The std::min keeps the subtraction from wrapping when the entry's limit is lower than
        // what has already been written.
        count = static_cast<std::size_t>(*pullAfter - std::min(*pullAfter, m_writtenInRequest));
    }
    Result_t result = entry->card.chip.IsNor() ? WriteStream(*entry, data, count) : WritePages(*entry, data, count);
    if (pulls) {
        // Fetched before PullCard, which rewrites the entry and makes the watch forget it. The
        // host sees a failure with 0 bytes, although the part before the limit was handed on for
        // writing.
        const std::uint32_t code = entry->faults.FailureCode(win::ErrorIoDevice);
        PullCard(*entry);
        return Result_t{code, 0};
    }
    return result;
}

// NOR data goes to the store as it arrives, without gathering pages. A count short of size ends
// the write mode, so further bulk writes are refused until a new begin-write.
Result_t CardProgrammer_t::WriteStream(const ProgrammerEntry_t& entry, const std::uint8_t* data, std::size_t size) {
    const std::size_t programmed = OpenStore(entry).Program(m_rawPosition, data, size);
    m_rawPosition += programmed;
    m_writtenInRequest += programmed;
    if (programmed != size) {
        Idle();  // the chip reports a program failure; the firmware gives up the write
        return Refused();
    }
    return Done(size);
}

void CardProgrammer_t::FlipBits(const ProgrammerEntry_t& entry, std::uint64_t position, std::uint8_t* bytes,
                                std::size_t count) const {
    const ChipGeometry_t& chip = entry.card.chip;
    const std::uint64_t rawPage = chip.PageSize() + chip.spare;
    for (const Flip_t& flip : entry.faults.flips) {
        // The offset counts spare bytes too: with pages of 2048 + 64 bytes, page 3, byte 10 is 3 *
        // 2112 + 10 = 6346. A read starting at 6336 gets the flip in bytes[10].
        const std::uint64_t at = flip.page * rawPage + flip.byte;
        if (at >= position && at < position + count) {
            bytes[at - position] ^= static_cast<std::uint8_t>(1u << flip.bit);
        }
    }
}

// Gathers bytes across bulk transfers and programs whole raw pages, spare bytes included. With raw
// pages of 2112 bytes, a first transfer of 4096 programs one page and keeps 1984 bytes in
// m_partialPage for the next.
Result_t CardProgrammer_t::WritePages(const ProgrammerEntry_t& entry, const std::uint8_t* data, std::size_t size) {
    const ChipGeometry_t& chip = entry.card.chip;
    const std::size_t rawPage = chip.PageSize() + chip.spare;
    CardStore_t& store = OpenStore(entry);
    std::string notes;
    for (std::size_t used = 0; used < size;) {
        const std::size_t take = std::min(size - used, rawPage - m_partialPage.size());
        m_partialPage.insert(m_partialPage.end(), data + used, data + used + take);
        used += take;
        m_writtenInRequest += take;
        if (m_partialPage.size() < rawPage) {
            continue;
        }
        // Divides without remainder, because BeginTransfer demands a page-aligned start for NAND
        // and the position moves by whole pages.
        const std::uint64_t page = m_rawPosition / rawPage;
        // The shift gives the address in data bytes, the same measure SendStatus passes to
        // BadBlockAt.
        if (const auto bad = entry.BadBlockAt(page << chip.pageExponent)) {
            AddNote(notes, "bad block " + std::to_string(*bad) + ": program of page " + std::to_string(page) +
                               " not held");
        } else if (store.Program(m_rawPosition, m_partialPage.data(), rawPage) != rawPage) {
            Idle();
            return Refused();
        }
        // Also moves past a page that a bad block did not hold, so the following pages land at
        // their own places.
        m_rawPosition += rawPage;
        m_partialPage.clear();
    }
    Result_t result = Done(size);
    result.note = notes;
    return result;
}

// Takes a copy, as callers may pass the watch's own entry. Clearing the pull, refuse and hang
// faults keeps them from striking again once a card is inserted; bit flips and shortTransfer stay.
void CardProgrammer_t::PullCard(ProgrammerEntry_t entry) {
    entry.card.inserted = false;
    entry.faults.pullCardAfter.reset();
    entry.faults.pullCardAfterErase.reset();
    entry.faults.erasesBeforePull = 0;
    entry.faults.pullCardAfterChanges.reset();
    entry.faults.refuseAfterChanges.reset();
    entry.faults.hangAfterChanges.reset();
    WriteEntry(m_entry, entry);
    // Follows the write so that the next Load does not go on with the entry as it was.
    m_watch.Forget();
    Idle();
}

// Accepts pipes 0 and 1 and leaves the mode and a running erase alone; Reset is the request that
// drops them.
Result_t CardProgrammer_t::AbortPipe(std::uint32_t pipe) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint32_t error = 0;
    if (!Load("abort-pipe", error)) {
        return Result_t{error, 0};
    }
    // Transfers of the simulator never wait, so there is nothing to cancel.
    return pipe <= 1 ? Done(0) : Invalid();
}

// Passes through Load first, so a due fault can refuse the reset itself. The open store is kept,
// unlike in Open.
Result_t CardProgrammer_t::Reset() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint32_t error = 0;
    if (!Load("reset", error)) {
        return Result_t{error, 0};
    }
    Idle();
    return Done(0);
}

}  // namespace devsim
