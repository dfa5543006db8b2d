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
//   10 command 0            → (abort: drops what it was about to send)
//   10 command 5            → 14 date and time
//   10 command 14           → 38 unit id
//   10 command 63           → 95 map region information
//   10 command 151          → 247 product inventory
//   10 command 644          → 1501 initial-fix data
//   10 command 685          → 1523 disconnect time-out
//   526 unit-name request   → 525 unit name
//   89 file request         → 92 refusal, or 91 packet count and the data packets 90
// Anything else is taken and left unanswered.

#include "GPSSIM_Entry.h"
#include "GPSSIM_Wire.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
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
}  // namespace id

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

    // A frame from the PC.
    void Receive(const Frame_t& frame);
    // The unit's next frame; nothing while it has nothing to say.
    std::optional<Frame_t> Send();

    bool IsPlugged() const;
    const std::filesystem::path& GetEntryPath() const { return m_entry; }

private:
    struct FileStream_t {
        std::vector<std::uint8_t> content;
        std::size_t offset = 0;
        std::uint32_t sent = 0;  // data packets sent, repeats not counted
        std::uint8_t sequence = 0;
        bool repeatDue = false;
        std::vector<std::uint8_t> last;  // the last data packet, for a repeat
    };

    void Answer(const UnitEntry_t& entry, const Frame_t& frame);
    void AnswerCommand(const UnitEntry_t& entry, std::uint16_t command);
    void AnswerFileRequest(const UnitEntry_t& entry, const Frame_t& frame);
    std::optional<Frame_t> NextFileFrame(const UnitEntry_t& entry);
    void Queue(const UnitEntry_t& entry, Frame_t frame);
    void Trace(const UnitEntry_t& entry, const char* who, const Frame_t& frame) const;

    const std::filesystem::path m_entry;
    mutable std::mutex m_lock;
    std::deque<Frame_t> m_pending;
    std::optional<FileStream_t> m_file;
};

// The frames of the answers, encoded from the entry (also for tests that
// look at single packets).
Frame_t ProductDataFrame(const UnitEntry_t& entry);
Frame_t ProtocolsFrame(const std::string& protocols);
Frame_t TimeDataFrame(const UnitTime_t& time);
Frame_t InventoryFrame(const std::vector<InventoryItem_t>& items);
Frame_t RegionInfoFrame(const RegionInfo_t& info);
Frame_t FileErrorFrame(std::uint16_t code, const std::string& text);
// The unit's clock: the entry's time or the host's, in UTC.
UnitTime_t UnitClock(const UnitEntry_t& entry);

}  // namespace gpssim
