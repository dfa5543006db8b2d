#pragma once
// The simulated GPS unit: one model that answers the application frames a
// program sends, whatever link carries them. A front end (the in-process
// loopback link of the tests; later the USB device file and the serial
// port) hands each frame from the PC to Receive and takes the unit's frames
// from Send, in order.
//
// The unit reads its device-folder entry afresh for every frame it receives
// and for every data packet it sends, so a test or the gpssim tool can change
// its data and faults while a program is connected. Without an entry the unit
// is unplugged: it takes nothing and says nothing.
//
// What it answers (all numbers little-endian):
//   254 product request     → 255 product data, then 253 protocol list (unless "none")
//   10 command 0            → (abort: drops what it was about to send, unless
//                             fault.ignore-abort; ends an upload in progress)
//   10 command 5            → 14 date and time
//   10 command 14           → 38 unit id
//   10 command 63           → 95 map region information
//   10 command 151          → 247 product inventory
//   10 command 32           → 69 screen packets (GPSSIM_Images.h)
//   10 command 644          → 1501 initial-fix data
//   10 command 685          → 1523 disconnect time-out
//   526 unit-name request   → 525 unit name
//   89 file request         → 92 refusal, or 91 packet count and the data packets 90
//   75 region start         → 74 region status (0: ready); the region's file is
//                             rewritten from its start
//   36 region data          → (offset, bytes) kept in the region's file; a packet
//                             that crosses a 64 KB block is refused with 74
//   45 region complete      → (the region transfer ends)
//   10 command 13           → 10 carrying 12 once the aviation memory is cleared
//   27 record count, 36 aviation data (offset, 128 bytes), 12 transfer complete
//                           → kept in the aviation database file; 37 refuses
//   10 command 14 on a unit listing A901 D901 or D902 → 38 in that record's form
//   875 to 891              → the image packets (GPSSIM_Images.h)
//   27 record count, data packets, 12 carrying 3, 7, 121, 4 or 6
//                           → kept as that kind's records (GPSSIM_Records.h)
//   10 command 3, 7, 121, 4 or 6 → 27 count, the kept records, 12 carrying the command
// Anything else is taken and left unanswered.

#include "GPSSIM_Entry.h"
#include "GPSSIM_Images.h"
#include "GPSSIM_Records.h"
#include "GPSSIM_Wire.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gpssim {

namespace id {
inline constexpr std::uint16_t Command = 10;
inline constexpr std::uint16_t TimeData = 14;
inline constexpr std::uint16_t UnitId = 38;
inline constexpr std::uint16_t FileRequest = 89;
inline constexpr std::uint16_t FileData = 90;
inline constexpr std::uint16_t FileCount = 91;
inline constexpr std::uint16_t FileError = 92;
inline constexpr std::uint16_t RegionInfo = 95;
inline constexpr std::uint16_t Inventory = 247;
inline constexpr std::uint16_t Protocols = 253;
inline constexpr std::uint16_t ProductRequest = 254;
inline constexpr std::uint16_t ProductData = 255;
inline constexpr std::uint16_t UnitName = 525;
inline constexpr std::uint16_t UnitNameRequest = 526;
inline constexpr std::uint16_t InitFix = 1501;
inline constexpr std::uint16_t DisconnectTimeout = 1523;
inline constexpr std::uint16_t TransferComplete = 12;
inline constexpr std::uint16_t Records = 27;
inline constexpr std::uint16_t Data = 36;  // region data and aviation data alike
inline constexpr std::uint16_t AvdAbort = 37;
inline constexpr std::uint16_t RegionComplete = 45;
inline constexpr std::uint16_t RegionStatus = 74;
inline constexpr std::uint16_t RegionStart = 75;
}  // namespace id

// The aviation database arrives in blocks of this many bytes.
inline constexpr std::size_t AvdBlockSize = 128;
// The status of a region transfer the unit ends in the middle.
inline constexpr std::uint16_t RegionAbortedStatus = 1;

