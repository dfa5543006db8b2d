#pragma once
// The firmware of a simulated data card programmer: what the programmer does
// with the vendor requests and the bulk pipes once the driver has unpacked a
// control call. It answers as the real programmer does:
//
//   0x82 in   card identification: manufacturer, device, chips, presence
//   0x8A in   64-byte description (NUL-padded; none when it fills all 64)
//   0x8C in   the card's serial number, big-endian
//   0x81 out  begin a read: chip, address bytes, start (BE), page length (BE,
//             bit 31 marks the other read command and is otherwise ignored)
//   0x83 out  end the read
//   0x86 out  begin a write (same block as 0x81)
//   0x87 out  end the write
//   0x85 out  erase: chip, address bytes, start (BE), block count (BE), block
//             size (BE); one 12-byte status block "BlKe", chip, sequence per
//             block then waits on pipe 0
//
// Addresses run linearly over the card, chip after chip; a NOR card (page
// length 0) streams bytes, a NAND card moves raw pages (data then spare)
// back to back. Reads past the card's end give 0xFF, writes there are dropped
// and erase blocks there still report their status. Flash programming only
// clears bits: a byte that needs a 0 bit set again is refused (erase first).
// Each block is erased when its status block is taken from pipe 0, as the
// real programmer works through its queue as fast as the host reads it.
//
// A NAND card may have physically bad blocks: an erase or a program there
// does not hold (the cells stay as they were), as flash that has worn out;
// the programmer cannot tell and reports success, and the trace notes each
// one. Chosen bits of chosen pages read flipped, every time they are read.
//
// Out of order and refused: ending a read or write that is not running, data
// on pipe 1 outside a write, reading pipe 0 with neither a read running nor a
// status block waiting, every card request without a card. A new begin or
// erase ends whatever request was running (the host starts afresh after a
// failure without ending the old request).

#include "DEVSIM_CardStore.h"
#include "DEVSIM_Entry.h"
#include "DEVSIM_EntryWatch.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

// Result of one request: a Windows error code (0 = success), the bytes moved,
// and what the card did besides that the trace should show.
struct Result_t {
    Result_t(std::uint32_t error_ = 0, std::size_t count_ = 0) : error(error_), count(count_) {}

    std::uint32_t error;
    std::size_t count;
    std::string note;
};

// The error a request the programmer never answers gives back (the code
// of a request left pending): the driver waits for it as its caller asks and
// then fails it (USB_DeviceDriver.h).
inline constexpr std::uint32_t NoAnswer = 997;

inline constexpr std::uint32_t StatusMagic = 0x426C4B65;  // "BlKe"
inline constexpr std::size_t StatusSize = 12;
inline constexpr std::size_t MaxBulkTransfer = 0x10000;

class CardProgrammer_t {
public:
    explicit CardProgrammer_t(std::filesystem::path entry);
    CardProgrammer_t(const CardProgrammer_t&) = delete;
    CardProgrammer_t& operator=(const CardProgrammer_t&) = delete;

    const std::filesystem::path& GetEntry() const { return m_entry; }

    // Every call looks at the entry: removing it unplugs the programmer, and
    // faults or the card can be changed while a connection is open, also by
    // another process. A bulk transfer sees at once what devsim changed (its
    // folder's change count moved); a file edited by other means is seen at
    // the next control request. The card file stays open; it is opened again
    // for each connection and whenever the entry changed.
    Result_t Open();
    Result_t VendorOut(std::uint8_t request, const std::uint8_t* data, std::size_t size);
    Result_t VendorIn(std::uint8_t request, std::uint8_t* buffer, std::size_t size);
    Result_t BulkRead(std::uint8_t* buffer, std::size_t size);
    Result_t BulkWrite(const std::uint8_t* data, std::size_t size);
    Result_t AbortPipe(std::uint32_t pipe);
    Result_t Reset();

    // The entry as last read (for the driver's trace switch).
    bool IsTracing() const;

private:
    enum class Mode_t { Idle, Reading, Writing };

    struct Erase_t {
        std::uint32_t chip = 0;
        std::uint64_t nextBlockAddress = 0;  // card-linear data address
        std::uint32_t sequence = 0;
        std::uint32_t remaining = 0;
    };

    // The entry for this call, valid until the next; null with an error. A
    // bulk transfer (transfer set) looks at the files only when the folder's
    // change count moved.
    const ProgrammerEntry_t* Load(const char* token, std::uint32_t& error, bool transfer = false);
    void Idle();

    Result_t BeginTransfer(const ProgrammerEntry_t& entry, bool write, const std::uint8_t* data, std::size_t size);
    Result_t BeginErase(const ProgrammerEntry_t& entry, const std::uint8_t* data, std::size_t size);
    Result_t SendStatus(const ProgrammerEntry_t& entry, std::uint8_t* buffer, std::size_t size);
    Result_t WriteStream(const ProgrammerEntry_t& entry, const std::uint8_t* data, std::size_t size);
    Result_t WritePages(const ProgrammerEntry_t& entry, const std::uint8_t* data, std::size_t size);
    // Flips the chosen bits of the raw bytes read from position on.
    void FlipBits(const ProgrammerEntry_t& entry, std::uint64_t position, std::uint8_t* bytes, std::size_t count) const;
    void PullCard(ProgrammerEntry_t entry);
    // An erase or write request carried out: the faults that wait for
    // changes count down (the entry written back) or strike. False when no
    // such fault is set and the entry is as it was.
    bool ChangeEnded(ProgrammerEntry_t& entry);
    CardStore_t& OpenStore(const ProgrammerEntry_t& entry);

    const std::filesystem::path m_entry;
    mutable std::mutex m_lock;
    EntryWatch_t m_watch;
    std::optional<CardStore_t> m_store;
    bool m_tracing = false;
    Mode_t m_mode = Mode_t::Idle;
    std::uint64_t m_rawPosition = 0;     // card-file position of the next byte
    std::uint64_t m_writtenInRequest = 0;
    std::vector<std::uint8_t> m_partialPage;
    std::optional<Erase_t> m_erase;
};

}  // namespace devsim