// Full data packets carry this many bytes of the file.
inline constexpr std::size_t FileDataSize = 254;
// The error code of a file the unit does not have, and of an aborted transfer.
inline constexpr std::uint16_t FileNotFoundCode = 2;
inline constexpr std::uint16_t TransferAbortedCode = 4;

class Unit_t {
public:
    explicit Unit_t(std::filesystem::path entry);
    Unit_t(const Unit_t&) = delete;
    Unit_t& operator=(const Unit_t&) = delete;
    ~Unit_t();

    // A frame from the PC.
    void Receive(const Frame_t& frame);
    // The unit's next frame; nothing while it has nothing to say.
    std::optional<Frame_t> Send();

    bool IsPlugged() const;
    const std::filesystem::path& GetEntryPath() const { return m_entry; }
    // The entry as it stands now: read again only when its file changed
    // (a rewrite replaces the file); nothing while the unit is unplugged.
    // A malformed entry raises glo::Exception_t.
    std::shared_ptr<const UnitEntry_t> Load() const;

private:
    struct FileStream_t {
        std::vector<std::uint8_t> content;
        std::size_t offset = 0;
        std::uint32_t sent = 0;  // data packets sent, repeats not counted
        std::uint8_t sequence = 0;
        bool repeatDue = false;
        std::vector<std::uint8_t> last;  // the last data packet, for a repeat
    };

    // A region or aviation database transfer in progress, with the file
    // that keeps what arrives.
    struct Memory_t {
        enum Kind_t { Region, Avd } kind;
        int file = -1;
        std::uint32_t packets = 0;
    };

    void Answer(const UnitEntry_t& entry, const Frame_t& frame);
    void StartRegion(const UnitEntry_t& entry, const Frame_t& frame);
    void PrepareAvd(const UnitEntry_t& entry);
    void TakeData(const UnitEntry_t& entry, const Frame_t& frame);
    // Ends the transfer in progress, sending the refusal when given.
    void EndMemory(const UnitEntry_t& entry, std::optional<Frame_t> refusal = std::nullopt);
    Frame_t UnitIdFrame(const UnitEntry_t& entry) const;
    void AnswerCommand(const UnitEntry_t& entry, std::uint16_t command);
    void EndUpload(const Frame_t& frame);
    void ReplayRecords(const UnitEntry_t& entry, std::uint16_t command);
    void AnswerFileRequest(const UnitEntry_t& entry, const Frame_t& frame);
    std::optional<Frame_t> NextFileFrame(const UnitEntry_t& entry);
    void Queue(const UnitEntry_t& entry, Frame_t frame);
    void Trace(const UnitEntry_t& entry, const char* who, const Frame_t& frame) const;

    struct Stamp_t {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // nanoseconds
        bool operator==(const Stamp_t&) const = default;
    };

    const std::filesystem::path m_entry;
    mutable std::mutex m_cacheLock;
    mutable std::shared_ptr<const UnitEntry_t> m_cached;
    mutable Stamp_t m_stamp;
    mutable std::mutex m_lock;
    std::deque<Frame_t> m_pending;
    std::optional<FileStream_t> m_file;
    std::optional<Memory_t> m_memory;
    ImageSession_t m_image;
    std::optional<Records_t> m_upload;  // user records arriving
};

// The frames of the answers, encoded from the entry (also for tests that
// look at single packets).
Frame_t ProductDataFrame(const UnitEntry_t& entry);
Frame_t ProtocolsFrame(const std::string& protocols);
Frame_t TimeDataFrame(const UnitTime_t& time);
Frame_t InventoryFrame(const std::vector<InventoryItem_t>& items);
Frame_t RegionInfoFrame(const RegionInfo_t& info);
Frame_t FileErrorFrame(std::uint16_t code, const std::string& text);
// The aviation database records: D901 (20 bytes), D902 (50 bytes).
Frame_t D901Frame(std::uint32_t unitId, const AvdInfo_t& info);
Frame_t D902Frame(std::uint32_t unitId, const AvdInfo_t& info, const std::vector<Taws_t>& taws);
// The unit's clock: the entry's time or the host's, in UTC.
UnitTime_t UnitClock(const UnitEntry_t& entry);

}  // namespace gpssim
